#pragma once
// The windows of the last run: at exit every child window of the main window
// is closed, the terminal windows (and user pages) recorded in "Desktop.set"
// first; at the next session start they are opened again, in their former
// stacking order, each with its place, fonts and view state. Also the main
// window's "Open..." command, which opens a terminal window as a copy of the
// last one or through the open-window dialog.

#include "main/settings/sidefiles.h"
#include "main/shell/lifecycle.h"

#include <QList>
#include <QString>
#include <functional>

class QMdiArea;
class QMdiSubWindow;
class QWidget;
class TfMain;
class TfTerminal;
struct TMainShared;

// User page windows belong to the page editor; it plugs in here. The
// defaults record none and restore none.
class TDesktopUserPages {
public:
    virtual ~TDesktopUserPages() = default;
    // Fills the record of a user page window (asking to save changes);
    // false for a window that is no user page or is not recorded.
    virtual bool Record(QWidget *window, TDesktopRecord &record)
    {
        (void)window, (void)record;
        return false;
    }
    // Opens the page of a record. fileName is the name to use (see
    // RestoredPageName); isNew: an empty page of that name.
    virtual void Restore(const TDesktopRecord &record, const QString &fileName, bool isNew)
    {
        (void)record, (void)fileName, (void)isNew;
    }
};

// The name a restored user page takes: a page never saved ("Untitled" at
// the start, letter case ignored) becomes a new empty page named after the
// next count of this run; any other keeps its file.
QString RestoredPageName(const QString &recorded, int &untitledCount, bool &isNew);

// The font block of a record from a font and its text colour.
TDesktopFont DesktopFontFromFont(const QFont &font, const QColor &colour);

// The record of a terminal window, or Kind 0 when it shows no department.
// A maximised window is set to its normal state first.
TDesktopRecord TerminalDesktopRecord(TfTerminal *terminal);

// The lines of a terminal's page go into the saved page data, unless that
// already happened since the page was opened.
void StoreTerminalPageLines(TfTerminal *terminal, CTree *pageDataTree);

// "Error in Desktop-File.", then detail on lines of its own (which file
// could not be written, and why) when there is one.
void ShowDesktopFileError(const QString &detail = {});

// Closes every child window of area, the active one first, each gone before
// the next; records the terminal windows and user pages in the order of
// closing unless noRecord. The recorded windows; a window that refuses to
// close ends the loop.
QList<TDesktopRecord> CloseChildWindows(QMdiArea *area, CTree *pageDataTree, bool noRecord,
                                        TDesktopUserPages *userPages);

// The program's desktop: the shell hooks of restore and save, and the log-off.
class TProgramHooks : public TShellHooks {
public:
    TDesktopUserPages *UserPages = nullptr;

    void RestoreDesktop() override;
    void SaveDesktopWindows(bool noRecord) override;
    void LogOff() override;
    // UM_CHECKUPDATE to the update form of the network services (netglue.h).
    void CheckForUpdates(bool userAsked) override;
    // The printing side (printglue.h).
    void StartAutoOutput() override;
    bool AutoOutputDone() override;
    QStringList AutoOutputFailures() override;
    bool StopPrintJobs(bool ask) override;
    void SettingsLoaded(TMainShared &shared) override;
    void CaptureSettings(TMainShared &shared) override;
};

// Opens a new terminal window as the main window's "Open..." command: a copy
// of the last terminal window's tree, department and page, or, without one,
// the departments listed by the open-window dialog. Returns the window, or
// null when none was opened.
TfTerminal *OpenTerminalWindow(TfMain &main);
// Moves the window (no larger than the area) so that its frame stands inside
// the area's visible rectangle.
void KeepInsideArea(QMdiArea *area, QMdiSubWindow *sub);

// Reopens the windows of "Desktop.set" (or offers one terminal window when
// there is no file) in the main window.
void RestoreDesktopWindows(TfMain &main, TDesktopUserPages *userPages);
