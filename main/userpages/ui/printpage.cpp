#include "main/userpages/ui/printpage.h"

#include "main/userpages/ui/printdialogs.h"
#include "platform/ansi.h"
#include "platform/innerloop.h"
#include "platform/msgservice.h"
#include "platform/rtf.h"
#include "platform/wholefile.h"

#include <QAction>
#include <QCloseEvent>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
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

TPageSession &TfPrintPage::Session()
{
    static TPageSession session;
    return session;
}

TfPrintPage::TfPrintPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fPrintPage"));
    setAttribute(Qt::WA_DeleteOnClose);
    setProperty("helpContext", 202);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    lay->addWidget(ToolBar1);

    PaKopRegel = new QFrame(this);
    PaKopRegel->setObjectName(QStringLiteral("PaKopRegel"));
    PaKopRegel->setAutoFillBackground(true);
    auto *hl = new QVBoxLayout(PaKopRegel);
    hl->setContentsMargins(4, 4, 4, 4);
    EbKopRegel = new QLineEdit(PaKopRegel);
    EbKopRegel->setObjectName(QStringLiteral("EbKopRegel"));
    EbKopRegel->setToolTip(QStringLiteral("Header"));
    QFont hf = EbKopRegel->font();
    hf.setPixelSize(24);
    hf.setBold(true);
    EbKopRegel->setFont(hf);
    hl->addWidget(EbKopRegel);
    lay->addWidget(PaKopRegel);

    PGrid = new TTntCVPGrid(&Page, this);
    PGrid->setObjectName(QStringLiteral("PGrid"));
    lay->addWidget(PGrid, 1);
    Memo = new QTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->hide();
    lay->addWidget(Memo, 1);

    Timer1 = new QTimer(this);
    Timer1->setInterval(400);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

    buildCommands();

    connect(EbKopRegel, &QLineEdit::textChanged, this, [this](const QString &t) {
        Page.headerText = t;
        if (!loading_)
            setModified();
    });
    connect(Memo, &QTextEdit::textChanged, this, [this] {
        if (!loading_)
            NotesChanged = true;
    });
    connect(PGrid, &TTntCVPGrid::CellDoubleClicked, this, [this] { PGridDblClick(); });
    connect(PGrid, &TTntCVPGrid::EnterPressed, this, [this] {
        PGridDblClick();
        // No press of a double click follows an editor opened by Enter.
        SkipMouseDown = false;
    });
    connect(PGrid, &TTntCVPGrid::SelectionChanged, this, [this](int c, int r) { PGridSelectCell(c, r); });
    const auto resized = [this] {
        PGrid->viewport()->update();
        setModified();
    };
    connect(PGrid, &TTntCVPGrid::ColReSized, this, resized);
    connect(PGrid, &TTntCVPGrid::RowReSized, this, resized);
    connect(PGrid, &TTntCVPGrid::ColumnMoved, this, [this] { setModified(); });
    connect(PGrid, &TTntCVPGrid::RowMoved, this, [this] { setModified(); });
    PGrid->OnMouseDown = [this](Qt::MouseButton b, QPoint p) { return PGridMouseDown(b, p); };
    PGrid->OnDragOver = [this](QObject *s, int c, int r) { return PGridDragOver(s, c, r); };
    PGrid->OnDragDrop = [this](QObject *s, int c, int r) { PGridDragDrop(s, c, r); };

    AskFileName = [this](const QString &title, const QString &file, const QString &folder) {
        return AskUserPageSaveName(this, title, file, folder);
    };
    AskFont = [this](QFont &font, QColor &color) {
        TPageFontDialog dlg(this, font, color);
        if (ExecPageDialog(&dlg) != QDialog::Accepted)
            return false;
        font = dlg.SelectedFont();
        color = dlg.SelectedColor();
        return true;
    };
    if (Session().Context)
        LoadContext = Session().Context();
    g_pages.append(this);
    InitOutput();
    // The grid's menu: the commands of the cell a right click selects.
    TntPopupMenu1 = new QMenu(this);
    TntPopupMenu1->setObjectName(QStringLiteral("TntPopupMenu1"));
    TntPopupMenu1->addActions({acCut, acCopy, acPaste});
    TntPopupMenu1->addSeparator();
    TntPopupMenu1->addActions({acGraph, acShowGraph});
    PGrid->Relayout();
    PGridSelectCell(PGrid->Col, PGrid->Row);
    UpdateToolState();
}

