// Corvalin as its entry point runs it: the real session against the
// controller simulator on 127.0.0.1, driven through the menus, until the
// message loop ends.
#include "programrun.h"

#include "main/printing/printmanager.h"
#include "main/shell/mainwindow.h"
#include "main/session/ui/setupform.h"
#include "main/shell/program.h"
#include "platform/folders.h"
#include "platform/msgservice.h"
#include "main/devicedesc/afd.h"
#include "main/devicedesc/lookups.h"
#include "main/settings/ui/updatefiles.h"
#include "tests/common/testutil.h"
#include "tests/main/settings/netfixture.h"
#include "tools/ctrlsim/ctrlsim.h"
#include "tools/ctrlsim/simbuffers.h"
#include "tools/ctrlsim/simtransport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QTimer>
#include <gtest/gtest.h>

namespace {


// The steps run in callbacks inside the message loop, while most checks wait until RunCorvalin has
// returned. Whatever those checks need is therefore carried out of the loop in locals captured by
// reference.
TEST(Program, EndsAfterThePrintTasksWindowAndExit)
{
    // Declared before the server, which keeps a pointer to it: locals are destroyed in reverse
    // order, so the controller outlives the server.
    cv::sim::Controller ctl{cv::cv71};
    ctl.setHandler("XB", cv::sim::NoBuffersReply);
    cv::sim::TcpServer tcp{&ctl};
    ASSERT_TRUE(tcp.listen());

    // The controller's departments have their descriptions in the program folder.
    ASSERT_TRUE(cvtest::CopyDescriptions(cv::DataRoot() + QStringLiteral("Adf/")));
    const QString users = cv::DataRoot() + QStringLiteral("ProgramUsers/");
    // The port is read from the server, so listen() has to come first. The folder written here
    // must be the one passed after "-#" below; each test uses a folder name of its own under
    // ProgramUsers.
    ASSERT_TRUE(cvtest::WriteTcpProfile(users + QStringLiteral("Exit"), tcp.port()));

    cv::ScriptedMessageService msgs;
    // Declared after msgs, so the scope ends while the service it points to still exists.
    cv::ScopedMessageService scope{&msgs};
    msgs.setDefaultAnswer(cv::Btn::Yes); // "Exit Corvalin?"

    bool sessionStarted = false;
    RunWatchdog watchdog(30000);

    RunCorvalin({QStringLiteral("-#") + users + QStringLiteral("Exit")}, [&](TfMain &m) {
        // The menus are driven only once State.SessionStarted is set. If that never happens the
        // callback does not run, sessionStarted stays false, and the check after the loop prints
        // the first message shown as a clue.
        cvtest::When(
            &m, [&m] { return m.State.SessionStarted; },
            [&] {
                sessionStarted = true;
                // The splash kept its version through the language set at start.
                int splashes = 0;
                // The matches are counted because the loop alone would pass with no TfSetup among
                // the top-level widgets. Exactly one is expected.
                for (QWidget *top : QApplication::topLevelWidgets())
                    if (auto *setup = qobject_cast<TfSetup *>(top)) {
                        ++splashes;
                        EXPECT_EQ(setup->Label8->text(), QStringLiteral("Version: 7.1.7"));
                    }
                EXPECT_EQ(splashes, 1);
                // Print > Tasks..., OK, then Corvalin > Exit, Yes.
                m.action(QStringLiteral("PrintManager1"))->trigger();
                // The window must be up as soon as trigger() returns. A failed ASSERT leaves only
                // this lambda, not the test, so Exit is then not triggered and ending the loop is
                // left to the watchdog.
                ASSERT_TRUE(fPrintManager && fPrintManager->isVisible());
                fPrintManager->TntBitBtn1->click();
                m.action(QStringLiteral("Afsluiten1"))->trigger();
            });
    });
    watchdog.stop();
    EXPECT_TRUE(sessionStarted) << (msgs.shown().isEmpty() ? std::string("no message")
                                                            : msgs.shown()[0].text.toStdString());
    EXPECT_FALSE(watchdog.fired) << "the message loop went on after Exit";
    bool asked = false;
    // The question may come after other messages, so the whole list is searched rather than one
    // position.
    for (const auto &s : msgs.shown())
        asked = asked || s.text == QStringLiteral("Exit Corvalin?");
    EXPECT_TRUE(asked);
}

// A description that exists but cannot be read leaves its department
// without pages, says so, and the session is set up all the same.
TEST(Program, UnreadableDescriptionLeavesItsDepartmentEmptyAndTheSessionStarts)
{
    cv::sim::Controller ctl{cv::cv71};
    ctl.setHandler("XB", cv::sim::NoBuffersReply);
    cv::sim::TcpServer tcp{&ctl};
    ASSERT_TRUE(tcp.listen());

    const QString adf = cv::DataRoot() + QStringLiteral("Adf/");
    ASSERT_TRUE(QDir().mkpath(adf));
    // QFile::copy does not overwrite, so copies left in this shared folder have to go before the
    // fresh ones come in. The boiler's file goes too, as mkpath cannot make a folder where a file
    // of that name exists.
    for (const char *name : {"boiler.adf8", "mixer.adf8", "pump.adf8", "pump.b.adf8"})
        QFile::remove(adf + QLatin1String(name));
    for (const char *name : {"mixer.adf8", "pump.adf8", "pump.b.adf8"})
        QFile::copy(cvtest::dataPath(QStringLiteral("adf/") + QLatin1String(name)), adf + QLatin1String(name));
    ASSERT_TRUE(QDir().mkpath(adf + QStringLiteral("boiler.adf8"))); // there, but no file to read
    const QString users = cv::DataRoot() + QStringLiteral("ProgramUsers/");
    ASSERT_TRUE(cvtest::WriteTcpProfile(users + QStringLiteral("Unreadable"), tcp.port()));

    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService scope{&msgs};
    msgs.setDefaultAnswer(cv::Btn::Yes); // "Exit Corvalin?"
    bool sessionStarted = false;
    QTimer guard;
    guard.setSingleShot(true);
    // Leaving the loop on a timeout turns a session that never starts into a failed sessionStarted
    // check instead of a hang.
    QObject::connect(&guard, &QTimer::timeout, qApp, [&] { QCoreApplication::exit(1); });
    guard.start(30000 * cvtest::waitScale());
    RunCorvalin({QStringLiteral("-#") + users + QStringLiteral("Unreadable")}, [&](TfMain &m) {
        cvtest::When(
            &m, [&m] { return m.State.SessionStarted; },
            [&] {
                sessionStarted = true;
                m.action(QStringLiteral("Afsluiten1"))->trigger();
            });
    });
    guard.stop();
    EXPECT_TRUE(sessionStarted);
    // Counted rather than flagged, so a message that is repeated fails as well as one that is
    // missing. All three parts must stand in the same message.
    int unreadable = 0;
    for (const auto &shown : msgs.shown())
        if (shown.text.contains(QStringLiteral("Error by accessing file.")) &&
            shown.text.contains(QStringLiteral("boiler.adf8")) &&
            shown.text.endsWith(QStringLiteral("The department is shown without its pages.")))
            ++unreadable;
    EXPECT_EQ(unreadable, 1);
    // QFile::remove does not delete a folder, so the one standing in for the description is
    // removed here; left behind, it would block a later copy of the real file.
    QDir(adf + QStringLiteral("boiler.adf8")).removeRecursively();
}

// The file server spells the boiler's description "boiler.adf8" and the
// program folder holds it as "Boiler.adf8". Corvalin > Update Application
// Files... replaces the file the loader reads, keeps a dated copy of the old
// one beside it and then says "Done."; the next start reads the new file.
struct ProgramUpdate : nettest::NetFixture {};

TEST_F(ProgramUpdate, ADescriptionSpelledInAnotherCaseReplacesTheOneTheNextStartReads)
{
    // GTEST_FAIL returns from the test, so missing FTP tools count as a failure and not as a skip.
    if (!NeedFtp())
        GTEST_FAIL() << "python3-pyftpdlib or python3-openssl missing (scripts/deps.sh test installs it)";
    const QString adf = cv::DataRoot() + QStringLiteral("Adf/");
    // Both spellings go, since on a case-sensitive file system they are two files, and a leftover
    // "Boiler.adf8" would make the rename below fail.
    for (const char *name : {"boiler.adf8", "Boiler.adf8"})
        QFile::remove(adf + QLatin1String(name));
    // Dated copies from an earlier run would push the count of files after the update above the
    // two expected.
    for (const QString &old : QDir(adf).entryList({QStringLiteral("Boiler_*.adf8")}))
        QFile::remove(adf + old);
    ASSERT_TRUE(cvtest::CopyDescriptions(adf));
    ASSERT_TRUE(QFile::rename(adf + QStringLiteral("boiler.adf8"), adf + QStringLiteral("Boiler.adf8")));
    const QByteArray old = cvtest::readAll(adf + QStringLiteral("Boiler.adf8"));
    QByteArray fresh = old;
    // Both names have 12 characters, so the new file is as long as the old one and differs only in
    // its content.
    fresh.replace("DNORMAL     'Boiler house'", "DNORMAL     'Boiler hall!'");
    // replace() changes nothing when the text is not found; without this check the update could
    // put an identical file in place unnoticed.
    ASSERT_NE(fresh, old);
    const QString srv = dir.filePath(QStringLiteral("srv"));
    for (const char *folder : {"/adf8-files/", "/adf8-files_pelto/"})
        nettest::WriteFile(srv + QLatin1String(folder) + QStringLiteral("boiler.adf8"), fresh);
    ASSERT_TRUE(StartFtp(srv));

    cv::sim::Controller ctl{cv::cv71};
    ctl.setHandler("XB", cv::sim::NoBuffersReply);
    cv::sim::TcpServer tcp{&ctl};
    ASSERT_TRUE(tcp.listen());
    const QString users = cv::DataRoot() + QStringLiteral("ProgramUsers/");
    ASSERT_TRUE(cvtest::WriteTcpProfile(users + QStringLiteral("Update"), tcp.port()));
    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService scope{&msgs};
    msgs.setDefaultAnswer(cv::Btn::Yes); // "Exit Corvalin?"
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });

    // The department's name as the description in use gives it.
    auto boilerName = [] {
        // Looked up afresh at each call, as the second run loads its descriptions again. With no
        // description found the name is empty and the comparison fails without a null pointer
        // being followed.
        TAfd *a = FindAfd(1, 0);
        return a ? TextViewAt(a->DeptTexts, 0).toString() : QString();
    };
    QString nameBefore, infoAfter;
    QStringList rows, filesAfter;
    guard.start(60000 * cvtest::waitScale());
    RunCorvalin({QStringLiteral("-#") + users + QStringLiteral("Update")}, [&](TfMain &m) {
        cvtest::When(
            &m, [&m] { return m.State.SessionStarted; },
            [&] {
                nameBefore = boilerName();
                // This wait is set up before the action is triggered: the dialog is modal and
                // trigger() is expected to return only once it closes, so the dialog has to be
                // driven from callbacks running meanwhile.
                cvtest::When(
                    &m, [] { return qobject_cast<TfUpdate *>(QApplication::activeModalWidget()) != nullptr; },
                    [&] {
                        auto *d = qobject_cast<TfUpdate *>(QApplication::activeModalWidget());
                        d->btnConnect->click();
                        // The list is read only after Update becomes enabled. The later callbacks
                        // take d by value because this one, whose local it is, has returned by the
                        // time they run.
                        cvtest::When(
                            d, [d] { return d->btnUpdate->isEnabled(); },
                            [&, d] {
                                for (int i = 0; i < d->FileView->topLevelItemCount(); ++i)
                                    rows << d->FileView->topLevelItem(i)->text(0);
                                d->btnUpdate->click();
                                cvtest::When(
                                    d,
                                    [d] {
                                        // Either text ends the wait, so a failed download is
                                        // reported at once by the check on infoAfter and does not
                                        // run into the guard.
                                        return d->lbInfo->text() == QStringLiteral("Done.") ||
                                               d->lbInfo->text() == QStringLiteral("Error downloading.");
                                    },
                                    [&, d] {
                                        infoAfter = d->lbInfo->text();
                                        // The pattern leaves out the first letter, so a stray
                                        // "boiler.adf8" beside "Boiler.adf8" would be listed too.
                                        // Sorted by name, "Boiler.adf8" comes before "Boiler_...",
                                        // as '.' sorts before '_'; the checks below rely on that
                                        // order.
                                        filesAfter = QDir(adf).entryList({QStringLiteral("*oiler*.adf8")},
                                                                         QDir::Files, QDir::Name);
                                        // Closing the dialog lets the trigger() that opened it
                                        // return, and Exit follows from there.
                                        d->btnCancel->click();
                                    });
                            });
                    });
                m.action(QStringLiteral("UpdateAfdfiles1"))->trigger();
                m.action(QStringLiteral("Afsluiten1"))->trigger();
            });
    });
    guard.stop();
    EXPECT_EQ(rows, QStringList{QStringLiteral("boiler.adf8")});
    EXPECT_EQ(infoAfter, QStringLiteral("Done."));
    EXPECT_EQ(nameBefore, QStringLiteral("Boiler house"));
    // The new file under the name the loader finds, the old one's dated copy.
    ASSERT_EQ(filesAfter.size(), 2) << filesAfter.join(u' ').toStdString();
    EXPECT_EQ(filesAfter[0], QStringLiteral("Boiler.adf8"));
    EXPECT_TRUE(filesAfter[1].startsWith(QStringLiteral("Boiler_"))) << filesAfter[1].toStdString();
    EXPECT_EQ(cvtest::readAll(adf + filesAfter[0]), fresh);
    EXPECT_EQ(cvtest::readAll(adf + filesAfter[1]), old);

    QString nameAfter;
    // The same guard is started again for the second run, which uses the same profile and the
    // simulator still listening. Only a fresh start shows that the loader picks up the replaced
    // file.
    guard.start(60000 * cvtest::waitScale());
    RunCorvalin({QStringLiteral("-#") + users + QStringLiteral("Update")}, [&](TfMain &m) {
        cvtest::When(
            &m, [&m] { return m.State.SessionStarted; },
            [&] {
                nameAfter = boilerName();
                m.action(QStringLiteral("Afsluiten1"))->trigger();
            });
    });
    guard.stop();
    EXPECT_EQ(nameAfter, QStringLiteral("Boiler hall!"));
    // The changed description and its dated copy are removed so that they do not stay in the
    // program folder for later tests.
    for (const QString &f : QDir(adf).entryList({QStringLiteral("Boiler_*.adf8")}))
        QFile::remove(adf + f);
    QFile::remove(adf + QStringLiteral("Boiler.adf8"));
}

} // namespace
