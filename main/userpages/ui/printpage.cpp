#include "main/userpages/ui/printpage.h"

#include "main/userpages/formulas.h"
#include "main/userpages/pageexport.h"
#include "platform/ansi.h"
#include "platform/localefmt.h"
#include "platform/msgservice.h"
#include "platform/process.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QImageReader>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSaveFile>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
QString g_userFolder;
QList<QPointer<TfPrintPage>> g_pages;

QFont recToFont(const TFontRec &rec, const QFont &base)
{
    QFont f = base;
    if (rec.Name.Length() > 0)
        f.setFamily(cv::fromAnsi(SmallToAnsi(rec.Name)));
    if (rec.Size > 0 && rec.Size < 500)
        f.setPointSize(rec.Size);
    f.setBold(rec.Style & fsBold);
    f.setItalic(rec.Style & fsItalic);
    f.setUnderline(rec.Style & fsUnderline);
    f.setStrikeOut(rec.Style & fsStrikeOut);
    return f;
}

QColor recColor(const TFontRec &rec)
{
    if (rec.Color < 0)
        return Qt::black; // a system colour: the window text colour
    return QColor(rec.Color & 0xFF, (rec.Color >> 8) & 0xFF, (rec.Color >> 16) & 0xFF);
}

bool beginsUntitled(const QString &path)
{
    return path.left(8) == QStringLiteral("Untitled");
}
} // namespace

// ---- TTntCVPGrid ----

TTntCVPGrid::TTntCVPGrid(UserPageModel *page, QWidget *parent) : QWidget(parent), page_(page)
{
    setFocusPolicy(Qt::StrongFocus);
}

void TTntCVPGrid::fWriteFileName(const QString &value)
{
    BackgroundPic = value;
    background_ = QImage();
    if (!value.isEmpty()) {
        QImageReader reader(value);
        reader.setAllocationLimit(256); // megabytes: a hostile picture cannot exhaust memory
        background_ = reader.read();
    }
    update();
}

QSize TTntCVPGrid::sizeHint() const
{
    const QPoint end = page_->cellOrigin(page_->colCount(), page_->rowCount());
    return {end.x() + 1, end.y() + 1};
}

void TTntCVPGrid::Relayout()
{
    resize(sizeHint());
    update();
}

QRect TTntCVPGrid::CellRect(int col, int row) const
{
    const QPoint o = page_->cellOrigin(col, row);
    return QRect(o.x(), o.y(), page_->colWidth(col), page_->rowHeight(row));
}

bool TTntCVPGrid::GridCellAt(QPoint p, int &col, int &row) const
{
    for (int r = 0; r < page_->rowCount(); ++r)
        for (int c = 0; c < page_->colCount(); ++c)
            if (CellRect(c, r).contains(p)) {
                col = c;
                row = r;
                return true;
            }
    return false;
}

void TTntCVPGrid::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    if (!background_.isNull()) {
        const QPoint o = page_->cellOrigin(1, 1);
        p.drawImage(o, background_);
    }
    for (int r = 0; r < page_->rowCount(); ++r)
        for (int c = 0; c < page_->colCount(); ++c)
            DrawCell(p, c, r, CellRect(c, r));
}

void TTntCVPGrid::DrawCell(QPainter &p, int col, int row, QRect r)
{
    const QColor grey(128, 128, 128);
    if (col == 0 || row == 0) {
        p.fillRect(r, palette().button());
        p.setPen(grey);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        return;
    }
    if (page_->gridLineWidth() == 1) {
        p.setPen(grey);
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(-1, -1, 0, 0));
    }
    const bool selected = col == Col && row == Row;
    if (selected)
        p.fillRect(r, palette().highlight());
    const TCellStatus *st = page_->status(col, row);
    if (!st)
        return;
    const QRect t(r.left() + Free_Xspace, r.top() + Free_Yspace, r.width() - 2 * Free_Xspace - 4,
                  r.height() - 2 * Free_Yspace - 1);
    p.setFont(recToFont(st->Font, font()));
    p.setPen(selected ? palette().highlightedText().color() : recColor(st->Font));
    const QString text = page_->text(col, row);
    const Qt::Alignment side = (st->Alignment & alLeftBit) ? Qt::AlignLeft : Qt::AlignRight;
    switch (st->Kind) {
    case ckWaiting:
        if (!selected)
            p.setPen(grey);
        p.drawText(t, side | Qt::AlignTop | Qt::TextSingleLine, QStringLiteral("..."));
        break;
    case ckText: p.drawText(t, side | Qt::AlignTop | Qt::TextSingleLine, text); break;
    case ckValue:
    case ckFormula: {
        const QString s = FormatValueText(text, cv::DecimalSeparator());
        const QString num = s.left(s.indexOf(QLatin1Char('#')));
        const QFontMetrics fm(p.font());
        const int shift = fm.horizontalAdvance(s) - fm.horizontalAdvance(num + QLatin1Char('#'));
        p.drawText(t.adjusted(0, 0, -shift, 0), Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, num);
        break;
    }
    default: break;
    }
    if (st->MarkerIndex != -1 && (st->Kind == ckValue || st->Kind == ckFormula || st->Kind == ckText) &&
        r.width() >= 5 && r.height() >= 5)
        p.fillRect(QRect(r.right() - 5, r.top(), 5, 5), st->MarkerIndex == 5 ? QColor(0, 128, 0) : QColor(200, 0, 0));
}

