// The loader over temporary folders: search order, sharing, lookup without
// case, refused names, the download hook and the error reports.
#include "main/devicedesc/loader.h"
#include "main/devicedesc/lookups.h"
#include "platform/folders.h"
#include "tests/common/testutil.h"
#include "tests/main/devicedesc/recorder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

SmallString S(const char *s) { return AnsiToSmall(QByteArrayView(s)); }
QString DeptText(const TAfd *a)
{
    return a && a->DeptTexts && a->DeptTexts->Text ? WSmallToWide(*a->DeptTexts->Text) : QStringLiteral("<none>");
}

class Loader : public ::testing::Test, public DescriptionDownloader {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        folders.user = tmp.path() + QStringLiteral("/profile/Adf/");
        folders.program = tmp.path() + QStringLiteral("/program/Adf/");
        QDir().mkpath(folders.user);
        QDir().mkpath(folders.program);
    }
    void TearDown() override { FreeAfdList(); }

    // A valid description whose department text tells which file was read.
    static void Write(const QString &path, const char *deptText)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AdfBytes((std::string("#TXT #TGB\nD '") + deptText +
                          "'\n#ARY\nA D\n#FRM\nF A\n#DEP A\n#P0 A\n#C1 A F\n#P4 A\n#C2 A F #R\n")
                             .c_str()));
    }
    void Copy(const char *sample, const QString &target)
    {
        ASSERT_TRUE(QFile::copy(cvtest::dataPath(QStringLiteral("adf/") + QString::fromUtf8(sample)), target));
    }

    void Load(const char *shortName, const char *fullName, uint8_t dept, uint8_t sub)
    {
        TDescriptionLoader loader(folders, {QStringLiteral("GB"), {}, {}}, msgs, withDownloader ? this : nullptr);
        loader.LoadDescription(S(shortName), S(fullName), dept, sub);
    }

    void DownloadDescription(const QString &requestedFile) override
    {
        requested << requestedFile;
        if (serverHas)
            Write(folders.program + requestedFile, "downloaded");
    }

    QTemporaryDir tmp;
    DescriptionFolders folders;
    RecordingMessages msgs;
    bool withDownloader = true;
    bool serverHas = false;
    QStringList requested;
};

TEST(DescriptionNamesRule, Table)
{
    struct {
        QByteArray reported;
        const char *shortName;
        const char *fullName;
    } cases[] = {
        {"BOILER.V2", "BOILER", "BOILER.V2"},
        {"PUMP.A  \x01\x00\x00", "PUMP", "PUMP.A"},
        {"ABCDEFGH.X", "ABCDEFGH", "ABCDEFGH.X"},
        {"ABCDEFGHIJ.X", "ABCDEFGH", "ABCDEFGHIJ.X"},
        {"A.B.C", "A", "A.B.C"},
        {"NODOT", "NODOT", "NODOT"},
        {".HIDDEN", "", ".HIDDEN"},
        {"   ", "", ""},
        {QByteArray(300, 'x'), "xxxxxxxx", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reported.constData());
        SmallString s, f;
        DescriptionNames(c.reported, s, f);
        EXPECT_EQ(SmallToAnsi(s), QByteArray(c.shortName));
        if (c.fullName)
            EXPECT_EQ(SmallToAnsi(f), QByteArray(c.fullName));
        else
            EXPECT_EQ(f.Length(), 255);
    }
}

TEST(DescriptionNamesRule, SafeNames)
{
    for (const char *ok : {"PUMP", "pump.b", "A-1_x", "Kessel \xC3\xA4"})
        EXPECT_TRUE(IsSafeDescriptionName(QString::fromUtf8(ok))) << ok;
    for (const char *bad : {"", ".", "..", "../x", "a/b", "a\\b", "a..b", "x\x01", "x\x7F"})
        EXPECT_FALSE(IsSafeDescriptionName(QString::fromUtf8(bad))) << bad;
}

