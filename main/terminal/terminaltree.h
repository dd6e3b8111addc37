#pragma once
// The department tree of a TfTerminal on screen: the navigation
// (navigation.h) over the window's DirView, its tree events and keys, the
// navigation commands of the menu and the toolbar, and the get-data dialog
// it runs.

#include "main/terminal/dirviewqt.h"
#include "main/terminal/navigation.h"

#include <QObject>

class TfTerminal;

class TTerminalTree : public QObject, public TNavHost {
    Q_OBJECT
public:
    explicit TTerminalTree(TfTerminal *terminal);
    ~TTerminalTree() override;

    TQtDirView View;
    TTerminalNav Nav;

    // Handlers by the form's names.
    void DirViewClick(bool byUser) { Nav.DirViewClick(byUser); }
    void DirViewChange(TDirItem *node) { Nav.DirViewChange(node); }

    // TNavHost
    CTree *PageDataTree() override;
    bool RunGetData(uint8_t mode, TAfd *&afd, TPagE *&page, TDirItem *&startPageNode) override;
    bool GetDataBusy() override;
    void AfterGetData(std::function<void()> step) override;
    void AfterReply(std::function<void()> step) override;
    std::vector<TTerminalNav *> OtherTerminals() override;
    QString Caption() override;
    void SetCaption(const QString &caption) override;
    void HideEditor() override;
    void CommitEditor() override;
    bool NotesShown() override;
    void CloseWindow() override;
    void RowsChanged() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TfTerminal *t_;
};
