#pragma once
// A small reader of rich text (RTF) of our own. The notes of user pages are
// rich-text files; the memo print job prints them as their plain text lines.
// The reader follows groups, control words, hexadecimal and Unicode
// escapes in the document's ANSI code page (Windows-1252), and leaves out
// the destinations that hold no body text (font and colour tables, style
// sheets, document information, pictures, fields' instructions, "\*"
// groups). Malformed input never fails: what can be read is returned.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace cv {

// The body text: paragraphs and line breaks as "\n", tabs as "\t".
QString RtfToPlainText(const QByteArray &rtf);
// The text as lines; a closing paragraph mark makes no empty last line.
QStringList RtfToPlainLines(const QByteArray &rtf);
// True when the bytes begin like a rich-text document ("{\rtf").
bool LooksLikeRtf(const QByteArray &bytes);

} // namespace cv
