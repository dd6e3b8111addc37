// Finding the profiles and reading/writing the settings CVConfig edits.
#include "config/languagetable.h"
#include "config/profilescan.h"
#include "config/profilesettings.h"
#include "platform/inifile.h"
#include "tests/common/testutil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cv::config;

namespace {

// Creates the parent folders too. Without content the file is empty, which is enough for the scan
// tests: they depend on names and places, not on what the files hold.
void touch(const QString &path, const QByteArray &content = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(content);
}

// UTF-16LE with BOM, as Corvalin writes its settings file.
QByteArray utf16(const QString &text)
{
    // The explicit length keeps the array at exactly the two BOM bytes.
    QByteArray b("\xFF\xFE", 2);
    // Each UTF-16 unit goes out low byte first: "A", U+0041, becomes 41 00. A character outside
    // the basic plane arrives as two units and is written as its surrogate pair.
    for (QChar c : text) {
        b.append(static_cast<char>(c.unicode() & 0xFF));
        b.append(static_cast<char>(c.unicode() >> 8));
    }
    return b;
}

// Makes results comparable with fixed lists although the temporary folder has a different name on
// each run.
QStringList rel(const QString &base, const QStringList &paths)
{
    QStringList out;
    for (const QString &p : paths)
        out << QDir(base).relativeFilePath(p);
    return out;
}

} // namespace

TEST(ConfigLanguages, CodesAndIndexes)
{
    EXPECT_EQ(LanguageNames().size(), 15);
    EXPECT_EQ(LanguageNames().at(5), QString::fromUtf16(u"Espa\u00F1ol"));
    // Valid indexes run from 0 to 14. Entry 0 is the empty language, and an index beyond either
    // end gives the empty code too, so the -1 of a combo without a selection needs no special
    // handling.
    const struct {
        int index;
        const char *code;
    } codes[] = {{-1, ""}, {0, ""}, {1, "CH"}, {4, "GB"}, {14, "US"}, {15, ""}, {1000, ""}};
    for (const auto &c : codes)
        EXPECT_EQ(LanguageCodeAt(c.index), QString::fromLatin1(c.code)) << c.index;
    // The match is exact: lower case and a trailing space both miss. Unknown codes share index 0
    // with the empty one, so a code such as SR cannot be recovered from its index.
    const struct {
        const char *code;
        int index;
    } indexes[] = {{"GB", 4}, {"US", 14}, {"FI", 13}, {"SR", 0}, {"TR", 0}, {"gb", 0}, {"", 0}, {"GB ", 0}};
    for (const auto &c : indexes)
        EXPECT_EQ(LanguageIndexOf(QString::fromLatin1(c.code)), c.index) << c.code;
}

TEST(ConfigSettings, MissingFileGivesDefaultsAndSaveCreatesIt)
{
    QTemporaryDir dir;
    TProfileSettings s;
    // Set away from its default to show that reading resets the structure and does not merely
    // leave missing keys alone.
    s.IdStrings = false;
    // A missing file counts as success with default values; failure is kept for a file that exists
    // but cannot be read.
    ASSERT_TRUE(ReadProfileSettings(dir.path(), s));
    EXPECT_EQ(s, TProfileSettings{});
    EXPECT_TRUE(s.IdStrings) << "Corvalin shows the ID-strings item when the key is missing";

    s.Tracing = true;
    s.InstallerStyle = 2;
    // Language[0] is stored under the key Language, Language[1] under Language1 and Language[2]
    // under Language2.
    s.Language[1] = QStringLiteral("NL");
    QString error;
    ASSERT_TRUE(WriteProfileSettings(dir.path(), s, &error)) << error.toStdString();
    const QByteArray bytes = cvtest::readAll(dir.filePath(QStringLiteral("Corvalin.ini")));
    // A newly created file has to start with the UTF-16LE byte order mark.
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    const cv::IniFile ini(dir.filePath(QStringLiteral("Corvalin.ini")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("USER_SETTINGS"), QStringLiteral("Tracing"), {}), QStringLiteral("1"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("USER_SETTINGS"), QStringLiteral("Logging"), {}), QStringLiteral("0"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("USER_SETTINGS"), QStringLiteral("IdStrings"), {}), QStringLiteral("1"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("USER_SETTINGS"), QStringLiteral("CVC_InstallerSettings"), 0), 2);
    EXPECT_EQ(ini.ReadString(QStringLiteral("SYSTEM"), QStringLiteral("Language1"), {}), QStringLiteral("NL"));
    // The empty third language is written even though the file had no such key; the first language
    // is treated differently, as the next check shows.
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("SYSTEM"), QStringLiteral("Language2")));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("SYSTEM"), QStringLiteral("Language")))
        << "an empty first language is not written where the file had none: Corvalin keeps its default";

    // Reads into a fresh structure, so equality covers a full round trip of the settings,
    // including the empty languages.
    TProfileSettings back;
    ASSERT_TRUE(ReadProfileSettings(dir.path(), back));
    EXPECT_EQ(back, s);
}

