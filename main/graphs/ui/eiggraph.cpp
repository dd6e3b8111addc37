/*
 * Carries a graph's settings between the user and Logic, which holds them in Logic.Controls and
 * makes the decisions. ShowModal has Logic prepare the values for Line, copies them into the
 * widgets and runs the dialog; OK copies them back before Logic.Ok, while Cancel and Remove hand
 * over to Logic without copying. The status page stands apart: it reads the graph's table directly
 * and repeats this on a timer while it is in front. Each way of closing stops that timer before
 * Logic is called.
 */
#include "main/graphs/ui/eiggraph.h"

#include "main/graphs/graphlist.h"
#include "main/graphs/ui/graphdialoghost.h"
#include "main/graphs/ui/opslctrl.h"
#include "platform/msgservice.h"
#include "platform/resstrings.h"
#include "platform/ui/localizerui.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

namespace {

// BbOkClick loads these texts by number, so a number changed here must be changed there too.
const cv::StringTableRegistrar kStrings{
    {50389, u"The controller did not take data-buffering for this line. Data-Buffering stays off."},
    {50390, u"The controller did not take local temporary buffering for this line. It stays off."},
    {50391, u"The controller did not answer. Data-Buffering for this line stays off."},
};

// Page indices, which must follow the order of the addTab calls in the constructor.
constexpr int kTabOptions = 0, kTabRegistration = 1, kTabStatus = 2;

QLabel *MakeLabel(QWidget *parent, const QString &text, int x, int y, int w = 120)
{
    auto *l = new QLabel(text, parent);
    l->setGeometry(x, y, w, 16);
    return l;
}

// Builds a spin box whose range is set at once, because QSpinBox silently limits later values to
// it. The parent owns the widget, as with the other two helpers.
QSpinBox *MakeSpin(QWidget *parent, const char *name, int min, int max, int x, int y, int w = 49)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(min, max);
    s->setGeometry(x, y, w, 22);
    return s;
}

QCheckBox *MakeCheck(QWidget *parent, const char *name, const QString &text, int x, int y, int w = 220)
{
    auto *c = new QCheckBox(text, parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setGeometry(x, y, w, 17);
    return c;
}

} // namespace

