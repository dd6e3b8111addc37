// The settings folder's dialogs driven through their handlers: the
// department names editor with its upload, the update form, "Update
// Application Files" and the download form, against local test servers.
#include "main/settings/ui/ftplogin.h"
#include "main/settings/ui/progupd.h"
#include "main/settings/ui/treeedit.h"
#include "main/settings/ui/updatefiles.h"
#include "netfixture.h"
#include "tests/common/testutil.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

using nettest::ReadFile;
using nettest::WriteFile;

namespace {

// Names everything that belongs to the one test site: its ini file, its exchange file, and the
// .posted and .json files in the server folder.
const QString kSite = QStringLiteral("0A.1B.2C.3D.4E.5F");

// Plays the program around the department names editor. It answers from plain fields that a test
// may change between two saves, takes the check box state back through SetSynchronConfig and
// counts the requests to reopen the windows.
class FakeTreeHost : public TTreeEditHost {
public:
    // The nodes are handed out even when terminal is false, so the editor has to go by the return
    // value: the test without a terminal expects an empty tree although the list is filled.
    bool ActiveTerminalTree(QList<TDeptNameNode> &n, bool &showRoot) override
    {
        n = nodes;
        showRoot = false;
        return terminal;
    }
    uint8_t ComMode() override { return comMode; }
    bool SynchronConfig() override { return synchron; }
    void SetSynchronConfig(bool on) override { synchron = on; }
    QString UserName() override { return QStringLiteral("Me"); }
    uint8_t ControllerModel() override { return model; }
    // Nothing is put between folder and key, so folder must end in a slash, as the fixture's user
    // path does.
    QString DeviceIniName() override { return folder + kSite + QStringLiteral(".ini"); }
    TSiteSyncConfig SiteSyncConfig() override { return sync; }
    void ReopenTerminalWindows() override { ++reopened; }

