/*
 * Moves a TViewerConfig and the labels between memory and an ini file, and keeps the name of the
 * last configuration in a second ini file. Loading reports no failure: a setting that is missing
 * or unreadable gets a default. Saving does report, and counts as done only when UpdateFile
 * succeeds. The key names are spelled out separately in the load and save functions, so a changed
 * key must be changed in both or the setting is lost on the next load.
 */
#include "viewer/viewerconfig.h"

#include "platform/folders.h"
#include "platform/inifile.h"
#include "platform/localefmt.h"
#include "viewer/labels.h"
#include "viewer/viewerpaths.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>

namespace {
const QString kDirs = QStringLiteral("DIRS");
const QString kGraph = QStringLiteral("GRAPH");
const QString kMemo = QStringLiteral("MEMO");
const QString kSettings = QStringLiteral("SETTINGS");

// The time alone is tried second because the StartTime and EndTime keys are saved without a date.
// Blank text and text that fits neither form give def.
TDateTime readDateTime(const cv::IniFile &ini, const QString &sec, const QString &key, TDateTime def)
{
    const QString s = ini.ReadString(sec, key, QString()).trimmed();
    if (s.isEmpty())
        return def;
    TDateTime v = 0;
    if (cv::TryParseDateTime(s, v) || cv::TryParseLongTime(s, v))
        return v;
    return def;
}

double readFloat(const cv::IniFile &ini, const QString &sec, const QString &key, double def)
{
    const QString s = ini.ReadString(sec, key, QString());
    double v = 0;
    return cv::TryParseFloat(s, v) ? v : def;
}

// A TDateTime counts days, with the time as the fraction: 45000.75 is day 45000 at 18:00.
double wholeDays(TDateTime v) { return std::trunc(v); }
// The fraction is positive for days before zero too: -1.25 gives 0.25, which is 6:00.
double timeOfDay(TDateTime v) { return std::fabs(v - std::trunc(v)); }

// Reads one axis range; x is the end of the key names, as in "StartDateX1". Dates are cut to whole
// days and times to the fraction, so date plus time is the instant even if a key holds both.
void readRange(const cv::IniFile &ini, const QString &x, TDateTime today, TDateTime &sd, TDateTime &st,
               TDateTime &ed, TDateTime &et)
{
    sd = wholeDays(readDateTime(ini, kSettings, QStringLiteral("StartDate") + x, today));
    st = timeOfDay(readDateTime(ini, kSettings, QStringLiteral("StartTime") + x, 0));
    ed = wholeDays(readDateTime(ini, kSettings, QStringLiteral("EndDate") + x, today));
    et = timeOfDay(readDateTime(ini, kSettings, QStringLiteral("EndTime") + x, 0));
    // A file without these keys gives today 0:00 for both ends; the end then becomes 0:01, as
    // 1/1440 of a day is one minute. This keeps the range from having no width.
    if (SameInstant(sd + st, ed + et))
        et += 1.0 / 1440.0;
}

void readChecked(const cv::IniFile &ini, int group, std::vector<int32_t> &out)
{
    // Ids from an earlier load must not stay in front of the new ones.
    out.clear();
    const int n = ini.ReadInteger(kGraph, QStringLiteral("CheckedSize%1").arg(group), 0);
    // The count is only as good as the hand that wrote it: the items end at
    // the first one the file lacks, so a huge count costs nothing.
    for (int k = 1; k <= n; ++k) {
        const QString key = QStringLiteral("Checked%1Item%2").arg(group).arg(k);
        if (!ini.ValueExists(kGraph, key))
            break;
        // An id of 0 is skipped but does not end the list: items 5, 0, 7 give 5 and 7.
        const int id = ini.ReadInteger(kGraph, key, 0);
        if (id != 0)
            out.push_back(id);
    }
}
} // namespace

// Plain joining: the folder must already end with a slash, as GraphIniFolder from MakeViewerPaths
// does.
QString ConfigFilePath(const QString &graphIniFolder, const QString &name)
{
    return graphIniFolder + name + QStringLiteral(".ini");
}

// Blank input returns before SanitizeName, so the caller can tell by the empty result that no name
// was given.
QString ConfigFileName(const QString &typed)
{
    const QString t = typed.trimmed();
    if (t.isEmpty())
        return {};
    return cv::SanitizeName(t);
}

// The name "Default" gives "grDefault.txt"; the folder must end with a slash here too.
QString MemoFilePath(const QString &memoFolder, const QString &name)
{
    return memoFolder + QStringLiteral("gr") + name + QStringLiteral(".txt");
}

