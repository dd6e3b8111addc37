// Description files from the file server: which listed files belong to the
// session, the dated copies, the update run and the single download.
#include "main/settings/adfdownload.h"
#include "netfixture.h"
#include "platform/localefmt.h"
#include "tests/common/testutil.h"

using nettest::ReadFile;
using nettest::WriteFile;

namespace {

// The first entry has a full name that differs from its short one, the second has the same text
// twice; the name test needs both kinds.
const QList<TDescriptionName> kNames = {{QStringLiteral("AB12"), QStringLiteral("AB12-BOILER-HOUSE")},
                                        {QStringLiteral("XY34"), QStringLiteral("XY34")}};

TEST(AdfNames, SessionDescriptions)
{
    struct Case {
        const char *name;
        bool match;
    };
    // Case is ignored, the extension must be adf8 in full. XY34-SOMETHING has exactly 14
    // characters before the extension, so it is held against the full names and fails, although it
    // begins with the short name XY34.
    for (const Case &c : {Case{"AB12.adf8", true}, Case{"ab12.ADF8", true}, Case{"XY34.adf8", true},
                          Case{"CD56.adf8", false}, Case{"AB12.adf", false},
                          Case{"AB12-BOILER-HOUSE.adf8", true}, // 14 or more: the full names
                          Case{"ab12-boiler-house.adf8", true}, Case{"XY34-SOMETHING.adf8", false}})
        EXPECT_EQ(IsSessionDescription(QString::fromLatin1(c.name), kNames), c.match) << c.name;
}

TEST(AdfNames, DatedCopiesAndListTexts)
{
    // 2024-03-05 14:07:22: date (44 << 9 | 3 << 5 | 5), time (14 << 11 | 7 << 5 | 11).
    const QDateTime t(QDate(2024, 3, 5), QTime(14, 7, 22));
    // 44 is 2024 less 1980 and 11 is half of 22 seconds, so seconds 22 and 23 give the same
    // suffix. The date half is 22629, the time half 28907, together 1483043051, which makes
    // "_1483043051.adf8".
    const qint32 expected = static_cast<qint32>((((44u << 9) | (3u << 5) | 5u) << 16) | ((14u << 11) | (7u << 5) | 11u));
    EXPECT_EQ(BackupSuffix(t), QStringLiteral("_%1.adf8").arg(expected));
    // A date from 2044 on sets the sign bit: the number is negative.
    EXPECT_TRUE(BackupSuffix(QDateTime(QDate(2045, 1, 1), QTime(0, 0))).startsWith(QStringLiteral("_-")));

    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("AB12.adf8"));
    EXPECT_EQ(DatedCopyName(target, QStringLiteral("_77.adf8")), dir.filePath(QStringLiteral("AB12_77.adf8")));
    // Takes the first choice of name, so the next call has to put "_2" in front of the extension.
    WriteFile(dir.filePath(QStringLiteral("AB12_77.adf8")), "older copy");
    EXPECT_EQ(DatedCopyName(target, QStringLiteral("_77.adf8")), dir.filePath(QStringLiteral("AB12_77_2.adf8")));

    const QDateTime morning(QDate(2024, 3, 5), QTime(9, 5));
    // The date follows the locale, the time does not: twelve hours with a leading zero and AM or
    // PM, so 22:05 becomes 10:05 PM.
    EXPECT_EQ(ListDateTimeText(morning), cv::FormatShortDate(cv::fromQDateTime(morning)) + QStringLiteral(" 09:05 AM"));
    const QDateTime evening(QDate(2024, 3, 5), QTime(22, 5));
    EXPECT_EQ(ListDateTimeText(evening), cv::FormatShortDate(cv::fromQDateTime(evening)) + QStringLiteral(" 10:05 PM"));
}

