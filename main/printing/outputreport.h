#pragma once
// Results of the automatic output of user pages. The print queue reports
// every user page job it ends, and a page opened to e-mail or export itself
// reports what it did; the print settings form keeps the failures of the
// run, writes each to the program's log and shows them when the automatic
// run closes. Nothing here opens a message box.

#include <QList>
#include <QString>
#include <functional>

enum class TPageOutputKind { Print, Email, Export };

struct TPageOutputResult {
    QString File;
    TPageOutputKind Kind = TPageOutputKind::Print;
    bool Ok = false;
    QString Reason; // why it failed, or where it went (a PDF file)
};

// "print", "e-mail", "export".
QString PageOutputKindText(TPageOutputKind kind);
// "<file>: <kind> failed: <reason>".
QString PageOutputFailureText(const TPageOutputResult &result);

// Reports one result to the installed listener (none: only the log).
void ReportPageOutput(const TPageOutputResult &result);
void ReportPageOutput(const QString &file, TPageOutputKind kind, bool ok, const QString &reason = {});
// The listener stays installed until replaced; an empty function removes it.
void SetPageOutputListener(std::function<void(const TPageOutputResult &)> listener);