void TTntCVPGrid::mousePressEvent(QMouseEvent *e)
{
    int c = 0, r = 0;
    if (GridCellAt(e->position().toPoint(), c, r) && c > 0 && r > 0) {
        Col = c;
        Row = r;
        update();
        Q_EMIT SelectionChanged();
    }
}

void TTntCVPGrid::mouseDoubleClickEvent(QMouseEvent *e)
{
    mousePressEvent(e);
    Q_EMIT CellDoubleClicked();
}

// ---- TfPrintPage ----

void TfPrintPage::SetUserFolder(const QString &folder)
{
    g_userFolder = folder;
}

QString TfPrintPage::UserFolder()
{
    return g_userFolder;
}

QList<TfPrintPage *> TfPrintPage::Pages()
{
    QList<TfPrintPage *> out;
    for (const auto &p : g_pages)
        if (p)
            out.append(p.data());
    return out;
}

TfPrintPage::TfPrintPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fPrintPage"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QToolBar(this);
    lay->addWidget(bar);
    acSave = bar->addAction(QStringLiteral("&Save"));
    acSave->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    acSaveAs = bar->addAction(QStringLiteral("S&ave As"));
    acDataExport = bar->addAction(QStringLiteral("Export Data"));
    acDataExport->setToolTip(QStringLiteral("Export Data from UserPage"));
    acGrid = bar->addAction(QStringLiteral("Show Grid"));
    acGrid->setCheckable(true);
    acGrid->setChecked(true);
    Beveiligd = bar->addAction(QStringLiteral("Protected"));
    Beveiligd->setCheckable(true);
    Beveiligd->setShortcut(QKeySequence(QStringLiteral("Ctrl+B")));

    PaKopRegel = new QFrame(this);
    auto *hl = new QVBoxLayout(PaKopRegel);
    EbKopRegel = new QLineEdit(PaKopRegel);
    EbKopRegel->setToolTip(QStringLiteral("Header"));
    QFont hf = EbKopRegel->font();
    hf.setPixelSize(24);
    hf.setBold(true);
    EbKopRegel->setFont(hf);
    hl->addWidget(EbKopRegel);
    lay->addWidget(PaKopRegel);

    PGrid = new TTntCVPGrid(&Page, this);
    PGrid->setObjectName(QStringLiteral("PGrid"));
    auto *scroll = new QScrollArea(this);
    scroll->setWidget(PGrid);
    lay->addWidget(scroll, 1);
    Memo = new QTextEdit(this);
    Memo->hide();
    lay->addWidget(Memo, 1);

    Timer1 = new QTimer(this);
    Timer1->setInterval(400);

    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(acSave, &QAction::triggered, this, [this] { SavePage(false); });
    connect(acSaveAs, &QAction::triggered, this, [this] { SavePage(true); });
    connect(acDataExport, &QAction::triggered, this, [this] { acDataExportExecute(true); });
    connect(acGrid, &QAction::toggled, this, [this](bool on) {
        Page.gridLines = on;
        PGrid->Relayout();
        if (!loading_)
            setModified();
    });
    connect(Beveiligd, &QAction::toggled, this, [this](bool on) {
        Page.isProtected = on;
        if (!loading_)
            setModified();
    });
    connect(EbKopRegel, &QLineEdit::textChanged, this, [this](const QString &t) {
        Page.headerText = t;
        if (!loading_)
            setModified();
    });
    connect(Memo, &QTextEdit::textChanged, this, [this] {
        if (!loading_)
            NotesChanged = true;
    });

    AskFileName = [this](const QString &title, const QString &file, const QString &folder) {
        QFileDialog dlg(this, title, folder, QStringLiteral("UserPage Files (*.upf)"));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setDefaultSuffix(QStringLiteral("upf"));
        dlg.selectFile(QFileInfo(file).fileName());
        return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first()
                                                                                 : QString();
    };
    g_pages.append(this);
    PGrid->Relayout();
    UpdateToolState();
}

