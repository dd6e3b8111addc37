#pragma once
// Saved configurations of the viewer: one 8-bit ini file per configuration
// in the profile's "GraphIni" folder, and "CV_Graph.ini" with the name of the
// configuration to open at start. Dates, times and numbers are written in
// the user's locale and read back with it; a value that cannot be read takes
// its default without a message.

#include "platform/datetime.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

class TLabelList;

inline constexpr std::array<int, 8> kRefreshMinutes{60, 120, 180, 240, 360, 480, 720, 1440};

struct TViewerConfig {
    QString Directory1, Directory2;
    // Graph ids of the shown graphs, per group, in file order (0 skipped).
    std::vector<int32_t> Checked1, Checked2;
    TDateTime MemoLastModified = 0;
    bool Zoom1Down = false;
    TDateTime CfgStartDateX1 = 0, CfgStartTimeX1 = 0, CfgEndDateX1 = 0, CfgEndTimeX1 = 0;
    TDateTime CfgStartDateX2 = 0, CfgStartTimeX2 = 0, CfgEndDateX2 = 0, CfgEndTimeX2 = 0;
    bool CfgIsStartDateX1 = false, CfgIsEndDateX1 = false, CfgIsStartDateX2 = false, CfgIsEndDateX2 = false;
    bool CfgFatLinesX1 = false, CfgFatLinesX2 = false, CfgScaleX1 = false, CfgScaleX2 = false;
    bool CfgFixedScaleY1 = false, CfgFixedScaleY2 = false;
    double CfgMinY1 = 0, CfgMinY2 = 0, CfgMaxY1 = 0, CfgMaxY2 = 0;
    bool CfgSameScale = false, CfgLoadRawData = false, CfgAutoRefresh = false;
    int CfgRefreshIntv = int(kRefreshMinutes.size()) - 1;
};

// The configuration file of a name (no checks: see ConfigFileName).
QString ConfigFilePath(const QString &graphIniFolder, const QString &name);
// A name the user typed, safe as a file name; empty when nothing is left.
QString ConfigFileName(const QString &typed);
QString MemoFilePath(const QString &memoFolder, const QString &name);

// Reads the file into cfg. Directory1/2 and MemoLastModified keep their
// present values when the keys are missing; everything else takes the
// defaults of a new configuration (dates: today). An end equal to its start
// is moved one minute on. Labels are read into labels.
void LoadConfigurationFile(const QString &path, TViewerConfig &cfg, TLabelList &labels, TDateTime today);

// Writes cfg (the shown graphs as (group, id) in series-map order) and the
// labels; keys it does not know stay. False, with the file and the reason in
// *error, when the file could not be written whole (it then keeps its bytes).
bool SaveConfigurationFile(const QString &path, const TViewerConfig &cfg,
                           const std::vector<std::pair<int, int32_t>> &shown, const TLabelList &labels,
                           QString *error = nullptr);

QString ReadLastConfName(const QString &viewerIniFile);
bool WriteLastConfName(const QString &viewerIniFile, const QString &name, QString *error = nullptr);

// Names of the configurations in the folder for the Open and Delete
// dialogs: every "*.ini" without its extension except "_LastConfig", sorted;
// just "Default" when there is none.
QStringList ListConfigurations(const QString &graphIniFolder);
