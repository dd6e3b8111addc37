// The viewer's decisions that need no widget.
#include "platform/inifile.h"
#include "tests/viewer/viewerfixture.h"
#include "viewer/axisranges.h"
#include "viewer/chartdata.h"
#include "viewer/graphlists.h"
#include "viewer/labels.h"
#include "viewer/spreadsheet.h"
#include "viewer/valuestexts.h"
#include "viewer/viewerconfig.h"
#include "viewer/viewerpaths.h"
#include "viewer/viewerstrings.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

using namespace viewertest;

// Covers the route from raw arguments to the profile folder, the window title and the caption. A
// "-#" value is split at its last slash, so "/data/Users/Smith" gives the folder "/data/Users/",
// slash included, and the profile "Smith".
TEST(ViewerArgs, ProfileFolderAndTitle)
{
    RegisterViewerStrings();
    TViewerArgs none = ParseViewerArgs({});
    EXPECT_TRUE(none.ArgUsersFolder.isEmpty());
    EXPECT_EQ(none.ProfileName, u"Default");
    EXPECT_FALSE(none.AllowSecond);
    // With no users folder on the command line, the path is built from the second argument: "/p/"
    // plus "Users/", the profile name and a closing slash.
    EXPECT_EQ(MakeViewerPaths(none, QStringLiteral("/p/")).ProfileFolder, u"/p/Users/Default/");
    EXPECT_EQ(ViewerAppTitle(none.ProfileName), u"Corvalin Graphics Viewer 01.17");

    // The last "-#" counts; folder and profile keep their case.
    const TViewerArgs a = ParseViewerArgs({QStringLiteral("-%"), QStringLiteral("-#/x/Old"),
                                           QStringLiteral("-#/data/Users/Smith")});
    EXPECT_TRUE(a.AllowSecond);
    EXPECT_EQ(a.ArgUsersFolder, u"/data/Users/");
    EXPECT_EQ(a.ProfileName, u"Smith");
    // The title shows the profile in lower case, although ProfileName itself keeps "Smith". The
    // default profile adds no suffix, and its name is matched without regard to case, as the
    // "DEFAULT" check below shows.
    EXPECT_EQ(ViewerAppTitle(a.ProfileName), u"Corvalin Graphics Viewer 01.17  (smith)");
    // The product name is the title cut off just before the bracket, so the two separating spaces
    // stay at its end.
    EXPECT_EQ(AboutProductName(ViewerAppTitle(a.ProfileName)), u"Corvalin Graphics Viewer 01.17  ");
    EXPECT_EQ(ViewerAppTitle(QStringLiteral("DEFAULT")), u"Corvalin Graphics Viewer 01.17");

    // Without a slash the whole value is the profile name. The empty folder leaves the users
    // folder to be derived as in the case without arguments.
    const TViewerArgs bare = ParseViewerArgs({QStringLiteral("-#Smith")});
    EXPECT_TRUE(bare.ArgUsersFolder.isEmpty());
    EXPECT_EQ(bare.ProfileName, u"Smith");
    // A profile name never leads out of the users folder.
    EXPECT_EQ(ParseViewerArgs({QStringLiteral("-#/u/..")}).ProfileName.contains(u".."), false);

    // "_LastConfig" is the name ReadLastConfName gives when none has been stored, so the caption
    // leaves it out instead of showing it as a configuration.
    EXPECT_EQ(ViewerWindowCaption(QStringLiteral("T"), QStringLiteral("_LastConfig")), u"T");
    EXPECT_EQ(ViewerWindowCaption(QStringLiteral("T"), QStringLiteral("Plant A")), u"T   [Plant A]");
}

