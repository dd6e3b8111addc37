#include "main/graphs/ui/graphwindow.h"

#include "main/graphs/graphdraw.h"
#include "main/graphs/graphlist.h"
#include "main/settings/settings.h"
#include "platform/msgservice.h"

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

GraphPrintQueue *&printQueue()
{
    static GraphPrintQueue *q = nullptr;
    return q;
}

GraphWindowHooks &hooks()
{
    static GraphWindowHooks h;
    return h;
}

} // namespace

void SetGraphPrintQueue(GraphPrintQueue *queue)
{
    printQueue() = queue;
}

GraphPrintQueue *GetGraphPrintQueue()
{
    return printQueue();
}

void SetGraphWindowHooks(const GraphWindowHooks &h)
{
    hooks() = h;
}

// ---------------------------------------------------------------- paint box

TGraphPaintBox::TGraphPaintBox(TfGraphs *owner) : QWidget(owner), owner_(owner)
{
    setObjectName(QStringLiteral("TekenBox"));
    setMouseTracking(true);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGraphPaintBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    owner_->TekenBoxPaint(p);
}

void TGraphPaintBox::resizeEvent(QResizeEvent *)
{
    owner_->TntFormResize();
}

void TGraphPaintBox::mouseMoveEvent(QMouseEvent *e)
{
    const QPoint pos = e->position().toPoint();
    owner_->TekenBoxMouseMove(e->buttons(), pos.x(), pos.y());
}

void TGraphPaintBox::mousePressEvent(QMouseEvent *e)
{
    const QPoint pos = e->position().toPoint();
    owner_->TekenBoxMouseMove(e->buttons(), pos.x(), pos.y());
}

// ---------------------------------------------------------------- form

TfGraphs::TfGraphs(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("fGraphs"));
    setWindowTitle(QStringLiteral("Graph"));
    setModal(true);
    resize(584, 393);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(30);
    auto *top = new QHBoxLayout(Panel1);
    top->setContentsMargins(4, 2, 4, 2);
    CbWeergave = new QComboBox(Panel1);
    CbWeergave->setObjectName(QStringLiteral("CbWeergave"));
    CbWeergave->setToolTip(QStringLiteral("Reproduction"));
    CbWeergave->setMinimumContentsLength(20);
    CbWeergave->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    top->addWidget(CbWeergave);
    auto button = [&](QToolButton *&b, const char *name, const QString &text, const QString &hint) {
        b = new QToolButton(Panel1);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setToolTip(hint);
        top->addWidget(b);
    };
    button(BbMoveLeft, "BbMoveLeft", QStringLiteral("<"), QStringLiteral("Cursor Left"));
    button(BbMoveRight, "BbMoveRight", QStringLiteral(">"), QStringLiteral("Cursor Right"));
    button(BbNormal, "BbNormal", QStringLiteral("1:1"), QStringLiteral("No Zoom"));
    button(BbPlusZoom, "BbPlusZoom", QStringLiteral("+"), QStringLiteral("Zoom In"));
    button(BbMinZoom, "BbMinZoom", QStringLiteral("-"), QStringLiteral("Zoom Out"));
    button(BbPrint, "BbPrint", QStringLiteral("Print"), QStringLiteral("Print Graph"));
    button(SbHelp, "SbHelp", QStringLiteral("?"), QStringLiteral("Help"));
    top->addStretch(1);
    BbOK = new QPushButton(QStringLiteral("&Exit"), Panel1);
    BbOK->setObjectName(QStringLiteral("BbOK"));
    BbOK->setAutoDefault(false);
    top->addWidget(BbOK);
    BbNormal->setEnabled(false);
    BbMinZoom->setEnabled(false);
    outer->addWidget(Panel1);

    TekenBox = new TGraphPaintBox(this);
    outer->addWidget(TekenBox, 1);

    PnPos = new QFrame(this);
    PnPos->setObjectName(QStringLiteral("PnPos"));
    PnPos->setFixedHeight(28);
    Pos1 = new QLabel(PnPos);
    Pos1->setObjectName(QStringLiteral("Pos1"));
    Pos2 = new QLabel(PnPos);
    Pos2->setObjectName(QStringLiteral("Pos2"));
    for (QLabel *l : {Pos1, Pos2}) {
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        l->setAlignment(Qt::AlignCenter);
    }
    outer->addWidget(PnPos);

    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    // The paint box font: the system's sans-serif text font, 12 pixels high.
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const int ppi = TekenBox->logicalDpiY() > 0 ? TekenBox->logicalDpiY() : 96;
    f.setPixelSize(12);
    cv::TFontSpec spec = cv::TFontSpec::FromQFont(f, ppi, Qt::black);
    spec.Size = int(12 * 72 / ppi);
    if (spec.Size <= 0)
        spec.Size = 9;
    Model.SetFont(spec);

    timer1_ = cv::MakeTimer([this] { Timer1Timer(); });

    connect(BbOK, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(BbNormal, &QToolButton::clicked, this, [this] { BbNormalClick(); });
    connect(BbPlusZoom, &QToolButton::clicked, this, [this] { BbPlusZoomClick(); });
    connect(BbMinZoom, &QToolButton::clicked, this, [this] { BbMinZoomClick(); });
    connect(BbPrint, &QToolButton::clicked, this, [this] { BbPrintClick(); });
    connect(SbHelp, &QToolButton::clicked, this, [this] { SbHelpClick(); });
    connect(CbWeergave, &QComboBox::activated, this, [this](int) { CbWeergaveChange(); });
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);

    // A remembered window size.
    if (const TGrDefault *d = GetGraphDefault(); d && d->Width > 0 && d->Height > 0)
        resize(d->Width, d->Height);
    BbPrint->setEnabled(true);
}