TfPrintPage::~TfPrintPage()
{
    if (values_)
        values_->Cancel();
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
    if (values_)
        values_->Cancel();
    loading_ = true;
    Page.clearPage();
    CellClipboard.reset();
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
    // A page that never had a header font (a new one) keeps the edit's.
    if (Page.headerFont.Size > 0 || Page.headerFont.Name.Length() > 0) {
        EbKopRegel->setFont(RecToFont(Page.headerFont, EbKopRegel->font()));
        QPalette pal = EbKopRegel->palette();
        pal.setColor(QPalette::Text, RecToColor(Page.headerFont));
        EbKopRegel->setPalette(pal);
    }
    Beveiligd->setChecked(Page.isProtected);
    acGrid->setChecked(Page.gridLines);
    PGrid->Free_Xspace = Page.freeXspace;
    PGrid->Free_Yspace = Page.freeYspace;
    loading_ = false;
    PGrid->Relayout();
    PGridSelectCell(PGrid->Col, PGrid->Row);
}

QWidget *TfPrintPage::Frame()
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        return sub;
    return this;
}

bool TfPrintPage::VarTextLeft() const
{
    return Session().VarTextLeft && Session().VarTextLeft();
}

void TfPrintPage::RestoreWindowState()
{
    QWidget *f = Frame();
    f->setWindowState(LastWindowState & ~Qt::WindowMinimized);
    f->show();
}

void TfPrintPage::acOpenExecute(bool userAsked)
{
    if (userAsked || PageFile.isEmpty()) {
        if (Session().OpenPage)
            Session().OpenPage();
        return;
    }
    LoadPage(false, false, false);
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
    // The controller of now decides the department numbering.
    if (Session().Context)
        LoadContext = Session().Context();
    ClearPage();
    AutoEmail = autoEmail;
    AutoExport = autoExport;
    const upf::ApplyResult a =
        upf::Apply(Page, d.records, LoadContext, [](const QString &p) { return QFileInfo(p).isFile(); });
    PendingValues += a.controllerCells;
    if (a.haveSettings && applyBounds && a.settings.Width > 0 && a.settings.Height > 0)
        Frame()->setGeometry(a.settings.Left, a.settings.Top, std::min(a.settings.Width, 10000),
                             std::min(a.settings.Height, 10000));
    if (d.strayBytes > 0)
        cv::ShowMessage(cv::MsgKind::Error, QStringLiteral("Corrupt Information in UserPage-File"), cv::Btn::Ok, 0,
                        QStringLiteral("Error"));
    if (a.backgroundMissing) {
        if (Frame()->width() > 0 && Frame()->height() > 0)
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
        // The cells read before the break are the page: their values are
        // read as on any page, only the formulas wait for a good file.
        RequestNextValue();
        cv::ShowMessage(cv::MsgKind::Error, QStringLiteral("Error in UserPage-File"), cv::Btn::Ok, 0,
                        QStringLiteral("Error"));
        return false;
    }
    if (!Timer1->isActive())
        Timer1->start();
    AfterLoad();
    return true;
}

QString StopFileFor(const QString &pageFile, const QString &userFolder, const QStringList &taken)
{
    const QString folder = userFolder + QStringLiteral("UserPage/");
    const QString own = QFileInfo(pageFile).fileName();
    // The number of "Untitled<n>.upf"; the next free ones follow it.
    static const QRegularExpression numbered(QStringLiteral("^Untitled(\\d{1,9})\\.upf$"));
    const QRegularExpressionMatch m = numbered.match(own);
    qint64 n = m.hasMatch() ? m.captured(1).toLongLong() : 0;
    const auto free = [&](const QString &path) { return !QFileInfo::exists(path) && !taken.contains(path); };
    if (!own.isEmpty() && free(folder + own))
        return folder + own;
    for (int tries = 0; tries < 100000; ++tries) {
        const QString path = folder + QStringLiteral("Untitled%1.upf").arg(++n);
        if (free(path))
            return path;
    }
    return {};
}

