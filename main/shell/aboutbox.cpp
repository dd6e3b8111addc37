/*
 * Fills an about dialog in two stages: the TAboutBox constructor creates and localizes the
 * controls, then appends the version texts and loads the logo, while each show refreshes what
 * depends on the session. For the second stage showEvent calls TntFormShow, which reads the shared
 * state and asks LinkInfo for the link's protocol and address. The global AboutBox pointer is
 * taken by a box that finds it empty and given back by that box's destructor. A double click on
 * the logo goes through the OnDblClick callback to a TfAdvAbout that lives only as long as it is
 * open.
 */
#include "main/shell/aboutbox.h"

#include "main/shell/help.h"
#include "main/shell/mainstate.h"
#include "platform/folders.h"
#include "platform/ui/localizerui.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtGlobal>

// A comMode outside 1 to 3, zero included, counts as serial, and a protocol other than cv71 gives
// "-7.0". Mode 2 with cv71 and address "plant" gives "LAN-7.1 (plant)"; with an empty address the
// brackets stay, as in "LAN-7.1 ()".
QString ConnectionTypeText(int comMode, cv::TProtocol protocol, const QString &address)
{
    QString text;
    switch (comMode) {
    case 1:
        text = QStringLiteral("MODEM");
        break;
    case 2:
        text = QStringLiteral("LAN");
        break;
    case 3:
        text = QStringLiteral("SERVER");
        break;
    default:
        text = QStringLiteral("SERIAL");
        break;
    }
    text += protocol == cv::cv71 ? QStringLiteral("-7.1") : QStringLiteral("-7.0");
    if (comMode == 2)
        text += QStringLiteral(" (") + address + QLatin1Char(')');
    return text;
}

QString DistributorText()
{
    return QStringLiteral("For info: Contact your local distributor");
}

QString CommLibraryVersionText()
{
    // qVersion() reports the Qt library loaded at run time, which can differ from the one the
    // program was built with.
    return QStringLiteral("Qt ") + QString::fromLatin1(qVersion());
}

void TAboutLogo::mouseDoubleClickEvent(QMouseEvent *event)
{
    QLabel::mouseDoubleClickEvent(event);
    // Calling an empty std::function throws, so a logo without a handler has to be tested for.
    if (OnDblClick)
        OnDblClick();
}

namespace {
// The parent widget owns the label and deletes it, so callers keep plain pointers.
QLabel *named(QWidget *parent, const char *name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1StringView(name));
    return l;
}
} // namespace

