// The configuration dialog: listing, loading, saving and the empty search.
#include "config/ui/configform.h"
#include "platform/inifile.h"
#include "platform/msgservice.h"
#include "tests/common/cuttexts.h"
#include "tests/common/testutil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Takes entries of the form Section/Key=Value joined by semicolons: "SYSTEM/Language=NL" becomes
// section SYSTEM, key Language, value NL. Values therefore cannot hold a semicolon, slash or
// equals sign, and an entry without a slash or an equals sign breaks the at(1) lookups.
void writeIni(const QString &folder, const QString &text)
{
    QDir().mkpath(folder);
    cv::IniFile ini(folder + QStringLiteral("/Corvalin.ini"));
    for (const QString &line : text.split(QLatin1Char(';'))) {
        const QStringList p = line.split(QLatin1Char('/'));
        const QStringList kv = p.at(1).split(QLatin1Char('='));
        ini.WriteString(p.at(0), kv.at(0), kv.at(1));
    }
    ASSERT_TRUE(ini.UpdateFile());
}

QString readKey(const QString &folder, const char *section, const char *key)
{
    const cv::IniFile ini(folder + QStringLiteral("/Corvalin.ini"));
    return ini.ReadString(QString::fromLatin1(section), QString::fromLatin1(key), QStringLiteral("<none>"));
}

// Builds a data root with two profiles, Alpha and Beta, and catches the dialog's messages in a
// scripted service, so a test can inspect them and no message box waits for a user.
class ConfigForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = tmp.path();
        alpha = root + QStringLiteral("/Users/Alpha");
        beta = root + QStringLiteral("/Users/Beta");
        // Language1=SR is a code the language table lacks, and Logging is left out, so loading
        // meets an unknown value as well as missing keys.
        writeIni(alpha, QStringLiteral("USER_SETTINGS/Tracing=1;USER_SETTINGS/CVC_InstallerSettings=1;"
                                       "SYSTEM/Language=NL;SYSTEM/Language1=SR;SYSTEM/UserName=Anna"));
        // Installer setting 5 lies outside the dialog's list, and Language is absent, which the
        // save test relies on.
        writeIni(beta, QStringLiteral("APPLICATION/SkipStartDelay=1;USER_SETTINGS/CVC_InstallerSettings=5;"
                                      "SYSTEM/Language2=US"));
    }

    std::unique_ptr<TConfig> open()
    {
        auto form = std::make_unique<TConfig>(QStringList{root + QStringLiteral("/Users")}, root);
        form->show();
        // The search runs inside this wait, and the tests expect the list to be filled when it
        // returns. The 20 ms are checked between event passes, so a longer search is not cut
        // short.
        cvtest::processEventsFor(20);
        return form;
    }

    QTemporaryDir tmp;
    QString root, alpha, beta;
    cv::ScriptedMessageService messages;
    // Declared after messages so that it is destroyed first, while the service it refers to still
    // exists.
    cv::ScopedMessageService guard{&messages};
};

} // namespace

TEST_F(ConfigForm, FirstProfileIsLoadedAndSaveFollowsChanges)
{
    auto form = open();
    ASSERT_EQ(form->LbIniFile->count(), 2);
    EXPECT_EQ(form->LbIniFile->item(0)->text(), alpha);
    EXPECT_EQ(form->LbIniFile->currentRow(), 0);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Corvalin for Linux - Configuration Utility 2.03"));
    // Compared with an empty list instead of testing for emptiness, so a failure prints the texts
    // that are cut off.
    EXPECT_EQ(cvtest::TextsCutOff(form.get()), QStringList());
    form->grab().save(cvtest::binaryDir() + QStringLiteral("/cvconfig.png"));

    EXPECT_TRUE(form->CbTraceFile->isChecked());
    EXPECT_FALSE(form->CbLogFile->isChecked());
    EXPECT_TRUE(form->CbIdStrWin->isChecked()) << "missing key: what Corvalin does";
    EXPECT_EQ(form->CbCVInstall->currentIndex(), 1);
    EXPECT_EQ(form->CbLevel1->currentText(), QStringLiteral("Nederlands"));
    EXPECT_EQ(form->CbLevel2->currentIndex(), 0) << "a code the table lacks shows the empty entry";
    EXPECT_EQ(form->CbLevel3->count(), 15);
    EXPECT_FALSE(form->BtSave->isEnabled()) << "loading never enables saving";

    form->CbLogFile->click();
    EXPECT_TRUE(form->BtSave->isEnabled());
    // The three combos map to the keys Language, Language1 and Language2 in that order. Index 4 is
    // GB in the language table, hence the Language2 value expected below.
    form->CbLevel3->setCurrentIndex(4);
    form->BtSave->click();
    EXPECT_FALSE(form->BtSave->isEnabled());
    EXPECT_TRUE(messages.shown().isEmpty());
    EXPECT_EQ(readKey(alpha, "USER_SETTINGS", "Logging"), QStringLiteral("1"));
    EXPECT_EQ(readKey(alpha, "SYSTEM", "Language2"), QStringLiteral("GB"));
    EXPECT_EQ(readKey(alpha, "SYSTEM", "Language1"), QString()) << "the unknown code is saved as the empty one";
    // A key the dialog does not edit has to survive the save.
    EXPECT_EQ(readKey(alpha, "SYSTEM", "UserName"), QStringLiteral("Anna"));
}