// A graph id is read as four two-digit decimal fields: 2010101 is padded to 02010101 and shown as
// 02.01-01.01. The padded form is also the table's file name.
TEST(ViewerGraphLists, SortedByKeyOnlyWithTables)
{
    QTemporaryDir dir;
    const QString f = dir.path() + u'/';
    // Department 2 "Boiler" first in the file, department 1 without a name second.
    WriteDefs(f, {Graph(2010101, QStringLiteral("Boiler")), Graph(1010101, {}), Graph(3010101, QStringLiteral("NoVal"))});
    WriteTable(f, 2010101, {});
    WriteTable(f, 1010101, {});
    TGraphListRead r = ReadGraphDefinitions(f);
    ASSERT_FALSE(r.error);
    ASSERT_EQ(r.list.size(), 2u); // 03.01-01.01 has no table: not listed
    // The file order was 2, 1, 3, so finding department 1 first shows that the list is sorted. A
    // graph without a name shows its key alone, with no trailing dash.
    EXPECT_EQ(ViewerGraphKeyText(*r.list[0]), u"01.01-01.01");
    EXPECT_EQ(ViewerGraphKeyText(*r.list[1]), u"02.01-01.01 - Boiler");
    EXPECT_EQ(ViewerGraphTablePath(f, 1010101), f + QStringLiteral("01010101"));

    // Only the backup: it is renamed and read.
    QFile::rename(f + QStringLiteral("Graphics.def"), f + QStringLiteral("Graphics.bak"));
    // The table files were not touched, so the same two graphs must come back from the renamed
    // backup.
    r = ReadGraphDefinitions(f);
    EXPECT_EQ(r.list.size(), 2u);
    EXPECT_TRUE(QFileInfo::exists(f + QStringLiteral("Graphics.def")));

    // An unknown version: an error and an empty list.
    QByteArray v5 = QByteArray::fromHex("ffffffff05000000");
    QFile def(f + QStringLiteral("Graphics.def"));
    // WriteOnly truncates the definitions restored by the step before, and the close below puts
    // the bytes on disk before they are read again.
    ASSERT_TRUE(def.open(QIODevice::WriteOnly));
    def.write(v5);
    def.close();
    r = ReadGraphDefinitions(f);
    EXPECT_TRUE(r.error);
    EXPECT_TRUE(r.list.empty());
}

TEST(ViewerChartData, TableExtremesAndPalette)
{
    QTemporaryDir dir;
    const QString f = dir.path() + u'/';
    // The highest value 9 stands at 11:00 and 13:00, the lowest value 1 at 12:00 and 14:00. Both
    // pairs are there to test ties: a later equal value must not replace the date already found.
    WriteTable(f, 1, {{At(2017, 5, 1, 10), 5}, {At(2017, 5, 1, 11), 9}, {At(2017, 5, 1, 12), 1},
                      {At(2017, 5, 1, 13), 9}, {At(2017, 5, 1, 14), 1}, {At(2017, 5, 1, 15), 4}});
    const TLoadedTable t = LoadRegistrationTable(ViewerGraphTablePath(f, 1));
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.ext.RowCount, 6);
    EXPECT_EQ(t.ext.HighValue, 9);
    EXPECT_EQ(t.ext.LowValue, 1);
    EXPECT_TRUE(SameInstant(t.ext.HighDate, At(2017, 5, 1, 11))); // the first of the two highest rows
    EXPECT_TRUE(SameInstant(t.ext.LowDate, At(2017, 5, 1, 12)));
    EXPECT_TRUE(SameInstant(t.ext.FirstDate, At(2017, 5, 1, 10)));
    EXPECT_TRUE(SameInstant(t.ext.LastDate, At(2017, 5, 1, 15)));

    // A table without rows loads successfully with zero counts and dates, while a table file that
    // does not exist gives ok = false. Callers can therefore tell "no data yet" from "could not
    // read".
    WriteTable(f, 2, {});
    const TLoadedTable e = LoadRegistrationTable(ViewerGraphTablePath(f, 2));
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(e.ext.RowCount, 0);
    EXPECT_EQ(e.ext.FirstDate, 0);
    EXPECT_FALSE(LoadRegistrationTable(ViewerGraphTablePath(f, 3)).ok);

    // More rows than the chart takes: refused before a point is read.
    const TLoadedTable big = LoadRegistrationTable(ViewerGraphTablePath(f, 1), 5);
    EXPECT_FALSE(big.ok);
    EXPECT_TRUE(big.x.empty());
    EXPECT_TRUE(big.error.contains(u"more rows than the chart can show (at most 5)")) << big.error.toStdString();
    EXPECT_TRUE(LoadRegistrationTable(ViewerGraphTablePath(f, 1), 6).ok);

    // Index 20 starts again at the first entry, but the palette also repeats inside the first
    // twenty: 15 equals 7 and 17 equals 12. A palette entry therefore does not identify one
    // series.
    EXPECT_EQ(SeriesPalette(20), SeriesPalette(0));
    EXPECT_EQ(SeriesPalette(15), SeriesPalette(7));
    EXPECT_EQ(SeriesPalette(17), SeriesPalette(12));
}

