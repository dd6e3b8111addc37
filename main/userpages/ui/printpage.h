#pragma once
// TfPrintPage: the user page editor, an MDI child of the main window. The
// page itself is a UserPageModel; this form shows it in its grid PGrid,
// loads and saves it, exports it and recalculates its formulas.

#include "main/userpages/pagemodel.h"
#include "main/userpages/upffile.h"

#include <QWidget>
#include <functional>

class QAction;
class QFrame;
class QLineEdit;
class QScrollArea;
class QTextEdit;
class QTimer;

// The page grid: draws every cell itself from the page's attributes over
// the background picture, anchored at cell (1, 1).
class TTntCVPGrid : public QWidget {
    Q_OBJECT
public:
    explicit TTntCVPGrid(UserPageModel *page, QWidget *parent = nullptr);

    int Free_Xspace = 2;
    int Free_Yspace = 2;
    QString BackgroundPic;
    // Loads the background picture; a missing or unreadable file leaves none.
    void fWriteFileName(const QString &value);
    int Col = 1, Row = 1; // the selected cell
    QSize sizeHint() const override;
    // Cell under a point of the widget; false outside the grid.
    bool GridCellAt(QPoint p, int &col, int &row) const;
    QRect CellRect(int col, int row) const;
    void Relayout();

Q_SIGNALS:
    void CellDoubleClicked();
    void SelectionChanged();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;

private:
    void DrawCell(QPainter &p, int col, int row, QRect r);
    UserPageModel *page_;
    QImage background_;
};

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