TEST(ConfigSettings, SaveChangesOnlyItsKeys)
{
    QTemporaryDir dir;
    // Mixes the edited keys with foreign ones (UserName, ComMode, State, LangID), spells one key
    // "Idstrings" and leaves out Language2, so the save has to keep, match and add keys in one
    // file.
    const QString text = QStringLiteral("[USER_SETTINGS]\r\nTracing=0\r\nLogging=1\r\nDiagnose=0\r\nIdstrings=0\r\n"
                                        "CVC_InstallerSettings=7\r\n[SYSTEM]\r\nUserName=Anna\r\nComMode=2\r\n"
                                        "Language=SR\r\nLanguage1=GB\r\n[APPLICATION]\r\nSkipStartDelay=1\r\n"
                                        "State=2\r\n[LANG]\r\nLangID=19\r\n");
    // Found whatever the case of its name.
    touch(dir.filePath(QStringLiteral("CORVALIN.INI")), utf16(text));

    TProfileSettings s;
    ASSERT_TRUE(ReadProfileSettings(dir.path(), s));
    EXPECT_TRUE(s.SkipStartDelay);
    EXPECT_FALSE(s.Tracing);
    EXPECT_TRUE(s.Logging);
    EXPECT_FALSE(s.IdStrings) << "\"Idstrings\" is the same key";
    EXPECT_EQ(s.InstallerStyle, 7);
    EXPECT_EQ(s.Language[0], QStringLiteral("SR"));
    EXPECT_EQ(s.Language[1], QStringLiteral("GB"));
    EXPECT_EQ(s.Language[2], QString());

    s.Tracing = true;
    s.IdStrings = true;
    // -1 is what the dialog holds when no style is selected; it has to be stored as a negative
    // number and read back as one.
    s.InstallerStyle = -1;
    s.Language[0].clear();
    ASSERT_TRUE(WriteProfileSettings(dir.path(), s));
    // A second file under the usual spelling would leave two settings files in one folder, so the
    // save has to go to the file that was found.
    ASSERT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("CORVALIN.INI")});

    const cv::IniFile ini(dir.filePath(QStringLiteral("CORVALIN.INI")));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("USER_SETTINGS")),
              (QStringList{QStringLiteral("Tracing"), QStringLiteral("Logging"), QStringLiteral("Diagnose"),
                           QStringLiteral("Idstrings"), QStringLiteral("CVC_InstallerSettings")}))
        << "keys keep their place and spelling; none is doubled";
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("USER_SETTINGS"), QStringLiteral("IdStrings"), 0), 1);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("USER_SETTINGS"), QStringLiteral("CVC_InstallerSettings"), 0), -1);
    // The default "x" separates the two outcomes: an empty result means the key exists with no
    // value, while a removed key would give "x".
    EXPECT_EQ(ini.ReadString(QStringLiteral("SYSTEM"), QStringLiteral("Language"), QStringLiteral("x")), QString())
        << "an existing code is overwritten with the empty one";
    EXPECT_EQ(ini.ReadString(QStringLiteral("SYSTEM"), QStringLiteral("UserName"), {}), QStringLiteral("Anna"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("SYSTEM"), QStringLiteral("ComMode"), 0), 2);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("APPLICATION"), QStringLiteral("State"), 0), 2);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("LANG"), QStringLiteral("LangID"), 0), 19);
    // The order of the sections is kept as well, and no section is added.
    EXPECT_EQ(ini.ReadSections(), (QStringList{QStringLiteral("USER_SETTINGS"), QStringLiteral("SYSTEM"),
                                               QStringLiteral("APPLICATION"), QStringLiteral("LANG")}));
}