// One node has three different numbers, depending on what is counted. The nodes are (0, group 1),
// (3, group 2) and (1, group 1), and the first is made inactive, so each way of counting gives its
// own result for the last one.
TEST(ViewerChartData, SeriesMapPositions)
{
    TSeriesMap m;
    m.AppendSeriesNode(0, 10, 1);
    m.AppendSeriesNode(3, 20, 2);
    m.AppendSeriesNode(1, 11, 1);
    m.Nodes[0].Active = 0;
    EXPECT_EQ(m.FindSeriesNode(1, 1, false, false), 2); // series position
    // Only node 3 of group 2 is active ahead of it, so the column is 1. Nodes of other groups
    // count here too.
    EXPECT_EQ(m.FindSeriesNode(1, 1, false, true), 1);  // values column: active ones before it
    // Within group 1 only node 0 comes before it. That node counts although it is inactive, so the
    // place is again 1, for another reason.
    EXPECT_EQ(m.FindSeriesNode(1, 1, true, false), 1);  // its place in the group's extremes
    // Node 3 exists but belongs to group 2. Both the node and the group must match, otherwise the
    // result is -1.
    EXPECT_EQ(m.FindSeriesNode(3, 1, false, false), -1);
    // The result is a position in the whole map, not a place within the group. Position 0 is in
    // group 1 but inactive, so it is passed over.
    EXPECT_EQ(m.FirstActiveOfGroup(1), 2);
    m.RemoveInactiveNodes(1);
    EXPECT_EQ(m.GroupNodeCount(1), 1);
}

// A label dated before 30-12-1899 (a day number below zero) keeps its time
// of day: the time counts away from zero there.
TEST(ViewerLabels, DateBeforeTheDayNumbersStartKeepsItsTime)
{
    // As an example, 29-12-1899 00:01 is day -1 with one minute counted away from zero, about
    // -1.0007. Adding the minute instead would give about -0.9993, which reads back as another
    // time. The noon of 30-12-1899 is plain 0.5.
    for (const char *text : {"31-12-0016 23:59", "29-12-1899 00:01", "30-12-1899 12:00", "01-05-2017 10:05"}) {
        const QString t = QString::fromLatin1(text);
        TDateTime dt = 0;
        // The text has a fixed layout: ten characters of date, one space, five of time.
        ASSERT_TRUE(ParseLabelDate(t.left(10), t.mid(11, 5), dt)) << text;
        EXPECT_EQ(LabelDateText(dt).toStdString(), text);
    }
}

