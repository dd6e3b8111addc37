// The department names file and the editor's model: node texts, the
// in-place edit and the save with its sections, keys and kept old names.
#include "main/settings/deptnames.h"
#include "platform/inifile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Byte order mark, then each character followed by a zero byte, which is UTF-16 little endian for
// ASCII text only. "[ROOT]" becomes 2 + 12 = 14 bytes.
QByteArray Utf16(const char *text)
{
    QByteArray out("\xFF\xFE", 2);
    for (const char *p = text; *p; ++p) {
        out += *p;
        out += '\0';
    }
    return out;
}

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The image index tells the kinds of node apart: sites and spacers have their own, 5 stands for a
// department here. The last member, -1, means no edit mark.
TDeptNameNode Dept(const char *text) { return {QString::fromUtf8(text), 5, -1}; }
TDeptNameNode Site(const char *text) { return {QString::fromUtf8(text), SiteImageIndex, -1}; }
TDeptNameNode Spacer() { return {QString(), SpacerImageIndex, -1}; }

class DeptNamesTest : public ::testing::Test {
protected:
    // Only a name: the file is not there until a test or a save creates it.
    QString Path() const { return dir.filePath(QStringLiteral("0A.1B.2C.3D.4E.5F.ini")); }
    // Opens the file anew each time, so it sees what is on disk. A missing key and an empty value
    // both give an empty text.
    QString Value(const char *section, const char *key) const
    {
        return cv::IniFile(Path()).ReadString(QString::fromLatin1(section), QString::fromLatin1(key), QString());
    }
    QTemporaryDir dir;
};

TEST(DeptNodeText, NumbersAndName)
{
    int d = -1, s = -1, pos = -1;
    QString name;
    ASSERT_TRUE(ParseDeptNodeText(QStringLiteral("01.02 - Hall"), d, s, &name, &pos));
    EXPECT_EQ(d, 1);
    EXPECT_EQ(s, 2);
    EXPECT_EQ(name, QStringLiteral("Hall"));
    // The name starts behind the numbers and " - ": 2 + 1 + 2 + 3 = 8. With a three-digit first
    // number, as in 100.07, it starts at 9.
    EXPECT_EQ(pos, 8);
    ASSERT_TRUE(ParseDeptNodeText(QStringLiteral("100.07 - Big"), d, s, &name, &pos));
    EXPECT_EQ(d, 100);
    EXPECT_EQ(pos, 9);
    // Both numbers, the dot and the spaces around the dash are required; each text lacks one of
    // these.
    for (const char *bad : {"", "Hall", "01.02-Hall", "01 - x", ".02 - x", "01.x - y"})
        EXPECT_FALSE(ParseDeptNodeText(QString::fromLatin1(bad), d, s)) << bad;
    EXPECT_EQ(DeptNameKey(1, 2), QStringLiteral("t_01.02"));
    // Model 101 has a section for each site number, padded to two digits; model 0 keeps everything
    // in ROOT and ignores the number.
    EXPECT_EQ(NamesSection(101, 3), QStringLiteral("SITE03"));
    EXPECT_EQ(NamesSection(0, 3), QStringLiteral("ROOT"));
    EXPECT_EQ(NamesBackupName(QStringLiteral("/u/0A.1B.2C.3D.4E.5F.ini")), QStringLiteral("/u/0A.1B.2C.3D.4E.5F.old"));
    // A new file ends right after the section name, without a line break.
    EXPECT_EQ(NewNamesFileBytes(), Utf16("[ROOT]"));
}

TEST(DeptNamesModel, LoadAndEdit)
{
    TDeptNamesModel m;
    TDeptNameNode edited = Dept("01.01 - Boiler");
    // An edit mark that comes with the terminal's node must not survive the load, or the node
    // would count as renamed here.
    edited.StateIndex = 0;
    m.LoadFromTerminal({Spacer(), Site("North"), edited, Dept("01.02 - Pump"), Spacer()});
    // The two spacers are dropped, so later indexes count sites and departments only.
    ASSERT_EQ(m.Count(), 3);
    for (const TDeptNameNode &n : m.Nodes())
        EXPECT_EQ(n.StateIndex, -1);
    EXPECT_TRUE(m.IsSite(0));
    EXPECT_EQ(m.EditText(0), QStringLiteral("North"));
    // Only the name is offered for editing; FinishEdit puts the number back in front, giving
    // "01.01 - Hall".
    EXPECT_EQ(m.EditText(1), QStringLiteral("Boiler"));

    EXPECT_FALSE(m.FinishEdit(1, QStringLiteral("Boiler"))); // unchanged: no mark
    EXPECT_EQ(m.Nodes()[1].StateIndex, -1);
    EXPECT_TRUE(m.FinishEdit(1, QStringLiteral("Hall")));
    EXPECT_EQ(m.Nodes()[1].Text, QStringLiteral("01.01 - Hall"));
    EXPECT_EQ(m.Nodes()[1].StateIndex, 0);
    EXPECT_TRUE(m.FinishEdit(0, QStringLiteral("South")));
    EXPECT_EQ(m.Nodes()[0].Text, QStringLiteral("South"));
    // An index past the end is refused.
    EXPECT_FALSE(m.FinishEdit(7, QStringLiteral("x")));
}