// Fills a server folder before each test and starts the FTP server on it. The local target folder
// is only named here, not created, so a download into it also shows that the folder gets made.
class AdfServerTest : public nettest::NetFixture {
protected:
    void SetUp() override
    {
        NetFixture::SetUp();
        if (!NeedFtp())
            GTEST_FAIL() << "python3-pyftpdlib or python3-openssl missing (scripts/deps.sh test installs it)";
        srv = dir.filePath(QStringLiteral("srv"));
        // Ends in a slash because file names are appended to it directly.
        adf = dir.filePath(QStringLiteral("root/Adf/"));
        // AB12 and xy34 belong to the session, the second only when case is ignored; CD56 does
        // not. Both matching files hold 8 bytes, the size the update test expects in every row.
        WriteFile(srv + QStringLiteral("/adf8-files/AB12.adf8"), "new AB12");
        WriteFile(srv + QStringLiteral("/adf8-files/xy34.ADF8"), "new XY34");
        WriteFile(srv + QStringLiteral("/adf8-files/CD56.adf8"), "other");
        // Its name would match the full name in kNames, so only its being a folder keeps it out of
        // the list.
        QDir().mkpath(srv + QStringLiteral("/adf8-files/AB12-BOILER-HOUSE.adf8")); // a folder
        WriteFile(srv + QStringLiteral("/adf8-files_pelto/AB12.adf8"), "pelto AB12");
        ASSERT_TRUE(StartFtp(srv));
    }
    // Waits for the end of an action, not for its success: a refused connection also clears both
    // flags, so callers check Connected or Info next. False means that 30 seconds ran out.
    static bool Wait(TUpdateFiles &u)
    {
        return cvtest::waitFor([&] { return !u.Busy && !u.Connecting; }, 30000);
    }
    QString srv, adf;
};

TEST_F(AdfServerTest, UpdateRunListsFetchesAndKeepsDatedCopies)
{
    WriteFile(adf + QStringLiteral("AB12.adf8"), "old AB12");
    TUpdateFiles u(ReadNetSettings(), true, adf, kNames, QStringLiteral("-"));
    // A fixed clock makes the name of the dated copy predictable and lets the second run below
    // meet the same suffix.
    u.Now = [] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 22)); };
    u.ConnectClick();
    ASSERT_TRUE(Wait(u));
    ASSERT_TRUE(u.Connected) << u.Info.toStdString();
    QStringList names;
    for (const TUpdateRow &r : u.Rows) {
        names << r.Name;
        EXPECT_TRUE(r.Ticked);
        EXPECT_EQ(r.Size, QStringLiteral("8"));
        EXPECT_FALSE(r.DateTime.isEmpty());
    }
    // Sorted so that the test does not depend on the order in which the server lists files.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("AB12.adf8"), QStringLiteral("xy34.ADF8")}));
    EXPECT_TRUE(u.ActionsEnabled);

    // Leaves only AB12 ticked, so xy34.ADF8 must not arrive.
    for (int i = 0; i < u.Rows.size(); ++i)
        u.SetTicked(i, u.Rows[i].Name == QStringLiteral("AB12.adf8"));
    u.UpdateClick();
    ASSERT_TRUE(Wait(u));
    EXPECT_EQ(u.Info, QStringLiteral("Done."));
    EXPECT_EQ(u.Progress, 2); // the unticked row advanced the bar too
    EXPECT_FALSE(u.ProgressVisible);
    EXPECT_EQ(u.LastUpdate, cv::FormatShortDate(cv::fromQDateTime(u.Now())));
    EXPECT_EQ(ReadFile(adf + QStringLiteral("AB12.adf8")), QByteArray("new AB12"));
    // The file that was replaced is now under the dated name, with its old content.
    EXPECT_EQ(ReadFile(adf + QStringLiteral("AB12") + BackupSuffix(u.Now())), QByteArray("old AB12"));
    EXPECT_FALSE(QFile::exists(adf + QStringLiteral("xy34.ADF8")));

    // A second run in the same two seconds keeps the first copy.
    u.SelectAll(true);
    for (int i = 0; i < u.Rows.size(); ++i)
        u.SetTicked(i, u.Rows[i].Name == QStringLiteral("AB12.adf8"));
    u.UpdateClick();
    ASSERT_TRUE(Wait(u));
    EXPECT_EQ(ReadFile(adf + QStringLiteral("AB12") + BackupSuffix(u.Now())), QByteArray("old AB12"));
    // The current file, the first dated copy and a second one, whose name had to differ because
    // the suffix was taken.
    EXPECT_EQ(QDir(adf).entryList(QDir::Files).size(), 3);

    // A fetch that fails stops the run; the current file stays.
    QFile::remove(srv + QStringLiteral("/adf8-files/AB12.adf8"));
    u.SelectAll(true);
    // The row is still in the list although the server no longer has the file, so the failure
    // comes from the fetch itself.
    u.UpdateClick();
    ASSERT_TRUE(Wait(u));
    EXPECT_EQ(u.Info, QStringLiteral("Error downloading."));
    // After "Done." the bar was hidden; after a failed run it stays.
    EXPECT_TRUE(u.ProgressVisible);
    EXPECT_EQ(ReadFile(adf + QStringLiteral("AB12.adf8")), QByteArray("new AB12"));

    // The same click connects and disconnects, depending on the current state.
    u.ConnectClick(); // disconnect
    ASSERT_TRUE(cvtest::waitFor([&] { return !u.Connected; }, 30000));
    EXPECT_EQ(u.Info, QStringLiteral("Disconnected."));
    EXPECT_TRUE(u.Rows.isEmpty());
    EXPECT_FALSE(u.ActionsEnabled);
}