TEST(ConfigSettings, UnreadableOrVanishedFileIsReportedAndNotReplaced)
{
    QTemporaryDir dir;
    // A folder where the file should be cannot be read as one.
    QDir(dir.path()).mkdir(QStringLiteral("Corvalin.ini"));
    TProfileSettings s;
    QString error;
    EXPECT_FALSE(ReadProfileSettings(dir.path(), s, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(s, TProfileSettings{});
    // Cleared so that the next check sees the message of the write and not the one left by the
    // read.
    error.clear();
    EXPECT_FALSE(WriteProfileSettings(dir.path(), s, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Unable to write to "))) << error.toStdString();
    // The failed save must not remove or replace what stands in the file's place.
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("Corvalin.ini"))).isDir());

    // The profile was removed after the search.
    EXPECT_FALSE(WriteProfileSettings(dir.filePath(QStringLiteral("gone")), s, &error));
    // Saving creates a missing file but not a missing folder; otherwise a profile deleted
    // meanwhile would come back with nothing but its settings.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("gone"))));
}

// Builds one tree with profiles that count and near misses that each break one condition. A listed
// folder holds the settings file, lies directly below a folder named Users, and that Users folder
// belongs to the data root in use or to a program folder with System/Corvalin.ini.
class ConfigScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = QDir(data.path()).filePath(QStringLiteral("root"));
        extra = QDir(data.path()).filePath(QStringLiteral("extra"));
        // The data root in use: its profiles need no marker.
        touch(root + QStringLiteral("/Users/Default/Corvalin.ini"));
        touch(root + QStringLiteral("/Users/Default/Database/Graphics.def"));
        // Sorts before Default when case is ignored but after it by character code, so it checks
        // the walk order as well as the file name's case.
        touch(root + QStringLiteral("/Users/beta/corvalin.INI"));
        // Lies in the right place but has no settings file.
        touch(root + QStringLiteral("/Users/NoIni/Memo/x.txt"));
        // Another program folder, and a copy that belongs to none.
        touch(extra + QStringLiteral("/Program/System/Corvalin.ini"));
        // Counts because Program holds the System/Corvalin.ini created just before.
        touch(extra + QStringLiteral("/Program/Users/Default/Corvalin.ini"));
        // Has the right shape, but Copy has no System folder to mark it as a program folder.
        touch(extra + QStringLiteral("/Copy/Users/X/Corvalin.ini"));
        touch(extra + QStringLiteral("/Stray/Corvalin.ini"));
        // Program is marked, yet the parent folder is called Profiles, not Users.
        touch(extra + QStringLiteral("/Program/Profiles/Default/Corvalin.ini"));
        // An installation below a folder itself named Users.
        touch(extra + QStringLiteral("/Users/Someone/Corvalin.ini"));
        // The odd case of SYSTEM and users checks that folder names match whatever their case.
        // Someone itself is no profile, since the folder above its Users has no marker, but the
        // search still has to go on below it.
        touch(extra + QStringLiteral("/Users/Someone/Program/SYSTEM/corvalin.ini"));
        touch(extra + QStringLiteral("/Users/Someone/Program/users/Work/Corvalin.ini"));
        // A link back up the tree is not followed.
        QFile::link(extra, extra + QStringLiteral("/Program/Users/Default/loop"));
    }

    QTemporaryDir data;
    QString root;
    QString extra;
};

TEST_F(ConfigScan, ListsProfilesOfProgramFoldersInWalkOrder)
{
    TProfileScan scan({root + QStringLiteral("/Users"), extra}, root);
    const QStringList found = scan.ScanDrives();
    // Roots are taken in the order given, and within a folder names sort without regard to case,
    // so beta comes before Default. The link back to extra adds no entry and does not keep the
    // walk from ending.
    EXPECT_EQ(rel(data.path(), found),
              (QStringList{QStringLiteral("root/Users/beta"), QStringLiteral("root/Users/Default"),
                           QStringLiteral("extra/Program/Users/Default"),
                           QStringLiteral("extra/Users/Someone/Program/users/Work")}));
    for (const QString &f : found)
        EXPECT_FALSE(f.endsWith(QLatin1Char('/')));
    // The list stays available from the object after the scan.
    EXPECT_EQ(scan.ProfileFolders(), found);
}

