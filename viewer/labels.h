#pragma once
// Labels: short texts pinned to one point of one graph. A label is named by
// its graph key (the id text that begins a series title), its axis value
// (1 X1, 2 X2, 3 both groups show the same folder) and the date-time of the
// point; date-times are compared to the millisecond. The list keeps its
// order (new labels at the end) and is stored in the configuration file as
// sections "Label_1", "Label_2", ...

#include "platform/datetime.h"

#include <QString>
#include <vector>

namespace cv {
class IniFile;
}

inline constexpr int kMaxLabelText = 255;

struct LBL_STRUCT {
    QString Name;
    int Axis = 0;
    TDateTime DateTime = 0;
    QString Label;
};

// "dd-mm-yyyy hh:nn", independent of the locale.
QString LabelDateText(TDateTime dt);
// The graph key of a series title or check-list item: a leading "X1: "/"X2: "
// dropped, then everything from the first blank on.
QString LabelGraphKey(const QString &text);
// Same instant to the millisecond.
bool SameInstant(TDateTime a, TDateTime b);
// Fixed positions dd-mm-yyyy hh:nn; a part that is not a number takes 1, 1,
// 2000, 0, 0; false when the parts make no valid date and time.
bool ParseLabelDate(const QString &date, const QString &time, TDateTime &out);

class TLabelList {
public:
    bool HasLabels() const { return !labels_.empty(); }
    int Count() const { return int(labels_.size()); }
    void AddLabel(const QString &key, int axis, const QString &text, TDateTime dt);
    void SetLabelText(const QString &key, int axis, const QString &text, TDateTime dt);
    void DeleteLabel(const QString &key, int axis, TDateTime dt);
    void FreeLabels() { labels_.clear(); }
    void DeleteLabelsOfAxis(int axis);
    void RemapLabelAxis(int from, int to);
    bool GetLabel(int n, LBL_STRUCT &out) const;
    bool LabelExists(const QString &key, int axis, TDateTime dt) const;
    QString FindLabelText(const QString &key, int axis, TDateTime dt) const;
    const std::vector<LBL_STRUCT> &All() const { return labels_; }

    // Sections Label_n of the ini (already opened); sameFolders gives the
    // default axis 3, else 1.
    void LoadLabels(const cv::IniFile &ini, bool sameFolders);
    void SaveLabels(cv::IniFile &ini) const;

private:
    const LBL_STRUCT *find(const QString &key, int axis, TDateTime dt) const;
    std::vector<LBL_STRUCT> labels_;
};
