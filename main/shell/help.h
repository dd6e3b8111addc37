#pragma once
// The application's help: one help file for the interface language, opened
// with the desktop's handler. Topic numbers and keywords select no page of
// their own; the file opens at its start. A missing file gives a message.

#include <QString>

namespace cvshell {
void SetHelpFile(const QString &path);
QString HelpFile();
void ShowHelpContext(int context);
void ShowHelpKeyword(const QString &keyword);
} // namespace cvshell
