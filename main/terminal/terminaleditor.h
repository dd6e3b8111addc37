#pragma once
// In-place value editing in a TfTerminal's page list: Enter or a double
// click on a writable line opens the spin edit (a number) or the drop-down
// list (a choice) over the line's Value cell, and committing it writes the
// new value (TTerminalPage::WriteValue). Also the page list's keys and mouse
// presses, the graph commands of a line and the start of a drag of a line.
//
// Decisions beyond the plain handlers: Esc closes the spin edit without
// writing; confirming an unchanged editor writes nothing (a value held at
// the editor's range is not written clamped); hiding the editor (the
// navigation commands) drops the edit; an edit whose page was opened anew
// meanwhile (a reload) writes nothing, as its line is gone.

#include "main/terminal/valueedit.h"

#include <QObject>
#include <QPoint>
#include <QString>

class TfTerminal;
struct TData;
struct TPagE;

// Mime type of a dragged page-list line: "handle dept sub page row" as text
// (the terminal's window handle, CurAfd's numbers, CurPage's number and the
// ListRow of the dragged row).
inline constexpr char TerminalLineMimeType[] = "application/x-corvalin-terminal-line";

class TTerminalEditor : public QObject {
    Q_OBJECT
public:
    explicit TTerminalEditor(TfTerminal *terminal);
    ~TTerminalEditor() override;

    int EditColumn = -1;        // area of the last press in Lv2 (Enter: 2)
    int CurRow = -1;            // Lv1 row of the last press or graph key; the graph windows read it
    TPageLine *EditLineNode = nullptr;
    int32_t EditValue = 0;
    bool Editing = false;       // an editor was opened; the next press starts no drag
    int SpinTag = 0;            // 1 while the spin edit is open as an editor
    int Lv2Tag = -1;            // last selected row of Lv2

    void OpenEditor();
    void OpenGraphCommand(bool shift);

    // Page list events (Qt keys and buttons).
    void Lv2KeyDown(int &key, Qt::KeyboardModifiers shift);
    void Lv2KeyUp(int key);
    void Lv2MouseDown(Qt::MouseButton button, int x);
    void Lv2DblClick();
    void Lv2SelectItem(int row);

    // Editor events.
    void SpinEditEnter();
    void SpinEditExit();
    void SpinEditKeyDown(int &key, Qt::KeyboardModifiers shift);
    void SpinEditDblClick();
    void ComboChange() {}
    void ComboCloseUp();

    // The navigation hides the editor: the edit is dropped.
    void Hide();
    // The window lost activation: an open spin edit commits.
    void Deactivate();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Finish();
    TPageLine *CurrentLine() const;
    void Beep();
    void StartDrag();

    TfTerminal *t_;
    const TData *editItem_ = nullptr; // the line being edited, found again at commit
    TPagE *editPage_ = nullptr;
    uint16_t editRun_ = 0;
    QString openedText_;
    bool dragCandidate_ = false;
    bool openOnRelease_ = false; // a double click opens the editor once its button is up
    QPoint pressPos_;
    Qt::MouseButton pressButton_ = Qt::NoButton;
};
