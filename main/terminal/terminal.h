#pragma once
// The terminal window TfTerminal: a child of the main window's MDI area that
// shows one menu page of one department of the connected controller, keeps
// it current and writes changed values. The page logic (requests, replies,
// rows, value texts) is TTerminalPage (termpage.h); this form shows its rows,
// runs its timers and messages, and holds the window's own commands: fonts,
// notes, printing, blank rows, the tree panel, the layout defaults and the
// commands it forwards to the main window.

#include "main/terminal/termhost.h"
#include "main/terminal/termpage.h"
#include "platform/clock.h"
#include "platform/winmsg.h"

#include <QElapsedTimer>
#include <QFont>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QFrame;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QSplitter;
class QToolButton;
class QTreeWidget;
class TFSpinEdit;
class TTerminalEditor;
class TTerminalTree;
struct TDesktopFont;
struct TFontSetting;

// Pictures of the page list (graph state of a line, images 0 to 7).
QIcon TerminalLineIcon(int index);

// Fonts of the layout records.
QFont FontFromDesktop(const TDesktopFont &f);
QFont FontFromSetting(const TFontSetting &f);
TFontSetting SettingFromFont(const QFont &f);

class TfTerminal : public QWidget, public TTerminalPageHost, public cv::MessageTarget {
    Q_OBJECT
public:
    explicit TfTerminal(QWidget *parent = nullptr);
    ~TfTerminal() override;

    // The terminal windows in existence, in creation order.
    static QList<TfTerminal *> Terminals();
    static int OpenTerminalCount;

    // --- controls (named as the form's) ---
    QFrame *TntPanel1 = nullptr;
    QToolButton *sbDirView = nullptr, *SBDepUp = nullptr, *SBDepDown = nullptr, *SBPageUp = nullptr,
                *SBPageDown = nullptr, *SpdChainLast = nullptr, *SpdChainNext = nullptr,
                *TntSpeedButton1 = nullptr, *DepFont = nullptr, *Speedfont = nullptr, *SbNotitie = nullptr,
                *SpdPrint = nullptr, *SbShowBlank = nullptr, *SbHelp = nullptr;
    QWidget *TntPanel2 = nullptr;
    QTreeWidget *DirView = nullptr;
    QSplitter *Splitter1 = nullptr;
    QTreeWidget *Lv2 = nullptr;
    QPlainTextEdit *Memo = nullptr;
    TFSpinEdit *SpinEdit = nullptr;
    QComboBox *Combo = nullptr;

    // The menu the main window shows while this window is active.
    QMenuBar *TntMainMenu1 = nullptr;
    QMenu *Bestand1 = nullptr, *Instellingen1 = nullptr, *Printen1 = nullptr;
    QAction *Open1 = nullptr, *Sluiten1 = nullptr, *Notities1 = nullptr, *EditDepNames1 = nullptr,
            *ChainNext = nullptr, *ChainLast = nullptr, *VolgendePagina1 = nullptr, *VorigePagina1 = nullptr,
            *VolgendeAfdeling1 = nullptr, *VorigeAfdeling1 = nullptr, *MaakStandaard = nullptr,
            *Grafiekinstellingen1 = nullptr, *Tekengrafiek1 = nullptr, *Wachtwoord = nullptr,
            *Gebruikersnaam1 = nullptr, *Databuffering1 = nullptr, *Ditvenster1 = nullptr,
            *Allevensters1 = nullptr, *ThisWindow1 = nullptr, *AllWindows1 = nullptr,
            *Geenopstartpause1 = nullptr, *Stilalarm1 = nullptr, *BufferInfo1 = nullptr, *NoDispDec1 = nullptr,
            *Printerinstellingen1 = nullptr, *PrinterTaken1 = nullptr, *Printen2 = nullptr;

