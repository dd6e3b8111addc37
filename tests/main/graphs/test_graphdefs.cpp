/*
 * Checks how graph definitions are packed to bytes, read back from old and new file layouts, and
 * kept in a list that loads, saves and backs up "Graphics.def". The GraphData tests work on byte
 * arrays in memory, while the GraphDefs tests run a TGraphList against real files in a temporary
 * folder. There a fake host supplies the controller's answers and a scripted message service
 * supplies the user's. A typical test writes a file and its tables, loads, changes the list,
 * saves, and then compares the bytes on disk. Order matters in these tests: a list that was never
 * loaded, or was already freed, refuses to save.
 */
#include "main/graphs/graphdeffile.h"
#include "main/graphs/graphhost.h"
#include "main/graphs/graphlist.h"
#include "main/graphs/regstore.h"
#include "platform/msgservice.h"
#include "tests/common/testutil.h"
#include "tests/main/graphs/graphdefbuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <bit>
#include <gtest/gtest.h>
#include <set>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace graphdef_test;

namespace {

// A host whose answers are plain public fields, so a test can change the model, the known
// departments or the clock between two calls. The two callbacks only record that they came.
class TestHost : public GraphHost {
public:
    int model = 0;
    std::set<std::pair<int, int>> afds;
    // Differs from the Reference that graph() sets, so a time taken from the clock can be told
    // from one read out of the file.
    TDateTime now = 45500.5;
    // Holds bare pointers to nodes the list may have freed since. Compare them as addresses and do
    // not follow them.
    std::vector<TGraphNode *> skipped;
    bool closedWithoutSave = false;

    int ControllerModel() const override { return model; }
    bool AfdExists(uint8_t d, uint8_t s) const override { return afds.count({d, s}) > 0; }
    TDateTime ControllerNow() const override { return now; }
    void SkipBufferNode(TGraphNode *node) override { skipped.push_back(node); }
    void CloseWithoutSave() override { closedWithoutSave = true; }
};

// The ASSERT macros return from this helper only. After a failure here the test is marked as
// failed, but its body runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A record with in-range values, which decodes without notes. Tests then spoil or set just the
// fields they are about.
TGraphData graph(int32_t id, const QString &name = {})
{
    TGraphData d;
    d.Id = id;
    d.Name = TWString63::FromWide(name);
    d.SamplesPerDay = 24;
    d.Reference = 45000.25;
    return d;
}

// The fixture gives each test its own folder, host, list and message script, so nothing on disk
// carries over from one test to the next.
class GraphDefs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works with paths
        // in a folder that was not made.
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + QLatin1Char('/');
        def = folder + QStringLiteral("Graphics.def");
        bak = folder + QStringLiteral("Graphics.bak");
        list.SetHost(&host);
        list.SetGraphDefFile(def);
        // Boxes for which a test queued no answer get OK. Tests that need Cancel, Yes or No queue
        // it before the load.
        msgs.setDefaultAnswer(cv::Btn::Ok);
    }
    // GraphTablePath gives the path without an extension, so ".db" is added here and wherever a
    // test opens a table directly.
    void makeTable(int32_t id) { ASSERT_TRUE(cv::RegTable::create(list.GraphTablePath(id) + QStringLiteral(".db"))); }
    bool tableExists(int32_t id) const { return QFile::exists(list.GraphTablePath(id) + QStringLiteral(".db")); }
    std::vector<int32_t> ids() const
    {
        std::vector<int32_t> out;
        for (TGraphNode *n = list.GetGraphList(); n; n = n->Next)
            out.push_back(n->Data->Id);
        return out;
    }

    // Members are destroyed in reverse order: the guard goes before the message service it points
    // to, the list before its host, and the folder last. Keep this order when adding members.
    QTemporaryDir dir;
    QString folder, def, bak;
    TestHost host;
    TGraphList list;
    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService guard{&msgs};
};

} // namespace

TEST(GraphData, LineKeysAndIdTexts)
{
    // The id is read as eight decimal digits, padded with a leading zero: 1020304 is 01 02 03 04.
    // The flag chooses between the form with separators and the bare digits used in file names.
    EXPECT_EQ(GraphIdText(1020304, true), QStringLiteral("01.02-03.04"));
    EXPECT_EQ(GraphIdText(1020304, false), QStringLiteral("01020304"));
    EXPECT_EQ(GraphIdText(99999999, true), QStringLiteral("99.99-99.99"));
    // Each pair of decimal digits becomes one byte, so 01 02 03 04 packs to 0x01020304 and not to
    // the plain binary value of 1020304.
    EXPECT_EQ(static_cast<uint32_t>(PackLineKey(1020304)), 0x01020304u);
    EXPECT_EQ(UnpackLineKey(0x01020304), 1020304);
    // The largest id: 99 is 0x63, so it packs to 0x63636363, which still fits a signed 32-bit
    // value without turning negative.
    EXPECT_EQ(UnpackLineKey(PackLineKey(99999999)), 99999999);
    EXPECT_EQ(cv::RegTable::fileName(1020304), QStringLiteral("01020304.db"));
}