    bool terminal = true;
    // The row numbers used in the tests follow from this order. With the spacer dropped, North is
    // row 0, Boiler row 1 and Pump row 2; "01.01" is read back from the ini with the numbers 1, 1
    // and "01.02" with 1, 2.
    QList<TDeptNameNode> nodes = {{QString(), SpacerImageIndex, -1},
                                  {QStringLiteral("North"), SiteImageIndex, -1},
                                  {QStringLiteral("01.01 - Boiler"), 1, -1},
                                  {QStringLiteral("01.02 - Pump"), 1, -1}};
    // With 3 and a terminal the synchronisation check box is expected to show; the test that sets
    // 2 and has no terminal expects it hidden.
    uint8_t comMode = 3;
    bool synchron = true;
    uint8_t model = SiteControllerModel;
    QString folder;
    TSiteSyncConfig sync;
    int reopened = 0;
};

class FormsTest : public nettest::NetFixture {
protected:
    void SetUp() override
    {
        NetFixture::SetUp();
        // The closing slash matters because file names are appended to user directly; srv has
        // none, so the tests add it themselves.
        user = dir.filePath(QStringLiteral("user/"));
        srv = dir.filePath(QStringLiteral("srv"));
        QDir().mkpath(user);
    }
    QString user, srv;
};

// The file server's login dialog as the program shows it when no password
// is stored or the server refused it: the password is typed hidden, kept
// only when asked for, and then stored protected, never in clear.
TEST_F(FormsTest, FileServerLoginDialogAndKeptPassword)
{
    SetFileServerPasswordAsker([](const TFileServerAsk &ask, QString &password, bool &keep) {
        return TfFtpLogin::Ask(nullptr, ask, password, keep);
    });
    // One run of the dialog: refused sets the starting state, typed and keep are what the timer
    // enters, completed is the expected return value and stored tells whether a protected password
    // must be in the ini afterwards.
    struct Case {
        const char *name;
        bool refused;
        QString typed; // empty: Cancel
        bool keep;
        bool completed;
        bool stored;
    };
    {
        // The installation names its file server.
        cv::IniFile ini(machine);
        ini.WriteString(NetSettingsKey(), QStringLiteral("FileServer"), QStringLiteral("files.example.net"));
        ASSERT_TRUE(ini.UpdateFile());
    }
    const Case cases[] = {
        {"typed and kept", false, QStringLiteral("s3cret pw"), true, true, true},
        {"refused, typed for this run only", true, QStringLiteral("other pw"), false, true, false},
        {"cancelled", true, QString(), false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cv::IniFile ini(machine);
        // Each case starts without a stored password; otherwise the one kept by the first case
        // could still be there when the later cases check that nothing was stored.
        ini.DeleteKey(NetSettingsKey(), QStringLiteral("FileServerPassword"));
        ASSERT_TRUE(ini.UpdateFile());
        // hidden and okWhileEmpty start with the values that fail the checks below, so a dialog
        // that never came up cannot pass.
        bool sawRefusedNote = false, hidden = false, okWhileEmpty = true;
        // The call that opens the dialog returns only after it is closed, so the answer has to
        // come from a timer running in the dialog's own event loop.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, &answer, [&] {
            // A tick that comes before the dialog is up finds no modal TfFtpLogin and leaves the
            // timer running for another try 10 ms later.
            auto *dlg = qobject_cast<TfFtpLogin *>(QApplication::activeModalWidget());
            if (!dlg)
                return;
            // One answer per case: no later tick may act on a dialog that is already closing.
            answer.stop();
            sawRefusedNote = dlg->lbRefused->isVisibleTo(dlg);
            hidden = dlg->edPassword->echoMode() == QLineEdit::Password;
            // Must be read before any text is set, since the check is that OK stays disabled while
            // the field is empty.
            okWhileEmpty = dlg->Buttons->button(QDialogButtonBox::Ok)->isEnabled();
            EXPECT_EQ(dlg->lbServer->text(), QStringLiteral("files.example.net"));
            EXPECT_EQ(dlg->lbUser->text(), QStringLiteral("cv7update"));
            // Every case writes the same picture file, so the one left after the test shows the
            // last case.
            dlg->grab().save(cvtest::binaryDir() + QStringLiteral("/ftp_login.png"));
            if (c.typed.isEmpty()) {
                dlg->reject();
                return;
            }
            dlg->edPassword->setText(c.typed);
            dlg->cbKeep->setChecked(c.keep);
            dlg->Buttons->button(QDialogButtonBox::Ok)->click();
        });
        answer.start(10);
        cv::FtpLogin login = FileServerLogin(ReadNetSettings());
        // A refused login arrives with the password the server turned down, a first login with
        // none.
        login.password = c.refused ? QStringLiteral("old") : QString();
        EXPECT_EQ(CompleteFileServerLogin(login, c.refused), c.completed);
        EXPECT_EQ(sawRefusedNote, c.refused);
        EXPECT_TRUE(hidden);
        EXPECT_FALSE(okWhileEmpty);
        if (c.completed) {
            EXPECT_EQ(login.password, c.typed);
        }
        const QString stored = cv::IniFile(machine).ReadString(NetSettingsKey(), QStringLiteral("FileServerPassword"), {});
        EXPECT_EQ(cv::IsProtectedSecret(stored), c.stored);
        // The second half is for the cancelled case: any byte array contains an empty one, so
        // contains() alone would be true there and fail the check.
        EXPECT_FALSE(ReadFile(machine).contains(c.typed.toUtf8()) && !c.typed.isEmpty());
        if (c.stored) {
            // Reading the settings turns the protected form back into the typed password.
            EXPECT_EQ(ReadNetSettings().FileServerPassword, c.typed);
        }
    }
    // A password typed in this run serves the next login without a dialog;
    // a check nobody asked for never opens one.
    int asked = 0;
    SetFileServerPasswordAsker([&](const TFileServerAsk &, QString &p, bool &) {
        ++asked;
        p = QStringLiteral("run pw");
        return true;
    });
    cv::FtpLogin quiet, first, second;
    quiet.host = first.host = second.host = QStringLiteral("files.example.net");
    // Has to run before the other two, while no password is held. It also shows that "other pw"
    // from the second case is gone: with no dialog allowed, the login stays incomplete.
    EXPECT_FALSE(CompleteFileServerLogin(quiet, false, false));
    EXPECT_TRUE(CompleteFileServerLogin(first, false));
    EXPECT_TRUE(CompleteFileServerLogin(second, false));
    EXPECT_EQ(second.password, QStringLiteral("run pw"));
    // Only first opened the asker; second got "run pw" from what was remembered.
    EXPECT_EQ(asked, 1);
    // The asker holds a reference to the local counter, so it must be removed before this function
    // ends.
    SetFileServerPasswordAsker(nullptr);
}

