/*
 * Exercises IniFile from the bytes on disk to the values read, and back again. The tests put raw
 * bytes in a temporary folder, load them through the constructor, change the content in memory and
 * compare toBytes() or the file after UpdateFile(). Section and key names match without regard to
 * case, the first of equal names is the one read, and untouched lines keep their exact bytes.
 * Loading and saving report separately: ok() tells about the first, the result of UpdateFile()
 * about the second.
 */
#include "platform/inifile.h"

#include "tests/common/testutil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// UTF-16LE of plain ASCII text, built by hand so the test does not lean on
// the encoder it checks.
QByteArray utf16le(const char *ascii)
{
    QByteArray out;
    // Each character becomes its own byte followed by a zero byte, low byte first: "A" gives 41
    // 00. Characters outside ASCII would come out wrong, so the tests append those as raw bytes.
    for (const char *p = ascii; *p; ++p) {
        out.append(*p);
        out.append('\0');
    }
    return out;
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A failed ASSERT leaves only this helper, not the test that called it. The file is closed
    // when f goes out of scope, so the bytes are there for the IniFile opened next.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(IniFile, WritesByteExactUtf16LeWithBom)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Corvalin.ini"));
    cv::IniFile ini(path);
    EXPECT_TRUE(ini.ok());
    EXPECT_TRUE(ini.WriteBool(QStringLiteral("USER_SETTINGS"), QStringLiteral("Tracing"), false));
    EXPECT_TRUE(ini.WriteString(QStringLiteral("SYSTEM"), QStringLiteral("UserName"), QStringLiteral(u"Jos\u00e9 \u20ac")));
    EXPECT_TRUE(ini.WriteInteger(QStringLiteral("USER_SETTINGS"), QStringLiteral("CVC_InstallerSettings"), -2));
    // Section "system" finds the existing [SYSTEM], so no second header appears and the first
    // spelling stays.
    EXPECT_TRUE(ini.WriteInteger(QStringLiteral("system"), QStringLiteral("Baudrate"), 115200));
    ASSERT_TRUE(ini.UpdateFile()) << ini.errorString().toStdString();

    // The length is given because these bytes are data, not text; the mark FF FE stands once, at
    // the start of the file.
    QByteArray golden("\xFF\xFE", 2);
    golden += utf16le("[USER_SETTINGS]\r\nTracing=0\r\nCVC_InstallerSettings=-2\r\n[SYSTEM]\r\nUserName=Jos");
    // The explicit length 6 is needed here: without it QByteArray would stop at the first zero
    // byte. The pairs are E9 00, 20 00 and AC 20.
    golden += QByteArray("\xE9\x00 \x00\xAC\x20", 6); // e-acute, space, euro sign
    golden += utf16le("\r\nBaudrate=115200\r\n");
    // Hex text makes a failed comparison readable, since the raw bytes are full of zeros.
    EXPECT_EQ(cvtest::readAll(path).toHex(' '), golden.toHex(' '));
}

TEST(IniFile, ChangingOneKeyChangesOnlyThatKey)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("names.ini"));
    // Comments, blank lines and spacing the class did not write stay as they are.
    writeBytes(path, QByteArray("\xFF\xFE", 2)
                         + utf16le("; kept\r\n[ROOT]\r\nt_name = Site\r\nt_01.00=Hall\r\n\r\n[SITE01]\r\nt_name=North\r\n"));
    const QByteArray before = cvtest::readAll(path);
    {
        cv::IniFile ini(path);
        // Both names are given in another case than in the file. Only the value may change, so the
        // line must keep its own spelling of t_01.00.
        ASSERT_TRUE(ini.WriteString(QStringLiteral("root"), QStringLiteral("T_01.00"), QStringLiteral("Barn")));
        ASSERT_TRUE(ini.UpdateFile());
    }
    QByteArray expected = before;
    expected.replace(utf16le("t_01.00=Hall"), utf16le("t_01.00=Barn"));
    EXPECT_EQ(cvtest::readAll(path), expected);

    // Writing an unchanged value rewrites the file byte for byte.
    cv::IniFile again(path);
    // The line reads "t_name = Site" with blanks around the equals sign. It must not be rebuilt as
    // "t_name=Site" when the value is the same.
    ASSERT_TRUE(again.WriteString(QStringLiteral("ROOT"), QStringLiteral("t_name"), QStringLiteral("Site")));
    ASSERT_TRUE(again.UpdateFile());
    EXPECT_EQ(cvtest::readAll(path), expected);
}