// Version 4 as written: every field at its offset, unused bytes and string
// units past the length zero.
TEST(GraphData, Version4GoldenBytes)
{
    TGraphData d;
    d.Id = 1020304;
    d.Name = TWString63::FromWide(u"Boiler");
    d.YText = TWString63::FromWide(u"\u00B0C");
    d.CurrentDays = 7;
    d.DefaultView = 2;
    d.RegistrationDays = 365;
    d.SamplesPerDay = 96;
    d.CalcFrom = 15;
    d.AutoStop = 1;
    d.DataBuffering = 3;
    d.LocalBuffering = 1;
    d.Registration = 1;
    d.RelativeX = 1;
    d.Reference = 45352.5;

    // One 8-byte header and one 288-byte record, all zero. Whatever is not put below must
    // therefore come out of the encoder as zero, including the spare bytes.
    QByteArray want(8 + 288, '\0');
    // Replaces as many bytes as it inserts, so the array keeps its length and later offsets stay
    // right.
    auto put = [&](int pos, const char *hex) {
        const QByteArray b = QByteArray::fromHex(hex);
        want.replace(pos, b.size(), b);
    };
    // The marker -1 as a little-endian 32-bit value, then version 4 as 16 bits. Bytes 6 and 7 stay
    // zero.
    put(0, "ffffffff0400");
    const int r = 8;
    // 1020304 is 0x000F9190, stored low byte first. The id is written as a plain number here, not
    // as a packed line key.
    put(r + 0, "90910f00");
    // A string takes 128 bytes: a 16-bit length and 63 units of 16 bits. That puts the second
    // string at 4 + 128 = 132 and the numbers at 132 + 128 = 260.
    put(r + 4, "0600" "42006f006900" "6c0065007200"); // "Boiler"
    put(r + 132, "0200" "b0004300");                  // "°C"
    // Five 16-bit values: 7, 2, 365 (0x016d), 96 (0x60) and 15. They end at 270, where the five
    // single bytes begin.
    put(r + 260, "0700" "0200" "6d01" "6000" "0f00");
    put(r + 270, "0103010101");
    // 45352.5 as a little-endian double. Bytes 275 to 279 before it are unused, and 280 + 8 closes
    // the record at 288.
    put(r + 280, "000000001025e640");

    // Compared as hex text so that a failure shows which bytes differ.
    const QByteArray got = EncodeGraphDefFile(std::vector<const TGraphData *>{&d});
    EXPECT_EQ(got.toHex(), want.toHex());

    // The time passed in is 0, unlike the stored Reference, so the comparison below would fail if
    // the decoder used it in place of the value in the file.
    const GraphDefDecode back = DecodeGraphDefFile(got, 0);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.layout, GraphDefLayout::Version4);
    ASSERT_EQ(back.records.size(), 1u);
    EXPECT_EQ(back.records[0], d);
    EXPECT_TRUE(back.notes.isEmpty());
}

