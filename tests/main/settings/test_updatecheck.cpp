// The program-update check against a local FTP server: newer, older,
// invalid and missing version information, the download of the update file,
// and which messages an automatic check keeps to itself.
#include "main/settings/updatecheck.h"
#include "netfixture.h"
#include "tests/common/testutil.h"

using nettest::ReadFile;
using nettest::WriteFile;

namespace {

// Calls the parsing and comparing functions directly, without a server. A version is accepted only
// as exactly four whole numbers joined by dots.
TEST(Versions, ParseAndCompare)
{
    std::array<uint32_t, 4> v{};
    ASSERT_TRUE(ParseVersion(QStringLiteral("7.1.10.0"), v));
    EXPECT_EQ(v, (std::array<uint32_t, 4>{7, 1, 10, 0}));
    // Each entry breaks one rule: too few parts, a letter, no text at all, five parts, an empty
    // part, a minus sign, and a blank before or after the number.
    for (const char *bad : {"7.2", "7.1.x.0", "", "7.1.7.0.1", "7..7.0", "7.1.7.-1", " 7.1.7.0", "7.1.7.0 "})
        EXPECT_FALSE(ParseVersion(QString::fromLatin1(bad), v)) << bad;
    struct Case {
        const char *own, *server;
        bool newer;
    };
    for (const Case &c : {Case{"7.1.7.0", "7.1.10.0", true}, Case{"7.1.7.0", "7.1.7.0", false},
                          Case{"7.2.0.0", "7.1.9.9", false}, Case{"7.1.7.0", "8.0.0.0", true}}) {
        std::array<uint32_t, 4> own{}, server{};
        ASSERT_TRUE(ParseVersion(QString::fromLatin1(c.own), own));
        ASSERT_TRUE(ParseVersion(QString::fromLatin1(c.server), server));
        EXPECT_EQ(IsNewerVersion(own, server), c.newer) << c.own << " " << c.server;
    }
    const TVersionInfo info =
        ParseVersionInfo("; comment\r\nlatestversion=7.1.8.0\r\nUpdateURL=updates/setup=7.exe\r\n"
                         "LatestVersion=9.9.9.9\r\nnoequals\r\n");
    EXPECT_EQ(info.LatestVersion, QStringLiteral("7.1.8.0"));
    EXPECT_EQ(info.UpdateURL, QStringLiteral("updates/setup=7.exe"));
    EXPECT_TRUE(ParseVersionInfo("UpdateURL=x\n").LatestVersion.isEmpty());
}

// Answers the check from its fields and records what it is told. An empty "chosen" stands for a
// cancelled save dialog, and the fixed day 45000 makes the stored date predictable.
class FakeUi : public TUpdateCheckUi {
public:
    QString OwnFileVersion() override { return own; }
    QString ShowUpdateFound(const QString &o, const QString &s, const QString &path) override
    {
        dialogs << (o + QStringLiteral(" ") + s + QStringLiteral(" ") + path);
        return chosen;
    }
    // Counted rather than flagged, so that Run notices a check that ends twice.
    void EndCheck() override { ++ended; }
    void SetLastAutoCheckDate(int32_t day) override { lastAuto = day; }
    int32_t Today() override { return 45000; }