TEST(IniFile, NewKeysJoinTheirSectionAndNewSectionsGoLast)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("0A.1B.2C.3D.4E.5F.ini"));
    // A file created as the byte-order mark and "[ROOT]" without a line end.
    writeBytes(path, QByteArray("\xFF\xFE", 2) + utf16le("[ROOT]"));
    cv::IniFile ini(path);
    // The header has no line end yet, so one must come before the first key; otherwise the line
    // would read "[ROOT]t_name=User".
    ASSERT_TRUE(ini.WriteString(QStringLiteral("ROOT"), QStringLiteral("t_name"), QStringLiteral("User")));
    ASSERT_TRUE(ini.WriteString(QStringLiteral("SITE01"), QStringLiteral("t_name"), QStringLiteral("North")));
    // SITE01 now stands last in the file, so this key has to be inserted before its header. Added
    // at the end, it would belong to the wrong section.
    ASSERT_TRUE(ini.WriteString(QStringLiteral("ROOT"), QStringLiteral("t_01.00"), QStringLiteral("Hall")));
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(cvtest::readAll(path),
              QByteArray("\xFF\xFE", 2)
                  + utf16le("[ROOT]\r\nt_name=User\r\nt_01.00=Hall\r\n[SITE01]\r\nt_name=North\r\n"));
    EXPECT_EQ(ini.ReadSections(), (QStringList{QStringLiteral("ROOT"), QStringLiteral("SITE01")}));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("root")), (QStringList{QStringLiteral("t_name"), QStringLiteral("t_01.00")}));
}

TEST(IniFile, RefusesWhatCannotBeWrittenSafely)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.ini"));
    cv::IniFile ini(path);
    // Gives the section a known value, so that the end of the test can tell whether a refused
    // write changed anything.
    ASSERT_TRUE(ini.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("old")));
    struct Case {
        const char16_t *section, *key, *value;
    };
    // Each case would be read back as something else. The first value would add a section [Evil],
    // a key "k=j" would split at its first equals sign, "[T" looks like a header and ";c" like a
    // comment. Blank names and line breaks within names are refused as well.
    const Case refused[] = {
        {u"S", u"k", u"line\r\n[Evil]\r\nx=1"}, {u"S", u"k", u"a\nb"}, {u"S", u"k", u"a\rb"},
        {u"S]", u"k", u"v"},  {u"S=", u"k", u"v"}, {u"", u"k", u"v"},   {u"  ", u"k", u"v"},
        {u"S", u"k=j", u"v"}, {u"S", u"k]", u"v"}, {u"S", u"", u"v"},   {u"S", u"[T", u"v"},
        {u"S", u";c", u"v"},  {u"S\n", u"k", u"v"}, {u"S", u"k\r", u"v"},
    };
    for (const Case &c : refused) {
        EXPECT_FALSE(ini.WriteString(QString::fromUtf16(c.section), QString::fromUtf16(c.key),
                                     QString::fromUtf16(c.value)))
            << QString::fromUtf16(c.section).toStdString() << "/" << QString::fromUtf16(c.key).toStdString();
        EXPECT_FALSE(ini.errorString().isEmpty());
    }
    // A refusal leaves the content alone: the old value is still there and no section was added
    // along the way.
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("k"), {}), QStringLiteral("old"));
    EXPECT_EQ(ini.ReadSections(), QStringList{QStringLiteral("S")});
}