// Each old layout with its conversions: names from the system code page,
// flags to 0/1, missing fields defaulted, the old day numbers, whole
// records only.
TEST(GraphData, LegacyLayoutsConvert)
{
    OldRecord a;
    a.id = 1010101;
    a.name = "Kessel \xE9\x80"; // Windows-1252: é and the euro sign
    a.yText = "Grad";
    a.registrationDays = 30;
    a.samplesPerDay = 96;
    a.calcFrom = 60;
    // Not 0 or 1 on purpose, like registration and relativeX below: any nonzero flag byte must
    // come out as 1.
    a.autoStop = 5;
    a.dataBuffering = 2;
    a.registration = 9;
    a.defaultView = 2; // a flag in the long layout
    a.currentDays = 3;
    a.relativeX = 7;
    // The old files count days from year 1, and 693594 is the distance to day 0 of TDateTime. The
    // stored 738594.25 must come back as 45000.25, a fraction a double holds exactly, so the test
    // can compare for equality.
    a.referenceDayNumber = 693594 + 45000.25;
    OldRecord b = a;
    b.id = 2010101;
    b.name = QByteArray(40, 'n');
    b.nameLengthByte = 200; // above the capacity: taken as 40
    // Shorter than one record of the 87-byte and 88-byte layouts, so it must be left over,
    // reported in a note and not decoded.
    const QByteArray partial(20, '\x01');
    const TDateTime now = 45500.5;

    struct Case {
        const char *name;
        QByteArray file;
        GraphDefLayout layout;
        int16_t defaultView, currentDays;
        uint8_t relativeX;
        TDateTime reference;
    };
    // The last four values differ by layout. The short one stores none of them, so defaults and
    // the current time appear. The long one has a flag for the view, so 2 becomes 1, while version
    // 2 stores a number and keeps the 2.
    const std::vector<Case> cases = {
        // (A partial record would make the size tell the long layout.)
        {"short", headerless({a, b}, false), GraphDefLayout::HeaderlessShort, 0, 7, 0, now},
        {"long", headerless({a, b}, true, partial), GraphDefLayout::HeaderlessLong, 1, 3, 1, 45000.25},
        {"version 2", version2({a, b}, partial), GraphDefLayout::Version2, 2, 3, 1, 45000.25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const GraphDefDecode d = DecodeGraphDefFile(c.file, now);
        ASSERT_TRUE(d.ok) << d.error.toStdString();
        EXPECT_EQ(d.layout, c.layout);
        EXPECT_TRUE(IsOldGraphDefLayout(d.layout));
        ASSERT_EQ(d.records.size(), 2u);
        const TGraphData &r = d.records[0];
        EXPECT_EQ(r.Id, 1010101);
        EXPECT_EQ(r.Name.ToWide(), QStringLiteral("Kessel \u00E9\u20AC"));
        EXPECT_EQ(r.YText.ToWide(), QStringLiteral("Grad"));
        EXPECT_EQ(r.RegistrationDays, 30);
        EXPECT_EQ(r.SamplesPerDay, 96);
        EXPECT_EQ(r.CalcFrom, 60);
        EXPECT_EQ(r.AutoStop, 1);
        EXPECT_EQ(r.DataBuffering, 2);
        EXPECT_EQ(r.Registration, 1);
        EXPECT_EQ(r.LocalBuffering, 0);
        EXPECT_EQ(r.DefaultView, c.defaultView);
        EXPECT_EQ(r.CurrentDays, c.currentDays);
        EXPECT_EQ(r.RelativeX, c.relativeX);
        EXPECT_EQ(r.Reference, c.reference);
        EXPECT_EQ(d.records[1].Name.ToWide(), QString(40, QLatin1Char('n')));
        if (c.layout != GraphDefLayout::HeaderlessShort) {
            EXPECT_TRUE(d.notes.join(u'\n').contains(QStringLiteral("20 bytes after the last whole record")));
        }
    }

    // The size alone tells the headerless layouts apart.
    std::vector<OldRecord> ten(10, a);
    // 750 is 10 × 75 and no multiple of 87, while 870 below is 10 × 87 and no multiple of 75, so
    // neither size fits the other layout.
    EXPECT_EQ(headerless(ten, false).size(), 750);
    EXPECT_EQ(DecodeGraphDefFile(headerless(ten, false), now).layout, GraphDefLayout::HeaderlessShort);
    EXPECT_EQ(DecodeGraphDefFile(headerless(ten, false), now).records.size(), 10u);
    EXPECT_EQ(headerless(ten, true).size(), 870);
    EXPECT_EQ(DecodeGraphDefFile(headerless(ten, true), now).layout, GraphDefLayout::HeaderlessLong);
    EXPECT_EQ(DecodeGraphDefFile(headerless(ten, true), now).records.size(), 10u);

    // Version 3: the layout of version 4 without LocalBuffering.
    TGraphData v3 = graph(1020304, QStringLiteral("Flow"));
    // The builder writes this 1 into the byte that version 4 uses for it. In a version 3 file the
    // reader must ignore that byte and give 0.
    v3.LocalBuffering = 1;
    const GraphDefDecode d3 = DecodeGraphDefFile(versioned(3, {v3}), now);
    ASSERT_TRUE(d3.ok);
    EXPECT_EQ(d3.layout, GraphDefLayout::Version3);
    ASSERT_EQ(d3.records.size(), 1u);
    EXPECT_EQ(d3.records[0].LocalBuffering, 0);
    EXPECT_EQ(d3.records[0].Name.ToWide(), QStringLiteral("Flow"));
}

// Bad values are not all treated alike. Samples and start minute move to the nearest limit (0 to
// 1, 5000 to 1439), while view, buffering and registration period fall back to a default (7 to 0,
// 9 to 0, -3 to 1000).
TEST(GraphData, OutOfRangeValuesAreClampedWithANote)
{
    TGraphData d = graph(1020304);
    d.SamplesPerDay = 0;
    d.CalcFrom = 5000;
    d.DefaultView = 7;
    d.DataBuffering = 9;
    d.RegistrationDays = -3;
    // A NaN compares false with any number, so a plain range test written the wrong way round
    // would let it pass. The time given to the decoder takes its place.
    d.Reference = std::numeric_limits<double>::quiet_NaN();
    d.Name.el[0] = 500; // a length past the capacity
    const GraphDefDecode out = DecodeGraphDefFile(graphdef_test::versioned(4, {d}), 45500.0);
    ASSERT_EQ(out.records.size(), 1u);
    const TGraphData &r = out.records[0];
    EXPECT_EQ(r.SamplesPerDay, 1);
    EXPECT_EQ(r.CalcFrom, 1439);
    EXPECT_EQ(r.DefaultView, 0);
    EXPECT_EQ(r.DataBuffering, 0);
    EXPECT_EQ(r.RegistrationDays, 1000);
    EXPECT_EQ(r.Reference, 45500.0);
    EXPECT_EQ(r.Name.Length(), 63);
    // Seven fields are out of range but six notes are expected, so the number of notes is not the
    // number of corrected fields.
    EXPECT_EQ(out.notes.size(), 6) << out.notes.join(u'\n').toStdString();

    // Values from a controller's data-buffer list.
    QStringList notes;
    // Both values are out of range and add one note each. The valid pair in the next call adds
    // none, so the count stays at 2. The function appends to the list and does not clear it.
    SetGraphSampling(d, 0, -1, &notes);
    EXPECT_EQ(d.SamplesPerDay, 1);
    EXPECT_EQ(d.CalcFrom, 0);
    EXPECT_EQ(notes.size(), 2);
    SetGraphSampling(d, 96, 30, &notes);
    EXPECT_EQ(d.SamplesPerDay, 96);
    EXPECT_EQ(d.CalcFrom, 30);
    EXPECT_EQ(notes.size(), 2);

    // Ids that are no line key never become table names.
    TGraphData bad = graph(123456789);
    TGraphData neg = graph(-5);
    // 123456789 has nine digits, above the limit of 99999999, and -5 is negative. Such records are
    // dropped, not clamped, since a changed id would point at another graph's table.
    EXPECT_TRUE(DecodeGraphDefFile(graphdef_test::versioned(4, {bad, neg}), 0).records.empty());

    // A registration period of 0 days means "keep everything" and is kept as it is.
    TGraphData keepAll = graph(1020304);
    keepAll.RegistrationDays = 0;
    const GraphDefDecode kept = DecodeGraphDefFile(graphdef_test::versioned(4, {keepAll}), 0);
    ASSERT_EQ(kept.records.size(), 1u);
    EXPECT_EQ(kept.records[0].RegistrationDays, 0);
    EXPECT_TRUE(kept.notes.isEmpty());
}

// The table file decides whether a definition survives the load: 2010101 has none and is dropped,
// and the others keep their order.
TEST_F(GraphDefs, LoadKeepsRecordsWithTablesAndDropsTheOthers)
{
    makeTable(1010101);
    makeTable(3010101);
    // A journal whose table is gone. The load must delete it together with the definition it
    // belonged to.
    writeFile(folder + QStringLiteral("02010101.db-journal"), "stray");
    writeFile(def, versioned(4, {graph(1010101, QStringLiteral("A")), graph(2010101), graph(3010101)}));

    EXPECT_EQ(list.LoadGraphDefinitions(), GraphLoadResult::Loaded);
    EXPECT_EQ(ids(), (std::vector<int32_t>{1010101, 3010101}));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("02010101.db-journal")));
    EXPECT_TRUE(msgs.shown().isEmpty()) << "version 4 is read without a question";
    // Loading into a list that already has nodes is refused, so definitions are not doubled.
    EXPECT_EQ(list.LoadGraphDefinitions(), GraphLoadResult::NotEmpty);

    // The dropped record does not come back.
    ASSERT_TRUE(list.SaveGraphDefinitions());
    const GraphDefDecode again = DecodeGraphDefFile(cvtest::readAll(def), 0);
    ASSERT_EQ(again.records.size(), 2u);
    EXPECT_EQ(again.records[0].Name.ToWide(), QStringLiteral("A"));
    EXPECT_EQ(again.records[1].Id, 3010101);
}