TEST_F(FormsTest, TreeEditorRenamesSavesAndUploads)
{
    ASSERT_TRUE(StartHttps(srv));
    FakeTreeHost host;
    host.folder = user;
    const TNetSettings s = ReadNetSettings();
    // The exchange folder is the same as the ini's folder, which is why SiteExchangeFile(user,
    // kSite) further down names this site's file.
    host.sync = {user, kSite, WebServiceBase(s, false), QStringLiteral("site user"), QStringLiteral("site pass"),
                 WebServiceOptions(s)};

    TfTreeEdit dlg(host);
    dlg.show();
    ASSERT_EQ(dlg.DirView->topLevelItemCount(), 3); // the spacer is gone
    EXPECT_TRUE(dlg.cbSynchronConfig->isVisible());
    EXPECT_TRUE(dlg.cbSynchronConfig->isChecked());

    dlg.DirView->clearSelection();
    dlg.DirViewDblClick(); // nothing selected: nothing happens
    EXPECT_FALSE(dlg.TntEdit1->isVisible());

    dlg.DirView->setCurrentItem(dlg.DirView->topLevelItem(1));
    dlg.DirViewDblClick();
    ASSERT_TRUE(dlg.TntEdit1->isVisible());
    // Only the part after "01.01 - " is offered for editing; the number comes back in front of the
    // new name when the edit is closed.
    EXPECT_EQ(dlg.TntEdit1->text(), QStringLiteral("Boiler"));
    EXPECT_GT(dlg.TntEdit1->x(), dlg.DirView->x() + 40); // behind the number prefix
    dlg.TntEdit1->setText(QStringLiteral("Hall"));
    // A double click in the edit field takes the text over into the row and hides the field, but
    // writes no file yet.
    dlg.TntEdit1DblClick();
    EXPECT_FALSE(dlg.TntEdit1->isVisible());
    EXPECT_EQ(dlg.DirView->topLevelItem(1)->text(0), QStringLiteral("01.01 - Hall"));

    // The site: the whole text; Save ends an open edit first.
    dlg.DirView->setCurrentItem(dlg.DirView->topLevelItem(0));
    dlg.DirViewDblClick();
    EXPECT_EQ(dlg.TntEdit1->text(), QStringLiteral("North"));
    dlg.TntEdit1->setText(QStringLiteral("Noord"));
    dlg.SaveBtnClick();

    const QString ini = user + kSite + QStringLiteral(".ini");
    EXPECT_EQ(ReadSiteName(ini, 1), QStringLiteral("Noord"));
    EXPECT_EQ(ReadDeptName(ini, SiteControllerModel, 1, 1), QStringLiteral("Hall"));
    EXPECT_EQ(host.reopened, 1);
    // The test server leaves the uploaded text in this file. The site's name stands at "name",
    // while a department is a node whose key is the number without the " - " separator.
    const QByteArray posted = ReadFile(srv + QStringLiteral("/") + kSite + QStringLiteral(".posted"));
    EXPECT_TRUE(posted.contains("\"name\":\"Noord\"")) << posted.constData();
    EXPECT_TRUE(posted.contains("{\"key\":\"01.01\",\"name\":\"Hall\",\"nodes\":[]}")) << posted.constData();
    EXPECT_TRUE(Texts().isEmpty()) << Texts().join(QLatin1Char('|')).toStdString();

    // A save without changes: no upload, the windows stay.
    QFile::remove(srv + QStringLiteral("/") + kSite + QStringLiteral(".posted"));
    dlg.show();
    dlg.SaveBtnClick();
    EXPECT_EQ(host.reopened, 1);
    EXPECT_FALSE(QFile::exists(srv + QStringLiteral("/") + kSite + QStringLiteral(".posted")));

    // The check box switches synchronisation off at once; off, nothing is uploaded.
    dlg.show();
    dlg.cbSynchronConfig->click();
    // Checked before any save, because the click alone must reach the host.
    EXPECT_FALSE(host.synchron);
    dlg.DirView->setCurrentItem(dlg.DirView->topLevelItem(2));
    dlg.DirViewDblClick();
    dlg.TntEdit1->setText(QStringLiteral("Office"));
    dlg.SaveBtnClick();
    // Reopening follows from the changed name and not from the upload, so the count goes from 1 to
    // 2 with synchronisation off.
    EXPECT_EQ(host.reopened, 2);
    EXPECT_FALSE(QFile::exists(srv + QStringLiteral("/") + kSite + QStringLiteral(".posted")));

    // Through the member operations: download and merge.
    WriteFile(srv + QStringLiteral("/") + kSite + QStringLiteral(".json"),
              "{\"name\":\"Web\",\"nodes\":[{\"key\":\"01\",\"name\":\"From web\",\"nodes\":[]}]}");
    // The download has to come first, as the merge works on the file it fetched.
    ASSERT_TRUE(dlg.DownloadSiteConfig());
    EXPECT_TRUE(dlg.SiteJsonToIni());
    // The site's name is taken from the node with key "01", not from the outer "name", which is
    // "Web". Department 01.02 does not occur in the answer and keeps "Office".
    EXPECT_EQ(ReadSiteName(ini, 1), QStringLiteral("From web"));
    EXPECT_EQ(ReadDeptName(ini, SiteControllerModel, 1, 2), QStringLiteral("Office"));

    // An exchange file that cannot be written: nothing is sent, and the user
    // is told which file; the names themselves are saved.
    const QString exchange = SiteExchangeFile(user, kSite);
    ASSERT_TRUE(QFile::remove(exchange));
    // A folder of that name makes opening the file for writing fail whatever rights the test runs
    // with, which a read-only file would not do for root.
    ASSERT_TRUE(QDir().mkpath(exchange)); // a folder where the file would go
    host.synchron = true; // switched on again in the communication settings
    dlg.show();
    dlg.DirView->setCurrentItem(dlg.DirView->topLevelItem(1));
    dlg.DirViewDblClick();
    dlg.TntEdit1->setText(QStringLiteral("Yard"));
    // Counted before the save, so the check below proves exactly one new message.
    const qsizetype told = Texts().size();
    dlg.SaveBtnClick();
    EXPECT_EQ(ReadDeptName(ini, SiteControllerModel, 1, 1), QStringLiteral("Yard"));
    EXPECT_FALSE(QFile::exists(srv + QStringLiteral("/") + kSite + QStringLiteral(".posted")));
    ASSERT_EQ(Texts().size(), told + 1) << Texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(Texts().last().contains(QStringLiteral("Error uploading the configuration to server")))
        << Texts().last().toStdString();
    EXPECT_TRUE(Texts().last().contains(QStringLiteral("\"") + exchange + QStringLiteral("\" could not be written")))
        << Texts().last().toStdString();
    QDir(exchange).removeRecursively();
}

