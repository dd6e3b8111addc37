#pragma once
// TfPrintPage: the user page editor, an MDI child of the main window. The
// page itself is a UserPageModel; this form shows it in its grid PGrid,
// loads and saves it, exports it and recalculates its formulas.

#include "main/userpages/pagemodel.h"
#include "main/userpages/ui/pgrid.h"
#include "main/userpages/upffile.h"

#include <QWidget>
#include <functional>

class QAction;
class QFrame;
class QLineEdit;
class QScrollArea;
class QTextEdit;
class QTimer;

class TfPrintPage : public QWidget {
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

    UserPageModel Page;
    QString PageFile = QStringLiteral("Untitled.upf");
    bool Modified = false;
    bool NotesChanged = false;
    bool AutoEmail = false;
    bool AutoExport = false;
    int PendingValues = 0;
    bool VarTextLeft = false;

    TTntCVPGrid *PGrid = nullptr;
    QFrame *PaKopRegel = nullptr;
    QLineEdit *EbKopRegel = nullptr;
    QTextEdit *Memo = nullptr;
    QTimer *Timer1 = nullptr;
    QAction *Beveiligd = nullptr;
    QAction *acGrid = nullptr;
    QAction *acSave = nullptr;
    QAction *acSaveAs = nullptr;
    QAction *acDataExport = nullptr;

    // Save dialog; tests replace it. Returns the chosen path, empty on Cancel.
    std::function<QString(const QString &title, const QString &file, const QString &folder)> AskFileName;
    // What loading needs of the session (controller numbering, graph list).
    upf::LoadContext LoadContext;

    void ClearPage();
    void ClearCell(int col, int row);
    bool LoadPage(bool applyBounds, bool autoEmail, bool autoExport);
    bool SavePage(bool askName);
    bool AskSaveChanges();
    QString NotesPath() const;
    void SaveNotes();
    void LoadNotes();
    void UpdateCaption();
    void UpdateToolState();
    // Sender given (userAsked) means the user chose the command.
    bool acDataExportExecute(bool userAsked);
    // Shows the model's content again (after a change made on the model).
    void RefreshFromPage();
    // Formula timer tick.
    void Timer1Timer();

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    void setModified();
    bool loading_ = false;
};
