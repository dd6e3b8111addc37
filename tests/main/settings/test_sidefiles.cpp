/*
 * Pins the byte layouts of the desktop and modem side files: known records are encoded, compared
 * byte by byte at fixed offsets and decoded again. The desktop tests share one filled terminal
 * record, so the layout, the user page variant and the whole-file round trip are judged against
 * the same values. The modem test does the same for a flag, a size and a data block, and checks
 * that refused input leaves the outputs alone. The last tests set process-wide state, a record
 * pointer and the path of an ini file, and reset it before they end.
 */
#include "main/settings/sidefiles.h"
#include "platform/bytes.h"
#include "platform/machinevalues.h"
#include "tests/common/testutil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Neighbouring numbers mostly differ, so two swapped fields show up as wrong bytes. PageFile stays
// unset on purpose: a terminal record does not save it, and the comparison of the decoded record
// with this one would fail.
TDesktopRecord terminalRecord()
{
    TDesktopRecord r;
    r.Kind = DesktopTerminal;
    r.DeptNo = 3;
    r.SubDeptNo = 4;
    r.PageNo = 5;
    r.ColWidthName = 250;
    r.ColWidthValue = 101;
    r.ColWidthUnit = 102;
    // The first number is 0x80000008, so it has the top bit set and must survive as a signed
    // 32-bit value. The accented letter shows how text outside ASCII is stored.
    r.ListFont = {-2147483640, u"Caf\u00e9 Sans"_s, 2, 1, 9, 0x5};
    r.TreeFont = {0x00FF00, u"Mono"_s, 1, 0, 12, 0xA};
    r.Maximized = true;
    r.NotesShown = true;
    r.TreeWidth = 249;
    r.Placement = {44, 2, 3, -1, -2, -3, -4, 10, 20, 730, 480};
    r.ShowBlank = true;
    r.ShowTree = true;
    return r;
}

int32_t le32(const QByteArray &b, int off)
{
    return cv::LeReader(b, off).i32();
}

} // namespace

TEST(DesktopFile, TerminalRecordGoldenOffsets)
{
    const TDesktopRecord rec = terminalRecord();
    const QByteArray b = EncodeDesktopRecord(rec);
    // This has to stop the test on failure, because the checks below index the array up to byte
    // 1127.
    ASSERT_EQ(b.size(), 1128);
    EXPECT_EQ(uint8_t(b[0]), 1);
    EXPECT_EQ(uint8_t(b[1]), 3);
    EXPECT_EQ(uint8_t(b[2]), 4);
    EXPECT_EQ(uint8_t(b[3]), 5);
    EXPECT_EQ(le32(b, 4), 250);
    EXPECT_EQ(le32(b, 8), 101);
    EXPECT_EQ(le32(b, 12), 102);
    // List font block at 16.
    EXPECT_EQ(le32(b, 16), -2147483640);
    // A font name is a length byte followed by one byte per character. Nine characters fill bytes
    // 21 to 29, and byte 30 is the first unused one.
    EXPECT_EQ(uint8_t(b[20]), 9);
    EXPECT_EQ(b.mid(21, 9), QByteArray("Caf\xE9 Sans"));
    EXPECT_EQ(b[30], '\0');
    // Within a font block the name area takes 256 bytes after the leading 32-bit value, so the
    // next fields start at 260. A block is 272 bytes long, which puts the second one at 16 + 272 =
    // 288.
    EXPECT_EQ(uint8_t(b[16 + 260]), 2);
    EXPECT_EQ(uint8_t(b[16 + 261]), 1);
    EXPECT_EQ(le32(b, 16 + 264), 9);
    EXPECT_EQ(uint8_t(b[16 + 268]), 5);
    // Tree font block at 288.
    EXPECT_EQ(le32(b, 288), 0x00FF00);
    EXPECT_EQ(b.mid(288 + 4, 5), QByteArray("\x04Mono"));
    EXPECT_EQ(le32(b, 288 + 264), 12);
    EXPECT_EQ(uint8_t(b[288 + 268]), 0xA);
    EXPECT_EQ(uint8_t(b[560]), 1);
    EXPECT_EQ(uint8_t(b[561]), 1);
    EXPECT_EQ(le32(b, 564), 249);
    // Placement at 568: length, flags, show command, min, max, normal rect.
    const int32_t placement[] = {44, 2, 3, -1, -2, -3, -4, 10, 20, 730, 480};
    // Eleven 32-bit values end at 568 + 44 = 612, where the page file area starts.
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(le32(b, 568 + 4 * i), placement[i]) << i;
    // A terminal record carries no page file: all zero.
    EXPECT_EQ(b.mid(612, 512), QByteArray(512, '\0'));
    EXPECT_EQ(uint8_t(b[1124]), 1);
    EXPECT_EQ(uint8_t(b[1125]), 1);
    // Padding is zero.
    for (int off : {562, 563, 1126, 1127, 16 + 262, 16 + 263, 16 + 269, 16 + 270, 16 + 271})
        EXPECT_EQ(b[off], '\0') << off;

    EXPECT_EQ(DecodeDesktopRecord(b), rec);
}

