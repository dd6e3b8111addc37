#pragma once
// TCSpinEdit: an edit with up and down buttons that holds an integer, the
// base of the program's spin edits. The buttons and the Up/Down keys step the
// value by Increment; MinValue and MaxValue limit it unless they are equal.
//
// Events follow the form designer's model: OnChange on every change of the
// text (also from code), OnEnter/OnExit when the field gains or loses the
// focus within its window, OnKeyDown before a key is handled (a handler sets
// Key to 0 to consume it; Key holds a Qt::Key value), OnDblClick.

#include <QLineEdit>

class QToolButton;

class TCSpinEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit TCSpinEdit(QWidget *parent = nullptr);
    ~TCSpinEdit() override;

    // Limits are stored as given; the shown value is not limited by setting them.
    int MinValue() const { return minValue_; }
    void SetMinValue(int v) { minValue_ = v; }
    int MaxValue() const { return maxValue_; }
    void SetMaxValue(int v) { maxValue_ = v; }
    int Increment() const { return increment_; }
    void SetIncrement(int v) { increment_ = v; }
    // False: the text can only be changed by the buttons, the arrow keys and code.
    bool EditorEnabled() const { return editorEnabled_; }
    void SetEditorEnabled(bool on);
    // True: neither typing nor the buttons change the value (the buttons beep).
    // Use this rather than QLineEdit::setReadOnly, which the control manages.
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool on);
    // True: entering the field by keyboard or code selects the whole text.
    bool AutoSelect() const { return autoSelect_; }
    void SetAutoSelect(bool on) { autoSelect_ = on; }

    virtual int GetValue();
    virtual void SetValue(int v);
    // v limited to MinValue ... MaxValue; unchanged when the two are equal.
    int CheckValue(int v) const;

    virtual void UpClick();
    virtual void DownClick();
    virtual bool IsValidChar(QChar c) const;

    // The system beep; also raised as Beeped so that forms and tests see it.
    void Beep();

Q_SIGNALS:
    void OnChange();
    void OnEnter();
    void OnExit();
    void OnKeyDown(int &Key, Qt::KeyboardModifiers Shift);
    void OnDblClick();
    void Beeped();

protected:
    // Key handling in the order of the designer's model: KeyDown for every key,
    // then KeyPress for keys that produce a character.
    virtual void KeyDown(int &key, Qt::KeyboardModifiers shift);
    // Drops an invalid character (with a beep unless it was Enter); true when
    // the character goes on to the ordinary edit handling.
    virtual bool KeyPress(QChar c);
    virtual void CMEnter();
    virtual void CMExit();
    // Runs the OnKeyDown event alone, without the spin edit's own stepping.
    void DoKeyDown(int &key, Qt::KeyboardModifiers shift);

    void keyPressEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void changeEvent(QEvent *e) override;

    QToolButton *UpButton() const { return up_; }
    QToolButton *DownButton() const { return down_; }

private:
    void applyEditState();
    void placeButtons();
    int buttonWidth() const;

    QWidget *buttons_ = nullptr;
    QToolButton *up_ = nullptr;
    QToolButton *down_ = nullptr;
    int minValue_ = 0;
    int maxValue_ = 0;
    int increment_ = 1;
    bool editorEnabled_ = true;
    bool readOnly_ = false;
    bool autoSelect_ = true;
};
