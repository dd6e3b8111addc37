/*
 * Turns the result of an automatic page output into a log line and hands it to one installed
 * listener. Both report functions end in the one taking a struct, which logs first and then calls
 * the listener.
 */
#include "main/printing/outputreport.h"

#include <QFileInfo>
#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcOutput, "cv.autooutput")

std::function<void(const TPageOutputResult &)> &listener()
{
    // Built on first use, so the order of static initialisation does not matter to a caller.
    static std::function<void(const TPageOutputResult &)> l;
    return l;
}
} // namespace

QString PageOutputKindText(TPageOutputKind kind)
{
    switch (kind) {
    case TPageOutputKind::Print: return QStringLiteral("print");
    case TPageOutputKind::Email: return QStringLiteral("e-mail");
    case TPageOutputKind::Export: return QStringLiteral("export");
    }
    return {};
}

QString PageOutputFailureText(const TPageOutputResult &r)
{
    QString text = QFileInfo(r.File).fileName() + QStringLiteral(": ") + PageOutputKindText(r.Kind) +
                   QStringLiteral(" failed");
    // Without a reason the text ends after "failed", as in "page1: print failed".
    if (!r.Reason.isEmpty())
        text += QStringLiteral(": ") + r.Reason;
    return text;
}

void ReportPageOutput(const TPageOutputResult &result)
{
    if (result.Ok)
        qCInfo(lcOutput).noquote() << QFileInfo(result.File).fileName() << PageOutputKindText(result.Kind) << "done"
                                   << result.Reason;
    else
        qCWarning(lcOutput).noquote() << PageOutputFailureText(result);
    // Calling an empty std::function throws, hence the test.
    if (listener())
        listener()(result);
}

void ReportPageOutput(const QString &file, TPageOutputKind kind, bool ok, const QString &reason)
{
    ReportPageOutput(TPageOutputResult{file, kind, ok, reason});
}

void SetPageOutputListener(std::function<void(const TPageOutputResult &)> l)
{
    listener() = std::move(l);
}