// The function given to Logic runs one exchange through opsl_: the record is copied in, and copied
// back even when Exchange fails, so Logic sees whatever the exchange left in it. opsl_ is assigned
// only in the body below, so the function must not be called while Logic is being constructed.
TfEigGraph::TfEigGraph(QWidget *owner)
    : QDialog(owner), Logic(GetGraphDialogHost(), [this](cv::CVTxString &record) {
          opsl_->Request = record;
          const bool ok = opsl_->Exchange();
          record = opsl_->Request;
          return ok;
      })
{
    setObjectName(QStringLiteral("fEigGraph"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(353, 305);
    QFont f(QStringLiteral("Microsoft Sans Serif"));
    f.setPixelSize(11);
    setFont(f);
    opsl_ = new TfOpslCtrl(this);

    Notebook = new QTabWidget(this);
    Notebook->setObjectName(QStringLiteral("Notebook"));
    Notebook->setGeometry(8, 8, 337, 249);
    // The pages start without a parent; addTab puts them under the notebook, which then owns them.
    TabOptions = new QWidget;
    TabOptions->setObjectName(QStringLiteral("TabOptions"));
    TabRegistration = new QWidget;
    TabRegistration->setObjectName(QStringLiteral("TabRegistration"));
    TabStatus = new QWidget;
    TabStatus->setObjectName(QStringLiteral("TabStatus"));
    Notebook->addTab(TabOptions, QStringLiteral("O&ptions"));
    Notebook->addTab(TabRegistration, QStringLiteral("Re&gistration"));
    Notebook->addTab(TabStatus, QStringLiteral("&Status"));

    // Options.
    QWidget *p = TabOptions;
    MakeLabel(p, QStringLiteral("Name:"), 8, 12, 70);
    EbKopTekst = new QLineEdit(p);
    EbKopTekst->setObjectName(QStringLiteral("EbKopTekst"));
    // Limits typing to what a TWString63 can hold, so the text fits when it is stored.
    EbKopTekst->setMaxLength(TWString63::Capacity);
    EbKopTekst->setGeometry(84, 8, 209, 21);
    sbName = new QToolButton(p);
    sbName->setObjectName(QStringLiteral("sbName"));
    sbName->setText(QStringLiteral("..."));
    sbName->setToolTip(QStringLiteral("Restore default Name"));
    sbName->setGeometry(297, 8, 23, 21);
    MakeLabel(p, QStringLiteral("Text Y-Axis:"), 8, 40, 70);
    EbYasTekst = new QLineEdit(p);
    EbYasTekst->setObjectName(QStringLiteral("EbYasTekst"));
    EbYasTekst->setMaxLength(TWString63::Capacity);
    EbYasTekst->setGeometry(84, 36, 209, 21);
    sbText = new QToolButton(p);
    sbText->setObjectName(QStringLiteral("sbText"));
    sbText->setText(QStringLiteral("..."));
    sbText->setToolTip(QStringLiteral("Restore default Text"));
    sbText->setGeometry(297, 36, 23, 21);

    auto *gbCurrent = new QGroupBox(QStringLiteral("Current Data"), p);
    gbCurrent->setObjectName(QStringLiteral("GbCurrent"));
    gbCurrent->setGeometry(8, 64, 313, 69);
    MakeLabel(gbCurrent, QStringLiteral("Last:"), 8, 20, 60);
    SeLengteActueel = MakeSpin(gbCurrent, "SeLengteActueel", 1, 999, 76, 16, 57);
    // A starting value only; ControlsFromLogic replaces it before the dialog is shown.
    SeLengteActueel->setValue(7);
    MakeLabel(gbCurrent, QStringLiteral("Days"), 138, 20, 40);
    MakeLabel(gbCurrent, QStringLiteral("Default:"), 8, 44, 60);
    CbInitieel = new QComboBox(gbCurrent);
    CbInitieel->setObjectName(QStringLiteral("CbInitieel"));
    CbInitieel->setGeometry(76, 40, 229, 21);

    auto *gbReference = new QGroupBox(QStringLiteral("Reference-point X-Axes"), p);
    gbReference->setObjectName(QStringLiteral("GbReference"));
    gbReference->setGeometry(8, 138, 313, 77);
    CbXRelatief = MakeCheck(gbReference, "CbXRelatief", QStringLiteral("Scaling X-Axes Relative"), 8, 18);
    SeUur = MakeSpin(gbReference, "SeUur", 0, 23, 8, 44, 41);
    MakeLabel(gbReference, QStringLiteral(":"), 51, 48, 6);
    SeMinuten = MakeSpin(gbReference, "SeMinuten", 0, 59, 58, 44, 41);
    MakeLabel(gbReference, QStringLiteral("hour"), 102, 48, 26);
    SeDag = MakeSpin(gbReference, "SeDag", 1, 31, 130, 44, 41);
    CbMaand = new QComboBox(gbReference);
    CbMaand->setObjectName(QStringLiteral("CbMaand"));
    CbMaand->setGeometry(173, 44, 77, 21);
    SeJaar = MakeSpin(gbReference, "SeJaar", 1990, 2040, 252, 44, 53);
    SbToDay = new QToolButton(gbReference);
    SbToDay->setObjectName(QStringLiteral("SbToDay"));
    SbToDay->setText(QStringLiteral("*"));
    SbToDay->setToolTip(QStringLiteral("Current Date and Time as Reference-point"));
    SbToDay->setGeometry(282, 16, 23, 21);

    // Registration.
    p = TabRegistration;
    MakeLabel(p, QStringLiteral("Registration Time:"), 8, 16, 110);
    EbDagen = MakeSpin(p, "EbDagen", 1, 9999, 124, 12, 65);
    EbDagen->setValue(1000);
    MakeLabel(p, QStringLiteral("Days"), 194, 16, 40);
    // These labels are kept in members, unlike the fixed ones, because UpdateSampleControls hides
    // them along with their fields.
    LbPunten = MakeLabel(p, QStringLiteral("Samples per Day:"), 8, 44, 110);
    EbPunten = MakeSpin(p, "EbPunten", 1, 1440, 124, 40, 65);
    LbTijd = MakeLabel(p, QStringLiteral("Calculated From:"), 8, 72, 110);
    EbTijdUur = MakeSpin(p, "EbTijdUur", 0, 23, 124, 68, 41);
    LbTijdColon = MakeLabel(p, QStringLiteral(":"), 167, 72, 6);
    EbTijdMin = MakeSpin(p, "EbTijdMin", 0, 59, 174, 68, 41);
    LbTijdHour = MakeLabel(p, QStringLiteral("hour"), 220, 72, 30);
    GbOptions = new QGroupBox(QStringLiteral("Options"), p);
    GbOptions->setObjectName(QStringLiteral("GbOptions"));
    GbOptions->setGeometry(8, 100, 313, 107);
    CbAutoStop = MakeCheck(GbOptions, "CbAutoStop", QStringLiteral("Auto-Stop"), 12, 20);
    CbExtern = MakeCheck(GbOptions, "CbExtern", QStringLiteral("Data-Buffering"), 12, 40);
    CbLokaal = MakeCheck(GbOptions, "CbLokaal", QStringLiteral("Local Temporary Buffering "), 12, 60);
    CbRegistratie = MakeCheck(GbOptions, "CbRegistratie", QStringLiteral("Registration"), 12, 80);
    CbRegistratie->setChecked(true);

    // Status.
    p = TabStatus;
    MakeLabel(p, QStringLiteral("First Registration:"), 8, 20, 140);
    MakeLabel(p, QStringLiteral("Last Registration:"), 8, 48, 140);
    MakeLabel(p, QStringLiteral("Number Of Registrations:"), 8, 76, 140);
    QPalette red;
    red.setColor(QPalette::WindowText, Qt::red);
    // Creates the three value labels through the addresses of their members. The dash stays until
    // RefreshStatus has something to show.
    for (QLabel **l : {&LbEerste, &LbLaatste, &LbAantal}) {
        *l = new QLabel(QStringLiteral("-"), p);
        (*l)->setPalette(red);
    }
    LbEerste->setObjectName(QStringLiteral("LbEerste"));
    LbEerste->setGeometry(152, 20, 170, 16);
    LbLaatste->setObjectName(QStringLiteral("LbLaatste"));
    LbLaatste->setGeometry(152, 48, 170, 16);
    LbAantal->setObjectName(QStringLiteral("LbAantal"));
    LbAantal->setGeometry(152, 76, 170, 16);

    BbOk = new QPushButton(QStringLiteral("&OK"), this);
    BbOk->setObjectName(QStringLiteral("BbOk"));
    BbOk->setDefault(true);
    BbOk->setGeometry(8, 268, 79, 27);
    BbVerwijder = new QPushButton(QStringLiteral("&Remove"), this);
    BbVerwijder->setObjectName(QStringLiteral("BbVerwijder"));
    // Stays off until TntFormShow learns from Logic whether there is a graph to remove.
    BbVerwijder->setEnabled(false);
    BbVerwijder->setGeometry(94, 268, 79, 27);
    BbAnnuleren = new QPushButton(QStringLiteral("&Cancel"), this);
    BbAnnuleren->setObjectName(QStringLiteral("BbAnnuleren"));
    BbAnnuleren->setGeometry(180, 268, 79, 27);
    BbHelp = new QPushButton(QStringLiteral("&Help"), this);
    BbHelp->setObjectName(QStringLiteral("BbHelp"));
    BbHelp->setGeometry(266, 268, 79, 27);

    connect(BbOk, &QPushButton::clicked, this, [this] { BbOkClick(); });
    connect(BbVerwijder, &QPushButton::clicked, this, [this] { BbVerwijderClick(); });
    connect(BbAnnuleren, &QPushButton::clicked, this, [this] { BbAnnulerenClick(); });
    connect(BbHelp, &QPushButton::clicked, this, [this] { BbHelpClick(); });
    // Connected after the pages were added: adding the first page already changes the current one,
    // and RefreshStatus would then use a timer that does not exist yet.
    connect(Notebook, &QTabWidget::currentChanged, this, [this] { NotebookChange(); });
    // The clicked signal comes from the user and not from setChecked, so filling the box in
    // ControlsFromLogic does not run the handler.
    connect(CbExtern, &QCheckBox::clicked, this, [this] { CbExternClick(); });
    connect(SbToDay, &QToolButton::clicked, this, [this] { SbToDayClick(); });
    connect(sbName, &QToolButton::clicked, this, [this] { sbNameClick(); });
    connect(sbText, &QToolButton::clicked, this, [this] { sbTextClick(); });

    timer1_ = cv::MakeTimer([this] { Timer1Timer(); });
    TntFormCreate();
    cv::LocalizeForm(this);
}

TfEigGraph::~TfEigGraph() = default;

// The leading :: selects the global function; without it the method would call itself.
bool TfEigGraph::CreateGraphTable(int32_t graphId) { return ::CreateGraphTable(graphId); }
bool TfEigGraph::DeleteGraphTable(int32_t graphId) { return ::DeleteGraphTable(graphId); }

void TfEigGraph::FitMonthBox()
{
    // Month names shown whole in the font in use: the year and the
    // reference button move right, and the page and dialog grow with them.
    CbMaand->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // What the month list lacks in width: a hint of 95 against the designed 77 gives 18. With
    // nothing lacking the layout stays as designed, and a second call finds the box already wide
    // enough.
    const int extra = CbMaand->sizeHint().width() - CbMaand->width();
    if (extra <= 0)
        return;
    CbMaand->resize(CbMaand->width() + extra, CbMaand->height());
    SeJaar->move(SeJaar->x() + extra, SeJaar->y());
    SbToDay->move(SbToDay->x() + extra, SbToDay->y());
    // The combo sits in the reference group and the group on the options page, hence two steps up.
    QWidget *page = CbMaand->parentWidget()->parentWidget();
    // Both groups on the page grow alike, so their right edges stay in line.
    for (QObject *o : page->children())
        if (auto *g = qobject_cast<QGroupBox *>(o))
            g->resize(g->width() + extra, g->height());
    Notebook->resize(Notebook->width() + extra, Notebook->height());
    setFixedSize(width() + extra, height());
}

// Meant to run once, from the constructor: another call would append the months and views a second
// time.
void TfEigGraph::TntFormCreate()
{
    CbMaand->addItems({QStringLiteral("January"), QStringLiteral("February"), QStringLiteral("March"),
                       QStringLiteral("April"), QStringLiteral("May"), QStringLiteral("June"), QStringLiteral("July"),
                       QStringLiteral("August"), QStringLiteral("September"), QStringLiteral("October"),
                       QStringLiteral("November"), QStringLiteral("December")});
    // Has to follow the adding of the months, since the width is measured from the entries.
    FitMonthBox();
    CbInitieel->addItems({QStringLiteral("Graph of whole registration"), QStringLiteral("Graph of last day(s)"),
                          QStringLiteral("Graph from Reference-point")});
    CbExtern->setEnabled(true);
    EbPunten->setValue(Logic.Controls.SamplesPerDay);
    // When Logic offers no local buffering its box is hidden and Registration moves up into the
    // free place. The group then loses one row of 20, from 107 to 87.
    const bool local = Logic.LocalVisible();
    CbLokaal->setVisible(local);
    if (local) {
        CbRegistratie->move(CbLokaal->x(), CbLokaal->y() + 20);
        GbOptions->resize(GbOptions->width(), 107);
    } else {
        CbRegistratie->move(CbLokaal->pos());
        GbOptions->resize(GbOptions->width(), 87);
    }
    // Off until UpdateSampleControls asks Logic whether it may be used.
    CbLokaal->setEnabled(false);
    sbName->setEnabled(false);
    sbText->setEnabled(false);
}

// The widgets are filled and the dialog is centred before exec, so it appears complete. It always
// opens on the registration page, wherever it was left the last time.
int TfEigGraph::ShowModal()
{
    TntFormShow();
    if (parentWidget())
        move(parentWidget()->window()->geometry().center() - rect().center());
    Notebook->setCurrentIndex(kTabRegistration);
    return exec();
}

void TfEigGraph::TntFormShow()
{
    // Must come first: the caption, the button states and the control values below are all read
    // from what Logic sets up here.
    Logic.Show(Line);
    setWindowTitle(Logic.Caption);
    // The default texts come with a terminal's row, so the restore buttons work only for a line
    // opened from there.
    sbName->setEnabled(Line.FromTerminal);
    sbText->setEnabled(Line.FromTerminal);
    BbVerwijder->setEnabled(Logic.RemoveEnabled);
    BbOk->setEnabled(Logic.Valid());
    ControlsFromLogic();
    // Needs the boxes already filled, because it takes the data-buffering state from CbExtern and
    // not from Logic.
    UpdateSampleControls();
    setProperty("HelpContext", HelpContext);
}

void TfEigGraph::ControlsFromLogic()
{
    const TEigGraphControls &c = Logic.Controls;
    EbKopTekst->setText(c.Name);
    EbYasTekst->setText(c.YText);
    SeLengteActueel->setValue(c.CurrentDays);
    CbInitieel->setCurrentIndex(c.DefaultView);
    CbXRelatief->setChecked(c.RelativeX);
    SeUur->setValue(c.RefHour);
    SeMinuten->setValue(c.RefMinute);
    SeDag->setValue(c.RefDay);
    // Months count from 1 in Logic and from 0 in the list: May is 5 there and index 4 here.
    CbMaand->setCurrentIndex(c.RefMonth - 1);
    SeJaar->setValue(c.RefYear);
    // A stored period outside the field's range (0 keeps every row, or more
    // than 9999 days) is shown as it is, so that OK stores it unchanged.
    EbDagen->setRange(std::min(1, c.RegistrationDays), std::max(9999, c.RegistrationDays));
    // Set after the range, which would otherwise cut it off: 12000 days needs the range 1 to
    // 12000, and 0 needs 0 to 9999.
    EbDagen->setValue(c.RegistrationDays);
    EbPunten->setValue(c.SamplesPerDay);
    EbTijdUur->setValue(c.CalcHour);
    EbTijdMin->setValue(c.CalcMinute);
    CbAutoStop->setChecked(c.AutoStop);
    CbExtern->setChecked(c.DataBuffering);
    CbLokaal->setChecked(c.LocalBuffering);
    CbRegistratie->setChecked(c.Registration);
}

// The reverse of ControlsFromLogic; a setting added to one has to be added to the other, or edits
// are lost or overwritten.
void TfEigGraph::ControlsToLogic()
{
    TEigGraphControls &c = Logic.Controls;
    c.Name = EbKopTekst->text();
    c.YText = EbYasTekst->text();
    c.CurrentDays = SeLengteActueel->value();
    // A list without a selection gives -1, which is stored as the first view, 0.
    c.DefaultView = std::max(0, CbInitieel->currentIndex());
    c.RelativeX = CbXRelatief->isChecked();
    c.RefHour = SeUur->value();
    c.RefMinute = SeMinuten->value();
    c.RefDay = SeDag->value();
    c.RefMonth = CbMaand->currentIndex() + 1;
    c.RefYear = SeJaar->value();
    c.RegistrationDays = EbDagen->value();
    c.SamplesPerDay = EbPunten->value();
    c.CalcHour = EbTijdUur->value();
    c.CalcMinute = EbTijdMin->value();
    c.AutoStop = CbAutoStop->isChecked();
    c.DataBuffering = CbExtern->isChecked();
    c.LocalBuffering = CbLokaal->isChecked();
    c.Registration = CbRegistratie->isChecked();
}

void TfEigGraph::UpdateSampleControls()
{
    // Logic decides from its own copy, so the box's state is handed over before it is asked. The
    // other fields wait for ControlsToLogic.
    Logic.Controls.DataBuffering = CbExtern->isChecked();
    const bool visible = Logic.SampleControlsVisible();
    for (QWidget *w : std::initializer_list<QWidget *>{EbPunten, EbTijdUur, EbTijdMin, LbPunten, LbTijd,
                                                        LbTijdColon, LbTijdHour})
        w->setVisible(visible);
    CbLokaal->setEnabled(Logic.LocalEnabled());
}

void TfEigGraph::CbExternClick() { UpdateSampleControls(); }

void TfEigGraph::BbOkClick()
{
    // Stopped before Logic starts work, so no tick reads the table while Ok or a message below is
    // running.
    timer1_->stop();
    ControlsToLogic();
    Logic.Ok();
    // What the controller did not take is said before the dialog closes:
    // reopened, the box would simply be unticked.
    const QPointer<TfEigGraph> self(this);
    // At most one message appears, the first that applies: a refusal of data-buffering comes
    // before a missing answer, and that before a refusal of local buffering.
    if (Logic.BufferingRefused)
        cv::ShowMessage(cv::MsgKind::Warning, cv::LoadStr(50389));
    else if (Logic.BufferingUnanswered)
        cv::ShowMessage(cv::MsgKind::Warning, cv::LoadStr(50391));
    else if (Logic.LocalBufferingRefused)
        cv::ShowMessage(cv::MsgKind::Warning, cv::LoadStr(50390));
    // The dialog can be destroyed while the message box is open; the guarded pointer is then null
    // and accept must not be called.
    if (self)
        accept();
}

void TfEigGraph::BbAnnulerenClick()
{
    timer1_->stop();
    Logic.Cancel();
    // The base class is named on purpose: plain reject() is overridden to call this method and
    // would recurse without end.
    QDialog::reject();
}

// Qt sends Esc and the window's close button through here, so they stop the timer and tell Logic
// just as the Cancel button does.
void TfEigGraph::reject() { BbAnnulerenClick(); }

void TfEigGraph::BbVerwijderClick()
{
    // Stopped before the question, since the event loop of an open box would keep the ticks
    // coming.
    timer1_->stop();
    const bool yes = cv::ShowMessage(cv::MsgKind::Confirmation, QStringLiteral("Delete Graph ?"),
                                     cv::Btn::Yes | cv::Btn::No) == cv::Btn::Yes;
    // Logic is told of a No as well, and decides itself what either answer entails.
    Logic.Remove(yes);
    // Closed after Yes or No alike; the picture already follows.
    QDialog::reject();
}

void TfEigGraph::SbToDayClick()
{
    if (cv::ShowMessage(cv::MsgKind::Confirmation, QStringLiteral("Current Date and Time as Reference-point"),
                        cv::Btn::Yes | cv::Btn::No) != cv::Btn::Yes)
        return;
    // Edits made so far go to Logic first; ControlsFromLogic rewrites every field below and would
    // otherwise put back the old values.
    ControlsToLogic();
    Logic.ToDay();
    ControlsFromLogic();
}

void TfEigGraph::sbNameClick()
{
    Logic.RestoreName();
    // Only this field is refreshed, so edits in the other controls that Logic does not know yet
    // are kept.
    EbKopTekst->setText(Logic.Controls.Name);
}

void TfEigGraph::sbTextClick()
{
    Logic.RestoreText();
    EbYasTekst->setText(Logic.Controls.YText);
}

void TfEigGraph::NotebookChange()
{
    // All pages share one help topic, so the number does not depend on the page.
    setProperty("HelpContext", HelpContext);
    RefreshStatus();
}

void TfEigGraph::Timer1Timer() { RefreshStatus(); }

bool TfEigGraph::Timer1Active() const { return timer1_->isActive(); }

// Reads the table's figures for the status page and controls the timer that repeats the reading.
// It is called on each page change and on each tick, so leaving the page stops the timer by
// itself.
void TfEigGraph::RefreshStatus()
{
    if (Notebook->currentIndex() != kTabStatus || !Logic.Valid()) {
        timer1_->stop();
        return;
    }
    // A separator is added only when it is missing: "data" and "data/" both give "data/". An empty
    // folder stays empty, which leaves a relative path instead of one from the root.
    QString folder = GetGraphDialogHost().DatabaseFolder();
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    const QString path = folder + GraphIdText(Logic.GraphId, false);
    const TGraphTableStatus s = TEigGraphLogic::ReadTableStatus(path);
    // With no table there is nothing to follow. The labels keep their text, and the next look
    // comes with another page change.
    if (!s.exists) {
        timer1_->stop();
        return;
    }
    // Started by the first successful reading; later ticks find it active and leave it running.
    if (!timer1_->isActive())
        timer1_->start(250);
    LbAantal->setText(QString::number(s.count));
    // An empty table has no first or last time, so only the count changes and the two labels keep
    // what they showed.
    if (s.count > 0) {
        LbEerste->setText(s.first);
        LbLaatste->setText(s.last);
    }
}

void TfEigGraph::BbHelpClick() { GetGraphDialogHost().ShowHelp(HelpContext); }