    QString own = QStringLiteral("7.1.7.0");
    QString chosen;
    QStringList dialogs;
    int ended = 0;
    int32_t lastAuto = 0;
};

class UpdateCheckTest : public nettest::NetFixture {
protected:
    void SetUp() override
    {
        NetFixture::SetUp();
        // A missing Python module fails the test instead of skipping it; after a fatal failure in
        // SetUp the test body is not run.
        if (!NeedFtp())
            GTEST_FAIL() << "python3-pyftpdlib or python3-openssl missing (scripts/deps.sh test installs it)";
        srv = dir.filePath(QStringLiteral("srv"));
        ASSERT_TRUE(StartFtp(srv));
    }
    // Runs one check to its end, waiting up to 30 seconds for EndCheck. The counter is reset
    // first, since otherwise a second Run in the same test would be satisfied by the end of the
    // first. The shown messages, the dialogs and lastAuto are kept, so tests that run several
    // checks clear them as needed.
    void Run(bool userAsked)
    {
        ui.ended = 0;
        check.Check(userAsked);
        ASSERT_TRUE(cvtest::waitFor([&] { return ui.ended > 0; }, 30000));
        EXPECT_EQ(ui.ended, 1);
        EXPECT_FALSE(check.Running());
    }
    QString srv;
    FakeUi ui;
    // Must stay below ui, which it refers to: members are built in this order and destroyed in
    // reverse. The settings come through a function, so a test can change the stored ones between
    // two runs.
    TUpdateCheck check{ui, [] { return ReadNetSettings(); }};
};

TEST_F(UpdateCheckTest, NewerVersionIsOfferedAndDownloaded)
{
    WriteFile(srv + QStringLiteral("/versioninfo.txt"), "LatestVersion=7.1.10.0\r\nUpdateURL=upd/CV7_Setup.exe\r\n");
    WriteFile(srv + QStringLiteral("/upd/CV7_Setup.exe"), "installer bytes");
    const QString target = dir.filePath(QStringLiteral("chosen.exe"));
    WriteFile(target, "older file");
    ui.chosen = target;
    Run(false);
    EXPECT_EQ(ui.dialogs, QStringList{QStringLiteral("7.1.7.0 7.1.10.0 upd/CV7_Setup.exe")});
    EXPECT_EQ(ReadFile(target), QByteArray("installer bytes"));
    EXPECT_EQ(ui.lastAuto, 45000);
    // The download's messages are shown even for an automatic check.
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("Update Info|Downloading the update is ready.\nFile:") + target});
}

TEST_F(UpdateCheckTest, DownloadFailureAndCancelledSaveDialog)
{
    // The version file is there but missing.exe is not, so the check gets as far as the save
    // dialog and only the download fails.
    WriteFile(srv + QStringLiteral("/versioninfo.txt"), "LatestVersion=7.1.10.0\r\nUpdateURL=missing.exe\r\n");
    ui.chosen = dir.filePath(QStringLiteral("chosen.exe"));
    Run(true);
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("Update Info|Unable to download the update (2).")});
    // A failed download must not leave an empty or partial file under the chosen name.
    EXPECT_FALSE(QFile::exists(ui.chosen));
    shown.clear();

    ui.chosen.clear(); // the save dialog was cancelled
    Run(true);
    EXPECT_TRUE(Texts().isEmpty());
    EXPECT_EQ(ui.lastAuto, 45000);
}

TEST_F(UpdateCheckTest, OutcomesWithoutDownload)
{
    struct Case {
        const char *file; // null: no versioninfo.txt
        bool userAsked;
        const char *message; // null: nothing shown
        bool setsLastAuto;
    };
    // The day is recorded once the version file could be read, even if its content is invalid; an
    // unreadable file leaves it alone. A file without LatestVersion counts as invalid, just like
    // the two-part 7.2. The automatic runs have the same outcomes but show nothing.
    const Case cases[] = {
        {"LatestVersion=7.1.7.0\r\n", true,
         "Checking for Update|No new version available at this time. You are using the latest version.", true},
        {"LatestVersion=7.1.7.0\r\n", false, nullptr, true},
        {"LatestVersion=7.2\r\n", true, "Checking for Update|No valid version information.", true},
        {"LatestVersion=7.2\r\n", false, nullptr, true},
        {"UpdateURL=x.exe\r\n", true, "Checking for Update|No valid version information.", true},
        {nullptr, true, "Checking for Update|Unable to read version information from server (2).", false},
        {nullptr, false, nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file ? c.file : "(none)") + (c.userAsked ? " asked" : " automatic"));
        // Removed before each case, so that the cases without a file do not find the one of the
        // case before.
        QFile::remove(srv + QStringLiteral("/versioninfo.txt"));
        if (c.file)
            WriteFile(srv + QStringLiteral("/versioninfo.txt"), c.file);
        shown.clear();
        // Zero differs from the fake's day 45000, so the check below tells whether this very run
        // stored the date.
        ui.lastAuto = 0;
        Run(c.userAsked);
        EXPECT_EQ(Texts(), c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList{});
        EXPECT_EQ(ui.lastAuto, c.setsLastAuto ? 45000 : 0);
        EXPECT_TRUE(ui.dialogs.isEmpty());
    }
}