TEST(DesktopFile, UserPageRecordKeepsOnlyItsFields)
{
    TDesktopRecord rec = terminalRecord();
    rec.Kind = DesktopUserPage;
    rec.PageFile = u"/home/u/Untitled3.upf"_s;
    const QByteArray b = EncodeDesktopRecord(rec);
    ASSERT_EQ(b.size(), 1128);
    EXPECT_EQ(uint8_t(b[0]), 2);
    // The source record had these fields filled, so the zeros prove that the encoder drops them
    // for this kind.
    EXPECT_EQ(b.mid(1, 559), QByteArray(559, '\0')); // numbers, widths and fonts unused
    EXPECT_EQ(uint8_t(b[560]), 1);
    EXPECT_EQ(uint8_t(b[561]), 1);
    EXPECT_EQ(le32(b, 564), 0);
    EXPECT_EQ(le32(b, 568 + 28), 10);
    // The page file is stored as UTF-16: one length element at 612, then the characters from 614.
    // The 512 bytes therefore hold 255 characters at most.
    EXPECT_EQ(cv::LeReader(b, 612).u16(), rec.PageFile.size());
    EXPECT_EQ(cv::LeReader(b, 614).u16(), u'/');
    EXPECT_EQ(b.mid(1124, 4), QByteArray(4, '\0'));

    const TDesktopRecord back = DecodeDesktopRecord(b);
    EXPECT_EQ(back.Kind, DesktopUserPage);
    EXPECT_EQ(back.PageFile, rec.PageFile);
    EXPECT_EQ(back.Placement, rec.Placement);
    EXPECT_TRUE(back.Maximized);
    EXPECT_EQ(back.DeptNo, 0);

    // Names past 255 characters are cut; only the low byte of the length counts.
    rec.PageFile = QString(300, u'p');
    EXPECT_EQ(DecodeDesktopRecord(EncodeDesktopRecord(rec)).PageFile, QString(255, u'p'));
    QByteArray odd = EncodeDesktopRecord(rec);
    // Little-endian, the two bytes give 259 as length. The decoder keeps 259 & 0xFF = 3, hence
    // three letters.
    odd[613] = 0x01; // length element 0x0103
    odd[612] = 0x03;
    EXPECT_EQ(DecodeDesktopRecord(odd).PageFile, u"ppp"_s);
}

