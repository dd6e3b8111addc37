#include "main/userpages/ui/printpage.h"

#include "main/userpages/ui/printdialogs.h"
#include "platform/msgservice.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLineEdit>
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

bool beginsUntitled(const QString &path)
{
    return path.left(8) == QStringLiteral("Untitled");
}
} // namespace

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
        return AskUserPageSaveName(this, title, file, folder);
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
    EbKopRegel->setFont(RecToFont(Page.headerFont, EbKopRegel->font()));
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

void TfPrintPage::closeEvent(QCloseEvent *e)
{
    SaveNotes();
    AskSaveChanges();
    ClearPage();
    e->accept();
}