// The program's folder is the user-writable data root, where downloads go.
TEST(DescriptionFoldersRule, Standard)
{
    const DescriptionFolders f = DescriptionFolders::Standard(QStringLiteral("/home/u/profiles/Anna"));
    EXPECT_EQ(f.user, QStringLiteral("/home/u/profiles/Anna/Adf/"));
    EXPECT_EQ(f.program, cv::DataRoot() + QStringLiteral("Adf/"));
    EXPECT_TRUE(f.program.startsWith(qEnvironmentVariable("CORVALIN_ROOT")));
}

// Full names first in both folders, then short names; the first found counts.
TEST_F(Loader, SearchOrder)
{
    struct {
        const char *present; // u = profile, p = program; F = full name, S = short name
        const char *expected;
    } cases[] = {
        {"uF pF uS pS", "uF"},
        {"pF uS pS", "pF"},
        {"uS pS", "uS"},
        {"pS", "pS"},
        {"pF uS", "pF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.present);
        QDir(folders.user).removeRecursively();
        QDir(folders.program).removeRecursively();
        QDir().mkpath(folders.user);
        QDir().mkpath(folders.program);
        const QStringList present = QString::fromUtf8(c.present).split(u' ');
        for (const QString &p : present)
            Write((p[0] == u'u' ? folders.user : folders.program) +
                      (p[1] == u'F' ? QStringLiteral("HEAT.V2.adf8") : QStringLiteral("HEAT.adf8")),
                  p.toUtf8().constData());
        Load("HEAT", "HEAT.V2", 1, 0);
        EXPECT_EQ(DeptText(FindAfd(1, 0)), QString::fromUtf8(c.expected));
        EXPECT_TRUE(msgs.shown.empty());
        FreeAfdList();
    }
    EXPECT_TRUE(requested.isEmpty());
}

TEST_F(Loader, FilesAreFoundWithoutRegardToCase)
{
    Write(folders.program + QStringLiteral("Heat.ADF8"), "mixed case");
    Load("HEAT", "HEAT.V2", 1, 0);
    EXPECT_EQ(DeptText(FindAfd(1, 0)), QStringLiteral("mixed case"));
    Write(folders.user + QStringLiteral("mixer.v1.adf8"), "lower case");
    Load("MIXER", "MIXER.V1", 2, 0);
    EXPECT_EQ(DeptText(FindAfd(2, 0)), QStringLiteral("lower case"));
    EXPECT_TRUE(msgs.shown.empty());
}

TEST_F(Loader, LoadsTheSampleWithItsNames)
{
    Copy("boiler.adf8", folders.program + QStringLiteral("boiler.adf8"));
    SmallString shortName, fullName;
    DescriptionNames("BOILER.V2  ", shortName, fullName);
    TDescriptionLoader loader(folders, {QStringLiteral("NL"), {}, {}}, msgs);
    loader.LoadDescription(shortName, fullName, 3, 1);
    const TAfd *a = GetAfdList();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->DeptNr, 3);
    EXPECT_EQ(a->SubDeptNr, 1);
    EXPECT_EQ(WSmallToWide(a->ShortName), QStringLiteral("BOILER"));
    EXPECT_EQ(WSmallToWide(a->FullName), QStringLiteral("BOILER.V2"));
    EXPECT_EQ(DeptText(a), QStringLiteral("Ketelhuis"));
    EXPECT_EQ(PageCount(a), 7);
    EXPECT_TRUE(msgs.shown.empty());
}

// Departments loaded from the same file share pages: no second read, and a
// flag set on a page of one shows on the other.
TEST_F(Loader, SameFileSharesPages)
{
    Copy("pump.adf8", folders.program + QStringLiteral("pump.adf8"));
    Load("PUMP", "PUMP.A", 1, 0);
    // Change the file: a second read would show.
    ASSERT_TRUE(QFile::remove(folders.program + QStringLiteral("pump.adf8")));
    Write(folders.program + QStringLiteral("pump.adf8"), "second read");
    Load("PUMP", "PUMP.C", 2, 0);

    TAfd *a = FindAfd(1, 0), *c = FindAfd(2, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Pages, a->Pages);
    EXPECT_EQ(c->DeptTexts, a->DeptTexts);
    EXPECT_EQ(c->StatusLine, 1);
    EXPECT_EQ(c->StatusPage, 0);
    EXPECT_EQ(WSmallToWide(c->FullName), QStringLiteral("PUMP.C"));
    a->Pages->UnlistedWarned = true;
    EXPECT_TRUE(c->Pages->UnlistedWarned);
    EXPECT_EQ(SameNamePageCount(c, c->Pages), 2);
    EXPECT_EQ(AfdCount(), 2);
    EXPECT_TRUE(msgs.shown.empty());

    // Freed once, with the last department that uses them.
    FreeAfdList();
    EXPECT_EQ(GetAfdList(), nullptr);
}

