/*
 * Turns both kinds of help request into one action: it looks for an HTML document beside the
 * stored help file name and hands it to the desktop, or shows a message when none is found. The
 * name sits in a function-local static that starts empty, so the setter has to run before a
 * request can find a document.
 */
#include "main/shell/help.h"

#include "platform/folders.h"
#include "platform/msgservice.h"
#include "platform/process.h"

#include <QFileInfo>
#include <QSet>

namespace {
QString &helpFile()
{
    static QString file;
    return file;
}

void showHelp()
{
    const QString document = cvshell::HelpDocument(helpFile());
    if (!document.isEmpty()) {
        cv::OpenDocument(document);
        return;
    }
    // Said once: every help button would otherwise repeat it.
    static QSet<QString> told;
    if (told.contains(helpFile()))
        return;
    // Recorded before the box opens, so a help request that arrives while it is up returns at
    // once.
    told.insert(helpFile());
    cv::ShowMessage(cv::MsgKind::Information,
                    QStringLiteral("No help file is installed for Corvalin.\n\nThe help opens when the file \"%1\" is "
                                   "there.")
                        .arg(QFileInfo(helpFile()).path() + QLatin1Char('/') +
                             QFileInfo(helpFile()).completeBaseName() + QStringLiteral(".html")),
                    cv::Btn::Ok, cv::Btn::Ok, QStringLiteral("Information"));
}
} // namespace

void cvshell::SetHelpFile(const QString &path)
{
    helpFile() = path;
}

QString cvshell::HelpFile()
{
    return helpFile();
}

QString cvshell::HelpDocument(const QString &file)
{
    if (file.isEmpty())
        return {};
    // For "Help/a.b.chm" the folder is "Help" and the base name "a.b", since just the last suffix
    // is cut; the search is then for "a.b.html".
    const QFileInfo fi(file);
    const QString html = cv::FindFileNoCase(fi.path(), fi.completeBaseName() + QStringLiteral(".html"));
    return QFileInfo(html).isFile() ? html : QString();
}

void cvshell::ShowHelpContext(int context)
{
    (void)context;
    showHelp();
}

void cvshell::ShowHelpKeyword(const QString &keyword)
{
    (void)keyword;
    showHelp();
}