TEST_F(DeptNamesTest, SectionsAndKeysByModel)
{
    // The key is the same for both models; only the section differs.
    for (uint8_t model : {uint8_t{0}, uint8_t{101}}) {
        SCOPED_TRACE(int(model));
        TDeptNamesModel m;
        m.LoadFromTerminal({Dept("01.02 - Boiler")});
        m.FinishEdit(0, QStringLiteral("Hall"));
        const auto r = m.Save(Path(), QStringLiteral("Me"), model);
        EXPECT_TRUE(r.changed);
        EXPECT_TRUE(r.written);
        EXPECT_EQ(Value(model == 101 ? "SITE01" : "ROOT", "t_01.02"), QStringLiteral("Hall"));
        if (model == 0) {
            // The exact bytes: the root name comes first, then the departments, each line ended by
            // CR LF.
            EXPECT_EQ(ReadFile(Path()), Utf16("[ROOT]\r\nt_name=Me\r\nt_01.02=Hall\r\n"));
        }
    }
}

TEST_F(DeptNamesTest, SiteNameGoesToTheSectionOfItsFirstDepartment)
{
    TDeptNamesModel m;
    // Without the spacer the nodes are 0 North, 1 01.01, 2 East, 3 03.01 and 4 Lone. Node 2 gets
    // its section from the department that follows it: 03.01 gives SITE03.
    m.LoadFromTerminal({Site("North"), Dept("01.01 - a"), Spacer(), Site("East"), Dept("03.01 - b"), Site("Lone")});
    ASSERT_TRUE(m.FinishEdit(2, QStringLiteral("West")));
    ASSERT_TRUE(m.FinishEdit(4, QStringLiteral("Last"))); // a site without a department names nothing
    m.Save(Path(), QStringLiteral("Me"), 101);
    EXPECT_EQ(Value("SITE03", "t_name"), QStringLiteral("West"));
    // No SITE01: neither North nor its department was renamed.
    EXPECT_EQ(cv::IniFile(Path()).ReadSections(), (QStringList{QStringLiteral("ROOT"), QStringLiteral("SITE03")}));
}

TEST_F(DeptNamesTest, OldNamesAreKeptAndDroppedDepartmentsGo)
{
    {
        cv::IniFile old(Path());
        old.WriteString(QStringLiteral("ROOT"), QStringLiteral("t_name"), QStringLiteral("FromWeb"));
        old.WriteString(QStringLiteral("ROOT"), QStringLiteral("t_01.00"), QStringLiteral("Kept"));
        old.WriteString(QStringLiteral("ROOT"), QStringLiteral("t_02.00"), QStringLiteral("Renamed"));
        // The terminal below has no department 09.00, so this entry must go with the save.
        old.WriteString(QStringLiteral("ROOT"), QStringLiteral("t_09.00"), QStringLiteral("Gone"));
        ASSERT_TRUE(old.UpdateFile());
    }
    TDeptNamesModel m;
    // 01.00 is not edited and keeps its entry from the old file. 03.00 is in neither the edits nor
    // the old file, so the terminal's own name for it is not stored.
    m.LoadFromTerminal({Dept("01.00 - Kept"), Dept("02.00 - Renamed"), Dept("03.00 - NEW")});
    m.FinishEdit(1, QStringLiteral("Pump room"));
    const auto r = m.Save(Path(), QStringLiteral("Me"), 0);
    ASSERT_TRUE(r.written);
    EXPECT_EQ(Value("ROOT", "t_name"), QStringLiteral("Me"));
    EXPECT_EQ(Value("ROOT", "t_01.00"), QStringLiteral("Kept"));
    EXPECT_EQ(Value("ROOT", "t_02.00"), QStringLiteral("Pump room"));
    EXPECT_EQ(Value("ROOT", "t_03.00"), QString()); // never named: no entry
    EXPECT_EQ(Value("ROOT", "t_09.00"), QString());
    // The backup lasts only as long as the save; a finished one removes it.
    EXPECT_FALSE(QFile::exists(NamesBackupName(Path())));

    // A save without changes rewrites the root name and keeps the others.
    TDeptNamesModel same;
    same.LoadFromTerminal({Dept("01.00 - Kept")});
    const auto r2 = same.Save(Path(), QStringLiteral("Other"), 0);
    EXPECT_FALSE(r2.changed);
    EXPECT_EQ(Value("ROOT", "t_name"), QStringLiteral("Other"));
    EXPECT_EQ(Value("ROOT", "t_01.00"), QStringLiteral("Kept"));

    // No terminal: only the root name.
    TDeptNamesModel empty;
    // With no nodes every department entry counts as dropped, so even the kept 01.00 goes.
    empty.Save(Path(), QStringLiteral("Me"), 0);
    EXPECT_EQ(ReadFile(Path()), Utf16("[ROOT]\r\nt_name=Me\r\n"));
}