TEST_F(GraphDefs, OldFileIsConvertedOnlyAfterTheQuestion)
{
    OldRecord r;
    r.id = 1010101;
    r.name = "Old";
    makeTable(1010101);
    const QByteArray old = headerless({r}, true);
    writeFile(def, old);

    // Cancel: the program closes without writing, the old file stays as it was.
    msgs.queueAnswer(cv::Btn::Cancel);
    // After Cancel the list counts as not loaded. That is why the save below returns false and
    // writes nothing, and why the same list can be loaded again further down.
    EXPECT_EQ(list.LoadGraphDefinitions(), GraphLoadResult::Cancelled);
    ASSERT_EQ(msgs.shown().size(), 1);
    EXPECT_EQ(msgs.shown()[0].kind, cv::MsgKind::Warning);
    EXPECT_EQ(msgs.shown()[0].text, QString::fromUtf16(kGraphDefUpdateText));
    EXPECT_EQ(msgs.shown()[0].buttons, cv::Btn::Ok | cv::Btn::Cancel);
    EXPECT_TRUE(host.closedWithoutSave);
    EXPECT_FALSE(list.SaveGraphDefinitionsAndFree());
    EXPECT_EQ(cvtest::readAll(def), old);
    EXPECT_FALSE(QFile::exists(bak));

    // OK: read now, rewritten as version 4 at the save, the old file kept as backup.
    msgs.queueAnswer(cv::Btn::Ok);
    EXPECT_EQ(list.LoadGraphDefinitions(), GraphLoadResult::Loaded);
    EXPECT_EQ(ids(), std::vector<int32_t>{1010101});
    ASSERT_TRUE(list.SaveGraphDefinitions());
    // The backup equals the old bytes because the save keeps the previous file before it puts the
    // version 4 file in place.
    EXPECT_EQ(cvtest::readAll(bak), old);
    EXPECT_EQ(DecodeGraphDefFile(cvtest::readAll(def), 0).layout, GraphDefLayout::Version4);
}

