#pragma once
// The rows of a terminal page, without widgets. Lv1 holds every row of the
// page in the order of the description (the blank rows in front of an item,
// rows of lines the controller does not show, and the lines themselves);
// Lv2 is what the window shows, with or without the blank rows. A line
// render writes one Lv1 row and lays Lv2 out again; every Lv2 cell that
// really changed is marked, so that the window touches only those and a page
// re-read without changes repaints nothing.

#include "main/terminal/termformat.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

struct TData;
struct TGraphNode;
class CTree;

// Record of an Lv1 row.
struct TRowInfo {
    bool Spacer = false;   // one of the blank rows in front of an item
    bool ReadOnly = false; // the line's writable flag is off: its value shows red
    bool Saved = false;    // the row shows a saved value, not yet read live: green
    int ViewRow = -1;      // Lv2 row showing this row, -1 when none
    uint32_t Fill = 0;     // fill position x 2048 + fill count x 8 + alignment decimals
};

// Record of an Lv2 row.
struct TViewRowInfo {
    bool ReadOnly = false;
    bool Saved = false;
    int ListRow = -1; // Lv1 row shown, -1 for a blank row
    uint32_t Fill = 0;
    bool operator==(const TViewRowInfo &) const = default;
};

// One data item of the page shown, in the order of the page's item ring.
struct TPageLine {
    const TData *Item = nullptr;
    int Row = 0; // Lv1 row count after this item's rows: its own row + 1
    uint32_t Value = 0;
    uint8_t Decimals = 0;
    uint8_t TextIndex = 0;
    uint8_t FormatIndex = 0;
    uint8_t FormatTextIndex = 0;
    uint16_t Flags = 0;
    TPageLine *Next = nullptr;
};

// Bits of a line's flags word.
enum : uint16_t {
    LineShown = 0x0001,
    LineWritable = 0x0002,
    LineChoice = 0x0004,
    LineChoiceAcross = 0x0008,
    LineFactoryOnly = 0x0010,
};

// What a row was last rendered from. A line read again with the same
// values in the same context renders to the same texts, so it is skipped.
struct TRenderInput {
    const TData *Item = nullptr;
    int Icon = -1; // the picture its graph definition gives
    uint32_t Value = 0;
    uint8_t Decimals = 0, TextIndex = 0, FormatIndex = 0, FormatTextIndex = 0;
    uint16_t Flags = 0;
    quint64 Context = 0; // TRenderContext::Generation; 0 never matches
    bool Unlisted = false;
    bool operator==(const TRenderInput &) const = default;
};

struct TLv1Row {
    QString Caption, Value, Unit;
    int Image = -1;
    TRowInfo Info;
    TRenderInput Rendered;
    uint32_t CaptionFill = 0; // the fill code of the caption as last rendered
};

// What changed in an Lv2 row since the window last took it.
enum : uint8_t {
    CellCaption = 0x01,
    CellValue = 0x02,
    CellUnit = 0x04,
    CellImage = 0x08,
    CellRecord = 0x10,
    CellAll = 0x1F,
};

struct TLv2Row {
    QString Caption, Value, Unit;
    int Image = -1;
    TViewRowInfo Info;
    uint8_t Dirty = CellAll;
};

// Font colour of a cell (custom draw): green wins over red.
enum class CellColour { Black, Green, Red };
CellColour RowCellColour(bool showingSavedData, bool saved, bool readOnly, int column);

// What a line render needs of the window and the session.
struct TRenderContext {
    QChar DecimalSeparator = u'.';
    cv::TextWidth Width;          // measure in the page list's font
    int NameWidth = 250;          // width of the Name column
    bool HasSmallImages = true;   // the page list shows the graph pictures
    int AlignDecimals = 0;        // 0 with "Align Value Column Right", else the department's
    bool NewerModel = true;       // the controller is not of the oldest family
    int DeptNr = 0, SubDeptNr = 0, PageNr = 0;
    std::function<const TGraphNode *(int32_t lineKey)> FindGraph; // may be empty
    // Changes whenever anything above does (font and widths included); 0
    // when unknown, which renders every line in full.
    quint64 Generation = 0;
};

class TPageRows {
public:
    std::vector<TLv1Row> Lv1;
    QStringList RowKeys; // per Lv1 row: the value key of a live line, else empty
    std::vector<TLv2Row> Lv2;
    int Lv2Selected = -1;
    int Lv2Focused = -1;

    bool ShowBlankRows = false;
    bool BlankRowsChanged = false;
    bool ShowingSavedData = false;
    int RowToSelect = 0; // 1-based row to select once Lv2 has grown to it

    // Lv2 rows from this index on were deleted since the window last took
    // the rows; -1 when none.
    int DeletedFrom = -1;
    bool SelectionChanged = false;

    // Empties both lists and the keys.
    void Clear();
    // Adds the rows of one item: its blank rows, then its own row, which
    // takes the saved line (a child of a saved page node) when one is given
    // and its name begins with the item's code; then saved moves to the next
    // saved line. Returns the Lv1 row count afterwards.
    int AddItemRows(const TData *item, CTree *&saved);

    // Writes a decoded line into its Lv1 row and lays Lv2 out again. True
    // when the line's format text index lies past the end of its texts
    // (the page has data the description does not list).
    bool RenderLine(const TPageLine &line, const TRenderContext &ctx);
    // The last RenderLine changed a row (false: it was skipped as unchanged).
    bool LastRenderChanged = false;
    // A row changed since the page's lines were last saved.
    bool UnsavedChanges = true;
    // Image of Lv1 row (row - 1) by the line's graph definition.
    void UpdateLineIcon(const TGraphNode *node, int row);

    // Lays Lv2 out from Lv1.
    void Layout();
    // Selects and focuses an Lv2 row (-1 for none).
    void Select(int row);

    // The lines of the page as children of a saved page node.
    void SavePageLines(CTree *node) const;

    // The window took every change.
    void ClearChanges();

private:
    void CopyRow(int l, int target);
    TLv2Row &Lv2At(int target);
    // Blanks standing for a pad text, measured once per render context.
    int PadBlanks(const QString &pad, const TRenderContext &ctx);

    quint64 padContext_ = 0;
    int blankWidth_ = 0;
    std::vector<std::pair<QString, int>> pads_;
};