TEST(ViewerLabels, ListAndSections)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/c.ini");
    {
        // The inner block closes the file, so its content is flushed before IniFile opens the same
        // path.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Label_1]\nName=X1: 00.01-02.03 - Boiler\nAxis=1\nDate=01-05-2017 10:00\nLabel=one\n"
                "[Label_2]\nName=00.01-02.03\nDate=31-02-2017 10:00\nLabel=bad day\n"
                "[Label_3]\nName=00.01-02.03\nDate=ab-05-2017 10:00\nLabel=day one\n"
                "[Label_4]\nName=00.01-02.03\nDate=01-05-2017\nLabel=short\n"
                "[Label_6]\nName=00.01-02.03\nDate=01-05-2017 11:00\nLabel=after gap\n");
    }
    TLabelList l;
    {
        cv::IniFile ini(path);
        l.LoadLabels(ini, true);
    }
    // Label_1 and Label_3 remain. Label_2 has a day that does not exist, Label_4 has no time, and
    // Label_6 is never reached because loading ends at the missing Label_5.
    ASSERT_EQ(l.Count(), 2);
    LBL_STRUCT a;
    ASSERT_TRUE(l.GetLabel(0, a));
    // Both the "X1: " prefix and the title are stripped, leaving only the key that labels are
    // matched by.
    EXPECT_EQ(a.Name, u"00.01-02.03");
    EXPECT_EQ(a.Axis, 1);
    ASSERT_TRUE(l.GetLabel(1, a));
    EXPECT_EQ(a.Axis, 3); // default with both folders equal
    // The unreadable day "ab" became day 1 and the label was kept, unlike the readable but
    // impossible 31 February.
    EXPECT_EQ(LabelDateText(a.DateTime), u"01-05-2017 10:00");
    EXPECT_EQ(a.Label, u"day one");

    // Name, axis and date match the label loaded from Label_3, so its text is replaced and the
    // count stays 2. The 300 characters are cut to kMaxLabelText.
    l.SetLabelText(QStringLiteral("00.01-02.03"), 3, QString(300, u'x'), At(2017, 5, 1, 10));
    EXPECT_EQ(l.Count(), 2);
    EXPECT_EQ(l.FindLabelText(QStringLiteral("00.01-02.03"), 3, At(2017, 5, 1, 10)).size(), kMaxLabelText);
    // The label on axis 3 moves to axis 2 first, then the one on axis 1 is deleted. One label is
    // left, now on axis 2.
    l.RemapLabelAxis(3, 2);
    l.DeleteLabelsOfAxis(1);
    EXPECT_EQ(l.Count(), 1);
    {
        cv::IniFile ini(path);
        l.SaveLabels(ini);
        ASSERT_TRUE(ini.UpdateFile());
    }
    cv::IniFile back(path);
    // Saving numbers the labels from 1 again and drops the old sections. A leftover Label_2 would
    // directly follow Label_1, and the next load would take it for a live label.
    EXPECT_TRUE(back.SectionExists(QStringLiteral("Label_1")));
    EXPECT_FALSE(back.SectionExists(QStringLiteral("Label_2")));
    EXPECT_FALSE(back.SectionExists(QStringLiteral("Label_3")));
    EXPECT_EQ(back.ReadInteger(QStringLiteral("Label_1"), QStringLiteral("Axis"), 0), 2);

    EXPECT_EQ(LabelGraphKey(QStringLiteral("X2: 01.02-03.04 - Boiler")), u"01.02-03.04");
    EXPECT_EQ(LabelGraphKey(QStringLiteral("01.02-03.04 - Boiler")), u"01.02-03.04");
}

