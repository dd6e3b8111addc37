// A CV_Graph configuration file of any bytes (the first byte picks the
// user's locale), read as the viewer reads it, labels included. What was
// read is saved and read again: the shown graphs, switches, folders and
// labels come back as they were, and a second save writes the same file as
// the first (nothing drifts from save to save). Each label's date text reads
// back to its instant.
#include "platform/inifile.h"
#include "viewer/labels.h"
#include "viewer/viewerconfig.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::vector<std::pair<int, int32_t>> Shown(const TViewerConfig &c)
{
    std::vector<std::pair<int, int32_t>> s;
    for (int32_t id : c.Checked1)
        s.emplace_back(1, id);
    for (int32_t id : c.Checked2)
        s.emplace_back(2, id);
    return s;
}

bool SameSwitches(const TViewerConfig &a, const TViewerConfig &b)
{
    return a.Directory1 == b.Directory1 && a.Directory2 == b.Directory2 && a.Checked1 == b.Checked1 &&
           a.Checked2 == b.Checked2 && a.CfgIsStartDateX1 == b.CfgIsStartDateX1 &&
           a.CfgIsEndDateX1 == b.CfgIsEndDateX1 && a.CfgIsStartDateX2 == b.CfgIsStartDateX2 &&
           a.CfgIsEndDateX2 == b.CfgIsEndDateX2 && a.CfgFatLinesX1 == b.CfgFatLinesX1 &&
           a.CfgFatLinesX2 == b.CfgFatLinesX2 && a.CfgScaleX1 == b.CfgScaleX1 && a.CfgScaleX2 == b.CfgScaleX2 &&
           a.CfgFixedScaleY1 == b.CfgFixedScaleY1 && a.CfgFixedScaleY2 == b.CfgFixedScaleY2 &&
           a.CfgSameScale == b.CfgSameScale && a.CfgLoadRawData == b.CfgLoadRawData &&
           a.CfgAutoRefresh == b.CfgAutoRefresh && a.CfgRefreshIntv == b.CfgRefreshIntv;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    static const QLocale locales[] = {QLocale(QLocale::English, QLocale::UnitedStates),
                                      QLocale(QLocale::Dutch, QLocale::Netherlands),
                                      QLocale(QLocale::German, QLocale::Germany)};
    if (!dir.isValid())
        std::abort();
    QLocale::setDefault(locales[size ? data[0] % 3 : 0]);
    const QString path = dir.filePath(QStringLiteral("fuzz.ini"));
    const QString first = dir.filePath(QStringLiteral("first.ini"));
    const QString second = dir.filePath(QStringLiteral("second.ini"));
    for (const QString &p : {path, first, second})
        QFile::remove(p);
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            std::abort();
        if (size > 1)
            f.write(reinterpret_cast<const char *>(data + 1), qint64(size - 1));
    }
    const TDateTime today = 43000;

    TViewerConfig a;
    TLabelList la;
    LoadConfigurationFile(path, a, la, today);
    for (const LBL_STRUCT &l : la.All()) {
        const QString text = LabelDateText(l.DateTime);
        TDateTime back = 0;
        if (text.size() != 16 || !ParseLabelDate(text.left(10), text.mid(11, 5), back) || !SameInstant(back, l.DateTime))
            std::abort();
    }
    if (!SaveConfigurationFile(first, a, Shown(a), la))
        std::abort();

    TViewerConfig b;
    TLabelList lb;
    LoadConfigurationFile(first, b, lb, today);
    if (!SameSwitches(a, b) || la.Count() != lb.Count())
        std::abort();
    for (int i = 0; i < la.Count(); ++i) {
        const LBL_STRUCT &x = la.All()[size_t(i)];
        const LBL_STRUCT &y = lb.All()[size_t(i)];
        // The file keeps no blanks around a value (a form feed ending a graph
        // key included) and no line breaks in one.
        QString text = x.Label;
        text.replace(u'\r', u' ').replace(u'\n', u' ');
        if (x.Name.trimmed() != y.Name || x.Axis != y.Axis || !SameInstant(x.DateTime, y.DateTime) ||
            text.trimmed() != y.Label)
            std::abort();
    }
    if (!SaveConfigurationFile(second, b, Shown(b), lb))
        std::abort();
    if (ReadFile(first) != ReadFile(second))
        std::abort();
    return 0;
}
