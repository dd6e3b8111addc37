#pragma once
// The spreadsheet export: which raw-data boxes become worksheets and under
// which names, which rows a range-only export takes, and the workbook file
// (written with libxlsxwriter; the form then opens it with the desktop's
// default program).

#include "platform/datetime.h"

#include <QString>
#include <QStringList>
#include <vector>

struct TExportEntry {
    bool Include = false;
    int BoxIndex = 0;
    QString FullName;  // "<X1> 01.02-03.04 - Boiler"
    QString SheetName; // at most 31 characters
};

// "\" -> "|", "/" -> "-", "?" and "*" -> "_", "[" -> "(", "]" -> ")"; and
// ":" -> "_", which no workbook accepts in a sheet name.
QString SanitizeSheetName(QString s);
// One entry per box caption; hidden boxes and repeated full names (without
// regard to case) are not included; equal sheet names get "(2)", "(3)", ...
std::vector<TExportEntry> BuildExportEntries(const QStringList &captions, const std::vector<bool> &shown);

struct TExportBounds {
    bool IsStart = false, IsEnd = false;
    TDateTime StartDate = 0, StartTime = 0; // whole day; time of day
    TDateTime EndDate = 0, EndTime = 0;
};

// Rows [first, end) of a range-only export over the rows' instants x (in
// order): from the first row at or after start - 10 s (none when no row is),
// to the first row after end + 10 s (all when none).
void ExportRowRange(const std::vector<double> &x, const TExportBounds &b, size_t &first, size_t &end);

struct TExportSheet {
    QString SheetName;
    QString FullName;
    QStringList Dates, Times; // as the raw-data list shows them
    std::vector<double> Values;
};

// Writes the workbook, one sheet per entry in order; a sheet without rows
// stays empty (no A1). The workbook is made in a temporary file, checked to
// be a complete archive and saved whole at path. False with a reason on
// failure; a file already at path then keeps its bytes.
bool WriteWorkbook(const QString &path, const std::vector<TExportSheet> &sheets, QString *error);