TEST_F(UpdateCheckTest, NoServerOrNoOwnVersion)
{
    // With the server gone the message carries code 1; a running server without the file gives
    // code 2 in the test above.
    ftp.stop();
    Run(false);
    EXPECT_TRUE(Texts().isEmpty());
    EXPECT_EQ(ui.lastAuto, 0);
    Run(true);
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("Checking for Update|Unable to read version information from server (1).")});
    shown.clear();

    // The server is still stopped, yet the message is about the program's own version, so that
    // problem is reported ahead of the connection.
    ui.own.clear();
    Run(true);
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("Checking for Update|Unable to determine the program version.")});
}

} // namespace

// Without a stored password, or with one the server refuses, the user is
// asked in the login dialog (only when the check was asked for); a password
// to keep is stored protected, never in clear.
TEST_F(UpdateCheckTest, LoginDialogWhenNoPasswordIsStoredOrItIsRefused)
{
    WriteFile(srv + QStringLiteral("/versioninfo.txt"), "LatestVersion=7.1.7.0\r\n");
    struct Case {
        const char *name;
        const char *stored; // null: none
        bool userAsked;
        QString answer;     // empty: Cancel
        bool keep;
        QList<bool> asks;   // refused flags of the dialogs shown
        const char *message;
    };
    const QString right = QStringLiteral("ftp pass");
    const char *latest = "Checking for Update|No new version available at this time. You are using the latest version.";
    const char *failed = "Checking for Update|Unable to read version information from server (1).";
    // In the third case the stored password is tried first, so the only dialog already carries the
    // refused flag. The last case would keep its answer, but an automatic check never gets to ask
    // for it.
    const Case cases[] = {
        {"none stored, kept", nullptr, true, right, true, {false}, latest},
        {"none stored, cancelled", nullptr, true, QString(), false, {false}, failed},
        {"refused, then right", "wrong", true, right, false, {true}, latest},
        {"automatic check never asks", nullptr, false, right, true, {}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cv::IniFile ini(machine);
        ini.DeleteKey(NetSettingsKey(), QStringLiteral("FileServerPassword"));
        if (c.stored)
            ini.WriteString(NetSettingsKey(), QStringLiteral("FileServerPassword"),
                            cv::ProtectSecret(QString::fromLatin1(c.stored)));
        // The file has to be written before the run, because the check reads its settings anew
        // from there.
        ASSERT_TRUE(ini.UpdateFile());
        QList<bool> asks;
        // The asker holds references to this round's locals, so each round installs its own.
        // Returning false stands for Cancel.
        SetFileServerPasswordAsker([&](const TFileServerAsk &a, QString &password, bool &keep) {
            asks << a.refused;
            EXPECT_EQ(a.host, QStringLiteral("127.0.0.1"));
            EXPECT_EQ(a.user, QStringLiteral("cv7update"));
            password = c.answer;
            keep = c.keep;
            return !c.answer.isEmpty();
        });
        shown.clear();
        Run(c.userAsked);
        EXPECT_EQ(asks, c.asks);
        EXPECT_EQ(Texts(), c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList{});
        const QByteArray file = ReadFile(machine);
        EXPECT_FALSE(file.contains("ftp pass"));
        // The automatic case has keep set as well, but no dialog was shown, so there is nothing
        // stored to look at.
        if (c.keep && !c.asks.isEmpty()) {
            const QString stored = cv::IniFile(machine).ReadString(NetSettingsKey(), QStringLiteral("FileServerPassword"), {});
            QString plain;
            EXPECT_TRUE(cv::IsProtectedSecret(stored));
            EXPECT_TRUE(cv::UnprotectSecret(stored, plain));
            EXPECT_EQ(plain, right);
            // Kept: the next check logs in without asking.
            asks.clear();
            // The comma expression notes the call and then returns false, so an unexpected dialog
            // shows up in asks and is cancelled.
            SetFileServerPasswordAsker([&](const TFileServerAsk &, QString &, bool &) { return asks << false, false; });
            shown.clear();
            Run(true);
            EXPECT_TRUE(asks.isEmpty());
            EXPECT_EQ(Texts(), QStringList{QString::fromUtf8(latest)});
        }
    }
    // The asker outlives this test, while the variables it refers to do not, so it is taken out
    // again.
    SetFileServerPasswordAsker(nullptr);
}
