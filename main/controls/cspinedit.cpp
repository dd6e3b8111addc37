#include "main/controls/cspinedit.h"

#include "main/controls/spinmath.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QToolButton *makeButton(QWidget *parent, Qt::ArrowType arrow)
{
    auto *b = new QToolButton(parent);
    b->setArrowType(arrow);
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRepeat(true);
    b->setAutoRepeatDelay(400);
    b->setAutoRepeatInterval(100);
    b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    b->setCursor(Qt::ArrowCursor);
    return b;
}

// Focus moves that are not a move between the fields of one window (another
// window became active, a context menu opened) do not enter or leave the field.
bool movesWithinWindow(Qt::FocusReason reason)
{
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

} // namespace

TCSpinEdit::TCSpinEdit(QWidget *parent) : QLineEdit(parent)
{
    buttons_ = new QWidget(this);
    auto *column = new QVBoxLayout(buttons_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    up_ = makeButton(buttons_, Qt::UpArrow);
    down_ = makeButton(buttons_, Qt::DownArrow);
    column->addWidget(up_);
    column->addWidget(down_);
    buttons_->setCursor(Qt::ArrowCursor);
    setTextMargins(0, 0, buttonWidth(), 0);

    // The buttons act on the field: a click focuses it first, as its own
    // buttons should.
    connect(up_, &QToolButton::clicked, this, [this] {
        if (!hasFocus())
            setFocus(Qt::MouseFocusReason);
        UpClick();
    });
    connect(down_, &QToolButton::clicked, this, [this] {
        if (!hasFocus())
            setFocus(Qt::MouseFocusReason);
        DownClick();
    });
    connect(this, &QLineEdit::textChanged, this, [this] { Q_EMIT OnChange(); });
    placeButtons();
}

TCSpinEdit::~TCSpinEdit() = default;

void TCSpinEdit::SetEditorEnabled(bool on)
{
    editorEnabled_ = on;
    applyEditState();
}

void TCSpinEdit::SetReadOnly(bool on)
{
    readOnly_ = on;
    applyEditState();
}

void TCSpinEdit::applyEditState()
{
    // Typing, Backspace, Delete, cut and paste all go through the edit's own
    // read-only switch, so one flag closes every way of editing by hand.
    QLineEdit::setReadOnly(readOnly_ || !editorEnabled_);
}

int TCSpinEdit::GetValue()
{
    int32_t v = 0;
    if (cv::controls::parseIntSaturated(QStringView(text()).trimmed(), v))
        return v;
    return minValue_;
}

void TCSpinEdit::SetValue(int v)
{
    const QString t = QString::number(CheckValue(v));
    if (t != text())
        setText(t);
}

int TCSpinEdit::CheckValue(int v) const
{
    if (minValue_ == maxValue_)
        return v;
    if (v < minValue_)
        return minValue_;
    if (v > maxValue_)
        return maxValue_;
    return v;
}

void TCSpinEdit::UpClick()
{
    if (readOnly_)
        Beep();
    else
        SetValue(cv::controls::addSaturated(GetValue(), increment_));
}

void TCSpinEdit::DownClick()
{
    if (readOnly_)
        Beep();
    else
        SetValue(cv::controls::addSaturated(GetValue(), -static_cast<int64_t>(increment_)));
}

bool TCSpinEdit::IsValidChar(QChar c) const
{
    const char16_t u = c.unicode();
    if (u < 0x20) {
        if (u == u'\r')
            return false;
        return editorEnabled_ || u != u'\b';
    }
    if (!editorEnabled_)
        return false;
    return u == u'+' || u == u'-' || (u >= u'0' && u <= u'9');
}

void TCSpinEdit::Beep()
{
    QApplication::beep();
    Q_EMIT Beeped();
}

void TCSpinEdit::DoKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    Q_EMIT OnKeyDown(key, shift);
}

void TCSpinEdit::KeyDown(int &key, Qt::KeyboardModifiers shift)
{
    if (key == Qt::Key_Up)
        UpClick();
    else if (key == Qt::Key_Down)
        DownClick();
    DoKeyDown(key, shift);
}

bool TCSpinEdit::KeyPress(QChar c)
{
    if (IsValidChar(c))
        return true;
    if (c != u'\r')
        Beep();
    return false;
}

void TCSpinEdit::keyPressEvent(QKeyEvent *e)
{
    int key = e->key();
    KeyDown(key, e->modifiers());
    if (key == 0 || key == Qt::Key_Up || key == Qt::Key_Down) {
        e->accept();
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Enter changes nothing here; the window may use it (default button).
        KeyPress(QChar(u'\r'));
        e->ignore();
        return;
    }
    // Only keys that type a character are checked; editing keys (Delete,
    // arrows, Home, End) and shortcuts (Ctrl+C, Ctrl+V) go to the edit, whose
    // read-only switch already holds back what must not change the text.
    const QString t = e->text();
    const bool shortcut = e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (!shortcut && !t.isEmpty() && t[0] != QChar(0x7F) && !KeyPress(t[0])) {
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void TCSpinEdit::CMEnter()
{
    if (autoSelect_ && !(QApplication::mouseButtons() & Qt::LeftButton))
        selectAll();
    Q_EMIT OnEnter();
}

void TCSpinEdit::CMExit()
{
    const int v = GetValue();
    if (CheckValue(v) != v)
        SetValue(v);
    Q_EMIT OnExit();
}

void TCSpinEdit::focusInEvent(QFocusEvent *e)
{
    QLineEdit::focusInEvent(e);
    if (movesWithinWindow(e->reason()))
        CMEnter();
}

void TCSpinEdit::focusOutEvent(QFocusEvent *e)
{
    QLineEdit::focusOutEvent(e);
    if (movesWithinWindow(e->reason()))
        CMExit();
}

void TCSpinEdit::mouseDoubleClickEvent(QMouseEvent *e)
{
    QLineEdit::mouseDoubleClickEvent(e);
    Q_EMIT OnDblClick();
}

void TCSpinEdit::resizeEvent(QResizeEvent *e)
{
    QLineEdit::resizeEvent(e);
    placeButtons();
}

void TCSpinEdit::changeEvent(QEvent *e)
{
    QLineEdit::changeEvent(e);
    if (e->type() == QEvent::FontChange)
        placeButtons();
}

int TCSpinEdit::buttonWidth() const
{
    return qMax(14, fontMetrics().height());
}

void TCSpinEdit::placeButtons()
{
    const int w = buttonWidth();
    setTextMargins(0, 0, w, 0);
    buttons_->setGeometry(width() - w - 1, 1, w, qMax(2, height() - 2));
}