TfPrintPage::~TfPrintPage()
{
    g_pages.removeAll(QPointer<TfPrintPage>(this));
}

void TfPrintPage::setModified()
{
    Modified = true;
    UpdateToolState();
}

void TfPrintPage::ClearCell(int col, int row)
{
    Page.clearCell(col, row);
}

void TfPrintPage::ClearPage()
{
    loading_ = true;
    Page.clearPage();
    EbKopRegel->clear();
    loading_ = false;
    Timer1->stop();
    PGrid->Relayout();
}

void TfPrintPage::RefreshFromPage()
{
    loading_ = true;
    EbKopRegel->setText(Page.headerText);
    PaKopRegel->setVisible(Page.headerVisible);
    EbKopRegel->setFont(recToFont(Page.headerFont, EbKopRegel->font()));
    Beveiligd->setChecked(Page.isProtected);
    acGrid->setChecked(Page.gridLines);
    loading_ = false;
    PGrid->Relayout();
}

bool TfPrintPage::LoadPage(bool applyBounds, bool autoEmail, bool autoExport)
{
    QFile f(PageFile);
    if (!QFileInfo(PageFile).isFile()) {
        cv::ShowMessage(cv::MsgKind::Information, QStringLiteral("No UserPage-File found."), cv::Btn::Ok, 0,
                        QStringLiteral("Information"));
        return false;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        cv::ShowMessage(cv::MsgKind::Error, QStringLiteral("Error in UserPage-File"), cv::Btn::Ok, 0,
                        QStringLiteral("Error"));
        return false;
    }
    // Page files are small; anything far larger is no page.
    constexpr qint64 MaxFile = 64 * 1024 * 1024;
    const QByteArray bytes = f.read(MaxFile);
    f.close();
    const upf::DecodeResult d = upf::Decode(bytes);
    ClearPage();
    AutoEmail = autoEmail;
    AutoExport = autoExport;
    const upf::ApplyResult a =
        upf::Apply(Page, d.records, LoadContext, [](const QString &p) { return QFileInfo(p).isFile(); });
    PendingValues += a.controllerCells;
    if (a.haveSettings && applyBounds && a.settings.Width > 0 && a.settings.Height > 0)
        setGeometry(a.settings.Left, a.settings.Top, std::min(a.settings.Width, 10000),
                    std::min(a.settings.Height, 10000));
    if (d.strayBytes > 0)
        cv::ShowMessage(cv::MsgKind::Error, QStringLiteral("Corrupt Information in UserPage-File"), cv::Btn::Ok, 0,
                        QStringLiteral("Error"));
    if (a.backgroundMissing) {
        if (width() > 0 && height() > 0)
            cv::ShowMessage(cv::MsgKind::Error,
                            QStringLiteral("Cannot load background picture %1.").arg(Page.backgroundFile),
                            cv::Btn::Ok, 0, QStringLiteral("Error"));
    } else {
        PGrid->fWriteFileName(Page.backgroundFile);
    }
    RefreshFromPage();
    Modified = false;
    UpdateToolState();
    if (d.truncated || bytes.size() >= MaxFile) {
        cv::ShowMessage(cv::MsgKind::Error, QStringLiteral("Error in UserPage-File"), cv::Btn::Ok, 0,
                        QStringLiteral("Error"));
        return false;
    }
    if (!Timer1->isActive())
        Timer1->start();
    return true;
}

bool TfPrintPage::SavePage(bool askName)
{
    const QString oldName = PageFile;
    QString name = PageFile;
    if (askName || beginsUntitled(PageFile)) {
        name = AskFileName ? AskFileName(QStringLiteral("Save UserPage as"), PageFile, UserFolder() + QStringLiteral("UserPage"))
                           : QString();
        if (name.isEmpty())
            return false;
    }
    for (TfPrintPage *other : Pages())
        if (other != this && other->PageFile == name) {
            cv::ShowMessage(cv::MsgKind::Error, QStringLiteral("UserPage-File already opened"), cv::Btn::Ok, 0,
                            QStringLiteral("Error"));
            return false;
        }
    if (oldName != name) {
        LoadNotes();
        NotesChanged = true;
        PageFile = name;
    }
    const QPoint cell11 = PGrid->CellRect(1, 1).topLeft();
    Page.windowBounds = geometry();
    // Written through a temporary file: a failed save keeps the old page.
    QSaveFile out(PageFile);
    if (!out.open(QIODevice::WriteOnly) || out.write(upf::Encode(Page, cell11)) < 0 || !out.commit()) {
        cv::ShowMessage(cv::MsgKind::Error, QStringLiteral("Error in UserPage-File"), cv::Btn::Ok, 0,
                        QStringLiteral("Error"));
        UpdateToolState();
        return false;
    }
    SaveNotes();
    if (beginsUntitled(oldName)) {
        const QString saved = PageFile;
        PageFile = oldName;
        const QString oldNotes = NotesPath();
        PageFile = saved;
        QFile::remove(oldNotes);
    }
    Modified = false;
    UpdateToolState();
    return true;
}