TEST_F(FormsTest, TreeEditorWithoutTerminalOrServerLink)
{
    FakeTreeHost host;
    host.folder = user;
    host.terminal = false;
    host.comMode = 2;
    TfTreeEdit dlg(host);
    dlg.show();
    EXPECT_EQ(dlg.DirView->topLevelItemCount(), 0);
    EXPECT_FALSE(dlg.cbSynchronConfig->isVisible());
    dlg.SaveBtnClick();
    // Saving an empty tree still writes the ROOT section, with t_name as its single key, but
    // reopens no windows.
    EXPECT_EQ(cv::IniFile(host.DeviceIniName()).ReadSection(QStringLiteral("ROOT")),
              QStringList{QStringLiteral("t_name")});
    EXPECT_EQ(host.reopened, 0);
}

TEST_F(FormsTest, UpdateFormOffersAndDownloads)
{
    // Missing Python packages fail the test instead of skipping it, so a run without the FTP
    // checks cannot pass unnoticed.
    if (!NeedFtp())
        GTEST_FAIL() << "python3-pyftpdlib or python3-openssl missing (scripts/deps.sh test installs it)";
    ASSERT_TRUE(StartFtp(srv));
    WriteFile(srv + QStringLiteral("/versioninfo.txt"), "LatestVersion=7.1.10.0\r\nUpdateURL=CV7_Setup.exe\r\n");
    WriteFile(srv + QStringLiteral("/CV7_Setup.exe"), "setup");

    TfProgUpd form;
    int ended = 0;
    int32_t lastAuto = 0;
    QString suggested, labels;
    const QString target = dir.filePath(QStringLiteral("saved.exe"));
    form.FileVersion = [] { return QStringLiteral("7.1.7.0"); };
    form.OnEndCheck = [&] { ++ended; };
    form.OnLastAutoCheckDate = [&](int32_t d) { lastAuto = d; };
    // A fixed day number makes the stored check date predictable; it comes back through
    // OnLastAutoCheckDate as 45001.
    form.TodayNumber = [] { return 45001; };
    // Takes the place of the save dialog: it records the suggested name, which comes from
    // UpdateURL, and answers with a path in the test folder.
    form.ChooseSaveFile = [&](QWidget *, const QString &name) {
        suggested = name;
        return target;
    };
    QTimer poll;
    // The form shows up while the event loop runs, so the timer watches for it. The labels are
    // read before the click, as the click moves the form on.
    QObject::connect(&poll, &QTimer::timeout, &form, [&] {
        if (form.isVisible()) {
            labels = form.Label4->text() + QStringLiteral(" ") + form.Label5->text();
            form.Button1->click();
        }
    });
    poll.start(20);
    form.CheckForUpdates(false); // posted: runs from the event loop
    EXPECT_EQ(ended, 0);
    ASSERT_TRUE(cvtest::waitFor([&] { return ended > 0; }, 30000));
    EXPECT_EQ(labels, QStringLiteral("7.1.7.0 7.1.10.0"));
    EXPECT_EQ(suggested, QStringLiteral("CV7_Setup.exe"));
    EXPECT_EQ(ReadFile(target), QByteArray("setup"));
    EXPECT_EQ(lastAuto, 45001);
    // Each entry is the message's caption, a bar and its text. Comparing the whole list also rules
    // out any further message.
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("Update Info|Downloading the update is ready.\nFile:") + target});
}