// A full-name file is read even when a department of the same short name was
// loaded from the short-name file, and the other way round: sharing follows
// the file, not the short name.
TEST_F(Loader, SharingFollowsTheFile)
{
    Copy("pump.adf8", folders.program + QStringLiteral("pump.adf8"));
    Copy("pump.b.adf8", folders.program + QStringLiteral("pump.b.adf8"));
    Load("PUMP", "PUMP.A", 1, 0);
    Load("PUMP", "PUMP.B", 2, 0);
    Load("PUMP", "PUMP.C", 3, 0);
    EXPECT_EQ(DeptText(FindAfd(1, 0)), QStringLiteral("Pump station"));
    EXPECT_EQ(DeptText(FindAfd(2, 0)), QStringLiteral("Pump station B"));
    EXPECT_EQ(PageCount(FindAfd(2, 0)), 2);
    EXPECT_EQ(FindAfd(3, 0)->Pages, FindAfd(1, 0)->Pages);

    // Loaded first from its full-name file, PUMP.B does not lend its pages to
    // PUMP.D, which has only the short-name file.
    FreeAfdList();
    Load("PUMP", "PUMP.B", 2, 0);
    Load("PUMP", "PUMP.D", 4, 0);
    EXPECT_NE(FindAfd(4, 0)->Pages, FindAfd(2, 0)->Pages);
    EXPECT_EQ(DeptText(FindAfd(4, 0)), QStringLiteral("Pump station"));
    EXPECT_TRUE(msgs.shown.empty());
}

TEST_F(Loader, KnownNumbersAreSkippedWhateverTheNames)
{
    Copy("pump.adf8", folders.program + QStringLiteral("pump.adf8"));
    Load("PUMP", "PUMP.A", 1, 0);
    Load("OTHER", "OTHER", 1, 0); // no such file, but nothing is looked for
    EXPECT_EQ(AfdCount(), 1);
    EXPECT_TRUE(msgs.shown.empty());
    EXPECT_TRUE(requested.isEmpty());
}

TEST_F(Loader, MissingFileIsDownloaded)
{
    serverHas = true;
    Load("NEW", "NEW.V1", 1, 0);
    EXPECT_EQ(requested, QStringList{QStringLiteral("NEW.adf8")});
    EXPECT_EQ(DeptText(FindAfd(1, 0)), QStringLiteral("downloaded"));
    EXPECT_TRUE(msgs.shown.empty());
}

TEST_F(Loader, MissingFileIsAnError)
{
    Load("NEW", "NEW.V1", 1, 0);
    EXPECT_EQ(requested, QStringList{QStringLiteral("NEW.adf8")});
    ASSERT_EQ(msgs.shown.size(), 1u);
    EXPECT_EQ(msgs.shown[0].code, adf::FileAccessError);
    EXPECT_EQ(msgs.shown[0].token, folders.program + QStringLiteral("NEW.adf8"));
    EXPECT_EQ(msgs.paths[0], folders.program + QStringLiteral("NEW.adf8"));
    EXPECT_EQ(msgs.shown[0].line, 0);
    EXPECT_EQ(msgs.shown[0].column, 0);
    // The department stays in the ring without pages.
    ASSERT_NE(FindAfd(1, 0), nullptr);
    EXPECT_EQ(FindAfd(1, 0)->Pages, nullptr);

    withDownloader = false;
    Load("NEW", "NEW.V1", 2, 0);
    EXPECT_EQ(msgs.shown.size(), 2u);
}