TfGraphs::~TfGraphs()
{
    // The work copy goes with the model.
    Model.DeleteWorkFiles();
}

void TfGraphs::SetLine(int department, int subDepartment, int page, int line, int decimals)
{
    Model.SetLine(department, subDepartment, page, line, decimals);
}

void TfGraphs::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!shown_) {
        shown_ = true;
        TntFormShow();
    }
}

void TfGraphs::TntFormShow()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString folder = hooks().DatabaseFolder ? hooks().DatabaseFolder() : GraphList().DatabaseFolder();
    std::optional<TGraphData> def;
    if (const TGraphNode *node = FindGraphNode(Model.LineKey()); node && node->Data)
        def = *node->Data;
    const TGraphView &v = Model.RawView();
    const int h = QFontMetrics(v.Font.ToQFont(v.Font.PixelsPerInch)).height();
    Model.Show(folder, def, h);
    QApplication::restoreOverrideCursor();
    CbWeergave->clear();
    CbWeergave->addItems(Model.ReproductionItems());
    if (!Model.ReproductionItems().isEmpty())
        CbWeergave->setCurrentIndex(Model.Reproduction());
    setWindowTitle(Model.Title());
    TntFormResize();
}

void TfGraphs::TntFormResize()
{
    if (!shown_ || !isVisible())
        return;
    const int w = PnPos->width() < 312 ? (PnPos->width() - 12) / 2 : 150;
    Pos1->setGeometry(4, 2, w, PnPos->height() - 4);
    Pos2->setGeometry(PnPos->width() - 4 - w, 2, w, PnPos->height() - 4);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Model.Resize(TekenBox->width(), TekenBox->height());
    QApplication::restoreOverrideCursor();
    updateZoomButtons();
    refreshReadouts();
    TekenBox->update();
    checkStatus();
}

void TfGraphs::checkStatus()
{
    const uint8_t st = Model.Status();
    if ((st != GraphWorkTableMissing && st != GraphTooFewPoints) || failing_)
        return;
    failing_ = true;
    // Not from inside a paint: the box and the close run once the event is done.
    QMetaObject::invokeMethod(
        this,
        [this, st] {
            setEnabled(false);
            QApplication::beep();
            cv::ShowMessage(cv::MsgKind::Error,
                            st == GraphWorkTableMissing ? QStringLiteral("Work-File not found.")
                                                        : QStringLiteral("Too less points to draw Graph."),
                            cv::Btn::Ok, 0, QStringLiteral("Error"));
            done(3); // Abort
        },
        Qt::QueuedConnection);
}

