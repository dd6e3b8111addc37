#pragma once
// TfPrintPage: the user page editor, an MDI child of the main window. The
// page itself is a UserPageModel; this form shows it in its grid PGrid,
// loads and saves it, edits its cells, rows and columns, exports it and
// recalculates its formulas.

#include "main/userpages/livevalues.h"
#include "main/userpages/pagemail.h"
#include "main/userpages/pagemodel.h"
#include "main/userpages/ui/pgrid.h"
#include "main/userpages/upffile.h"
#include "platform/winmsg.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QFrame;
class QLineEdit;
class QMenu;
class QMenuBar;
class QSpinBox;
class QTextEdit;
class QTimer;
class QToolBar;

// What a page needs of the running program; the shell fills it in.
struct TPageSession {
    // Controller numbering and the graph list, for loading and new value cells.
    std::function<upf::LoadContext()> Context;
    // The user page setting "Align Available Text Left".
    std::function<bool()> VarTextLeft;
    // The main window's "New" and "Open" user page commands.
    std::function<void()> NewPage;
    std::function<void()> OpenPage;
    // The controller line behind the selected row of a terminal's page
    // list, when source is one: department, sub-department, page, line.
    std::function<bool(QObject *source, std::array<uint8_t, 4> &line)> TerminalLine;
};

// The notes file of a page file: "Default<n>" for a new page's
// "Untitled<n>.upf", else the page's name with ".rtf", and for a page
// outside the profile's page folder a mark of its folder too, the same on
// every computer and build.
QString NotesPathFor(const QString &pageFile, const QString &userFolder);
// Where notes of that page may have been kept before, in the order they are
// looked for when its own file does not exist: under the folder mark of
// earlier builds, under the plain name (for a page outside the page folder
// only notes that name its folder, or name none while the page folder holds
// no page of its name), and, for a page moved from another folder, the one
// marked notes file of its name that names a folder the page is no longer in.
QStringList OlderNotesPathsFor(const QString &pageFile, const QString &userFolder);

// Where a new page ("Untitled<n>.upf") is kept when the program is stopped
// and nobody can name it: its own name in the profile's page folder, else
// the next "Untitled<n>.upf" there that is neither a file nor in taken.
// Empty when none is free.
QString StopFileFor(const QString &pageFile, const QString &userFolder, const QStringList &taken);

// The page's own clipboard cell.
struct TCellClipboard {
    TCellStatus Status;
    QString Text;
};

class TfPrintPage : public QWidget, public cv::MessageTarget {
    Q_OBJECT
public:
    explicit TfPrintPage(QWidget *parent = nullptr);
    ~TfPrintPage() override;

    // Profile folders (ending in "/"): pages in UserFolder + "UserPage/",
    // notes in UserFolder + "Memo/".
    static void SetUserFolder(const QString &folder);
    static QString UserFolder();
    // Every open page window (for "already opened" and print-all).
    static QList<TfPrintPage *> Pages();
    static TPageSession &Session();

    UserPageModel Page;
    QString PageFile = QStringLiteral("Untitled.upf");
    bool Modified = false;
    bool NotesChanged = false;
    bool AutoEmail = false;
    bool AutoExport = false;
    int PendingValues = 0;
    // Set when the cell editor closes: the next mouse-down only clears it.
    bool SkipMouseDown = false;
    std::optional<TCellClipboard> CellClipboard;
    Qt::WindowStates LastWindowState = Qt::WindowNoState;

    TTntCVPGrid *PGrid = nullptr;
    QFrame *PaKopRegel = nullptr;
    QLineEdit *EbKopRegel = nullptr;
    QTextEdit *Memo = nullptr;
    QTimer *Timer1 = nullptr;
    QMenuBar *TntMainMenu1 = nullptr;
    QMenu *TntPopupMenu1 = nullptr; // the grid's pop-up menu
    QMenu *PrintPagina1 = nullptr;
    QToolBar *ToolBar1 = nullptr;
    QAction *acNew = nullptr, *acOpen = nullptr, *acSave = nullptr, *acSaveAs = nullptr, *acDataExport = nullptr;
    QAction *acInsertRow = nullptr, *acRemoveRow = nullptr, *acInsertCols = nullptr, *acRemoveCol = nullptr,
            *acRemAll = nullptr;
    QAction *acCut = nullptr, *acCopy = nullptr, *acPaste = nullptr;
    QAction *acBold = nullptr, *acItalic = nullptr, *acUnderline = nullptr, *acFont = nullptr, *acGrid = nullptr;
    QAction *Beveiligd = nullptr, *Backgroundpicture1 = nullptr, *ToolButton32 = nullptr, *Sluiten1 = nullptr;
    QLineEdit *ebfName = nullptr;
    QSpinBox *ebfSize = nullptr; // the size box with its up-down

