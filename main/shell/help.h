#pragma once
// The application's help: one help file for the interface language. The help
// file's name keeps the designed ".chm" name; what opens is the HTML file of
// the same name beside it ("Help/Corvalin_eng.html"), in the desktop's
// browser. Topic numbers and keywords select no page of their own; the file
// opens at its start. Without an installed help file the user is told so in
// plain words, once per run and file.

#include <QString>

namespace cvshell {
void SetHelpFile(const QString &path);
QString HelpFile();
// The HTML document that stands for a help file name: the same folder and
// name with ".html", found without regard to case; empty when none exists.
QString HelpDocument(const QString &helpFile);
void ShowHelpContext(int context);
void ShowHelpKeyword(const QString &keyword);
} // namespace cvshell