TEST_F(GraphDefs, BackupIsWrittenBeforeEverySaveAndRestoresAMissingFile)
{
    makeTable(1010101);
    writeFile(def, versioned(4, {graph(1010101, QStringLiteral("first"))}));
    ASSERT_EQ(list.LoadGraphDefinitions(), GraphLoadResult::Loaded);
    const QByteArray before = cvtest::readAll(def);
    // Changed directly in the node. The list needs no call to learn of it, since a save encodes
    // whatever the nodes hold at that moment.
    list.GetGraphList()->Data->Name = TWString63::FromWide(u"second");
    ASSERT_TRUE(list.SaveGraphDefinitionsAndFree());
    EXPECT_EQ(cvtest::readAll(bak), before);
    EXPECT_EQ(list.GetGraphList(), nullptr);
    EXPECT_FALSE(list.SaveGraphDefinitions()) << "a freed list is not written again";

    // Only the backup left (a save was cut short): it becomes the file.
    ASSERT_TRUE(QFile::remove(def));
    TGraphList other;
    other.SetHost(&host);
    other.SetGraphDefFile(def);
    ASSERT_EQ(other.LoadGraphDefinitions(), GraphLoadResult::Loaded);
    // The backup is one save behind, so "first" comes back and "second" is lost with the removed
    // file.
    EXPECT_EQ(other.GetGraphList()->Data->Name.ToWide(), QStringLiteral("first"));
    EXPECT_TRUE(QFile::exists(def));
    // The backup was turned into the file and not copied, so none is left until the next save.
    EXPECT_FALSE(QFile::exists(bak));
}

TEST_F(GraphDefs, FilesAreFoundWithoutRegardToCase)
{
    makeTable(1010101);
    const QString upper = folder + QStringLiteral("GRAPHICS.DEF");
    writeFile(upper, versioned(4, {graph(1010101)}));
    ASSERT_EQ(list.LoadGraphDefinitions(), GraphLoadResult::Loaded);
    EXPECT_EQ(ids(), std::vector<int32_t>{1010101});
    ASSERT_TRUE(list.SaveGraphDefinitions());
    // This check needs a file system that tells upper from lower case; elsewhere both names would
    // find the same file.
    EXPECT_FALSE(QFile::exists(def)) << "the existing file is rewritten under its own name";
    EXPECT_TRUE(QFile::exists(upper));
}

TEST_F(GraphDefs, EmptyListDeletesTheFileOnlyWhenLoaded)
{
    // Nothing loaded yet (no session): saving leaves the file alone.
    const QByteArray file = versioned(4, {graph(1010101)});
    writeFile(def, file);
    EXPECT_FALSE(list.SaveGraphDefinitionsAndFree());
    EXPECT_EQ(cvtest::readAll(def), file);
    EXPECT_FALSE(QFile::exists(bak));

    makeTable(1010101);
    makeTable(1010102);
    writeFile(def, versioned(4, {graph(1010101), graph(1010102)}));
    ASSERT_EQ(list.LoadGraphDefinitions(), GraphLoadResult::Loaded);
    // Taken before the removal, because afterwards the pointer serves only for comparing with what
    // the host was told.
    TGraphNode *first = list.GetGraphList();
    // The result does not mean "removed": it is false after a removal and true when no definition
    // has the id, as the call with 4040404 shows.
    EXPECT_FALSE(list.RemoveGraphDefinition(1010101));
    ASSERT_EQ(host.skipped.size(), 1u);
    EXPECT_EQ(host.skipped[0], first) << "the read-out is told before the node goes";
    EXPECT_TRUE(QFile::exists(def));
    EXPECT_TRUE(list.RemoveGraphDefinition(4040404)) << "no definition with that id";
    // Removing the last definition deletes the file at once.
    EXPECT_FALSE(list.RemoveGraphDefinition(1010102));
    EXPECT_FALSE(QFile::exists(def));

    // Saving an empty list deletes the file and keeps the previous one as backup.
    makeTable(1010101);
    list.AddGraphDefinition(1010101);
    ASSERT_TRUE(list.SaveGraphDefinitions());
    const QByteArray saved = cvtest::readAll(def);
    // The overload that takes a node instead of an id. The list is empty after it, and the save
    // that follows has to remove the file.
    list.RemoveGraphDefinition(list.GetGraphList());
    ASSERT_TRUE(list.SaveGraphDefinitions());
    EXPECT_FALSE(QFile::exists(def));
    EXPECT_EQ(cvtest::readAll(bak), saved);
}