TEST(ViewerConfig, SaveLoadRoundTrip)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    const QString path = ConfigFilePath(folder, QStringLiteral("Plant"));
    TViewerConfig c;
    c.Directory1 = QStringLiteral("/a/");
    c.Directory2 = QStringLiteral("/b/");
    c.CfgStartDateX1 = At(2017, 5, 1);
    // Dates and times are kept in separate fields. A time is stored on day zero, 30-12-1899, so
    // 10:00 is just the fraction 10/24.
    c.CfgStartTimeX1 = At(1899, 12, 30, 10);
    c.CfgEndDateX1 = At(2017, 5, 1);
    c.CfgEndTimeX1 = At(1899, 12, 30, 10);
    c.CfgIsStartDateX1 = true;
    c.CfgMinY2 = -2.5;
    c.CfgMaxY2 = 7.25;
    c.CfgRefreshIntv = 3;
    TLabelList labels;
    // The longer selection is saved first to the same file. The second save has one graph left in
    // group 1 and must remove the keys for items 2 and 3.
    ASSERT_TRUE(SaveConfigurationFile(path, c, {{1, 101}, {2, 202}, {1, 103}, {1, 104}}, labels));
    ASSERT_TRUE(SaveConfigurationFile(path, c, {{1, 101}, {2, 202}}, labels));
    // 8-bit text, no byte-order mark.
    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    EXPECT_TRUE(bytes.startsWith("[DIRS]"));
    EXPECT_FALSE(bytes.contains("Checked1Item2")); // stale item keys removed

    TViewerConfig r;
    LoadConfigurationFile(path, r, labels, At(2020, 1, 1));
    EXPECT_EQ(r.Directory1, u"/a/");
    EXPECT_EQ(r.Checked1, std::vector<int32_t>{101});
    EXPECT_EQ(r.Checked2, std::vector<int32_t>{202});
    EXPECT_EQ(r.CfgStartDateX1, At(2017, 5, 1));
    EXPECT_TRUE(SameInstant(r.CfgEndTimeX1, At(1899, 12, 30, 10, 1))); // equal end moves one minute on
    EXPECT_TRUE(r.CfgIsStartDateX1);
    EXPECT_DOUBLE_EQ(r.CfgMinY2, -2.5);
    EXPECT_DOUBLE_EQ(r.CfgMaxY2, 7.25);
    EXPECT_EQ(r.CfgRefreshIntv, 3);
    // An unset date that was saved comes back as zero. Only a missing key takes the day passed in,
    // as the hand-written file below shows.
    EXPECT_EQ(r.CfgStartDateX2, 0);

    // A zero id is skipped; missing keys take the defaults.
    {
        QFile f(ConfigFilePath(folder, QStringLiteral("Hand")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[GRAPH]\nCheckedSize1=3\nChecked1Item1=5\nChecked1Item2=0\nChecked1Item3=7\n"
                "[SETTINGS]\nMinY1=abc\n");
    }
    TViewerConfig h;
    h.Directory1 = QStringLiteral("/keep/");
    LoadConfigurationFile(ConfigFilePath(folder, QStringLiteral("Hand")), h, labels, At(2020, 1, 1));
    // The zero in the middle is passed over without ending the list, so item 3 is still read.
    EXPECT_EQ(h.Checked1, (std::vector<int32_t>{5, 7}));
    // The file has no directory entry, so the value the caller had already set stays.
    EXPECT_EQ(h.Directory1, u"/keep/");
    // Text that is not a number reads as 0.
    EXPECT_EQ(h.CfgMinY1, 0);
    EXPECT_EQ(h.CfgRefreshIntv, 7);
    EXPECT_EQ(h.CfgStartDateX1, At(2020, 1, 1));

    // Plant was written first but is listed second: the list is in name order. A folder without
    // configurations still offers "Default".
    EXPECT_EQ(ListConfigurations(folder), (QStringList{QStringLiteral("Hand"), QStringLiteral("Plant")}));
    QTemporaryDir empty;
    EXPECT_EQ(ListConfigurations(empty.path() + u'/'), QStringList{QStringLiteral("Default")});
    EXPECT_EQ(ConfigFileName(QStringLiteral("../x")).contains(u'/'), false);

    const QString viewerIni = folder + QStringLiteral("CV_Graph.ini");
    EXPECT_EQ(ReadLastConfName(viewerIni), u"_LastConfig");
    ASSERT_TRUE(WriteLastConfName(viewerIni, QStringLiteral("Plant")));
    EXPECT_EQ(ReadLastConfName(viewerIni), u"Plant");
}

