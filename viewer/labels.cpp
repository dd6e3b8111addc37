/*
 * Keeps the list of point labels in memory and moves it to and from numbered ini sections. Lookups
 * go through one linear search on key, axis and instant, and the first match wins; adding does not
 * look for duplicates, while setting a text replaces a match or else appends. Loading replaces the
 * whole list, and saving rewrites the sections from 1 and removes the surplus ones.
 */
#include "viewer/labels.h"

#include "platform/inifile.h"

#include <algorithm>
#include <cmath>

QString LabelDateText(TDateTime dt)
{
    int y, mo, d, h, mi, s, ms;
    cv::decodeDate(dt, y, mo, d);
    cv::decodeTime(dt, h, mi, s, ms);
    // Zero padding keeps each part at a fixed position, which ParseLabelDate relies on when it
    // cuts the text apart.
    return QString::asprintf("%.2d-%.2d-%.4d %.2d:%.2d", d, mo, y, h, mi);
}

QString LabelGraphKey(const QString &text)
{
    QString t = text;
    // The prefix has to go before the blank is sought, as it contains one itself: "X1: 01.02-03.04
    // - Name" would otherwise give "X1:" instead of "01.02-03.04".
    if (t.startsWith(u'X'))
        t = t.mid(4);
    const qsizetype blank = t.indexOf(u' ');
    return blank >= 0 ? t.left(blank) : t;
}

bool SameInstant(TDateTime a, TDateTime b)
{
    // Rounding to whole milliseconds makes values equal that differ just by floating-point noise
    // from adding date and time.
    return std::llround(a * cv::kMsPerDay) == std::llround(b * cv::kMsPerDay);
}

namespace {
int part(const QString &s, int from, int len, int def)
{
    bool ok = false;
    // A text too short for the position gives an empty piece, which fails to convert and so takes
    // the default as well.
    const int v = s.mid(from, len).toInt(&ok);
    return ok ? v : def;
}
} // namespace

bool ParseLabelDate(const QString &date, const QString &time, TDateTime &out)
{
    TDateTime d = 0, t = 0;
    // out is written after both encodings succeed, so it keeps its old value on false.
    if (!cv::tryEncodeDate(part(date, 6, 4, 2000), part(date, 3, 2, 1), part(date, 0, 2, 1), d))
        return false;
    if (!cv::tryEncodeTime(part(time, 0, 2, 0), part(time, 3, 2, 0), 0, 0, t))
        return false;
    // Before 1899-12-30 the day number is negative and the time of day
    // counts away from zero, as in every date-time value.
    out = cv::fromDateAndMs(cv::datePart(d), cv::timePartMs(t));
    return true;
}

void TLabelList::AddLabel(const QString &key, int axis, const QString &text, TDateTime dt)
{
    labels_.push_back({key.left(kMaxLabelText), axis, dt, text.left(kMaxLabelText)});
}

const LBL_STRUCT *TLabelList::find(const QString &key, int axis, TDateTime dt) const
{
    for (const LBL_STRUCT &l : labels_)
        if (l.Name == key && l.Axis == axis && SameInstant(l.DateTime, dt))
            return &l;
    return nullptr;
}

void TLabelList::SetLabelText(const QString &key, int axis, const QString &text, TDateTime dt)
{
    // The cast is sound because find returns an element of this object's own non-const vector. The
    // pointer holds until the vector changes.
    if (auto *l = const_cast<LBL_STRUCT *>(find(key, axis, dt)))
        l->Label = text.left(kMaxLabelText);
    else
        AddLabel(key, axis, text, dt);
}

void TLabelList::DeleteLabel(const QString &key, int axis, TDateTime dt)
{
    for (auto it = labels_.begin(); it != labels_.end(); ++it)
        if (it->Name == key && it->Axis == axis && SameInstant(it->DateTime, dt)) {
            // erase invalidates the iterator, so the loop must end here; a duplicate further on
            // stays.
            labels_.erase(it);
            return;
        }
}

void TLabelList::DeleteLabelsOfAxis(int axis)
{
    std::erase_if(labels_, [axis](const LBL_STRUCT &l) { return l.Axis == axis; });
}

void TLabelList::RemapLabelAxis(int from, int to)
{
    // Labels moved onto an axis value already in use mix with those there, and a later remap
    // cannot separate them again.
    for (LBL_STRUCT &l : labels_)
        if (l.Axis == from)
            l.Axis = to;
}

bool TLabelList::GetLabel(int n, LBL_STRUCT &out) const
{
    if (n < 0 || n >= Count())
        return false;
    out = labels_[size_t(n)];
    return true;
}

bool TLabelList::LabelExists(const QString &key, int axis, TDateTime dt) const
{
    return find(key, axis, dt) != nullptr;
}

QString TLabelList::FindLabelText(const QString &key, int axis, TDateTime dt) const
{
    const LBL_STRUCT *l = find(key, axis, dt);
    // No label and a label with empty text look alike here; LabelExists tells them apart.
    return l ? l->Label : QString();
}

void TLabelList::LoadLabels(const cv::IniFile &ini, bool sameFolders)
{
    FreeLabels();
    for (int n = 1;; ++n) {
        const QString sec = QStringLiteral("Label_%1").arg(n);
        // The numbering must have no gaps: the first missing section ends the load, while an
        // unusable section is just skipped.
        if (!ini.SectionExists(sec))
            break;
        const QString key = LabelGraphKey(ini.ReadString(sec, QStringLiteral("Name"), {}));
        const int axis = ini.ReadInteger(sec, QStringLiteral("Axis"), sameFolders ? 3 : 1);
        const QString date = ini.ReadString(sec, QStringLiteral("Date"), {});
        const QString text = ini.ReadString(sec, QStringLiteral("Label"), {});
        // Ten characters of date, one separator and five of time make 16, the least that can be
        // cut up below.
        if (key.isEmpty() || date.size() <= 15)
            continue;
        TDateTime dt = 0;
        if (!ParseLabelDate(date.left(10), date.mid(11, 5), dt))
            continue;
        AddLabel(key, axis, text, dt);
    }
}

void TLabelList::SaveLabels(cv::IniFile &ini) const
{
    int n = 0;
    for (const LBL_STRUCT &l : labels_) {
        const QString sec = QStringLiteral("Label_%1").arg(++n);
        ini.WriteString(sec, QStringLiteral("Name"), l.Name);
        ini.WriteInteger(sec, QStringLiteral("Axis"), l.Axis);
        ini.WriteString(sec, QStringLiteral("Date"), LabelDateText(l.DateTime));
        // A text the ini cannot hold (line breaks) is kept on one line.
        QString text = l.Label;
        text.replace(u'\r', u' ').replace(u'\n', u' ');
        ini.WriteString(sec, QStringLiteral("Label"), text);
    }
    // Sections left from a longer list would come back at the next load. With 3 labels saved over
    // 5, Label_4 and Label_5 are erased.
    for (int m = n + 1;; ++m) {
        const QString sec = QStringLiteral("Label_%1").arg(m);
        if (!ini.SectionExists(sec))
            break;
        ini.EraseSection(sec);
    }
}