TEST_F(ConfigForm, SelectingAnotherProfileDropsUnsavedChanges)
{
    auto form = open();
    form->CbDiagWin->click();
    form->LbIniFile->setCurrentRow(1);
    EXPECT_FALSE(form->BtSave->isEnabled());
    EXPECT_TRUE(form->CbSkipStartDelay->isChecked());
    EXPECT_FALSE(form->CbDiagWin->isChecked());
    EXPECT_EQ(form->CbCVInstall->currentIndex(), -1) << "a stored style outside the list";
    EXPECT_EQ(form->CbLevel1->currentIndex(), 0);
    EXPECT_EQ(form->CbLevel3->currentText(), QStringLiteral("US-English"));
    EXPECT_EQ(readKey(alpha, "USER_SETTINGS", "Diagnose"), QStringLiteral("<none>"));

    form->CbTraceFile->click();
    form->BtSaveClick();
    // Saving stores the combo's index as it stands: with no entry selected, the 5 in the file
    // becomes -1.
    EXPECT_EQ(readKey(beta, "USER_SETTINGS", "CVC_InstallerSettings"), QStringLiteral("-1"));
    EXPECT_EQ(readKey(beta, "SYSTEM", "Language"), QStringLiteral("<none>"));
    EXPECT_EQ(readKey(beta, "SYSTEM", "Language2"), QStringLiteral("US"));
}

TEST_F(ConfigForm, FailedSaveIsReportedAndStaysPending)
{
    auto form = open();
    // Removed after loading, so the profile is already listed and the failure comes from the save
    // alone.
    QDir(alpha).removeRecursively();
    form->CbTraceFile->click();
    form->BtSaveClick();
    ASSERT_EQ(messages.shown().size(), 1);
    EXPECT_EQ(messages.shown().at(0).kind, cv::MsgKind::Error);
    EXPECT_TRUE(messages.shown().at(0).text.startsWith(QStringLiteral("Unable to write to ")));
    // The change is not lost: the button stays enabled and the user can try again.
    EXPECT_TRUE(form->BtSave->isEnabled());
}

TEST_F(ConfigForm, NoProfileEndsTheProgram)
{
    QTemporaryDir empty;
    // Built directly, since open() passes a root that has profiles. The form has to hide itself;
    // the wait gives it up to 5 seconds, times the wait scale.
    TConfig form(QStringList{empty.path()}, empty.path());
    form.show();
    ASSERT_TRUE(cvtest::waitFor([&] { return !form.isVisible(); }, 5000));
    ASSERT_EQ(messages.shown().size(), 1);
    EXPECT_EQ(messages.shown().at(0).kind, cv::MsgKind::Error);
    EXPECT_EQ(messages.shown().at(0).text, QStringLiteral("No Configuration File found."));
}

TEST_F(ConfigForm, SplashShowsTheFolderBeingSearchedWholeAndStops)
{
    // A branch far deeper than the splash is wide, then a profile the stopped search never reaches.
    QString deep = root + QStringLiteral("/Users/Gamma");
    for (int level = 0; level < 6; ++level)
        deep += QStringLiteral("/folder-%1-of-a-deep-installation-tree-on-a-network-share").arg(level);
    ASSERT_TRUE(QDir().mkpath(deep + QStringLiteral("/last")));
    // Zulu sorts after Gamma, so finding it in the list would mean the search went on after the
    // stop.
    writeIni(root + QStringLiteral("/Users/Zulu"), QStringLiteral("SYSTEM/Language=GB"));

    QStringList cut;
    QString shown;
    bool stopped = false;
    QTimer watch;
    // An interval of 0 fires on each pass of the event loop, which lets the watcher look at the
    // splash whenever the search processes events.
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (stopped)
            return;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *splash = qobject_cast<TSplashScreen *>(w);
            if (!splash || !splash->isVisible() || !splash->Info->text().contains(QStringLiteral("folder-5")))
                continue;
            // Set first so later ticks do nothing. The text and the cut-off check are taken before
            // the click, while the splash still shows the deep folder.
            stopped = true;
            shown = splash->Info->text();
            cut = cvtest::TextsCutOff(splash);
            splash->BtStop->click();
        }
    });
    // Has to run before open(), because the whole search takes place inside that call.
    watch.start();
    auto form = open();
    watch.stop();

    ASSERT_TRUE(stopped) << "the splash never showed the deep folder";
    EXPECT_TRUE(cut.isEmpty()) << "the folder being searched is cut off: " << cut.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("folder-5-of-a-deep-installation-tree-on-a-network-share/")))
        << "the end of the path names the folder: " << shown.toStdString();
    EXPECT_EQ(form->LbIniFile->count(), 2) << "the profiles found before the stop stay, the rest is not searched";
    EXPECT_EQ(form->LbIniFile->currentRow(), 0);
}