TEST_F(DeptNamesTest, BackupOfAnInterruptedSaveIsNotLost)
{
    // An earlier save moved the file to its backup and stopped: the names are there.
    {
        // Only the backup exists here, so the save has to take the old names from it instead of
        // starting with none.
        cv::IniFile old(NamesBackupName(Path()));
        old.WriteString(QStringLiteral("ROOT"), QStringLiteral("t_01.00"), QStringLiteral("Kept"));
        ASSERT_TRUE(old.UpdateFile());
    }
    TDeptNamesModel m;
    m.LoadFromTerminal({Dept("01.00 - Kept"), Dept("02.00 - x")});
    m.FinishEdit(1, QStringLiteral("Two"));
    ASSERT_TRUE(m.Save(Path(), QStringLiteral("Me"), 0).written);
    EXPECT_EQ(Value("ROOT", "t_01.00"), QStringLiteral("Kept"));
    EXPECT_EQ(Value("ROOT", "t_02.00"), QStringLiteral("Two"));
    EXPECT_FALSE(QFile::exists(NamesBackupName(Path())));

    // Both there: the file is the newer one and the stale backup goes.
    {
        // Now the main file exists as well, with "Kept" under the same key, so the values show
        // which of the two files was read.
        cv::IniFile stale(NamesBackupName(Path()));
        stale.WriteString(QStringLiteral("ROOT"), QStringLiteral("t_01.00"), QStringLiteral("Stale"));
        ASSERT_TRUE(stale.UpdateFile());
    }
    TDeptNamesModel again;
    again.LoadFromTerminal({Dept("01.00 - Kept")});
    again.Save(Path(), QStringLiteral("Me"), 0);
    EXPECT_EQ(Value("ROOT", "t_01.00"), QStringLiteral("Kept"));
    EXPECT_FALSE(QFile::exists(NamesBackupName(Path())));
}

TEST_F(DeptNamesTest, UnreadableOldFileIsNeverReplaced)
{
    // The path exists but cannot be read as a file. The save must stop with an error instead of
    // taking this for "no old names" and putting a new file in its place.
    ASSERT_TRUE(QDir().mkpath(Path())); // a folder where the file should be
    TDeptNamesModel m;
    m.LoadFromTerminal({Dept("01.00 - x")});
    m.FinishEdit(0, QStringLiteral("y"));
    const auto r = m.Save(Path(), QStringLiteral("Me"), 0);
    EXPECT_FALSE(r.written);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_TRUE(QFileInfo(Path()).isDir());
}

TEST_F(DeptNamesTest, ReadersAndCreation)
{
    // The minimal file holds just the ROOT section, enough for the save below to build on.
    ASSERT_TRUE(EnsureNamesFile(Path()));
    EXPECT_EQ(ReadFile(Path()), Utf16("[ROOT]"));
    TDeptNamesModel m;
    m.LoadFromTerminal({Site("S"), Dept("04.02 - a")});
    m.FinishEdit(0, QStringLiteral("Site four"));
    m.FinishEdit(1, QStringLiteral("Hall"));
    // Both names land in SITE04: "Site four" as t_name and "Hall" as t_04.02.
    m.Save(Path(), QStringLiteral("Me"), 101);
    EXPECT_EQ(ReadDeptName(Path(), 101, 4, 2), QStringLiteral("Hall"));
    // Model 0 looks in ROOT, where this key was not written.
    EXPECT_EQ(ReadDeptName(Path(), 0, 4, 2), QString());
    EXPECT_EQ(ReadSiteName(Path(), 4), QStringLiteral("Site four"));
    EXPECT_TRUE(EnsureNamesFile(Path())); // an existing file is left alone
    // A call that recreated the file would have lost this name.
    EXPECT_EQ(ReadSiteName(Path(), 4), QStringLiteral("Site four"));
}

} // namespace