bool TfPrintPage::SavePage(bool askName)
{
    const QString oldName = PageFile;
    QString name = PageFile;
    if (!askName && beginsUntitled(PageFile) && cv::StopBegun()) {
        // The program is being stopped: nobody is there to name a new
        // page, which is kept under its own name in the profile's page
        // folder (never over another file) and restored from there.
        QStringList taken;
        for (TfPrintPage *other : Pages())
            if (other != this)
                taken << other->PageFile;
        QDir().mkpath(UserFolder() + QStringLiteral("UserPage"));
        name = StopFileFor(PageFile, UserFolder(), taken);
        if (name.isEmpty())
            return false;
    } else if (askName || beginsUntitled(PageFile)) {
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
    const bool notesWereChanged = NotesChanged;
    if (oldName != name) {
        // The notes move to the new name: those being typed as they stand,
        // else those of the old name's file.
        if (!NotesChanged)
            LoadNotes();
        NotesChanged = true;
        PageFile = name;
    }
    // Cell (1, 1) where it shows now; 0, 0 when scrolled out of view.
    QPoint cell11 = PGrid->CellRect(1, 1).topLeft();
    if (cell11.x() < Page.colWidth(0) || cell11.y() < Page.rowHeight(0))
        cell11 = {};
    Page.windowBounds = Frame()->geometry();
    // The header as the user sees it.
    FontToRec(Page.headerFont, EbKopRegel->font(), EbKopRegel->palette().color(QPalette::Text));
    Page.headerHeight = EbKopRegel->height();
    // Saved whole: a save that cannot be written keeps the old page.
    QString why;
    if (!cv::SaveFileWhole(PageFile, upf::Encode(Page, cell11), &why)) {
        cv::ShowMessage(cv::MsgKind::Error,
                        QStringLiteral("Error in UserPage-File") + QLatin1Char('\n') + cv::WholeFileError(PageFile, why),
                        cv::Btn::Ok, 0, QStringLiteral("Error"));
        // Nothing went to the new name: the page and its notes keep the
        // name of the file that holds them, still changed.
        PageFile = oldName;
        NotesChanged = notesWereChanged;
        UpdateToolState();
        return false;
    }
    SaveNotes();
    if (beginsUntitled(oldName)) {
        // Never the file the notes have just been written to.
        const QString oldNotes = NotesPathFor(oldName, UserFolder());
        if (oldNotes != NotesPath() && !NotesChanged)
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
    const int answer = cv::ShowMessage(cv::MsgKind::Confirmation, QStringLiteral("Save changes in UserPage?"),
                                       cv::Btn::Yes | cv::Btn::No, 0, QStringLiteral("Confirmation"));
    // A stop from outside that ended the question gave no answer of the
    // user's: the page is kept, as the stop keeps every changed page.
    if (answer == cv::Btn::Yes || cv::StopBegun())
        return SavePage(false);
    return true;
}

QString TfPrintPage::NotesPath() const
{
    return NotesPathFor(PageFile, UserFolder());
}

namespace {
// The mark of a page's folder in its notes name: the first 32 bits of the
// SHA-1 of the folder path, the same on every computer and build.
QString folderMark(const QString &folder)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).left(4).toHex());
}

// The mark earlier builds gave, from the string hash of the Qt library;
// it changes with the processor and the Qt version, so it is only looked
// for, never written.
QString oldFolderMark(const QString &folder)
{
    return QString::number(qHash(folder, 0x5EED) & 0xFFFFFFFFu, 16).rightJustified(8, u'0');
}

// The notes file names the folder of the page it was written for, in a
// group that rich-text readers pass over: notes found under another name
// are taken only when they surely belong to the page.
const QByteArray kFolderTag = "{\\*\\cvpagefolder ";

QByteArray withFolderTag(QByteArray rtf, const QString &folder)
{
    const qsizetype end = rtf.lastIndexOf('}');
    if (end >= 0)
        rtf.insert(end, kFolderTag + folder.toUtf8().toHex() + '}');
    return rtf;
}

// The folder a notes file names; empty when it names none (notes of
// earlier builds and of other editors).
QString taggedFolder(const QString &notesFile)
{
    QFile f(notesFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.read(16 * 1024 * 1024);
    const qsizetype at = bytes.lastIndexOf(kFolderTag);
    if (at < 0)
        return {};
    const qsizetype start = at + kFolderTag.size();
    const qsizetype end = bytes.indexOf('}', start);
    if (end < 0)
        return {};
    const QByteArray hex = bytes.mid(start, end - start);
    for (char c : hex)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return {};
    return QDir::cleanPath(QString::fromUtf8(QByteArray::fromHex(hex)));
}

bool isMark(QStringView s)
{
    if (s.size() != 8)
        return false;
    for (QChar c : s)
        if (!c.isDigit() && !(c >= u'a' && c <= u'f'))
            return false;
    return true;
}
} // namespace

QString NotesPathFor(const QString &pageFile, const QString &userFolder)
{
    QString name;
    // The page file itself, as the page keeps it: a new page's bare
    // "Untitled<n>.upf", not a saved page of that name.
    if (beginsUntitled(pageFile)) {
        name = QStringLiteral("Default") + QFileInfo(pageFile).fileName().mid(8);
    } else {
        const QFileInfo fi(pageFile);
        name = fi.completeBaseName();
        // Pages of one name in different folders keep notes of their own;
        // those in the profile's page folder keep the plain name.
        const QString standard = QDir::cleanPath(userFolder + QStringLiteral("UserPage"));
        const QString folder = QDir::cleanPath(fi.absolutePath());
        if (folder != standard)
            name += QLatin1Char('-') + folderMark(folder);
        name += QStringLiteral(".rtf");
    }
    return userFolder + QStringLiteral("Memo/") + name;
}