// A file that cannot be read is told once, kept byte for byte under a new
// name beside it, and the definitions made in the run are saved.
TEST_F(GraphDefs, MalformedFileIsKeptAsideAndTheRunSaves)
{
    makeTable(1010101);
    // Lengths are given explicitly because some of the bytes are zero and would end a C string
    // early. Seven bytes is one short of the header, although marker and version are already
    // complete.
    const std::vector<std::pair<const char *, QByteArray>> cases = {
        {"version 5", versioned(5, {graph(1010101)})},
        {"one byte", QByteArray("\xff", 1)},
        {"shorter than the header", QByteArray("\xff\xff\xff", 3)},
        {"seven bytes", QByteArray("\xff\xff\xff\xff\x04\x00\x00", 7)},
        {"version 1", versioned(1, {})},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        const QDir folder = QFileInfo(def).dir();
        // Clears what the previous case set aside, so that exactly one kept file can be expected
        // below.
        for (const QString &old : folder.entryList({QStringLiteral("Graphics-unreadable-*")}))
            QFile::remove(folder.filePath(old));
        TGraphList l;
        l.SetHost(&host);
        l.SetGraphDefFile(def);
        writeFile(def, bytes);
        // The save of the previous case may have left a backup. With a readable one the load would
        // ask a second question, and the count of one message would fail.
        QFile::remove(bak);
        msgs.clear();
        EXPECT_EQ(l.LoadGraphDefinitions(), GraphLoadResult::Error);
        ASSERT_EQ(msgs.shown().size(), 1);
        EXPECT_EQ(msgs.shown()[0].kind, cv::MsgKind::Error);
        EXPECT_TRUE(msgs.shown()[0].text.startsWith(QString::fromUtf16(kGraphDefErrorText)));
        EXPECT_EQ(l.GetGraphList(), nullptr);
        const QStringList kept = folder.entryList({QStringLiteral("Graphics-unreadable-*.def")});
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(folder.filePath(kept[0]), l.KeptFile());
        EXPECT_TRUE(msgs.shown()[0].text.contains(l.KeptFile()));
        EXPECT_EQ(cvtest::readAll(l.KeptFile()), bytes);
        // The session goes on and adds a definition: it is saved, without
        // another word, and loads again.
        l.AddGraphDefinition(1010101);
        // A failed load still leaves a list that may be saved, unlike one that was never loaded.
        // The unreadable bytes are already under another name, so writing the file loses nothing.
        EXPECT_TRUE(l.SaveGraphDefinitionsAndFree());
        EXPECT_EQ(msgs.shown().size(), 1);
        TGraphList again;
        again.SetHost(&host);
        again.SetGraphDefFile(def);
        ASSERT_EQ(again.LoadGraphDefinitions(), GraphLoadResult::Loaded);
        ASSERT_TRUE(again.GetGraphList());
        EXPECT_EQ(again.GetGraphList()->Data->Id, 1010101);
        EXPECT_EQ(cvtest::readAll(l.KeptFile()), bytes);
    }
}

// "Graphics.def" cannot be read and "Graphics.bak" can: the backup's
// definitions are offered; taken or not, no save of the run replaces the
// backup, and the unreadable file is kept as it was.
TEST_F(GraphDefs, UnreadableFileOffersTheBackupAndKeepsIt)
{
    makeTable(1010101);
    makeTable(3010101);
    const QByteArray good = versioned(4, {graph(1010101, QStringLiteral("A")), graph(3010101, QStringLiteral("C"))});
    const QByteArray broken = versioned(9, {graph(1010101)});
    for (const int answer : {cv::Btn::Yes, cv::Btn::No}) {
        SCOPED_TRACE(answer == cv::Btn::Yes ? "taken" : "refused");
        const QDir folder = QFileInfo(def).dir();
        for (const QString &old : folder.entryList({QStringLiteral("Graphics-unreadable-*")}))
            QFile::remove(folder.filePath(old));
        // Both files are written afresh for each answer, since the saves of the round before
        // replaced the unreadable file with a good one.
        writeFile(def, broken);
        writeFile(bak, good);
        TGraphList l;
        l.SetHost(&host);
        l.SetGraphDefFile(def);
        msgs.clear();
        // Answers are used in the order of the boxes: OK for the error message, then Yes or No for
        // the offer of the backup.
        msgs.queueAnswer(cv::Btn::Ok);
        msgs.queueAnswer(answer);
        l.LoadGraphDefinitions();
        ASSERT_EQ(msgs.shown().size(), 2);
        EXPECT_EQ(msgs.shown()[1].kind, cv::MsgKind::Confirmation);
        EXPECT_TRUE(msgs.shown()[1].text.contains(QStringLiteral("holds 2 graph definition(s)"))) << msgs.shown()[1].text.toStdString();
        std::vector<int32_t> got;
        for (TGraphNode *n = l.GetGraphList(); n; n = n->Next)
            got.push_back(n->Data->Id);
        const std::vector<int32_t> want = answer == cv::Btn::Yes ? std::vector<int32_t>{1010101, 3010101}
                                                                 : std::vector<int32_t>{};
        EXPECT_EQ(got, want);
        // The run adds a graph and saves twice (the viewer's start, the exit).
        l.AddGraphDefinition(2010101);
        ASSERT_TRUE(l.SaveGraphDefinitions());
        // The second save is the critical one. By then "Graphics.def" is a valid file from this
        // run, and an ordinary save would copy it over the backup.
        ASSERT_TRUE(l.SaveGraphDefinitionsAndFree());
        EXPECT_EQ(cvtest::readAll(bak), good) << "the backup is the last good copy";
        EXPECT_EQ(cvtest::readAll(l.KeptFile()), broken);
        // Two definitions from the backup plus the added one make 3; after a refusal only the
        // added one is there.
        EXPECT_EQ(DecodeGraphDefFile(cvtest::readAll(def), 0).records.size(), answer == cv::Btn::Yes ? 3u : 1u);
    }
}