bool TfPrintPage::AskSaveChanges()
{
    if (!Modified)
        return true;
    if (cv::ShowMessage(cv::MsgKind::Confirmation, QStringLiteral("Save changes in UserPage?"),
                        cv::Btn::Yes | cv::Btn::No, 0, QStringLiteral("Confirmation")) == cv::Btn::Yes)
        return SavePage(false);
    return true;
}

QString TfPrintPage::NotesPath() const
{
    const QString file = QFileInfo(PageFile).fileName();
    QString name;
    if (beginsUntitled(file))
        name = QStringLiteral("Default") + file.mid(8);
    else
        name = QFileInfo(file).completeBaseName() + QStringLiteral(".rtf");
    return UserFolder() + QStringLiteral("Memo/") + name;
}

void TfPrintPage::SaveNotes()
{
    if (NotesChanged) {
        QDir().mkpath(UserFolder() + QStringLiteral("Memo"));
        QSaveFile f(NotesPath());
        if (f.open(QIODevice::WriteOnly)) {
            f.write(Memo->toHtml().toUtf8());
            f.commit();
        }
    }
    NotesChanged = false;
}

void TfPrintPage::LoadNotes()
{
    loading_ = true;
    QFile f(NotesPath());
    if (f.open(QIODevice::ReadOnly))
        Memo->setHtml(QString::fromUtf8(f.read(16 * 1024 * 1024)));
    else
        Memo->clear();
    loading_ = false;
    NotesChanged = false;
}

void TfPrintPage::UpdateCaption()
{
    const QString name = beginsUntitled(PageFile) ? PageFile : QStringLiteral("..\\") + QFileInfo(PageFile).fileName();
    setWindowTitle(QStringLiteral("UserPage: ") + name);
}

void TfPrintPage::UpdateToolState()
{
    UpdateCaption();
    const bool busy = isMinimized() || Memo->isVisible();
    const bool fileExists = QFileInfo(PageFile).isFile();
    acSave->setEnabled(!busy && Modified);
    acDataExport->setEnabled(!busy && fileExists);
    acGrid->setEnabled(!busy && !Page.isProtected);
    Beveiligd->setEnabled(!busy);
    EbKopRegel->setReadOnly(Page.isProtected);
}

bool TfPrintPage::acDataExportExecute(bool userAsked)
{
    if (userAsked)
        AskSaveChanges();
    const QString csv = ExportPathFor(PageFile);
    if (!WriteExportFile(csv, BuildExportData(Page, cv::DecimalSeparator()))) {
        if (userAsked)
            cv::ShowMessage(cv::MsgKind::Error, QStringLiteral("Cannot Create Data Export File!"), cv::Btn::Ok, 0,
                            QStringLiteral("Error"));
        return false;
    }
    if (userAsked) {
        const QString book = ExportWorkbookFor(csv);
        if (!book.isEmpty())
            cv::OpenDocument(book);
        else
            cv::ShowMessage(cv::MsgKind::Information, QStringLiteral("Data Export File saved!\n\n") + csv,
                            cv::Btn::Ok, 0, QStringLiteral("Information"));
    }
    return true;
}

void TfPrintPage::Timer1Timer()
{
    Timer1->stop();
    const FormulaEnv env = SystemFormulaEnv(VarTextLeft);
    const bool changed = RecalcFormulas(Page, env, [](FormulaError e, int c, int r) {
        cv::ShowMessage(cv::MsgKind::Error, FormulaErrorText(e), cv::Btn::Ok, 0, FormulaErrorCaption(c, r));
    });
    if (changed)
        PGrid->update();
    Timer1->start();
}

void TfPrintPage::closeEvent(QCloseEvent *e)
{
    SaveNotes();
    AskSaveChanges();
    ClearPage();
    e->accept();
}
