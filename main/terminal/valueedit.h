#pragma once
// Value editing in the page list without widgets: where a press lands in a
// row, what Enter or a double click opens on a row (a fixed-point spin edit
// for a number, a drop-down list for a choice, or nothing), which graph
// command a line allows, and whether a confirmed spin edit writes.

#include <QString>
#include <QStringList>
#include <cstdint>

class TTerminalPage;
struct TPageLine;

// The area of a row of the page list under x: 0 the icon (only with small
// images), 1 Name, 2 Value, 3 Unit, -1 anything else (the borders
// included). x is taken from the left edge of the list's top row, so
// horizontal scrolling counts. False with column and row -1 for no row.
bool ListColumnAt(int itemIndex, int x, bool smallImages, int nameWidth, int valueWidth, int unitWidth,
                  int &column, int &row);

struct TEditorPlan {
    enum Kind {
        Nothing, // a blank row, an inactive or read-only line
        Beep,    // no row, or a press outside the text columns
        Number,  // the spin edit
        Choice,  // the drop-down list
    };
    Kind kind = Nothing;
    TPageLine *Line = nullptr;
    int Precision = 0;     // decimals of the line's value
    int32_t Value = 0;     // the value when the editor opens (EditValue)
    QStringList Choices;   // the list's texts
};

// What Enter or a double click opens on row lv2Row of the visible list (-1
// none), pressed in column editColumn.
TEditorPlan PlanEditor(const TTerminalPage &page, int lv2Row, int editColumn);

enum class TGraphCommand {
    Beep,
    GraphWindow,   // Shift: draw the line's graph
    GraphSettings, // Ctrl: the line's graph settings
};
// The graph command of Lv1 row curRow (-1 none) with or without Shift.
TGraphCommand PlanGraphCommand(const TTerminalPage &page, int curRow, bool shift);

// A confirmed spin edit writes only a real change: the value read differs
// from the line's value when the editor opened, and the text differs from
// the text the editor showed then (a value the editor held at its range
// shows clamped, and confirming that unchanged must not write the clamp).
bool SpinEditWrites(int32_t valueRead, int32_t editValue, const QString &textNow, const QString &textOpened);