TEST(DesktopFile, WholeFile)
{
    QTemporaryDir dir;
    const QString path = DesktopFileName(dir.path() + u"/"_s);
    EXPECT_TRUE(path.endsWith(u"/Desktop.set"_s));
    QDir(dir.path()).mkdir(u"SAVE"_s);
    QFile(dir.filePath(u"SAVE/Corvalin.DAT"_s)).open(QIODevice::WriteOnly);
    EXPECT_EQ(PageDataFileName(dir.path() + u"/"_s), dir.filePath(u"SAVE/Corvalin.DAT"_s));
    // One record is put in first, so a read that emptied the list for a missing file would be
    // noticed.
    QList<TDesktopRecord> recs{TDesktopRecord{}};
    QString err;
    EXPECT_EQ(ReadDesktopFile(path, recs, &err), SideFileRead::Missing);
    EXPECT_EQ(recs.size(), 1);

    TDesktopRecord page;
    page.Kind = DesktopUserPage;
    page.PageFile = u"a.upf"_s;
    const QList<TDesktopRecord> written{page, terminalRecord()};
    ASSERT_TRUE(WriteDesktopFile(path, written, &err)) << err.toStdString();
    EXPECT_EQ(QFile(path).size(), 2 * 1128);
    EXPECT_EQ(ReadDesktopFile(path, recs, &err), SideFileRead::Ok);
    ASSERT_EQ(recs.size(), 2);
    EXPECT_EQ(recs[0].PageFile, u"a.upf"_s);
    EXPECT_EQ(recs[1], terminalRecord());

    // 1130 bytes hold one record; the two extra bytes are ignored. 0 bytes hold none.
    QByteArray one = EncodeDesktopRecord(terminalRecord()) + QByteArray("xy");
    ASSERT_TRUE(DecodeDesktopFile(one, recs));
    ASSERT_EQ(recs.size(), 1);
    EXPECT_EQ(recs[0], terminalRecord());
    ASSERT_TRUE(DecodeDesktopFile(QByteArray(), recs));
    EXPECT_TRUE(recs.isEmpty());

    // An absurdly large file is refused and the records stay as they were.
    recs = written;
    EXPECT_FALSE(DecodeDesktopFile(QByteArray((MaxDesktopRecords + 1) * 1128, '\0'), recs, &err));
    EXPECT_FALSE(err.isEmpty());
    EXPECT_EQ(recs.size(), 2);
}

TEST(ModemFile, FormatAndFaults)
{
    // The layout is a flag byte, a 32-bit size and 1024 data bytes, together 1029. Data[1023] lies
    // far beyond DataSize 3 and must still be saved: the whole block is written whatever the size
    // says.
    TModemConfig cfg;
    cfg.DataSize = 3;
    cfg.Data[0] = 0xAA;
    cfg.Data[1023] = 0x55;
    const QByteArray b = EncodeModemFile(true, cfg);
    ASSERT_EQ(b.size(), 1029);
    EXPECT_EQ(b.left(5), QByteArray("\x01\x03\x00\x00\x00", 5));
    EXPECT_EQ(uint8_t(b[5]), 0xAA);
    EXPECT_EQ(uint8_t(b[1028]), 0x55);
    // Without a configuration the writer still writes all 1029 bytes.
    EXPECT_EQ(EncodeModemFile(false, TModemConfig{}), QByteArray(1029, '\0'));

    bool has = false;
    TModemConfig got;
    ASSERT_TRUE(DecodeModemFile(b, has, got));
    EXPECT_TRUE(has);
    EXPECT_EQ(got, cfg);

    // First byte 0: the configuration bytes are not read and stay as they were.
    QByteArray off = b;
    off[0] = 0;
    // A single byte is enough here, so the full length is required only when the flag announces a
    // configuration.
    ASSERT_TRUE(DecodeModemFile(off.left(1), has, got));
    EXPECT_FALSE(has);
    EXPECT_EQ(got, cfg);

    // Faults leave both outputs untouched.
    struct Bad {
        const char *why;
        QByteArray data;
    };
    QByteArray tooBig = b;
    tooBig[2] = 0x04; // size 0x403 > 1024
    const Bad bad[] = {{"empty", QByteArray()}, {"short", b.left(500)}, {"size out of range", tooBig}};
    for (const Bad &x : bad) {
        // Set again for each case, so that a decoder clearing the flag before it finds the fault
        // is caught.
        has = true;
        QString err;
        EXPECT_FALSE(DecodeModemFile(x.data, has, got, &err)) << x.why;
        EXPECT_FALSE(err.isEmpty()) << x.why;
        EXPECT_TRUE(has) << x.why;
        EXPECT_EQ(got, cfg) << x.why;
    }

    QTemporaryDir dir;
    const QString path = ModemFileName(dir.path() + u"/"_s);
    EXPECT_EQ(ReadModemFile(path, has, got), SideFileRead::Missing);
    ASSERT_TRUE(WriteModemFile(path, true, cfg));
    EXPECT_EQ(cvtest::readAll(path), b);
    has = false;
    got = TModemConfig{};
    EXPECT_EQ(ReadModemFile(path, has, got), SideFileRead::Ok);
    EXPECT_TRUE(has);
    EXPECT_EQ(got, cfg);
}

