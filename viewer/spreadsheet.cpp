#include "viewer/spreadsheet.h"

#include <QFile>
#include <cmath>
#include <xlsxwriter.h>

QString SanitizeSheetName(QString s)
{
    static const std::pair<char16_t, char16_t> map[] = {{u'\\', u'|'}, {u'/', u'-'}, {u'?', u'_'}, {u'*', u'_'},
                                                        {u'[', u'('},  {u']', u')'}, {u':', u'_'}};
    for (const auto &[from, to] : map)
        s.replace(QChar(from), QChar(to));
    return s;
}

std::vector<TExportEntry> BuildExportEntries(const QStringList &captions, const std::vector<bool> &shown)
{
    std::vector<TExportEntry> out;
    for (int i = 0; i < captions.size(); ++i) {
        TExportEntry e;
        e.BoxIndex = i;
        e.Include = i < int(shown.size()) && shown[size_t(i)];
        if (e.Include) {
            QString full = captions.at(i);
            if (full.size() >= 3)
                full[2] = u'>';
            e.FullName = u'<' + full;
            e.SheetName = SanitizeSheetName(e.FullName).left(31);
            for (const TExportEntry &o : out)
                if (o.Include && o.FullName.compare(e.FullName, Qt::CaseInsensitive) == 0)
                    e.Include = false;
        }
        if (e.Include) {
            int m = 2;
            for (bool clash = true; clash;) {
                clash = false;
                for (const TExportEntry &o : out)
                    if (o.Include && o.SheetName.compare(e.SheetName, Qt::CaseInsensitive) == 0) {
                        const QString suffix = QStringLiteral("(%1)").arg(m);
                        const int keep = 29 - int(QString::number(m).size());
                        if (e.SheetName.size() > keep)
                            e.SheetName = e.SheetName.left(keep);
                        e.SheetName += suffix;
                        ++m;
                        clash = true;
                        break;
                    }
            }
        }
        out.push_back(e);
    }
    return out;
}

void ExportRowRange(const std::vector<double> &x, const TExportBounds &b, size_t &first, size_t &end)
{
    constexpr double tenSeconds = 0.000115740740740741;
    first = 0;
    end = x.size();
    auto date = [](double v) { return std::trunc(v); };
    auto time = [](double v) { return v - std::trunc(v); };
    if (b.IsStart) {
        const double sd = b.StartDate, st = b.StartTime - tenSeconds;
        for (size_t i = 0; i < x.size(); ++i)
            if (date(x[i]) > sd || (date(x[i]) == sd && time(x[i]) >= st)) {
                first = i;
                break;
            }
    }
    if (b.IsEnd) {
        const double ed = b.EndDate, et = b.EndTime + tenSeconds;
        for (size_t i = first; i < x.size(); ++i)
            if (date(x[i]) > ed || (date(x[i]) == ed && time(x[i]) > et)) {
                end = i;
                break;
            }
    }
    if (end < first)
        end = first;
}

bool WriteWorkbook(const QString &path, const std::vector<TExportSheet> &sheets, QString *error)
{
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook *wb = workbook_new(file.constData());
    if (!wb) {
        if (error)
            *error = QStringLiteral("The workbook %1 could not be created").arg(path);
        return false;
    }
    bool ok = true;
    for (const TExportSheet &s : sheets) {
        const QByteArray name = s.SheetName.toUtf8();
        lxw_worksheet *ws = workbook_add_worksheet(wb, name.constData());
        if (!ws) {
            ok = false;
            if (error)
                *error = QStringLiteral("Invalid sheet name %1").arg(s.SheetName);
            break;
        }
        worksheet_set_column(ws, 0, LXW_COL_MAX - 1, 15, nullptr);
        const size_t n = s.Values.size();
        if (n == 0)
            continue;
        worksheet_write_string(ws, 0, 0, s.FullName.toUtf8().constData(), nullptr);
        for (size_t j = 0; j < n && j + 1 < LXW_ROW_MAX; ++j) {
            const lxw_row_t r = lxw_row_t(j + 1);
            worksheet_write_string(ws, r, 0, s.Dates.value(qsizetype(j)).toUtf8().constData(), nullptr);
            worksheet_write_string(ws, r, 1, s.Times.value(qsizetype(j)).toUtf8().constData(), nullptr);
            worksheet_write_number(ws, r, 2, s.Values[j], nullptr);
        }
    }
    const lxw_error rc = workbook_close(wb);
    if (ok && rc != LXW_NO_ERROR) {
        ok = false;
        if (error)
            *error = QString::fromUtf8(lxw_strerror(rc));
    }
    return ok;
}