TEST(IniFile, ReadsValuesAsTheSettingsExpect)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("v.ini"));
    // There is no byte-order mark, so the file is taken as Ansi. The blanks around -5 are there to
    // be trimmed before the number is read.
    const QByteArray text = "[Values]\r\n"
                            "dec=12\r\nneg= -5 \r\nhex=0x1F\r\nHEX2=0X10\r\nallf=0xFFFFFFFF\r\nword=abc\r\n"
                            "tail=12abc\r\nempty=\r\nhuge=99999999999\r\nbadhex=0x-1\r\nbool2=2\r\nf=2.5\r\n";
    writeBytes(path, text);
    cv::IniFile ini(path);
    ASSERT_TRUE(ini.ok());
    EXPECT_EQ(ini.readEncoding(), cv::IniFile::Encoding::Ansi);
    const QString s = QStringLiteral("VALUES");
    const struct {
        const char16_t *key;
        // Hex covers the full 32 bits, so 0xFFFFFFFF wraps to -1, while the decimal 99999999999
        // does not fit and gives the default. The default also replaces text, trailing junk, an
        // empty value, a sign after 0x and a missing key. 77 occurs nowhere in the file, so it can
        // only be the default.
        int expected;
    } ints[] = {{u"dec", 12},   {u"NEG", -5},  {u"hex", 31},   {u"hex2", 16},  {u"allf", -1},
                {u"word", 77},  {u"tail", 77}, {u"empty", 77}, {u"huge", 77},  {u"badhex", 77},
                {u"missing", 77}};
    for (const auto &c : ints)
        EXPECT_EQ(ini.ReadInteger(s, QString::fromUtf16(c.key), 77), c.expected) << QString::fromUtf16(c.key).toStdString();
    // A number other than 0 or 1 still counts as true. The next two lines get the default, one for
    // a missing key and one for a value that is no number.
    EXPECT_TRUE(ini.ReadBool(s, QStringLiteral("bool2"), false));
    EXPECT_FALSE(ini.ReadBool(s, QStringLiteral("dec2"), false));
    EXPECT_TRUE(ini.ReadBool(s, QStringLiteral("word"), true));
    EXPECT_EQ(ini.ReadFloat(s, QStringLiteral("f"), 0), 2.5);
    EXPECT_EQ(ini.ReadString(QStringLiteral("nosuch"), QStringLiteral("dec"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_TRUE(ini.ValueExists(s, QStringLiteral("EMPTY")));
    // A key that is present but empty gives the empty string, not the default. This differs from
    // ReadInteger, which falls back to its default for the same key.
    EXPECT_EQ(ini.ReadString(s, QStringLiteral("empty"), QStringLiteral("d")), QString());
}

TEST(IniFile, ReadsEveryEncodingAndCutsLongValues)
{
    QTemporaryDir dir;
    const QString longValue(3000, QLatin1Char('x'));
    // The same text in three encodings, also with three kinds of line end: CR LF, LF alone and CR
    // alone. The last file ends without any. The accented letter is E9 00, C3 A9 or a single E9.
    const struct {
        const char *name;
        QByteArray bytes;
        cv::IniFile::Encoding enc;
    } files[] = {
        {"u16", QByteArray("\xFF\xFE", 2) + utf16le("[A]\r\nk=caf") + QByteArray("\xE9\x00", 2) + utf16le("\r\n"),
         cv::IniFile::Encoding::Utf16Le},
        {"u8", QByteArray("\xEF\xBB\xBF[A]\nk=caf\xC3\xA9\n"), cv::IniFile::Encoding::Utf8},
        {"ansi", QByteArray("[A]\rk=caf\xE9"), cv::IniFile::Encoding::Ansi},
    };
    for (const auto &f : files) {
        const QString path = dir.filePath(QString::fromLatin1(f.name));
        writeBytes(path, f.bytes);
        cv::IniFile ini(path);
        EXPECT_EQ(ini.readEncoding(), f.enc) << f.name;
        // The lookup uses the other case for both names, so decoding, line splitting and name
        // matching must all work for the value to appear.
        EXPECT_EQ(ini.ReadString(QStringLiteral("a"), QStringLiteral("K"), {}), QStringLiteral(u"caf\u00e9")) << f.name;
    }
    const QString path = dir.filePath(QStringLiteral("long.ini"));
    {
        cv::IniFile w(path);
        ASSERT_TRUE(w.WriteString(QStringLiteral("A"), QStringLiteral("k"), longValue));
        ASSERT_TRUE(w.UpdateFile());
    }
    cv::IniFile r(path);
    // Of the 3000 characters written, 2047 come back. Code that stores longer values cannot rely
    // on reading them whole.
    EXPECT_EQ(r.ReadString(QStringLiteral("A"), QStringLiteral("k"), {}).size(), 2047);
}

TEST(IniFile, EraseAndDelete)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("e.ini"));
    // [A] and [a] are the same section name standing twice, with another section between them.
    writeBytes(path, "[A]\r\nx=1\r\ny=2\r\n[B]\r\nz=3\r\n[a]\r\nw=4\r\n");
    cv::IniFile ini(path);
    ini.DeleteKey(QStringLiteral("a"), QStringLiteral("X"));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("A"), QStringLiteral("x")));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("A"), QStringLiteral("y"), 0), 2);
    // Both [A] and [a] go, together with their keys. Removing only the first would make w=4 show
    // up as the content of section A.
    ini.EraseSection(QStringLiteral("A"));
    EXPECT_EQ(ini.ReadSections(), QStringList{QStringLiteral("B")});
    // In this encoding the file is written without a byte-order mark, one byte per character here,
    // so plain bytes can be compared.
    ini.setEncoding(cv::IniFile::Encoding::Ansi);
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(cvtest::readAll(path), QByteArray("[B]\r\nz=3\r\n"));
}