TEST_F(ConfigScan, OverlappingRootsListAProfileOnce)
{
    // The first root contains the other two, which differ from each other by a trailing slash
    // alone.
    TProfileScan scan({data.path(), root + QStringLiteral("/Users"), root + QStringLiteral("/Users/")}, root);
    QStringList found = scan.ScanDrives();
    EXPECT_EQ(found.size(), 4);
    // removeDuplicates returns how many entries it took out, so 0 means each profile was listed
    // once. It changes the list, which is why found is not const here.
    EXPECT_EQ(found.removeDuplicates(), 0);
}

TEST_F(ConfigScan, StoppingKeepsWhatWasFound)
{
    // Stopped before the start: nothing is searched.
    TProfileScan none({root + QStringLiteral("/Users"), extra}, root);
    // The query is already true when the scan begins, so not even the first root may reach the
    // entry hook.
    none.setStopQuery([] { return true; });
    int entries = 0;
    none.setEntryHook([&](const QString &) { ++entries; });
    EXPECT_TRUE(none.ScanDrives().isEmpty());
    EXPECT_EQ(entries, 0);

    // Stopped once the first profile is listed: the rest is dropped.
    TProfileScan scan({root + QStringLiteral("/Users"), extra}, root);
    QStringList shown;
    scan.setEntryHook([&](const QString &folder) { shown << folder; });
    // Reads the scan's own list while the scan runs, so a profile has to be in ProfileFolders as
    // soon as it is found, not just at the end.
    scan.setStopQuery([&] { return !scan.ProfileFolders().isEmpty(); });
    EXPECT_EQ(rel(data.path(), scan.ScanDrives()), QStringList{QStringLiteral("root/Users/beta")});
    ASSERT_FALSE(shown.isEmpty());
    // The hook receives folders with a trailing slash, unlike the profile paths in the result. The
    // root itself is the first folder reported.
    EXPECT_TRUE(shown.first().endsWith(QStringLiteral("/Users/"))) << shown.first().toStdString();
    // The stop ends the whole scan and not just the current root: nothing below the second one is
    // visited.
    for (const QString &s : shown)
        EXPECT_FALSE(s.startsWith(extra));
}

TEST_F(ConfigScan, SearchRootsAreTheUsersFoldersAndTheSetting)
{
    // Root1 is absolute and exists, so it is kept. Root2 is relative and Root3 does not exist, so
    // both are left out. The last entry shows that the key's name does not matter and that a
    // trailing slash is removed.
    touch(root + QStringLiteral("/System/CVConfig.ini"),
          utf16(QStringLiteral("[SEARCH]\r\nRoot1=%1\r\nRoot2=relative/folder\r\nRoot3=%2/missing\r\n"
                               "Other=%3\r\n")
                    .arg(extra, data.path(), root + QStringLiteral("/Users/Default/"))));
    // The data root's own Users folder comes first, then the entries in file order.
    EXPECT_EQ(ProfileSearchRoots(root),
              (QStringList{root + QStringLiteral("/Users"), extra, root + QStringLiteral("/Users/Default")}));

    QTemporaryDir empty;
    // Without a Users folder or a settings file there is nothing to search, and the result is
    // empty instead of naming folders that do not exist.
    EXPECT_TRUE(ProfileSearchRoots(empty.path()).isEmpty());
}

TEST_F(ConfigScan, ProfileRule)
{
    // Asks the rule about single folders, without a walk, so a failure here points to the rule and
    // not to the search. The paths are relative to the temporary folder, and the last one was
    // never created.
    const struct {
        const char *folder;
        bool listed;
    } cases[] = {
        {"root/Users/Default", true},
        {"root/Users/NoIni", false},
        {"extra/Program/Users/Default", true},
        {"extra/Copy/Users/X", false},
        {"extra/Stray", false},
        {"extra/Program/Profiles/Default", false},
        {"extra/Users/Someone", false},
        {"extra/Users/Someone/Program/users/Work", true},
        {"missing/Users/Default", false},
    };
    // root is passed along because the first case counts through it alone: the data root in use
    // has no System/Corvalin.ini in this tree.
    for (const auto &c : cases)
        EXPECT_EQ(IsProfileFolder(QDir(data.path()).filePath(QString::fromLatin1(c.folder)), root), c.listed)
            << c.folder;
}
