/*
 * Connects the signals of the tree widget, menu actions and tool buttons to the navigation object,
 * and answers the host calls that the navigation makes in return. Control thus runs both ways: a
 * click or key enters Nav here, and Nav comes back through the overrides for captions, the editor,
 * the page data and the get-data dialog. Nearly all of these pass straight to the window t_, which
 * must therefore outlive this object's use of it. The two deferred steps use this object as their
 * context, so they are dropped if it is destroyed first.
 */
#include "main/terminal/terminaltree.h"

#include "main/terminal/getdataform.h"
#include "main/terminal/terminal.h"
#include "main/terminal/terminaleditor.h"

#include <QAction>
#include <QKeyEvent>
#include <QToolButton>
#include <QTreeWidget>

TTerminalTree::TTerminalTree(TfTerminal *t)
    : QObject(t), View(t->DirView), Nav(t->Page, View, *this), t_(t)
{
    QTreeWidget *tree = t->DirView;
    tree->installEventFilter(this);
    connect(tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *, int) { Nav.DirViewClick(true); });
    // Both navigation handlers run from the one signal, the Expanding step before the Expanded
    // step.
    connect(tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *item) {
        Nav.DirViewExpanding(TQtDirView::NodeOf(item));
        Nav.DirViewExpanded(TQtDirView::NodeOf(item));
    });
    connect(tree, &QTreeWidget::itemCollapsed, this,
            [this](QTreeWidgetItem *item) { Nav.DirViewCollapsed(TQtDirView::NodeOf(item)); });
    // The tree expands the department of the selected node by itself.
    connect(tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *cur, QTreeWidgetItem *) {
        // Expand is called just for a department that has children and is still closed, so moving
        // the selection inside an open department does not expand it again.
        TDirItem *dept = View.DeptNodeOf(TQtDirView::NodeOf(cur));
        if (dept && View.HasChildren(dept) && !View.Expanded(dept))
            View.Expand(dept);
    });

    // Binds one navigation method to a menu action and a tool button; either may be null and is
    // then skipped, while the other still works.
    auto command = [this](QAction *a, QToolButton *b, void (TTerminalNav::*fn)()) {
        auto run = [this, fn] { (Nav.*fn)(); };
        if (a)
            connect(a, &QAction::triggered, this, run);
        if (b)
            connect(b, &QToolButton::clicked, this, run);
    };
    command(t->ChainNext, t->SpdChainNext, &TTerminalNav::acNextEqualExecute);
    command(t->ChainLast, t->SpdChainLast, &TTerminalNav::acPrevEqualExecute);
    command(t->VolgendePagina1, t->SBPageDown, &TTerminalNav::SBPageDownClick);
    command(t->VorigePagina1, t->SBPageUp, &TTerminalNav::SBPageUpClick);
    command(t->VolgendeAfdeling1, t->SBDepDown, &TTerminalNav::SBDepDownClick);
    command(t->VorigeAfdeling1, t->SBDepUp, &TTerminalNav::SBDepUpClick);
}

TTerminalTree::~TTerminalTree() = default;

bool TTerminalTree::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == t_->DirView) {
        if (event->type() == QEvent::KeyRelease) {
            auto *k = static_cast<QKeyEvent *>(event);
            // A held key makes Qt send repeated release events; skipping those leaves one
            // DirViewKeyUp call, when the key is really let go.
            if (!k->isAutoRepeat())
                Nav.DirViewKeyUp(k->key());
        } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F11) {
            // F11 moves to the page list, whose key-up selects its first row.
            t_->Lv2->setFocus();
            // Returning true consumes the press, so the tree itself does not handle F11 after the
            // focus has moved.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

CTree *TTerminalTree::PageDataTree() { return t_->PageDataTree(); }

bool TTerminalTree::RunGetData(uint8_t mode, TAfd *&afd, TPagE *&page, TDirItem *&startPageNode)
{
    TfOphalen *d = GetDataDialog(t_->window());
    const bool ok = d->Run(mode, afd, page, t_, &View);
    // The results are copied out whether or not the run succeeded, so the caller's three
    // references are overwritten even when false is returned.
    afd = d->ResultAfd;
    page = d->ResultPage;
    startPageNode = d->StartPageNode;
    return ok;
}

bool TTerminalTree::GetDataBusy() { return GetDataDialog(t_->window())->Busy(); }

void TTerminalTree::AfterGetData(std::function<void()> step)
{
    // Queued: the walk's own window takes its results first; the context
    // drops the step with this window.
    QObject::connect(GetDataDialog(t_->window()), &QDialog::finished, this, [step = std::move(step)] { step(); },
                     Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
}

void TTerminalTree::AfterReply(std::function<void()> step)
{
    // Queued: the link's reply event has returned by then, so a modal walk
    // started by the step gets its replies.
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

std::vector<TTerminalNav *> TTerminalTree::OtherTerminals()
{
    std::vector<TTerminalNav *> r;
    const QList<TfTerminal *> all = TfTerminal::Terminals();
    // Walks the list of windows from back to front, leaving out this window and those that have no
    // Tree yet.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (*it != t_ && (*it)->Tree)
            r.push_back(&(*it)->Tree->Nav);
    return r;
}

QString TTerminalTree::Caption() { return t_->Caption(); }
void TTerminalTree::SetCaption(const QString &caption) { t_->SetCaption(caption); }
void TTerminalTree::HideEditor() { t_->HideEditor(); }

void TTerminalTree::CommitEditor()
{
    // Leaving the spin edit is what commits it, so the commit takes the same path as a loss of
    // focus; without an Editor there is nothing to do.
    if (t_->Editor)
        t_->Editor->SpinEditExit();
}

bool TTerminalTree::NotesShown() { return t_->SbNotitie->isChecked(); }
void TTerminalTree::CloseWindow() { t_->CloseWindow(); }
void TTerminalTree::RowsChanged() { t_->SyncRows(); }