TEST_F(AdfServerTest, OtherFolderNoMatchesAndNoServer)
{
    // With false as second argument the files come from adf8-files_pelto. ZZ99 matches nothing
    // there: the connection stands, but there is nothing to act on.
    TUpdateFiles pelto(ReadNetSettings(), false, adf, {{QStringLiteral("ZZ99"), QStringLiteral("ZZ99")}},
                       QStringLiteral("-"));
    pelto.ConnectClick();
    ASSERT_TRUE(Wait(pelto));
    EXPECT_TRUE(pelto.Connected);
    EXPECT_TRUE(pelto.NoFiles);
    EXPECT_FALSE(pelto.ActionsEnabled);

    TUpdateFiles other(ReadNetSettings(), false, adf, kNames, QStringLiteral("-"));
    other.ConnectClick();
    ASSERT_TRUE(Wait(other));
    ASSERT_EQ(other.Rows.size(), 1);
    // No ticking is needed first, as rows start out ticked.
    other.UpdateClick();
    ASSERT_TRUE(Wait(other));
    EXPECT_EQ(ReadFile(adf + QStringLiteral("AB12.adf8")), QByteArray("pelto AB12"));

    // The machine values still name the old port, where nothing answers now.
    ftp.stop();
    TUpdateFiles none(ReadNetSettings(), true, adf, kNames, QStringLiteral("-"));
    none.ConnectClick();
    ASSERT_TRUE(Wait(none));
    EXPECT_EQ(none.Info, QStringLiteral("Can't connect to server."));
    EXPECT_FALSE(none.Connected);
}

TEST_F(AdfServerTest, SingleDownload)
{
    struct Case {
        const char *file;
        bool arrives;
        bool beeps;
    };
    // A missing file beeps once. A name that leads out of the folder ends the download with
    // neither a file nor a beep.
    for (const Case &c : {Case{"AB12.adf8", true, false}, Case{"NONE.adf8", false, true},
                          Case{"../AB12.adf8", false, false}}) {
        SCOPED_TRACE(c.file);
        TDescriptionDownload d(ReadNetSettings(), true, adf);
        int beeps = 0;
        bool finished = false;
        d.Beep = [&] { ++beeps; };
        // Connected before Start, so that an end reported during Start itself is seen too.
        QObject::connect(&d, &TDescriptionDownload::finished, &d, [&] { finished = true; });
        d.Start(QString::fromLatin1(c.file));
        ASSERT_TRUE(cvtest::waitFor([&] { return finished; }, 30000));
        // For "../AB12.adf8" this looks in the parent of the target folder, where nothing may
        // appear.
        EXPECT_EQ(QFile::exists(adf + QString::fromLatin1(c.file)), c.arrives);
        EXPECT_EQ(beeps, c.beeps ? 1 : 0);
        if (c.beeps) {
            EXPECT_EQ(d.Info, QStringLiteral("Disconnected."));
        }
        EXPECT_FALSE(d.Running());
    }
    // Neither of the two downloads that failed left a partial file behind.
    EXPECT_EQ(QDir(adf).entryList(QDir::Files), QStringList{QStringLiteral("AB12.adf8")});

    ftp.stop();
    TDescriptionDownload d(ReadNetSettings(), true, adf);
    bool finished = false;
    QObject::connect(&d, &TDescriptionDownload::finished, &d, [&] { finished = true; });
    d.Start(QStringLiteral("XY34.adf8"));
    // finished must come without a server too, or whoever waits for it would hang.
    ASSERT_TRUE(cvtest::waitFor([&] { return finished; }, 30000));
    EXPECT_FALSE(QFile::exists(adf + QStringLiteral("XY34.adf8")));
}

} // namespace