TEST_F(FormsTest, UpdateFilesAndDownloadForms)
{
    if (!NeedFtp())
        GTEST_FAIL() << "python3-pyftpdlib or python3-openssl missing (scripts/deps.sh test installs it)";
    WriteFile(srv + QStringLiteral("/adf8-files/AB12.adf8"), "AB12");
    WriteFile(srv + QStringLiteral("/adf8-files/XY34.adf8"), "XY34");
    ASSERT_TRUE(StartFtp(srv));
    const QString adf = dir.filePath(QStringLiteral("Adf/"));
    TfUpdate dlg(ReadNetSettings(), true, adf, {{QStringLiteral("AB12"), QStringLiteral("AB12")},
                                                {QStringLiteral("XY34"), QStringLiteral("XY34")}},
                 QStringLiteral("-"));
    dlg.show();
    EXPECT_EQ(dlg.lbLast->text(), QStringLiteral("-"));
    EXPECT_EQ(dlg.lbInfo->text(), QStringLiteral("Disconnected."));
    EXPECT_FALSE(dlg.btnUpdate->isEnabled());
    dlg.btnConnectClick();
    // Connecting goes on in the event loop; both rows must be there before the list is searched
    // and unchecked.
    ASSERT_TRUE(cvtest::waitFor([&] { return dlg.FileView->topLevelItemCount() == 2; }, 30000));
    EXPECT_EQ(dlg.btnConnect->text(), QStringLiteral("&Disconnect"));
    EXPECT_TRUE(dlg.btnUpdate->isEnabled());
    // value(0) gives null when no row matches, so the assertion below stops the test before the
    // pointer is used.
    QTreeWidgetItem *xy = dlg.FileView->findItems(QStringLiteral("XY34.adf8"), Qt::MatchExactly).value(0);
    ASSERT_TRUE(xy);
    // Rows arrive checked, so this one is taken out; afterwards only AB12.adf8 may be in the local
    // folder.
    xy->setCheckState(0, Qt::Unchecked);
    dlg.btnUpdateClick();
    ASSERT_TRUE(cvtest::waitFor([&] { return dlg.lbInfo->text() == QStringLiteral("Done."); }, 30000));
    EXPECT_FALSE(dlg.Bar->isVisible());
    EXPECT_NE(dlg.lbLast->text(), QStringLiteral("-"));
    EXPECT_EQ(ReadFile(adf + QStringLiteral("AB12.adf8")), QByteArray("AB12"));
    EXPECT_FALSE(QFile::exists(adf + QStringLiteral("XY34.adf8")));
    dlg.btnCancel->click();
    ASSERT_TRUE(cvtest::waitFor([&] { return dlg.lbInfo->text() == QStringLiteral("Disconnected."); }, 30000));
    EXPECT_EQ(dlg.FileView->topLevelItemCount(), 0);
    // LastUpdate() hands out the text of the label, so it has moved on from the "-" given to the
    // constructor.
    EXPECT_EQ(dlg.LastUpdate(), dlg.lbLast->text());

    TfDownload form;
    form.ShowInfo = true;
    form.AdfFolder = adf;
    TDialogDescriptionDownloader downloader(form);
    // Returns only when the download has ended, so the results are checked without waiting.
    // XY34.adf8 was left out above, so the file can only come from this call.
    downloader.DownloadDescription(QStringLiteral("XY34.adf8"));
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Download: XY34.adf8"));
    EXPECT_EQ(ReadFile(adf + QStringLiteral("XY34.adf8")), QByteArray("XY34"));
    downloader.DownloadDescription(QStringLiteral("NONE.adf8")); // closes by itself
    EXPECT_FALSE(QFile::exists(adf + QStringLiteral("NONE.adf8")));
}

} // namespace