TEST(IniFile, UnreadableFileIsNeverOverwritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sub"));
    ASSERT_TRUE(QDir().mkpath(path)); // exists, but cannot be read as a file
    cv::IniFile ini(path);
    EXPECT_FALSE(ini.ok());
    EXPECT_FALSE(ini.errorString().isEmpty());
    // Writing changes the content in memory and still works after a failed load. The refusal comes
    // from UpdateFile(), which must not replace something it could not read.
    EXPECT_TRUE(ini.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_FALSE(ini.UpdateFile());
    EXPECT_TRUE(QFileInfo(path).isDir());

    // A missing folder is a failed update, not a crash.
    cv::IniFile missing(dir.filePath(QStringLiteral("no/such/x.ini")));
    // A file that does not exist is no load error; it counts as empty. UpdateFile() does not
    // create the missing folders and fails.
    EXPECT_TRUE(missing.ok());
    EXPECT_FALSE(missing.UpdateFile());
}

// Every change keeps reads, listings and the written file in step, also for
// names that stand twice, for runs of deletes and erases, and for files far
// larger than a settings file.
TEST(IniFile, ReadsAndWritesStayInStepThroughEveryChange)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.ini"));
    writeBytes(path, "; head\r\n[A]\r\nx=1\r\n; mid\r\nX=dup\r\ny=2\r\n\r\n[B]\r\nz=3\r\n[a]\r\nw=4\r\n");
    cv::IniFile ini(path);
    ini.setEncoding(cv::IniFile::Encoding::Ansi);
    const auto S = [](const char *s) { return QString::fromLatin1(s); };
    // Joins the keys of a section into one string, so that order and duplicates are checked in one
    // comparison.
    const auto keys = [&](const char *section) { return ini.ReadSection(S(section)).join(QLatin1Char(',')); };

    // The first of two equal names is the one read, listed and written.
    EXPECT_EQ(ini.ReadString(S("a"), S("X"), {}), S("1"));
    // Key w stands only under the second header, [a]. Reads use the first section of a name, so w
    // is not found there.
    EXPECT_EQ(ini.ReadString(S("A"), S("w"), S("none")), S("none"));
    // X=dup repeats the name x and is listed once, under its first spelling.
    EXPECT_EQ(keys("A"), S("x,y"));
    EXPECT_EQ(ini.ReadSections(), (QStringList{S("A"), S("B")}));

    ASSERT_TRUE(ini.WriteString(S("A"), S("q"), S("5")));  // behind the last key, before the blank line
    ASSERT_TRUE(ini.WriteString(S("b"), S("Z"), S("30"))); // keeps the key's spelling
    ini.DeleteKey(S("A"), S("X"));                         // both lines of the name
    EXPECT_EQ(keys("A"), S("y,q"));
    // toBytes() gives what would be written without touching the disk. The comments and the blank
    // line stay, q=5 stands before that blank line, and the second section [a] is still there with
    // w=4.
    EXPECT_EQ(ini.toBytes(), QByteArray("; head\r\n[A]\r\n; mid\r\ny=2\r\nq=5\r\n\r\n[B]\r\nz=30\r\n[a]\r\nw=4\r\n"));
    ini.EraseSection(S("a")); // both sections of the name
    EXPECT_EQ(ini.ReadSections(), QStringList{S("B")});
    EXPECT_FALSE(ini.ValueExists(S("A"), S("y")));

    // Runs of deletes and erases, with writes in between.
    QByteArray expected = "; head\r\n[B]\r\nz=30\r\n[Big]\r\n";
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(ini.WriteInteger(S("Big"), QStringLiteral("k%1").arg(i), i));
    // Deletes k0, k2 and so on up to k98, which leaves the odd keys in their order.
    for (int i = 0; i < 100; i += 2)
        ini.DeleteKey(S("BIG"), QStringLiteral("K%1").arg(i));
    ASSERT_TRUE(ini.WriteString(S("Big"), S("new"), S("n")));
    // Removes a key from the middle, as "new" was already added behind it. The next write must
    // then find the end of the section at "new".
    ini.DeleteKey(S("Big"), S("k99"));
    ASSERT_TRUE(ini.WriteString(S("Big"), S("after"), S("a")));
    QStringList bigKeys;
    // Ends at k97, since k99 was deleted above.
    for (int i = 1; i < 99; i += 2) {
        expected += QByteArray("k") + QByteArray::number(i) + '=' + QByteArray::number(i) + "\r\n";
        bigKeys << QStringLiteral("k%1").arg(i);
    }
    expected += "new=n\r\nafter=a\r\n";
    bigKeys << S("new") << S("after");
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(ini.WriteInteger(QStringLiteral("S%1").arg(i), S("v"), i));
    // Keeps S1, S5 and so on up to S37, ten of the forty sections. Three neighbours in a row are
    // erased between the ones kept.
    for (int i = 0; i < 40; ++i)
        if (i % 4 != 1)
            ini.EraseSection(QStringLiteral("s%1").arg(i));
    QStringList sections{S("B"), S("Big")};
    for (int i = 1; i < 40; i += 4) {
        // Adds a second key to each kept section, which shows that its position is still right
        // after the erases. For S5 the result is v=5 and then w=-5.
        ASSERT_TRUE(ini.WriteInteger(QStringLiteral("s%1").arg(i), S("w"), -i));
        expected += "[S" + QByteArray::number(i) + "]\r\nv=" + QByteArray::number(i) + "\r\nw=" +
                    QByteArray::number(-i) + "\r\n";
        sections << QStringLiteral("S%1").arg(i);
    }
    EXPECT_EQ(ini.ReadSection(S("big")), bigKeys);
    EXPECT_EQ(ini.ReadSections(), sections);
    EXPECT_EQ(ini.ReadInteger(S("S37"), S("W"), 0), -37);
    EXPECT_FALSE(ini.SectionExists(S("S36")));
    EXPECT_EQ(ini.toBytes(), expected);
    ASSERT_TRUE(ini.UpdateFile());
    // The saved file must match the bytes that toBytes() gave before.
    EXPECT_EQ(cvtest::readAll(path), expected);

    // A names file of tens of thousands of keys: every value lands and reads
    // back, in the order written.
    cv::IniFile big(dir.filePath(QStringLiteral("big.ini")));
    const int n = 20000;
    // Spreads the keys over ten sections in turn, so nearly every write goes into a section that
    // has others behind it.
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE(big.WriteString(QStringLiteral("SITE%1").arg(i % 10), QStringLiteral("t_%1").arg(i),
                                    QStringLiteral("Name %1").arg(i)));
    ASSERT_TRUE(big.UpdateFile());
    cv::IniFile back(big.FileName());
    const QStringList site3 = back.ReadSection(S("site3"));
    ASSERT_EQ(site3.size(), n / 10);
    EXPECT_EQ(site3.first(), S("t_3"));
    // SITE3 holds t_3, t_13 and so on, 2000 keys in all. The last is 20000 - 7 = 19993.
    EXPECT_EQ(site3.last(), QStringLiteral("t_%1").arg(n - 7));
    EXPECT_EQ(back.ReadString(S("SITE9"), QStringLiteral("T_%1").arg(n - 1), {}), QStringLiteral("Name %1").arg(n - 1));
}