TAboutBox::TAboutBox(TMainShared &shared, QWidget *parent) : QDialog(parent), s_(shared)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About Corvalin"));
    // This is only the starting size: TntFormShow sets it again on each show and may enlarge it.
    setFixedSize(365, 373);

    auto *top = new QFrame(this);
    top->setObjectName(QStringLiteral("Panel1"));
    top->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    AboutLogo = new TAboutLogo(top);
    AboutLogo->setObjectName(QStringLiteral("AboutLogo"));
    AboutLogo->setFixedSize(100, 100);
    AboutLogo->setAttribute(Qt::WA_TranslucentBackground);
    AboutLogo->OnDblClick = [this] { AboutLogoDblClick(); };
    ProductName = named(top, "ProductName", QStringLiteral("Corvalin "));
    QFont big = ProductName->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    ProductName->setFont(big);
    ForWindows = named(top, "Label3", QStringLiteral("For Linux"));
    Label1 = named(top, "Label1", QStringLiteral("Build: "));
    auto *titles = new QVBoxLayout;
    titles->addWidget(ProductName);
    titles->addWidget(ForWindows);
    titles->addWidget(Label1);
    titles->addStretch(1);
    auto *topRow = new QHBoxLayout(top);
    topRow->addWidget(AboutLogo);
    topRow->addLayout(titles, 1);

    auto *values = new QFrame(this);
    values->setObjectName(QStringLiteral("Panel2"));
    values->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto *grid = new QGridLayout(values);
    int row = 0;
    // Adds one caption and value pair to the grid and returns the value label. row is captured by
    // reference, so the order of the calls below is the order on screen. The "-" stands until
    // TntFormShow writes the real text.
    auto value = [&](const char *captionName, const char *caption, const char *name) {
        grid->addWidget(named(values, captionName, QString::fromUtf8(caption)), row, 0);
        QLabel *v = named(values, name, QStringLiteral("-"));
        grid->addWidget(v, row, 1);
        ++row;
        return v;
    };
    Versie = value("Label4", "Controller Type:", "Versie");
    Verbinding = value("Label5", "Connection Type:", "Verbinding");
    BufferID = value("Label6", "Buffer ID:", "BufferID");
    DLLversie = value("Label7", "DLL Version:", "DLLversie");
    Gebruiker = value("Label8", "User Profile:", "Gebruiker");
    grid->setColumnStretch(1, 1);

    auto *footer = new QFrame(this);
    footer->setObjectName(QStringLiteral("Panel3"));
    footer->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    MakerLogo = named(footer, "MakerLogo", QString());
    MakerLogo->setFixedSize(48, 48);
    Copyright = named(footer, "Copyright", QStringLiteral("Copyright (c) Verant Electronics "));
    // TntFormShow can replace this label's text with the distributor line, so the maker's text is
    // kept to put it back on a show with ShowInfo set.
    makerNameText_ = QStringLiteral("Verant Electronics, Industrial Controllers");
    MakerName = named(footer, "MakerName", makerNameText_);
    MakerContact = named(footer, "MakerContact", QStringLiteral("Ask your supplier for support and updates"));
    auto *footerTexts = new QVBoxLayout;
    footerTexts->addWidget(Copyright);
    footerTexts->addWidget(MakerName);
    footerTexts->addWidget(MakerContact);
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->addWidget(MakerLogo);
    footerRow->addLayout(footerTexts, 1);

    OKButton = new QPushButton(QStringLiteral("&OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    BbHelp = new QPushButton(QStringLiteral("&Help"), this);
    BbHelp->setObjectName(QStringLiteral("BbHelp"));
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(BbHelp, &QPushButton::clicked, this, [this] { BbHelpClick(); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(BbHelp);

    auto *all = new QVBoxLayout(this);
    all->addWidget(top);
    all->addWidget(values);
    all->addWidget(footer);
    all->addLayout(buttons);

    // Localizing comes before TntFormCreate: the version texts are then added to the label texts
    // as localizing leaves them, and cannot be overwritten by it.
    cv::LocalizeForm(this);
    TntFormCreate();
    if (!AboutBox)
        AboutBox = this;
}

TAboutBox::~TAboutBox()
{
    // A second box never took the pointer, so its end must not clear the entry of the first one.
    if (AboutBox == this)
        AboutBox = nullptr;
}

void TAboutBox::TntFormCreate()
{
    AppendVersionTexts();
    HelpContext = 220;
    // A missing or unreadable picture leaves the logo empty.
    const QString logo = cv::FindFileNoCase(s_.Folders.SystemFolder, QStringLiteral("About100.bmp"));
    const QPixmap pm(logo);
    // The picture keeps its proportions inside the 100 by 100 label: one of 200 by 100 pixels
    // becomes 100 by 50.
    if (!pm.isNull())
        AboutLogo->setPixmap(pm.scaled(100, 100, Qt::KeepAspectRatio));
}

// May be called repeatedly, because a label that already ends with its tail is left alone.
// "Build:" with the tail "12" becomes "Build: 12", and a second call changes nothing. An empty
// tail also changes nothing, since every text ends with the empty text.
void TAboutBox::AppendVersionTexts()
{
    // A translated text loses its trailing blank in the language file; the
    // appended text keeps its distance all the same.
    auto append = [](QLabel *label, const QString &tail) {
        QString text = label->text();
        if (text.endsWith(tail))
            return;
        if (!text.isEmpty() && !text.endsWith(QLatin1Char(' ')))
            text += QLatin1Char(' ');
        label->setText(text + tail);
    };
    // fromUtf16 gets no length here, so each of these texts must end with a zero character.
    append(ProductName, QString::fromUtf16(ProgramVersion));
    append(Label1, QString::fromUtf16(BuildText));
    append(Copyright, QString::fromUtf16(YearRangeText));
}

void TAboutBox::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    TntFormShow();
}

// Rereads everything on each show, so changes made in the shared state while the box was hidden
// appear the next time it opens.
void TAboutBox::TntFormShow()
{
    const TAboutLinkInfo link = LinkInfo ? LinkInfo() : TAboutLinkInfo{};
    Verbinding->setText(ConnectionTypeText(s_.Settings.Main.ComMode, link.Protocol, link.Address));
    Versie->setText(s_.About.Versie);
    BufferID->setText(s_.About.BufferID);
    DLLversie->setText(s_.About.DLLversie);
    Gebruiker->setText(s_.About.Gebruiker);
    const bool info = s_.ShowInfo;
    Copyright->setVisible(info);
    MakerLogo->setVisible(info);
    MakerName->setText(info ? makerNameText_ : DistributorText());
    MakerContact->setVisible(info);
    // The designed size, or more when the values need it (a long controller
    // type or profile name is shown whole).
    if (layout())
        layout()->activate();
    // The layout was activated first so that sizeHint() counts the new texts and hidden lines.
    // expandedTo takes the larger value in each direction: a hint of 420 by 300 gives 420 by 373.
    // Starting from the constants lets the box shrink again once the texts are short.
    setFixedSize(QSize(365, 373).expandedTo(sizeHint()));
}

void TAboutBox::AboutLogoDblClick()
{
    // An empty CommLibraryVersion falls back to the Qt version text. The box is made anew for each
    // double click, so it picks up the current values.
    auto *adv = new TfAdvAbout(CommLibraryVersion.isEmpty() ? CommLibraryVersionText() : CommLibraryVersion, this);
    // Subtracting the box's own centre gives the top left corner that makes both centres meet. The
    // 234 by 145 box has its centre at (116, 72), so around the point (500, 400) it goes to (384,
    // 328).
    adv->move(geometry().center() - adv->rect().center());
    adv->exec();
    delete adv;
}

void TAboutBox::BbHelpClick()
{
    cvshell::ShowHelpContext(HelpContext);
}

// Returns only when the box is closed. Without a parent there is nothing to centre on and the
// position is left to the window system.
void TAboutBox::ShowModalCentred()
{
    if (QWidget *owner = parentWidget())
        move(owner->geometry().center() - rect().center());
    exec();
}

TfAdvAbout::TfAdvAbout(const QString &commLibraryVersion, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fAdvAbout"));
    setWindowTitle(QStringLiteral("Advanced About"));
    setFixedSize(234, 145);
    // Created without a parent: addLayout below hands it to the dialog's main layout, which then
    // owns it.
    auto *grid = new QGridLayout;
    grid->addWidget(named(this, "TntLabel1", QStringLiteral("Factory Settings:")), 0, 0);
    LbFactory = named(this, "LbFactory", QString());
    grid->addWidget(LbFactory, 0, 1);
    grid->addWidget(named(this, "TntLabel2", QStringLiteral("ASyncPro Library:")), 1, 0);
    LbVersion = named(this, "LbVersion", QString());
    grid->addWidget(LbVersion, 1, 1);
    OKBtn = new QPushButton(QStringLiteral("&OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    auto *all = new QVBoxLayout(this);
    all->addLayout(grid);
    all->addStretch(1);
    all->addWidget(OKBtn, 0, Qt::AlignHCenter);
    cv::LocalizeForm(this);
    // The value labels are still empty while the form is localized, and get their texts only now.
    TntFormCreate(commLibraryVersion);
}

// FactoryMode is read once, so a change while this box is open is not shown until the next one is
// created.
void TfAdvAbout::TntFormCreate(const QString &commLibraryVersion)
{
    LbFactory->setText(FactoryMode ? QStringLiteral("Show") : QStringLiteral("Hide"));
    LbVersion->setText(commLibraryVersion);
}