// A table file of the old engine under a graph's name: one notice names it,
// the definition stays and the file is left byte for byte.
TEST_F(GraphDefs, TableOfAnotherEngineIsNamedOnceAndLeftAlone)
{
    makeTable(1010101);
    const QByteArray paradox = QByteArray("\x00\x08\x00\x00\x02\x00\x00\x00") + QByteArray(2040, 'p');
    writeFile(folder + QStringLiteral("03010101.db"), paradox);
    writeFile(def, versioned(4, {graph(1010101), graph(3010101)}));
    EXPECT_EQ(list.LoadGraphDefinitions(), GraphLoadResult::Loaded);
    EXPECT_EQ(ids(), (std::vector<int32_t>{1010101, 3010101}));
    ASSERT_EQ(msgs.shown().size(), 1);
    EXPECT_EQ(msgs.shown()[0].kind, cv::MsgKind::Warning);
    EXPECT_TRUE(msgs.shown()[0].text.contains(QStringLiteral("03010101.db (03.01-01.01)")));
    // The table that can be read must not appear in the notice.
    EXPECT_FALSE(msgs.shown()[0].text.contains(QStringLiteral("01010101")));
    EXPECT_TRUE(msgs.shown()[0].text.contains(QStringLiteral("not read")));
    ASSERT_TRUE(list.SaveGraphDefinitionsAndFree());
    EXPECT_EQ(cvtest::readAll(folder + QStringLiteral("03010101.db")), paradox);
}

TEST_F(GraphDefs, SwappedDepartmentNumbersAreCorrectedWithTheirTable)
{
    // Stored as department 2, sub-department 1; the controller has 1/2 only.
    const int32_t stored = 2010301, corrected = 1020301;
    // The stored id 02.01-03.01 names department 2 with sub-department 1, which this controller
    // lacks. Swapped, it becomes 01.02-03.01, which it has.
    host.afds = {{1, 2}};
    // Models 0 and 101 must leave the id alone even though the swap would fit; only model 5 of
    // these three corrects it.
    for (int model : {0, 101, 5}) {
        SCOPED_TRACE(model);
        host.model = model;
        // Frees the corrected name, because a table already there would stop the correction.
        cv::RegTable::remove(list.GraphTablePath(corrected) + QStringLiteral(".db"));
        makeTable(stored);
        {
            // The inner block closes the table before the load, which has to move the file. The
            // value 42 marks the rows, so the table can be recognised under its new name.
            cv::RegTable t;
            ASSERT_TRUE(t.open(list.GraphTablePath(stored) + QStringLiteral(".db"), cv::RegTable::Mode::ReadWrite));
            t.append({45000, 0}, 42, {});
        }
        writeFile(def, versioned(4, {graph(stored)}));
        TGraphList l;
        l.SetHost(&host);
        l.SetGraphDefFile(def);
        ASSERT_EQ(l.LoadGraphDefinitions(), GraphLoadResult::Loaded);
        const int32_t want = model == 5 ? corrected : stored;
        EXPECT_EQ(l.GetGraphList()->Data->Id, want);
        EXPECT_TRUE(tableExists(want));
        EXPECT_EQ(tableExists(stored), want == stored);
        cv::RegTable t;
        ASSERT_TRUE(t.open(l.GraphTablePath(want) + QStringLiteral(".db"), cv::RegTable::Mode::ReadOnly));
        EXPECT_EQ(t.lastRow()->value, 42.0) << "the rows move with the table";
    }

    // A table under the corrected id already: the id stays, nothing is overwritten.
    makeTable(stored);
    writeFile(def, versioned(4, {graph(stored)}));
    TGraphList l;
    l.SetHost(&host);
    l.SetGraphDefFile(def);
    ASSERT_EQ(l.LoadGraphDefinitions(), GraphLoadResult::Loaded);
    EXPECT_EQ(l.GetGraphList()->Data->Id, stored);
    cv::RegTable t;
    ASSERT_TRUE(t.open(l.GraphTablePath(corrected) + QStringLiteral(".db"), cv::RegTable::Mode::ReadOnly));
    // The round with model 5 left one row under the corrected id, and the new table under the
    // stored id is empty. One row here proves that the existing table was not replaced.
    EXPECT_EQ(t.rowCount(), 1);
}

