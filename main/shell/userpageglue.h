#pragma once
// The user page windows in the main window: the UserPage "New" and "Open"
// commands, what the pages need of the running program (controller
// numbering, graph list, the "Align Available Text Left" setting, terminal
// lines dragged onto a page) and their part of "Desktop.set".

#include "main/shell/desktop.h"

class TfMain;
class TfPrintPage;
class TCorvalinSession;

// Hands the pages what they need of this run; once, after the main window exists.
void InstallUserPageSession(TfMain &main, TCorvalinSession *session);

// "New": asks the layout ("UserPage Settings") and opens an empty page;
// null on Cancel.
TfPrintPage *NewUserPage(TfMain &main);
// "Open": the file dialog, then the page (or the window that has it open).
void OpenUserPage(TfMain &main);
// Puts a page window into the main window's MDI area.
void ShowUserPageWindow(TfMain &main, TfPrintPage *page);

class TUserPageDesktop : public TDesktopUserPages {
public:
    bool Record(QWidget *window, TDesktopRecord &record) override;
    void Restore(const TDesktopRecord &record, const QString &fileName, bool isNew) override;
};
