#pragma once
// Texts of a terminal page that need no widget: the value key of a line and
// its value text aligned on the decimal separator, the caption of a line
// with its bracketed fill, the picture of a line's graph state, line keys,
// and the numbers inside the texts of the department tree's nodes.

#include <QString>
#include <cstdint>
#include <functional>

struct TGraphNode;

namespace cv {

// Width of a text in pixels, as the page list's font measures it.
using TextWidth = std::function<int(const QString &)>;

// Caption fill markers: the description parser stores a bracket pair of a
// text as these two characters.
constexpr char16_t FillOpen = 17;
constexpr char16_t FillClose = 18;

// The value key of a live line: the value as a signed decimal, the decimals
// (one digit), the alignment decimals (one digit) and one character whose
// code is the low byte of the flags word. Decimals and alignment above 9
// have no one-digit form; they are held at 9 so that the key still reads
// back as the value it came from.
QString ValueKey(int32_t value, int decimals, int alignDecimals, uint16_t flags);

// Parts of a value key read back (for the in-place editors).
struct ValueKeyParts {
    int32_t Value = 0;
    int Decimals = 0;
    int AlignDecimals = 0;
    uint8_t Flags = 0;
};
// False for a key of 3 characters or fewer (no live line) or one whose
// value is not a number.
bool ParseValueKey(const QString &key, ValueKeyParts &out);

// The value text and pad text of a value key; true when the line is
// read-only (its writable flag 0x02 is off). A key of fewer than 4
// characters gives two empty texts and false. The pad text stands for the
// decimals this value lacks against the page's alignment; it is never shown,
// its width becomes trailing blanks.
bool FormatValue(const QString &key, QChar decimalSeparator, QString &pad, QString &value);

// Number of blanks that stand in for a pad text of padWidth pixels, with
// blankWidth the width of one blank: rounded to whole blanks, halves up.
int PadBlankCount(int padWidth, int blankWidth);

// "--" + separator + "--": how a value of 2400 of a line with dashes shows.
QString DashesText(QChar decimalSeparator);
// The value a line with dashes shows as dashes.
constexpr uint32_t DashesValue = 2400;

// Fills the bracketed part of a caption: the two markers and what stands
// between them are replaced by one blank, and the fill text (a "." stands
// for a blank) is repeated there while the caption with one more fill still
// fits in nameWidth - margin pixels. Returns fill position x 2048 + fill
// count x 8 (the position 1-based, the first character of the fill), or 0
// when nothing was filled. A caption without an opening marker is left as it
// is. An opening marker without a closing one behind it, and an empty fill
// text, fill nothing: the markers become one blank and the result is 0.
uint32_t FillCaption(QString &caption, const TextWidth &width, int nameWidth, int margin);
// Margin of the Name column: the icon column with small images, else 6.
int FillMargin(bool hasSmallImages);

// Caption of a line: the two-digit code, a blank and the text, or the code
// alone for an empty text. Codes of 100 and above show all their digits.
QString LineCaption(int code, const QString &text);
// The line number a saved line's name begins with: the run of digits at its
// start, up to the blank (or the end). -1 when the name does not begin with
// a digit.
int SavedLineCode(const QString &name);

// department x 1000000 + sub-department x 10000 + page x 100 + line.
int32_t LineKey(int deptNr, int subDeptNr, int pageNr, int code);

// Picture of a line by its graph definition (null when none): 4 no graph;
// 0/1 registering or not without data buffer; 2/3 with a controller buffer,
// 6/7 buffered locally; 5 a buffer fetch that closes the buffer.
int LineIconIndex(const TGraphNode *node);
constexpr int NoGraphImage = 4;
constexpr int CloseBufferImage = 5;

// Node texts of the department tree: "dd.ss - name" for a department and
// "pp - title" for a page, the numbers with at least two digits. The
// numbers are read as the run of digits up to their separator, so numbers
// of 100 and above read whole; texts written by older versions (always two
// digits) read the same. A text that is no number gives 0.
QString DeptNodeText(int deptNr, int subDeptNr, const QString &name);
QString PageNodeText(int pageNr, const QString &title);
int NodeDeptNumber(const QString &text);
int NodeSubDeptNumber(const QString &text);
int NodePageNumber(const QString &text);
QString NodeDeptName(const QString &text);
QString NodePageName(const QString &text);

// Name of the notes file of a department below the user folder:
// "Memo/%2.2d%2.2d.txt", or "Memo/temp.txt" without a department.
QString NotesRelativeName(bool hasDepartment, int deptNr, int subDeptNr);

// Name of a terminal page print job: "Terminal-%2.2d%2.2d%2.2d".
QString TerminalJobName(int deptNr, int subDeptNr, int pageNr);

} // namespace cv