TEST_F(GraphDefs, AddedDefinitionsGetDefaultsAndATable)
{
    ASSERT_EQ(list.LoadGraphDefinitions(), GraphLoadResult::NoFile);
    // Set after the load, so the Reference checked below must come from the moment the definition
    // is added.
    host.now = 45600.75;
    TGraphNode *n = list.AddGraphDefinition(1020304);
    ASSERT_NE(n, nullptr);
    const TGraphData &d = *n->Data;
    EXPECT_EQ(d.Name.Length(), 0);
    EXPECT_EQ(d.CurrentDays, 7);
    EXPECT_EQ(d.DefaultView, 0);
    EXPECT_EQ(d.RegistrationDays, 1000);
    EXPECT_EQ(d.Registration, 1);
    EXPECT_EQ(d.AutoStop + d.DataBuffering + d.LocalBuffering + d.RelativeX, 0);
    EXPECT_EQ(d.Reference, 45600.75);
    EXPECT_EQ(n->Active + n->Due + n->RowsDeleted + n->StatePending, 0);
    // Adopted from the controller or made in the dialog: the table exists at once.
    EXPECT_TRUE(GraphTableFilesExist(list.GraphTablePath(1020304)) || tableExists(1020304));
    EXPECT_TRUE(tableExists(1020304));

    // An existing table keeps its rows.
    {
        cv::RegTable t;
        ASSERT_TRUE(t.open(list.GraphTablePath(1020304) + QStringLiteral(".db"), cv::RegTable::Mode::ReadWrite));
        t.append({45000, 0}, 1, {});
    }
    // The list accepts a second definition with the same id. It gets its own node, hence the count
    // of 2, while a search by id finds the older one.
    list.AddGraphDefinition(1020304);
    cv::RegTable t;
    ASSERT_TRUE(t.open(list.GraphTablePath(1020304) + QStringLiteral(".db"), cv::RegTable::Mode::ReadOnly));
    EXPECT_EQ(t.rowCount(), 1);
    EXPECT_EQ(list.FindGraphNode(1020304), n) << "the first node with the id";
    EXPECT_EQ(list.NextGraphNode(nullptr), n);
    EXPECT_EQ(list.Count(), 2);

    // 255255255 is above 99999999. The call must fail before it adds a node, which the unchanged
    // count confirms.
    EXPECT_EQ(list.AddGraphDefinition(255255255), nullptr) << "not a line key";
    EXPECT_EQ(list.Count(), 2);
}

// A writer killed at any moment of a save leaves "Graphics.def" and
// "Graphics.bak" each as a whole file: the old or the new one.
TEST_F(GraphDefs, KilledWriterLeavesAWholeFile)
{
    // The load finds no file but still marks the list as loaded; without it the saves below would
    // be refused.
    ASSERT_EQ(list.LoadGraphDefinitions(), GraphLoadResult::NoFile);
    // Without a folder no tables are made, which keeps the test quick.
    list.SetGraphDefFile({});
    // The ids run from 1000000 to 1001999. With 2000 records the file has 8 + 2000 × 288 = 576008
    // bytes, which makes it more likely that a kill falls into the middle of a write.
    for (int i = 0; i < 2000; ++i)
        ASSERT_NE(list.AddGraphDefinition(1000000 + i), nullptr);
    list.SetGraphDefFile(def);
    ASSERT_TRUE(list.SaveGraphDefinitions());
    // A second save makes the backup, so both files exist before the kills.
    ASSERT_TRUE(list.SaveGraphDefinitions());
    const QByteArray a = cvtest::readAll(def);
    ASSERT_EQ(cvtest::readAll(bak), a);
    list.GetGraphList()->Data->Name = TWString63::FromWide(u"B");
    // Content B is only encoded in memory. The name is then set back, so the list and the files on
    // disk both stand at A when the first round starts.
    const QByteArray b = EncodeGraphDefFile(list.GetGraphList());
    list.GetGraphList()->Data->Name = TWString63::FromWide(u"");
    ASSERT_NE(a, b);

    for (int round = 0; round < 12; ++round) {
        // The child has its own copy of the list, so its name changes do not reach this process;
        // only the files are shared.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Saves A and B in turn until killed.
            for (int i = 0;; ++i) {
                list.GetGraphList()->Data->Name = TWString63::FromWide(i % 2 ? u"B" : u"");
                // A failed save ends the child through _exit, which runs no destructors or exit
                // handlers. A normal exit could clean up things the parent still uses. The code 3
                // shows up in the status check below.
                if (!list.SaveGraphDefinitions())
                    _exit(3);
            }
        }
        // Between 2 and just under 30 milliseconds, drawn anew in each round so that the kills
        // fall at different points of a save.
        usleep(static_cast<useconds_t>(QRandomGenerator::global()->bounded(2000, 30000)));
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        int status = 0;
        // Waits until the child is really gone, so nothing writes to the files while they are read
        // below.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // kill also succeeds on a child that has already exited but was not waited for. Only the
        // status tells a killed writer from one that gave up.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own";
        const QByteArray d = cvtest::readAll(def), k = cvtest::readAll(bak);
        // Either content is right for either file, since the kill may fall between the two
        // replacements. A mixture or a shortened file is what must not occur.
        EXPECT_TRUE(d == a || d == b) << "round " << round << ": Graphics.def is " << d.size() << " bytes";
        EXPECT_TRUE(k == a || k == b) << "round " << round << ": Graphics.bak is " << k.size() << " bytes";
    }
    // And the file still loads.
    TGraphList l;
    l.SetHost(&host);
    l.SetGraphDefFile(def);
    EXPECT_EQ(l.LoadGraphDefinitions(), GraphLoadResult::Loaded);
}