void TfGraphs::TekenBoxPaint(QPainter &painter)
{
    const int ppi = TekenBox->logicalDpiX() > 0 ? TekenBox->logicalDpiX() : 96;
    cv::TCanvas canvas(&painter, ppi, TekenBox->logicalDpiY() > 0 ? TekenBox->logicalDpiY() : 96);
    if (!shown_ || Model.Status() == GraphWorkTableMissing || Model.Status() == GraphTooFewPoints) {
        canvas.FillRect(TekenBox->rect(), Qt::white);
        return;
    }
    const TGraphView &v = Model.View();
    DrawGraph(canvas, v, false);
    if (!Model.HasPlot())
        return;
    // Both cursors, inverting what lies under them.
    const TPlotRect &r = v.PlotRect;
    canvas.SetPenMode(cv::TPenMode::Not);
    canvas.SetPen(Qt::black, 1);
    for (int x : {Model.LeftCursor(), Model.RightCursor()}) {
        canvas.Line(x, r.Bottom, x, r.Top - 5);
        canvas.LineTo(x - 3, r.Top - 10);
        canvas.LineTo(x + 3, r.Top - 10);
        canvas.LineTo(x, r.Top - 5);
    }
    canvas.SetPenMode(cv::TPenMode::Copy);
}

void TfGraphs::refreshReadouts()
{
    // Nothing to read out behind the error of a graph that cannot be drawn:
    // no cursor times made of an empty range.
    const uint8_t st = Model.Status();
    if (!Model.HasPlot() || st == GraphWorkTableMissing || st == GraphTooFewPoints) {
        Pos1->clear();
        Pos2->clear();
        return;
    }
    Pos1->setText(Model.TimeText(Model.TimeAt(Model.LeftCursor())));
    Pos2->setText(Model.TimeText(Model.TimeAt(Model.RightCursor())));
}

void TfGraphs::TekenBoxMouseMove(Qt::MouseButtons buttons, int x, int y)
{
    if (!(buttons & Qt::LeftButton)) {
        nearLeft_ = std::abs(Model.LeftCursor() - x) < 2;
        nearRight_ = std::abs(Model.RightCursor() - x) < 2;
        if (nearLeft_ || nearRight_)
            TekenBox->setCursor(Qt::SplitHCursor);
        else if (Model.InPlot(x, y))
            TekenBox->setCursor(Qt::CrossCursor);
        else
            TekenBox->setCursor(Qt::ArrowCursor);
    } else if (nearLeft_) {
        if (Model.MoveLeftCursor(x)) {
            refreshReadouts();
            TekenBox->update();
        }
    } else if (nearRight_) {
        if (Model.MoveRightCursor(x)) {
            refreshReadouts();
            TekenBox->update();
        }
    }
    setWindowTitle(Model.CaptionAt(x, y));
}

void TfGraphs::moveStep()
{
    bool moved = false;
    if (stepButton_ == 1)
        moved = stepShift_ ? Model.MoveRightCursor(Model.RightCursor() - 1)
                           : Model.MoveLeftCursor(Model.LeftCursor() - 1);
    else if (stepButton_ == 2)
        moved = stepShift_ ? Model.MoveRightCursor(Model.RightCursor() + 1)
                           : Model.MoveLeftCursor(Model.LeftCursor() + 1);
    if (moved) {
        refreshReadouts();
        TekenBox->update();
    }
}

void TfGraphs::BbMoveLeftMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift)
{
    if (button != Qt::LeftButton || (shift & (Qt::AltModifier | Qt::ControlModifier)))
        return;
    stepButton_ = 1;
    stepShift_ = shift & Qt::ShiftModifier;
    moveStep();
    timer1_->start(500);
}

void TfGraphs::BbMoveLeftMouseUp()
{
    timer1_->stop();
    stepButton_ = 0;
}

void TfGraphs::BbMoveRightMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift)
{
    if (button != Qt::LeftButton || (shift & (Qt::AltModifier | Qt::ControlModifier)))
        return;
    stepButton_ = 2;
    stepShift_ = shift & Qt::ShiftModifier;
    moveStep();
    timer1_->start(500);
}