TEST(SideFiles, FileLengthRewinds)
{
    QTemporaryDir dir;
    QFile f(dir.filePath(u"x"_s));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.write("12345");
    // The position is 5 after the write, so the 0 below comes from FileLength itself. A caller in
    // the middle of a file loses its place.
    EXPECT_EQ(FileLength(f), 5);
    EXPECT_EQ(f.pos(), 0);
}

TEST(SideFiles, DesktopRecordBeingRestored)
{
    EXPECT_EQ(GetDesktopRecord(), nullptr);
    TDesktopRecord r = terminalRecord();
    // The pointer itself is kept, not a copy, so it must be reset before r goes out of scope.
    SetDesktopRecord(&r);
    EXPECT_EQ(GetDesktopRecord(), &r);
    SetDesktopRecord(nullptr);
    EXPECT_EQ(GetDesktopRecord(), nullptr);
}

TEST(MachineValues, ShowInfoAndFactoryMode)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Machine.ini"_s);
    // WriteOnly truncates, so no value carries over from the case before. A failed ASSERT leaves
    // only the lambda, not the test.
    auto machine = [&](const QByteArray &values) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Software\\Verant Electronics\\Corvalin]\r\n" + values);
    };
    cv::SetMachineValuesFile(path);
    // Any value but 0 turns ShowInfo on, as the 2 shows. Numbers are read in decimal and in 0x
    // form. The fifth row has the shipped value in hexadecimal: once FactoryAccess is set, it no
    // longer opens the mode.
    const struct {
        const char *values;
        bool info, factory;
    } cases[] = {
        {"", false, false},                                              // key missing
        {"ShowInfo=2\r\nShowFactory=1577817030\r\n", true, true},        // the shipped access value
        {"ShowFactory=0x5E0B93C7\r\n", false, false},                    // any other value
        {"ShowFactory=0x1234\r\nFactoryAccess=0x1234\r\n", false, true}, // the access value is a setting
        {"ShowFactory=0x5E0B93C6\r\nFactoryAccess=0x1234\r\n", false, false},
        {"ShowFactory=0\r\nFactoryAccess=0\r\n", false, false},          // 0 never opens it
    };
    for (const auto &c : cases) {
        machine(c.values);
        EXPECT_EQ(ReadShowInfo(), c.info) << c.values;
        EXPECT_EQ(ReadFactoryMode(), c.factory) << c.values;
    }
    QFile::remove(path);
    EXPECT_FALSE(ReadShowInfo());
    EXPECT_FALSE(ReadFactoryMode());
    EXPECT_EQ(ReadRegistryDWord(CorvalinMachineKey(), u"ShowInfo"_s), 0u);
    // Without this, later tests in the same process would look for the deleted temporary file.
    cv::SetMachineValuesFile(QString());
}