QStringList OlderNotesPathsFor(const QString &pageFile, const QString &userFolder)
{
    QStringList out;
    if (beginsUntitled(pageFile))
        return out;
    const QFileInfo fi(pageFile);
    const QString base = fi.completeBaseName();
    const QString memo = userFolder + QStringLiteral("Memo/");
    const QString own = NotesPathFor(pageFile, userFolder);
    const QString folder = QDir::cleanPath(fi.absolutePath());
    // Under the mark earlier builds gave this same folder.
    const QString marked = memo + base + QLatin1Char('-') + oldFolderMark(folder) + QStringLiteral(".rtf");
    if (marked != own)
        out << marked;
    // Under the plain name, which is the page folder's page's own: a page
    // elsewhere takes such notes only when they name its folder, or name
    // none (notes kept before pages had marks) while the page folder holds
    // no page of this name.
    const QString plain = memo + base + QStringLiteral(".rtf");
    if (plain != own && !out.contains(plain)) {
        const QString tag = taggedFolder(plain);
        const QString standardPage = userFolder + QStringLiteral("UserPage/") + fi.fileName();
        if (tag == folder || (tag.isEmpty() && !QFileInfo::exists(standardPage)))
            out << plain;
    }
    // A page moved from another folder: the notes that name the folder it
    // left, when the page is no longer there and exactly one such file of
    // this name exists.
    QStringList moved;
    const QStringList files =
        QDir(memo).entryList({base + QStringLiteral("-????????.rtf")}, QDir::Files, QDir::Name);
    for (const QString &f : files) {
        const QString path = memo + f;
        if (f.size() != base.size() + 13 || !f.startsWith(base + QLatin1Char('-')) || path == own ||
            out.contains(path) || !isMark(QStringView(f).mid(base.size() + 1, 8)))
            continue;
        const QString left = taggedFolder(path);
        if (!left.isEmpty() && left != folder && !QFileInfo::exists(left + QLatin1Char('/') + fi.fileName()))
            moved << path;
    }
    if (moved.size() == 1)
        out << moved;
    return out;
}

bool TfPrintPage::SaveNotes()
{
    if (NotesChanged) {
        QDir().mkpath(UserFolder() + QStringLiteral("Memo"));
        // Saved whole: a save that cannot be written keeps the notes on disk.
        QByteArray rtf = cv::DocumentToRtf(*Memo->document());
        if (!beginsUntitled(PageFile))
            rtf = withFolderTag(rtf, QDir::cleanPath(QFileInfo(PageFile).absolutePath()));
        QString why;
        if (!cv::SaveFileWhole(NotesPath(), rtf, &why)) {
            cv::ShowMessage(cv::MsgKind::Error,
                            QStringLiteral("Cannot save the notes in %1").arg(NotesPath()) + QLatin1Char('\n') + why,
                            cv::Btn::Ok, 0, QStringLiteral("Error"));
            return false; // still changed: a later save tries again
        }
    }
    NotesChanged = false;
    // Moved notes now stand under the page's own name; the old file goes,
    // so no other page of this name takes them for its own.
    if (!movedNotes_.isEmpty() && movedNotes_ != NotesPath() && QFileInfo(NotesPath()).isFile())
        QFile::remove(movedNotes_);
    movedNotes_.clear();
    return true;
}

void TfPrintPage::LoadNotes()
{
    loading_ = true;
    QString path = NotesPath();
    bool older = false;
    movedNotes_.clear();
    if (!QFileInfo(path).isFile()) {
        for (const QString &p : OlderNotesPathsFor(PageFile, UserFolder()))
            if (QFileInfo(p).isFile()) {
                path = p;
                older = true;
                // Notes of the folder the page left go with the page.
                const QString tag = taggedFolder(p);
                if (!tag.isEmpty() && tag != QDir::cleanPath(QFileInfo(PageFile).absolutePath()))
                    movedNotes_ = p;
                break;
            }
    }
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = f.read(16 * 1024 * 1024);
        if (cv::LooksLikeRtf(bytes))
            cv::RtfToDocument(bytes, Memo->document());
        else
            Memo->setPlainText(cv::fromAnsi(bytes));
    } else {
        Memo->clear();
    }
    loading_ = false;
    // Notes found under an older name are kept under the page's own name
    // from the next save of the notes on.
    NotesChanged = older;
}

void TfPrintPage::UpdateCaption()
{
    const QString name = beginsUntitled(PageFile) ? PageFile : QStringLiteral("../") + QFileInfo(PageFile).fileName();
    setWindowTitle(QStringLiteral("UserPage: ") + name);
}

void TfPrintPage::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    const Qt::WindowStates st = Frame()->windowState();
    if (!(st & Qt::WindowMinimized))
        LastWindowState = st;
    // The command state follows once the resizing has settled.
    if (Timer3)
        Timer3->start();
    else
        UpdateToolState();
}

void TfPrintPage::closeEvent(QCloseEvent *e)
{
    SaveNotes();
    AskSaveChanges();
    ClearPage();
    values_->Cancel();
    e->accept();
}