TEST(ViewerAxes, RangesAndTexts)
{
    struct {
        double lo, hi, wantLo, wantHi;
    } widen[] = {{0.2, 0.9, 0.2, 0.9}, {-2.0, 7.0, -3, 8}, {1.5, 3.5, 1, 4}, {-7.5, -2.5, -8, -2}};
    for (const auto &c : widen) {
        const TExtent e = WidenValueExtent({c.lo, c.hi});
        EXPECT_EQ(e.min, c.wantLo) << c.lo;
        EXPECT_EQ(e.max, c.wantHi) << c.hi;
    }
    const TDateTime today = At(2020, 1, 1);
    TGroupRange none; // no data, nothing fixed
    // Zero for both the first and last row date means there is no data. The end is put 0.001 day,
    // about 86 seconds, after the start, so the axis never has zero width.
    ApplyGroupRange(none, 0, 0, today);
    EXPECT_EQ(none.StartDate, today);
    EXPECT_EQ(none.EndDate, today);
    EXPECT_DOUBLE_EQ(none.EndTime - none.StartTime, 0.001);

    TGroupRange late; // start fixed after the last row
    late.IsStart = true;
    late.StartDate = At(2017, 6, 1);
    late.StartTime = 0.5;
    // The last row is on 2 May and the fixed start is 1 June at noon. Ending at the data would put
    // the end before the start, so the end follows the start by 0.001 day.
    ApplyGroupRange(late, At(2017, 5, 1), At(2017, 5, 2), today);
    EXPECT_EQ(late.EndDate, late.StartDate);
    EXPECT_DOUBLE_EQ(late.EndTime, 0.501);

    TGroupRange data;
    // With nothing fixed, the range follows the data, and each instant is split into its day and
    // its fraction: 18:00 gives 0.75.
    ApplyGroupRange(data, At(2017, 5, 1, 6), At(2017, 5, 3, 18), today);
    EXPECT_EQ(data.StartDate, At(2017, 5, 1));
    EXPECT_DOUBLE_EQ(data.EndTime, 0.75);

    TGroupRange r1, r2;
    // The spans are 2 and 5. The wider one is returned, so both groups fit on the same scale.
    EXPECT_DOUBLE_EQ(SameScaleSpan(r1, 10, 12, r2, 20, 25), 5);

    // The text is days, hours and minutes, so 2.25 is two days and six hours. The minus sign must
    // survive even when the day count is 0, as in the next check.
    EXPECT_EQ(RelativeTimeText(2.25), u"2:06:00");
    EXPECT_EQ(RelativeTimeText(-0.5), u"-0:12:00");
    EXPECT_EQ(RelativeTimeText(3 + 30.0 / 1440), u"3:00:30");
    EXPECT_EQ(RelativeTimeText(1.5), u"1:12:00");
    EXPECT_EQ(TimeAxisLabel(At(2017, 3, 7, 14, 5), false, 0), u"07-03-2017\n14:05");

    const QRect plot(QPoint(100, 10), QPoint(499, 300)); // width 400 as the chart counts it
    // Zooming in halves the width around x = 300: 100 pixels to each side, from 200 to 400 with
    // both ends counted.
    const QRect in = ZoomInRect(plot, 300);
    EXPECT_EQ(in.left(), 200);
    EXPECT_EQ(in.left() + in.width() - 1, 400);
    EXPECT_TRUE(ZoomOutRect(plot, 300, 800).isNull()); // the plot already shows half the span
    // Zooming out doubles the 400 pixels around x = 300, so the left edge is 300 - 400 = -100 and
    // lies outside the plot.
    EXPECT_EQ(ZoomOutRect(plot, 300, 1000).left(), -100);
}

TEST(ViewerValues, ColumnTexts)
{
    RegisterViewerStrings();
    TGraphData g = Graph(1020304, {}, QStringLiteral("degC"));
    g.CalcFrom = 75;
    g.DataBuffering = 2;
    g.LocalBuffering = 1;
    ExtremePoints e;
    e.HighValue = 12.5;
    QStringList t = ValuesColumnTexts(1, g, e);
    EXPECT_EQ(t[0], u"X1: 01.02-03.04");
    // CalcFrom counts minutes from midnight: 75 is 01:15, and 1439, used below, is the last minute
    // of the day.
    EXPECT_EQ(t[13], u"01:15");
    EXPECT_EQ(t[15], u"Yes (local)");
    EXPECT_EQ(t[6], u"12.5");
    EXPECT_EQ(t[2], u"12/30/1899"); // an empty table: the zero date
    EXPECT_TRUE(t[5].isNull());
    EXPECT_EQ(t[20], u"degC");
    g.CalcFrom = 1439;
    g.DataBuffering = 0;
    t = ValuesColumnTexts(2, g, e);
    EXPECT_EQ(t[13], u"23:59");
    // LocalBuffering is still 1 here. It only adds "(local)" when DataBuffering is not zero.
    EXPECT_EQ(t[15], u"No");
    const QStringList h = ValuesHeaderTitles();
    EXPECT_EQ(h.size(), kValuesRows);
    EXPECT_EQ(h[1], u"Codename");
    // Row 5 is blank in the headers and in the column texts alike. The two lists are matched by
    // index, so a row added to one needs its partner in the other.
    EXPECT_TRUE(h[5].isEmpty());
}

