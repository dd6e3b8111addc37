#pragma once
// Data export of a user page: a tab-separated UTF-16LE text with byte-order
// mark beside the page file, and the workbook of the same name that the
// user's export opens when one exists.

#include "main/userpages/pagemodel.h"

#include <QByteArray>
#include <QString>

// The file's bytes: BOM, the header and a blank line when the header is
// shown, then one line per data row, fields separated by tabs, no quoting.
QByteArray BuildExportData(const UserPageModel &page, QChar decimalSeparator);
// One field as exported.
QString ExportField(const UserPageModel &page, int col, int row, QChar decimalSeparator);

// The page file's path with ".csv" in place of its extension.
QString ExportPathFor(const QString &pageFile);
// The workbook beside the export (".xlsx", else ".xls"); empty when none.
QString ExportWorkbookFor(const QString &csvPath);

// Saves the export whole; false with the reason in *error when any of it
// could not be written (the old export then stays as it was).
bool WriteExportFile(const QString &csvPath, const QByteArray &data, QString *error = nullptr);