void LoadConfigurationFile(const QString &path, TViewerConfig &cfg, TLabelList &labels, TDateTime today)
{
    cv::IniFile ini(path);
    // The present value is passed as the default, so a missing key leaves it alone. Most settings
    // below pass a fixed default instead, so nothing of the former configuration shows through.
    cfg.Directory1 = ini.ReadString(kDirs, QStringLiteral("Directory1"), cfg.Directory1);
    cfg.Directory2 = ini.ReadString(kDirs, QStringLiteral("Directory2"), cfg.Directory2);
    readChecked(ini, 1, cfg.Checked1);
    readChecked(ini, 2, cfg.Checked2);
    cfg.MemoLastModified = readDateTime(ini, kMemo, QStringLiteral("LastModif"), cfg.MemoLastModified);
    cfg.Zoom1Down = ini.ReadBool(kSettings, QStringLiteral("Zoom1Down"), false);
    readRange(ini, QStringLiteral("X1"), today, cfg.CfgStartDateX1, cfg.CfgStartTimeX1, cfg.CfgEndDateX1,
              cfg.CfgEndTimeX1);
    readRange(ini, QStringLiteral("X2"), today, cfg.CfgStartDateX2, cfg.CfgStartTimeX2, cfg.CfgEndDateX2,
              cfg.CfgEndTimeX2);
    auto b = [&](const char16_t *key) { return ini.ReadBool(kSettings, QString::fromUtf16(key), false); };
    cfg.CfgIsStartDateX1 = b(u"IsStartDateX1");
    cfg.CfgIsEndDateX1 = b(u"IsEndDateX1");
    cfg.CfgIsStartDateX2 = b(u"IsStartDateX2");
    cfg.CfgIsEndDateX2 = b(u"IsEndDateX2");
    cfg.CfgFatLinesX1 = b(u"FatLinesX1");
    cfg.CfgFatLinesX2 = b(u"FatLinesX2");
    cfg.CfgScaleX1 = b(u"ScaleX1");
    cfg.CfgScaleX2 = b(u"ScaleX2");
    cfg.CfgFixedScaleY1 = b(u"FixedScaleY1");
    cfg.CfgFixedScaleY2 = b(u"FixedScaleY2");
    cfg.CfgSameScale = b(u"SameScale");
    cfg.CfgMinY1 = readFloat(ini, kSettings, QStringLiteral("MinY1"), 0);
    cfg.CfgMinY2 = readFloat(ini, kSettings, QStringLiteral("MinY2"), 0);
    cfg.CfgMaxY1 = readFloat(ini, kSettings, QStringLiteral("MaxY1"), 0);
    cfg.CfgMaxY2 = readFloat(ini, kSettings, QStringLiteral("MaxY2"), 0);
    cfg.CfgLoadRawData = b(u"LoadRawData");
    cfg.CfgAutoRefresh = b(u"AutoRefresh");
    // An index into kRefreshMinutes, not a number of minutes; the default is the last entry, 7,
    // for 1440 minutes.
    cfg.CfgRefreshIntv = ini.ReadInteger(kSettings, QStringLiteral("RefreshIntv"), int(kRefreshMinutes.size()) - 1);
    // Must follow the reading of the directories, since the flag compares the values just loaded.
    labels.LoadLabels(ini, cfg.Directory1 == cfg.Directory2);
}