// A file that exists but cannot be read is said, never left as a department
// without pages in silence; the department goes on without pages and the
// set-up is not cancelled (no error), nor is the file fetched again.
TEST_F(Loader, UnreadableFileGivesAnEmptyDepartmentAndItsMessage)
{
    QDir().mkpath(folders.user + QStringLiteral("HEAT.adf8")); // exists, but is no file
    Load("HEAT", "HEAT.V2", 1, 0);
    EXPECT_TRUE(msgs.shown.empty());
    EXPECT_EQ(msgs.unreadable, std::vector<QString>{folders.user + QStringLiteral("HEAT.adf8")});
    EXPECT_TRUE(requested.isEmpty());
    ASSERT_NE(FindAfd(1, 0), nullptr);
    EXPECT_EQ(FindAfd(1, 0)->Pages, nullptr);
    // The next department loads as usual.
    Copy("pump.adf8", folders.program + QStringLiteral("pump.adf8"));
    Load("PUMP", "PUMP.A", 2, 0);
    EXPECT_EQ(DeptText(FindAfd(2, 0)), QStringLiteral("Pump station"));
}

// Without any file of its own, a department whose short name is that of a
// department already loaded is served from it, not from the file server.
TEST_F(Loader, SameShortNameServesInsteadOfTheFileServer)
{
    Copy("pump.b.adf8", folders.program + QStringLiteral("pump.b.adf8"));
    Load("PUMP", "PUMP.B", 1, 0); // from its full-name file
    Load("PUMP", "PUMP.X", 2, 0); // no PUMP.X, no PUMP file
    EXPECT_TRUE(requested.isEmpty());
    EXPECT_TRUE(msgs.shown.empty());
    EXPECT_EQ(FindAfd(2, 0)->Pages, FindAfd(1, 0)->Pages);
    EXPECT_EQ(WSmallToWide(FindAfd(2, 0)->FullName), QStringLiteral("PUMP.X"));
}

// Names from the controller become part of a path only when they are safe,
// and only files inside the "Adf" folders are read.
TEST_F(Loader, RefusedNames)
{
    Write(tmp.path() + QStringLiteral("/profile/SECRET.adf8"), "outside");
    Write(folders.program + QStringLiteral("SAFE.adf8"), "short");

    // An unsafe full name is passed over; the safe short name still works.
    Load("SAFE", "../SECRET", 1, 0);
    EXPECT_EQ(DeptText(FindAfd(1, 0)), QStringLiteral("short"));

    // An unsafe short name: no file, no download, an error with a harmless path.
    Load("..", "..", 2, 0);
    Load("a/b", "a/b", 3, 0);
    EXPECT_TRUE(requested.isEmpty());
    ASSERT_EQ(msgs.shown.size(), 2u);
    EXPECT_EQ(msgs.shown[0].code, adf::FileAccessError);
    EXPECT_EQ(msgs.paths[0], folders.program + QStringLiteral("__.adf8"));
    EXPECT_EQ(msgs.paths[1], folders.program + QStringLiteral("a_b.adf8"));

    // A link inside the folder that leads out of it is not followed.
    ASSERT_TRUE(QFile::link(tmp.path() + QStringLiteral("/profile/SECRET.adf8"),
                            folders.user + QStringLiteral("LINKED.adf8")));
    Load("LINKED", "LINKED", 4, 0);
    EXPECT_EQ(FindAfd(4, 0)->Pages, nullptr);
    EXPECT_EQ(msgs.shown.size(), 3u);
    EXPECT_EQ(requested, QStringList{QStringLiteral("LINKED.adf8")});
}

TEST_F(Loader, ContentErrorsNameTheFile)
{
    Copy("pump_wrong_bracket.adf8", folders.program + QStringLiteral("PUMP.adf8"));
    Load("PUMP", "PUMP.A", 1, 0);
    ASSERT_EQ(msgs.shown.size(), 1u);
    EXPECT_EQ(msgs.shown[0].code, adf::SyntaxError);
    EXPECT_EQ(msgs.paths[0], folders.program + QStringLiteral("PUMP.adf8"));
    // What was read before the error stays.
    EXPECT_EQ(FindAfd(1, 0)->Pages, nullptr);
    EXPECT_EQ(FindAfd(1, 0)->StatusPage, 255);
}

} // namespace