    // Save dialog; tests replace it. Returns the chosen path, empty on Cancel.
    std::function<QString(const QString &title, const QString &file, const QString &folder)> AskFileName;
    // Font dialog; tests replace it. False on Cancel.
    std::function<bool(QFont &font, QColor &color)> AskFont;
    // What loading needs of the session (controller numbering, graph list).
    upf::LoadContext LoadContext;

    void ClearPage();
    void ClearCell(int col, int row);
    bool LoadPage(bool applyBounds, bool autoEmail, bool autoExport);
    bool SavePage(bool askName);
    bool AskSaveChanges();
    QString NotesPath() const;
    // False when the notes could not be written (the user was told; they
    // stay changed, so a later save tries again).
    bool SaveNotes();
    void LoadNotes();
    void UpdateCaption();
    void UpdateToolState();
    void RestoreWindowState();
    // With a sender (the user), the main window's open command; without,
    // loads PageFile (the desktop restore).
    void acOpenExecute(bool userAsked);
    // Sender given (userAsked) means the user chose the command.
    bool acDataExportExecute(bool userAsked);
    // Shows the model's content again (after a change made on the model).
    void RefreshFromPage();
    // Formula timer tick.
    void Timer1Timer();
    // The frame the user sees: the MDI sub-window, or the page itself.
    QWidget *Frame();
    bool VarTextLeft() const;

    // --- editing (printpagecmds.cpp) ---
    bool NotesMode() const;
    void PGridDblClick();
    void PGridSelectCell(int col, int row);
    bool PGridMouseDown(Qt::MouseButton button, QPoint p);
    bool PGridDragOver(QObject *source, int col, int row);
    void PGridDragDrop(QObject *source, int col, int row);
    void acInsertRowExecute();
    void acInsertColsExecute();
    void acRemoveRowExecute();
    void acRemoveColExecute();
    void acRemAllExecute();
    void acCutExecute();
    void acCopyExecute();
    void acPasteExecute();
    void acStyleExecute(uint8_t bit, bool on);
    void ebfSizeClick(int step);
    void acFontExecute();
    void acGridExecute(bool on);
    void BeveiligdClick(bool on);
    void Backgroundpicture1Click();
    void ToolButton32Click();
    // Appends the addresses of one ";"-separated list, trimmed, no empties.
    static void AddAddresses(const QString &listText, QStringList &recipients);

    // --- live values, printing and e-mail (pageoutput.cpp) ---
    HWND Handle() const;
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // The value cycle (see livevalues.h).
    PageValueReader &Values() { return *values_; }
    void RequestNextValue();
    LRESULT DataReadReply(WPARAM wParam, LPARAM lParam);
    // Print: the notes (notes mode, kind 3) or the page file (kind 0).
    void acPrintExecute();
    // E-mail (or, without addresses, the HTML file). userAsked: the user
    // chose the command (messages are shown); done gets the outcome.
    void acMailExecute(bool userAsked, std::function<void(const MailOutcome &)> done = {});
    // The document of the page as acMailExecute builds it.
    QList<QByteArray> BuildMailDocument(bool fileMode, const QString &background);
    QString NotesFile;

    // --- window commands (pageoutput.cpp) ---
    QMenu *Printen1 = nullptr;
    QAction *acPrint = nullptr, *PrintAll1 = nullptr, *Printerinstellingen1 = nullptr, *Printertaken1 = nullptr;
    QAction *acNotes = nullptr, *Notities1 = nullptr, *acMail = nullptr, *acHelp = nullptr, *acGraph = nullptr,
            *acShowGraph = nullptr, *Instellingen1 = nullptr;
    QTimer *Timer2 = nullptr, *Timer3 = nullptr, *Timer4 = nullptr;
    // The notes button's state (ToolButton21) decides the mode.
    void acNotesExecute();
    void Notities1Click();
    void PrintAll1Click();
    void acGraphExecute();
    void acShowGraphExecute();
    void Timer2Timer();
    void Timer3Timer();
    void Timer4Timer();
    // The page was loaded: the value cycle starts, and a page opened for
    // automatic e-mail or export starts Timer4.
    void AfterLoad();
    // The output commands' state (part of UpdateToolState).
    void UpdateOutputCommands();
    // "Create Graph" and "Show Graph" by the selected cell (part of the
    // cell selection, however the cell was selected).
    void UpdateGraphCommands(int col, int row);

Q_SIGNALS:
    // A page e-mail or its HTML file ended (sent, written or failed).
    void MailFinished(const MailOutcome &outcome);

protected:
    void closeEvent(QCloseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void buildCommands();
    void InitOutput();
    void buildOutputCommands();
    bool autoOutputStarted_ = false;
    std::unique_ptr<cv::WindowHandle> handle_;
    std::unique_ptr<PageValueReader> values_;
    void setModified();
    void applyProtection();
    // Font record of a new cell: the grid's font.
    TFontRec gridFontRec() const;
    void storeValueCell(int col, int row, const std::array<uint8_t, 4> &line);
    bool loading_ = false;
    QString movedNotes_; // notes file of the folder the page left, taken by LoadNotes
};
