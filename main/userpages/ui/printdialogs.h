#pragma once
// The small dialogs of the user page window: the cell editor TfPrintEdit,
// the new-page settings TfPrintFormOp, the insert dialog TfPrintIns, the
// background picture TfSetBack and the e-mail addresses TfPrintMailAddress.

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QFontDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
struct TFormulaRec;

// Every modal run of these dialogs goes through here; tests put a hook in
// that plays the user and returns the result instead of exec().
using PageDialogHook = std::function<int(QDialog *)>;
void SetPageDialogHook(PageDialogHook hook);
int ExecPageDialog(QDialog *dialog);

// The help viewer (the shell plugs it in); help contexts are numbers.
void SetPageHelpHandler(std::function<void(int)> handler);
void ShowPageHelp(int context);

// The "Save UserPage as" dialog; returns the chosen path, empty on Cancel.
QString AskUserPageSaveName(QWidget *parent, const QString &title, const QString &file, const QString &folder);

// The cell editor: text, controller value or formula of one cell.
class TfPrintEdit : public QDialog {
    Q_OBJECT
public:
    explicit TfPrintEdit(QWidget *owner);

    // Inputs before showing, outputs after OK.
    uint8_t Mode = 0; // 0 text, 1 value, 2 formula
    std::array<uint8_t, 4> LineKey{0, 0, 1, 1};
    QString CellText;
    QString FormulaText;
    bool RightAligned = false;
    // Asked after a formula has passed the syntax check, before OK closes
    // the dialog: false keeps it open (the caller has told the user why).
    std::function<bool(const TFormulaRec &)> AcceptFormula;
    // What the connection learned of the controller.
    uint8_t ControllerModel = 0;
    uint16_t ImplementationNumber = 0;

    QTabWidget *Notebook = nullptr;
    QToolButton *BtnOk = nullptr, *BtnCancel = nullptr, *SbHelp = nullptr, *SbRight = nullptr;
    QLineEdit *EBTekst = nullptr, *ebFormula = nullptr;
    QSpinBox *WAfd1 = nullptr, *WAfd2 = nullptr, *WPag = nullptr, *WNum = nullptr;

    // Fills the controls from the inputs (the dialog's show).
    void TntFormShow();
    void BtnOkClick();
    void NotebookChange();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// "UserPage Settings": the layout of a new page.
class TfPrintFormOp : public QDialog {
    Q_OBJECT
public:
    explicit TfPrintFormOp(QWidget *owner);
    QSpinBox *RowNo = nullptr, *ColNo = nullptr, *DefCol = nullptr;
    QCheckBox *UseHeader = nullptr;
    QPushButton *TntBitBtn1 = nullptr, *TntBitBtn2 = nullptr, *TntBitBtn3 = nullptr;
};

// "Insert Rows" / "Insert Columns".
class TfPrintIns : public QDialog {
    Q_OBJECT
public:
    explicit TfPrintIns(QWidget *owner);
    // The texts of the row or the column command.
    void SetTexts(bool columns);
    QLabel *Label1 = nullptr;
    QSpinBox *Sp1 = nullptr;
    QRadioButton *RB1 = nullptr, *RB2 = nullptr;
    QPushButton *TntBitBtn1 = nullptr, *TntBitBtn2 = nullptr;
};

// "UserPage - Background picture": choose, preview or clear the picture.
class TfSetBack : public QDialog {
    Q_OBJECT
public:
    explicit TfSetBack(QWidget *owner, const QString &userFolder);
    void SetFileName(const QString &name) { fileName_ = name; }
    QString GetFileName() const { return fileName_; }
    bool LoadFailed() const { return loadFailed_; }

    // The open dialog; tests replace it. Empty on Cancel.
    std::function<QString()> AskPicture;

    QLabel *Panel1 = nullptr; // "No picture", or the preview imgBack
    QPushButton *btnLoad = nullptr, *btnClear = nullptr, *btnOk = nullptr, *btnCancel = nullptr;

    // The dialog's show and activation, and its two buttons.
    void FormShow();
    void FormActivate();
    void btnLoadClick();
    void btnClearClick();

protected:
    void showEvent(QShowEvent *e) override;
    bool event(QEvent *e) override;

private:
    bool loadPreview(const QString &file);
    QString fileName_;
    QString userFolder_;
    bool loadFailed_ = false;
};

// "E-mail addresses": the To, CC and BCC lists of a page. "Set" accepts;
// closing it any other way leaves the lists as they were.
class TfPrintMailAddress : public QDialog {
    Q_OBJECT
public:
    explicit TfPrintMailAddress(QWidget *owner);
    void SetAddress(int index, const QString &text);
    QString GetAddress(int index) const;
    bool WasSet() const { return set_; }
    QLineEdit *ebMailAdr = nullptr, *ebMailCc = nullptr, *ebMailBcc = nullptr;
    QPushButton *btnSetAdr = nullptr;

private:
    bool set_ = false;
};

// The font dialog of a cell or of the notes: the platform's font choice
// (sizes 6 to 72, effects) with the colour choice beside it, the sixteen
// colours that a page's e-mail can name.
class TPageFontDialog : public QDialog {
    Q_OBJECT
public:
    TPageFontDialog(QWidget *owner, const QFont &font, const QColor &color);
    QFontDialog *FontDialog1 = nullptr;
    QComboBox *ColorBox = nullptr;
    QPushButton *BtnOk = nullptr, *BtnCancel = nullptr;
    // The choice, the size kept within 6 to 72.
    QFont SelectedFont() const;
    QColor SelectedColor() const;
    // Selects a colour of the list by its name ("Red"); false when none.
    bool SelectColor(const QString &name);
};

// Pictures read for the background and its preview: a size limit keeps a
// hostile file from exhausting memory.
QImage ReadPagePicture(const QString &file);
