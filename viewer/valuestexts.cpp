/*
 * Makes the texts of the values grid, the titles in one function and a graph's column in the
 * other. The row number is all that ties them together: entry n of ids is the title of t[n], so a
 * row must be added or moved in both, and kValuesRows kept in step.
 */
#include "viewer/valuestexts.h"

#include "platform/localefmt.h"
#include "platform/resstrings.h"
#include "viewer/graphlists.h"
#include "viewer/viewerstrings.h"

// Seven significant digits: 1234.56789 gives 1234.568 and 12345678 gives 1.234568e+07. asprintf
// writes a point in any locale, so the replacement finds it.
QString FormatG7(double v)
{
    QString s = QString::asprintf("%.7g", v);
    s.replace(u'.', cv::DecimalSeparator());
    return s;
}

QStringList ValuesHeaderTitles()
{
    using namespace vstr;
    // 0 marks a row without a title. A list that is too short still compiles, as C++ fills the
    // rest with zeros.
    const int ids[kValuesRows] = {0,       Codename,         FirstReg,      LastReg,         NumberOfRegs,
                                  0,       Highest,          DateHighest,   Lowest,          DateLowest,
                                  0,       RegistrationTime, SamplesPerDay, CalculatedFrom,  AutoStop,
                                  DataBuffering, Registration, 0,           ScalingRelative, ReferencePoint,
                                  TextYAxis};
    QStringList t;
    for (int id : ids)
        t << (id ? cv::LoadStr(id) : QString());
    return t;
}

QStringList ValuesColumnTexts(int group, const TGraphData &g, const ExtremePoints &e)
{
    auto yesNo = [](bool b) { return cv::LoadStr(b ? vstr::Yes : vstr::No); };
    const QString name = g.Name.ToWide();
    const QString idText = ViewerGraphIdText(g.Id, true);
    QStringList t;
    // resize fills the list with null strings, so the rows not assigned below stay null.
    t.resize(kValuesRows);
    t[0] = cv::LoadStr(group == 2 ? vstr::PrefixX2 : vstr::PrefixX1) + (name.isEmpty() ? idText : name);
    t[1] = idText;
    t[2] = cv::FormatDateTime(e.FirstDate);
    t[3] = cv::FormatDateTime(e.LastDate);
    t[4] = QString::number(e.RowCount);
    t[6] = FormatG7(e.HighValue);
    t[7] = cv::FormatDateTime(e.HighDate);
    t[8] = FormatG7(e.LowValue);
    t[9] = cv::FormatDateTime(e.LowDate);
    t[11] = QString::number(g.RegistrationDays) + cv::LoadStr(vstr::Days);
    t[12] = QString::number(g.SamplesPerDay);
    // CalcFrom counts minutes: 450 gives 07:30.
    t[13] = QString::asprintf("%.2d:%.2d", g.CalcFrom / 60, g.CalcFrom % 60);
    t[14] = yesNo(g.AutoStop != 0);
    // LocalBuffering matters only while DataBuffering is on.
    t[15] = g.DataBuffering != 0 ? cv::LoadStr(g.LocalBuffering != 0 ? vstr::YesLocal : vstr::Yes)
                                 : cv::LoadStr(vstr::No);
    t[16] = yesNo(g.Registration != 0);
    t[18] = yesNo(g.RelativeX != 0);
    t[19] = cv::FormatDateTime(g.Reference);
    t[20] = g.YText.ToWide();
    return t;
}