    // --- the page ---
    TTerminalPage Page;
    // The department tree with its navigation and reload, and the value
    // editor of the page list.
    std::unique_ptr<TTerminalTree> Tree;
    std::unique_ptr<TTerminalEditor> Editor;
    TAfd *CurAfd() const { return Page.CurAfd; }
    TPagE *CurPage() const { return Page.CurPage; }
    void OpenPage(TAfd *afd, TPagE *page, int rowToSelect) { Page.OpenPage(afd, page, rowToSelect); }
    void WriteValue(int32_t value, TPageLine *line) { Page.WriteValue(value, line); }

    bool NotesChanged = false;
    QString NotesPrintFile;
    QString Caption() const { return caption_; }

    // --- handlers ---
    void TntFormShow();
    void TntFormCloseQuery();
    void TntFormClose();
    void TntFormDeactivate();
    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();
    void Timer4Timer();
    void MemoChange();
    void acFontExecute();
    void Allevensters1Click();
    void DepFontClick();
    void AllWindows1Click();
    void acNotesExecute();
    void Notities1Click();
    void acHelpExecute();
    void MaakStandaardClick();
    void SpdPrintClick();
    void SbShowBlankClick();
    void sbDirViewClick();
    void Bestand1Click();
    void Sluiten1Click();
    void EditDepNames1Click();

    void UpdateMenuState();
    void ApplyListFont(const QFont &font);
    void SetTreeEnabled(bool enabled);
    QString NotesFileName() const;
    void SaveNotes();
    void LoadNotes();
    // Hides an open value editor.
    void HideEditor();

    // The department's name and the page's titles are known: the caption.
    void UpdateTitles(int statusIndex) override;
    // Rebuilds the department's pages and opens the page again (and, after
    // a write, the pages of the other windows of that department).
    virtual void ReloadDepartment(bool reloadSelected, TAfd *afd, bool fromWrite, TPagE *page);

    // Window messages: the two reply messages.
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    HWND Handle() const { return handle_; }

    // Shown Lv2 rows take what the page rows changed.
    void SyncRows();

    // TTerminalPageHost
    void SubmitRead(cv::CVTxString &request, cv::TTranslateOptions options, uint16_t runId) override;
    void CancelReads() override;
    void SubmitWrite(cv::CVTxString &request, cv::TTranslateOptions options, uint16_t runId) override;
    int PageAccess(cv::TTranslateOptions pageOptions) override;
    bool FactoryMode() override;
    void SetCaption(const QString &caption) override;
    TRenderContext RenderContext() override;
    void RowsChanged() override { SyncRows(); }
    CTree *PageDataTree() override;
    void CloseWindow() override;
    void StartInactiveTimer() override;
    void StartReloadTimer() override;
    void StartUnlistedTimer(int code) override;
    void SuspendOtherTerminals() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Room for a row's text in the Name column, beside its picture.
    int NameTextWidth() const;
    mutable int nameTextColumn_ = -1, nameTextIcon_ = -1, nameTextWidth_ = 0;
    mutable QFont nameTextFont_;
    TRenderContext renderContext_;
    QFont renderFont_;
    quint64 renderGeneration_ = 0;
    // The page list is drawn at most once a frame (see SyncRows).
    // True when the list's changes are drawn with the next frame.
    bool HoldListPaint();
    QElapsedTimer lastListPaint_;
    QTimer *listPaintHold_ = nullptr;
    std::vector<uint8_t> heldCells_; // per Lv2 row: cells changed while held

    void BuildForm();
    void BuildMenu();
    QToolButton *Button(const QString &name, const QString &hint, bool toggle = false);
    QWidget *Frame() const; // the MDI sub-window, or this window
    bool Minimized() const;
    bool NotesShown() const;
    void ApplyColumnWidths(int name, int value, int unit);

    cv::WindowHandle handle_;
    std::unique_ptr<cv::ITimer> timer1_, timer2_, timer3_, timer4_;
    int timer3Tag_ = 0;
    QString caption_;
    bool shown_ = false;
    bool closed_ = false;
};