void TfGraphs::BbMoveRightMouseUp()
{
    timer1_->stop();
    stepButton_ = 0;
}

void TfGraphs::Timer1Timer()
{
    if (stepButton_ == 0) {
        timer1_->stop();
        return;
    }
    if (timer1_->interval() != 30)
        timer1_->start(30);
    moveStep();
}

void TfGraphs::updateZoomButtons()
{
    BbNormal->setEnabled(Model.CanZoomOut());
    BbMinZoom->setEnabled(Model.CanZoomOut());
}

void TfGraphs::BbNormalClick()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Model.NoZoom();
    QApplication::restoreOverrideCursor();
    updateZoomButtons();
    refreshReadouts();
    TekenBox->update();
    checkStatus();
}

void TfGraphs::BbPlusZoomClick()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool zoomed = Model.ZoomIn();
    QApplication::restoreOverrideCursor();
    if (!zoomed && Model.Status() == GraphZoomRefused)
        QApplication::beep();
    updateZoomButtons();
    refreshReadouts();
    TekenBox->update();
    checkStatus();
}

void TfGraphs::BbMinZoomClick()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Model.ZoomOut();
    QApplication::restoreOverrideCursor();
    updateZoomButtons();
    refreshReadouts();
    TekenBox->update();
    checkStatus();
}

void TfGraphs::CbWeergaveChange()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Model.SetReproduction(CbWeergave->currentIndex());
    QApplication::restoreOverrideCursor();
    updateZoomButtons();
    refreshReadouts();
    TekenBox->update();
    checkStatus();
}

void TfGraphs::BbPrintClick()
{
    if (GraphPrintQueue *q = GetGraphPrintQueue())
        q->AddGraphJob(this, Model.JobName());
}

void TfGraphs::SbHelpClick()
{
    if (hooks().ShowHelp)
        hooks().ShowHelp(HelpContext);
}

void TfGraphs::TntFormCloseQuery()
{
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    TGrDefault *d = GetGraphDefault();
    if (!d) {
        SetGraphDefault(new TGrDefault);
        d = GetGraphDefault();
    }
    if (d) {
        d->Width = width();
        d->Height = height();
    }
}

void TfGraphs::done(int r)
{
    TntFormCloseQuery();
    timer1_->stop();
    QDialog::done(r);
}

void TfGraphs::closeEvent(QCloseEvent *event)
{
    TntFormCloseQuery();
    QDialog::closeEvent(event);
}

bool TfGraphs::ChildKey(int key, Qt::KeyboardModifiers shift)
{
    const bool withShift = shift & Qt::ShiftModifier;
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const int d = key == Qt::Key_Left ? -1 : 1;
        const bool moved = withShift ? Model.MoveRightCursor(Model.RightCursor() + d)
                                     : Model.MoveLeftCursor(Model.LeftCursor() + d);
        if (moved) {
            refreshReadouts();
            TekenBox->update();
        }
        return true;
    }
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        focusNextPrevChild(key == Qt::Key_Tab && !withShift);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (BbOK->isEnabled() && BbOK->isVisible())
            done(QDialog::Accepted);
        return true;
    case Qt::Key_Escape:
        done(QDialog::Rejected);
        return true;
    default:
        return false;
    }
}

bool TfGraphs::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched != this) {
        auto *k = static_cast<QKeyEvent *>(event);
        if (ChildKey(k->key(), k->modifiers()))
            return true;
    } else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) {
        auto *m = static_cast<QMouseEvent *>(event);
        const bool press = event->type() == QEvent::MouseButtonPress;
        if (watched == BbMoveLeft) {
            press ? BbMoveLeftMouseDown(m->button(), m->modifiers()) : BbMoveLeftMouseUp();
        } else if (watched == BbMoveRight) {
            press ? BbMoveRightMouseDown(m->button(), m->modifiers()) : BbMoveRightMouseUp();
        }
    }
    return QDialog::eventFilter(watched, event);
}

int OpenGraphWindow(QWidget *owner, int department, int subDepartment, int page, int line, int decimals)
{
    auto *w = new TfGraphs(owner);
    w->SetLine(department, subDepartment, page, line, decimals);
    const int r = w->exec();
    delete w;
    return r;
}
