#include "main/shell/help.h"

#include "platform/process.h"

namespace {
QString &helpFile()
{
    static QString file;
    return file;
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

void cvshell::ShowHelpContext(int context)
{
    (void)context;
    if (!helpFile().isEmpty())
        cv::OpenDocument(helpFile());
}

void cvshell::ShowHelpKeyword(const QString &keyword)
{
    (void)keyword;
    if (!helpFile().isEmpty())
        cv::OpenDocument(helpFile());
}