// Excel limits sheet names to 31 characters and forbids characters such as colon, slash and
// question mark. Hence "X1:" becomes "<X1>", and "a/b?" becomes "a-b_".
TEST(ViewerExport, EntriesAndSheetNames)
{
    const QString longName = QStringLiteral("X1: 01.02-03.04 - A very long graph title here");
    const auto e = BuildExportEntries({QStringLiteral("X1: 01.02-03.04 - Boiler"), QStringLiteral("X1: 01.02-03.04 - BOILER"),
                                       QStringLiteral("X2: 05.06-07.08 - a/b?"), longName, longName + u'2',
                                       longName + u'3', QStringLiteral("X2: hidden")},
                                      {true, true, true, true, true, true, false});
    EXPECT_EQ(e[0].FullName, u"<X1> 01.02-03.04 - Boiler");
    EXPECT_TRUE(e[0].Include);
    EXPECT_FALSE(e[1].Include); // same name but for case
    EXPECT_EQ(e[2].SheetName, u"<X2> 05.06-07.08 - a-b_");
    EXPECT_EQ(e[3].SheetName.size(), 31);
    // The three long titles differ only beyond the cut, so their sheet names would collide. The
    // last three characters give way to "(2)" and "(3)", which keeps the length at 28 + 3 = 31.
    EXPECT_EQ(e[4].SheetName, e[3].SheetName.left(28) + QStringLiteral("(2)"));
    EXPECT_EQ(e[5].SheetName, e[3].SheetName.left(28) + QStringLiteral("(3)"));
    EXPECT_FALSE(e[6].Include);

    const std::vector<double> x{At(2017, 5, 1, 10), At(2017, 5, 1, 11), At(2017, 5, 1, 12), At(2017, 5, 1, 13)};
    size_t s = 0, n = 0;
    TExportBounds b;
    b.IsStart = b.IsEnd = true;
    b.StartDate = At(2017, 5, 1);
    b.StartTime = 11.0 / 24;
    b.EndDate = At(2017, 5, 1);
    b.EndTime = 12.0 / 24;
    ExportRowRange(x, b, s, n);
    // The range is half open: s is the first row taken and n is one past the last. Rows lying
    // exactly on a bound are included, so 11:00 to 12:00 takes rows 1 and 2.
    EXPECT_EQ(s, 1u);
    EXPECT_EQ(n, 3u);
    b.StartDate = At(2017, 6, 1); // after the last row: no row
    for (bool isEnd : {false, true}) {
        b.IsEnd = isEnd;
        ExportRowRange(x, b, s, n);
        // An empty range must come out as s equal to n. Both are unsigned, so an n below s would
        // make the row count n - s wrap to a huge number.
        EXPECT_EQ(s, n) << isEnd;
    }
}

TEST(ViewerExport, WorkbookRows)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/w.xlsx");
    TExportSheet a;
    a.SheetName = QStringLiteral("<X1> 01");
    a.FullName = QStringLiteral("<X1> 01");
    a.Dates = {QStringLiteral("5/1/2017"), QStringLiteral("5/1/2017")};
    a.Times = {QStringLiteral("10:00:00 AM"), QStringLiteral("11:00:00 AM")};
    a.Values = {1.5, 2.25};
    TExportSheet empty;
    empty.SheetName = QStringLiteral("<X2> 02");
    QString err;
    ASSERT_TRUE(WriteWorkbook(path, {a, empty}, &err)) << err.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // An xlsx file is a zip archive, and these are the first two bytes of one.
    EXPECT_TRUE(f.read(2) == "PK");
    if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
        GTEST_FAIL() << "unzip is not installed (scripts/deps.sh test installs it)";
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, QStringLiteral("xl/worksheets/sheet1.xml")});
    // The process has to finish before its output is complete and before the same QProcess object
    // can be started again.
    ASSERT_TRUE(unzip.waitForFinished(10000));
    const QByteArray sheet1 = unzip.readAllStandardOutput();
    EXPECT_TRUE(sheet1.contains("<v>2.25</v>"));
    // Two data rows reach row 3, so one row stands above them. The values are in column C, after
    // the dates and times.
    EXPECT_TRUE(sheet1.contains("r=\"C3\""));
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, QStringLiteral("xl/worksheets/sheet2.xml")});
    ASSERT_TRUE(unzip.waitForFinished(10000));
    EXPECT_FALSE(unzip.readAllStandardOutput().contains("<c r=")); // no cell at all
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, QStringLiteral("xl/sharedStrings.xml")});
    ASSERT_TRUE(unzip.waitForFinished(10000));
    // Cell texts are kept in the shared strings, so this checks FullName, not the sheet name. The
    // angle brackets must be escaped or the XML would be malformed.
    EXPECT_TRUE(unzip.readAllStandardOutput().contains("&lt;X1&gt; 01"));
}