// The lists of shown graphs come from shown; Checked1 and Checked2 of cfg are not used here.
bool SaveConfigurationFile(const QString &path, const TViewerConfig &cfg,
                           const std::vector<std::pair<int, int32_t>> &shown, const TLabelList &labels,
                           QString *error)
{
    cv::IniFile ini(path);
    if (!ini.ok()) {
        if (error)
            *error = ini.errorString();
        return false;
    }
    ini.setEncoding(cv::IniFile::Encoding::AnsiOrUtf8);
    ini.WriteString(kDirs, QStringLiteral("Directory1"), cfg.Directory1);
    ini.WriteString(kDirs, QStringLiteral("Directory2"), cfg.Directory2);
    // Indexed by group, so slot 0 stays unused. Pairs of another group are left out, here and in
    // the second pass, which keeps the sizes equal to the items written.
    int count[3] = {0, 0, 0};
    for (const auto &[g, id] : shown)
        if (g == 1 || g == 2)
            ++count[g];
    ini.WriteInteger(kGraph, QStringLiteral("CheckedSize1"), count[1]);
    ini.WriteInteger(kGraph, QStringLiteral("CheckedSize2"), count[2]);
    // Numbers each group from 1 on its own: (1,5), (2,9), (1,7) gives Checked1Item1=5,
    // Checked2Item1=9 and Checked1Item2=7.
    int k[3] = {0, 0, 0};
    for (const auto &[g, id] : shown)
        if (g == 1 || g == 2)
            ini.WriteString(kGraph, QStringLiteral("Checked%1Item%2").arg(g).arg(++k[g]), QString::number(id));
    // Clears what a longer list left behind, as unknown keys stay in the file: after a change from
    // five graphs to three, items 4 and 5 go and the loop ends at the missing item 6.
    for (int g = 1; g <= 2; ++g)
        for (int n = count[g] + 1;; ++n) {
            const QString key = QStringLiteral("Checked%1Item%2").arg(g).arg(n);
            if (!ini.ValueExists(kGraph, key))
                break;
            ini.DeleteKey(kGraph, key);
        }
    ini.WriteString(kMemo, QStringLiteral("LastModif"), cv::FormatDateTime(cfg.MemoLastModified));
    auto w = [&](const char16_t *key, const QString &v) { ini.WriteString(kSettings, QString::fromUtf16(key), v); };
    auto wb = [&](const char16_t *key, bool v) { ini.WriteBool(kSettings, QString::fromUtf16(key), v); };
    // Date and time go into separate keys, the form readRange puts together again.
    w(u"StartDateX1", cv::FormatShortDate(cfg.CfgStartDateX1));
    w(u"StartTimeX1", cv::FormatLongTime(cfg.CfgStartTimeX1));
    w(u"EndDateX1", cv::FormatShortDate(cfg.CfgEndDateX1));
    w(u"EndTimeX1", cv::FormatLongTime(cfg.CfgEndTimeX1));
    w(u"StartDateX2", cv::FormatShortDate(cfg.CfgStartDateX2));
    w(u"StartTimeX2", cv::FormatLongTime(cfg.CfgStartTimeX2));
    w(u"EndDateX2", cv::FormatShortDate(cfg.CfgEndDateX2));
    w(u"EndTimeX2", cv::FormatLongTime(cfg.CfgEndTimeX2));
    wb(u"IsStartDateX1", cfg.CfgIsStartDateX1);
    wb(u"IsEndDateX1", cfg.CfgIsEndDateX1);
    wb(u"IsStartDateX2", cfg.CfgIsStartDateX2);
    wb(u"IsEndDateX2", cfg.CfgIsEndDateX2);
    wb(u"FatLinesX1", cfg.CfgFatLinesX1);
    wb(u"FatLinesX2", cfg.CfgFatLinesX2);
    wb(u"ScaleX1", cfg.CfgScaleX1);
    wb(u"ScaleX2", cfg.CfgScaleX2);
    wb(u"FixedScaleY1", cfg.CfgFixedScaleY1);
    wb(u"FixedScaleY2", cfg.CfgFixedScaleY2);
    wb(u"SameScale", cfg.CfgSameScale);
    w(u"MinY1", cv::FormatFloatG(cfg.CfgMinY1));
    w(u"MinY2", cv::FormatFloatG(cfg.CfgMinY2));
    w(u"MaxY1", cv::FormatFloatG(cfg.CfgMaxY1));
    w(u"MaxY2", cv::FormatFloatG(cfg.CfgMaxY2));
    wb(u"LoadRawData", cfg.CfgLoadRawData);
    wb(u"AutoRefresh", cfg.CfgAutoRefresh);
    ini.WriteInteger(kSettings, QStringLiteral("RefreshIntv"), cfg.CfgRefreshIntv);
    labels.SaveLabels(ini);
    if (ini.UpdateFile())
        return true;
    if (error)
        *error = ini.errorString();
    return false;
}

QString ReadLastConfName(const QString &viewerIniFile)
{
    cv::IniFile ini(viewerIniFile);
    // A missing key and an empty value both end as kLastConfigName.
    const QString n = ini.ReadString(QStringLiteral("FILES"), QStringLiteral("LastConf"),
                                     QString::fromUtf16(kLastConfigName));
    // The name becomes a file name: never a path.
    return n.isEmpty() ? QString::fromUtf16(kLastConfigName) : cv::SanitizeName(n);
}

bool WriteLastConfName(const QString &viewerIniFile, const QString &name, QString *error)
{
    // Only writes into a folder that exists; it does not create the profile.
    if (!QFileInfo(QFileInfo(viewerIniFile).path()).isDir())
        return false;
    cv::IniFile ini(viewerIniFile);
    ini.setEncoding(cv::IniFile::Encoding::AnsiOrUtf8);
    ini.WriteString(QStringLiteral("FILES"), QStringLiteral("LastConf"), name);
    if (ini.UpdateFile())
        return true;
    if (error)
        *error = ini.errorString();
    return false;
}

QStringList ListConfigurations(const QString &graphIniFolder)
{
    QStringList names;
    const QStringList files = QDir(graphIniFolder).entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name);
    for (const QString &f : files) {
        // Cuts the four characters of ".ini": "Night.ini" becomes "Night".
        const QString n = f.left(f.size() - 4);
        if (n != QString::fromUtf16(kLastConfigName))
            names << n;
    }
    // The dialogs get a row to select even in an empty folder, so "Default" may name a file that
    // does not exist.
    if (names.isEmpty())
        names << QStringLiteral("Default");
    return names;
}
