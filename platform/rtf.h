#pragma once
// Rich text (RTF) of our own, read and written. The notes of user pages and
// the memos of the graphics viewer are rich-text files in the form a Windows
// rich edit writes: paragraphs with alignment, and runs of text with font
// name, size, colour, bold, italic and underline, in the ANSI code page
// (Windows-1252) with "\uN" escapes for the rest.
//
// The reader follows groups, control words, hexadecimal and Unicode escapes
// and leaves out the destinations that hold no body text (style sheets,
// document information, pictures, fields' instructions, "\*" groups and any
// group it does not know as body text). Malformed input never fails: what
// can be read is returned. Nesting, tables and names are bounded, so hostile
// input costs time and memory in proportion to its size only.

#include <QByteArray>
#include <QString>
#include <QStringList>

class QTextDocument;

namespace cv {

// The body text: paragraphs and line breaks as "\n", tabs as "\t".
QString RtfToPlainText(const QByteArray &rtf);
// The text as lines; a closing paragraph mark makes no empty last line.
QStringList RtfToPlainLines(const QByteArray &rtf);
// True when the bytes begin like a rich-text document ("{\rtf").
bool LooksLikeRtf(const QByteArray &bytes);

// Replaces the content of doc with the formatted text of rtf. The closing
// paragraph mark of the last paragraph makes no empty last paragraph.
// Line breaks become U+2028 inside their paragraph.
void RtfToDocument(const QByteArray &rtf, QTextDocument *doc);
// The document as rich text: one "\par" per paragraph, every run in a group
// of its own with its font, size, colour and style. Reading the result with
// RtfToDocument gives the same paragraphs, texts and formats.
QByteArray DocumentToRtf(const QTextDocument &doc);

} // namespace cv
