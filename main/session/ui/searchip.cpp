/*
 * Scans the local network for devices, lists them in a grid and hands back the address of the
 * chosen one. The search object does the scanning and holds the results; its callbacks drive the
 * redraw of the grid and the enabling of the controls. Choose runs this as a modal dialog, where
 * showing the window starts the scan. RunFindDeviceById instead looks for one device by ID without
 * needing the window, waiting in a nested event loop. Both ways share the search's local index,
 * state and found address.
 */
#include "main/session/ui/searchip.h"

#include "platform/innerloop.h"
#include "platform/resstrings.h"
#include "platform/ui/localizerui.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>

TfSearchIp *fSearchIp = nullptr;

using namespace cv;

namespace {

const StringTableRegistrar kSearchStrings{
    {49753, u"Nr"},
    {49752, u"IP-address"},
    {49745, u"Device"},
    {49744, u"Version"},
    {49751, u"MAC-address"},
    {49750, u"ID-number"},
};

// Both arrays are indexed by grid column, so their order must match the column order of the device
// table. The widths add up to 520 pixels, which fits the 532 pixel grid of the opening window
// size.
constexpr int kColumnWidths[kLanColumns] = {30, 100, 70, 100, 110, 110};
constexpr int kHeadingIds[kLanColumns] = {49753, 49752, 49745, 49744, 49751, 49750};
// GrowForNewRow computes the needed height from these two values, so the row height set on the
// grid's headers must stay the same constant.
constexpr int kRowHeight = 20;
constexpr int kGridLineWidth = 1;

// Runs the event loop until done() holds; the search's events and timers
// run meanwhile. False when a stop of the program ended the wait first.
template <typename Done> bool RunUntil(std::function<void()> &hook, Done done)
{
    // A search may already be finished here; the hook might then never fire again and the loop
    // would not end.
    if (done())
        return true;
    InnerLoop loop;
    std::function<void()> previous = hook;
    // The earlier handler is chained, not replaced, so EnableControls still runs while a wait
    // borrows OnControlsEnabled. The lambda refers to locals of this call, which is why the hook
    // is put back before returning.
    hook = [&] {
        if (previous)
            previous();
        if (done())
            loop.quit();
    };
    const bool ended = loop.exec();
    hook = previous;
    return ended;
}

} // namespace

// A null env makes the dialog create and own a system environment; a given one stays the caller's
// and must outlive the dialog. The fields initialised from search_ are the search's own, so
// writing LocalIndex here steers the next scan.
TfSearchIp::TfSearchIp(TLanSearchEnvironment *env, QWidget *parent)
    : QDialog(parent),
      ownEnv_(env ? nullptr : std::make_unique<TSystemLanEnvironment>()),
      search_(std::make_unique<TLanSearch>(env ? *env : *ownEnv_)),
      LocalIndex(search_->LocalIndex),
      SoughtId(search_->SoughtId),
      LocalAddress(search_->LocalAddress),
      FoundAddress(search_->FoundAddress),
      SearchState(search_->SearchState)
{
    setObjectName(QStringLiteral("fSearchIp"));
    setWindowTitle(QStringLiteral("Search IP-Address"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QFont f(QStringLiteral("Microsoft Sans Serif"));
    f.setPixelSize(11);
    setFont(f);
    resize(548, 300);

    Label1 = new QLabel(QStringLiteral("Local IP-Address:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 12, 100, 16);
    lbIpAddr = new QLabel(this);
    lbIpAddr->setObjectName(QStringLiteral("lbIpAddr"));
    lbIpAddr->setGeometry(112, 12, 140, 16);
    cbxIpAddr = new QComboBox(this);
    cbxIpAddr->setObjectName(QStringLiteral("cbxIpAddr"));
    cbxIpAddr->setGeometry(112, 8, 140, 21);
    cbxIpAddr->hide();

    sgDevices = new QTableWidget(1, kLanColumns, this);
    sgDevices->setObjectName(QStringLiteral("sgDevices"));
    sgDevices->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgDevices->setSelectionMode(QAbstractItemView::SingleSelection);
    sgDevices->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgDevices->verticalHeader()->hide();
    sgDevices->verticalHeader()->setDefaultSectionSize(kRowHeight);
    sgDevices->horizontalHeader()->setFixedHeight(kRowHeight);
    for (int c = 0; c < kLanColumns; ++c)
        sgDevices->setColumnWidth(c, kColumnWidths[c]);

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(cbxIpAddr, &QComboBox::currentIndexChanged, this, [this](int i) { cbxIpAddrChange(i); });
    // Qt emits activated only for a choice by the user, and currentIndexChanged for changes from
    // code as well. Only the former starts a scan, so preselecting an address in FormShow does not
    // start an extra one.
    connect(cbxIpAddr, &QComboBox::activated, this, [this](int i) { cbxIpAddrClick(i); });
    connect(sgDevices, &QTableWidget::cellDoubleClicked, this, [this] { sgDevicesDblClick(); });

    search_->OnControlsEnabled = [this] { EnableControls(); };
    search_->OnTableCleared = [this] { ShowTable(false); };
    search_->OnTableChanged = [this](bool added) { ShowTable(added); };

    FormCreate();
    LocalizeForm(this);
}

TfSearchIp::~TfSearchIp()
{
    // Another instance may be registered by now, so the global is cleared only if it still points
    // here.
    if (fSearchIp == this)
        fSearchIp = nullptr;
}

void TfSearchIp::resizeEvent(QResizeEvent *e)
{
    QDialog::resizeEvent(e);
    const int w = width(), h = height();
    // The grid leaves 36 pixels above for the address line and 44 below for the buttons: a 300
    // pixel high window gives it 220.
    sgDevices->setGeometry(8, 36, w - 16, h - 36 - 44);
    btnOK->setGeometry(w - 8 - 2 * 75 - 8, h - 8 - 25, 75, 25);
    btnCancel->setGeometry(w - 8 - 75, h - 8 - 25, 75, 25);
}

void TfSearchIp::FormCreate()
{
    SearchState = TLanSearch::ssNone;
    QStringList headings;
    for (int id : kHeadingIds)
        headings << LoadStr(id);
    sgDevices->setHorizontalHeaderLabels(headings);
    const QStringList &locals = search_->LocalAddresses();
    lbIpAddr->setText(search_->LocalAddressAt(LocalIndex));
    if (locals.size() >= 2) {
        cbxIpAddr->addItems(locals);
        cbxIpAddr->setCurrentIndex(LocalIndex);
        cbxIpAddr->show();
    }
}

void TfSearchIp::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (const QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
    FormShow();
}

void TfSearchIp::FormShow()
{
    const QStringList &locals = search_->LocalAddresses();
    // Choose stores the caller's address before the dialog opens, and it is preselected here. An
    // address this machine no longer has leaves the index as it was.
    if (locals.size() >= 2 && !LocalAddress.isEmpty()) {
        const int i = int(locals.indexOf(LocalAddress));
        if (i >= 0) {
            LocalIndex = i;
            cbxIpAddr->setCurrentIndex(i);
        }
    }
    lbIpAddr->setText(search_->LocalAddressAt(LocalIndex));
    if (SearchState != TLanSearch::ssSearching)
        search_->StartScan();
}

void TfSearchIp::EnableControls()
{
    const bool idle = !search_->Scanning();
    btnOK->setEnabled(idle);
    cbxIpAddr->setEnabled(idle);
}

void TfSearchIp::btnOKClick()
{
    LocalAddress = search_->LocalAddressAt(LocalIndex);
    FoundAddress.clear();
    const int row = sgDevices->currentRow();
    // The grid can have a row with no device behind it, such as the one it is created with. OK
    // then still accepts, so Choose can return true with an empty controller address.
    if (row >= 0 && row < search_->Devices().RowCount())
        FoundAddress = search_->Devices().Row(row)[lcAddress];
    accept();
}

void TfSearchIp::btnCancelClick()
{
    search_->Cancel();
    // The base class must be named: the overridden reject() leads back here and would recurse
    // without end. That override makes Escape and the close button cancel the scan too.
    QDialog::reject();
}

void TfSearchIp::reject() { btnCancelClick(); }

void TfSearchIp::cbxIpAddrChange(int index)
{
    if (index < 0)
        return;
    LocalIndex = index;
    lbIpAddr->setText(search_->LocalAddressAt(index));
}

void TfSearchIp::cbxIpAddrClick(int index)
{
    // The OK button's state doubles as the sign that no scan is running.
    if (!btnOK->isEnabled())
        return;
    cbxIpAddrChange(index);
    search_->StartScan();
}

void TfSearchIp::sgDevicesDblClick()
{
    if (btnOK->isEnabled())
        btnOKClick();
}

void TfSearchIp::ShowTable(bool rowAdded)
{
    const TLanDeviceTable &t = search_->Devices();
    const int keep = sgDevices->currentRow();
    sgDevices->setRowCount(t.RowCount());
    for (int r = 0; r < t.RowCount(); ++r) {
        for (int c = 0; c < kLanColumns; ++c) {
            QTableWidgetItem *item = sgDevices->item(r, c);
            // Cells have no item until one is set; existing items are reused on later updates, and
            // the grid owns them.
            if (!item) {
                item = new QTableWidgetItem;
                sgDevices->setItem(r, c, item);
            }
            item->setText(t.Row(r)[size_t(c)]);
        }
    }
    if (keep < 0 && t.RowCount() > 0)
        sgDevices->setCurrentCell(0, 0);
    if (rowAdded)
        GrowForNewRow();
}

void TfSearchIp::GrowForNewRow()
{
    if (!isVisible())
        return;
    // The heading row counts as one of the grid's rows.
    const int rows = sgDevices->rowCount() + 1;
    // With 10 devices there are 11 rows: 21 * 11 + 4 = 235, so a 220 pixel grid lacks 15. The
    // window grows by that amount and resizeEvent passes it on to the grid.
    const int missing = (kRowHeight + kGridLineWidth) * rows + 4 - sgDevices->height();
    if (missing <= 0)
        return;
    const QScreen *s = screen();
    // QRect::bottom() is the last pixel inside, hence the + 1. If the full growth does not fit on
    // the screen, the size stays and the grid scrolls.
    if (s && frameGeometry().top() + frameGeometry().height() + missing > s->availableGeometry().bottom() + 1)
        return;
    resize(width(), height() + missing);
}

void TfSearchIp::FindDeviceById(const QString &id, int localIndex) { search_->FindDeviceById(id, localIndex); }

// Blocks until the search ends while events keep running. A found address is returned at once,
// without waiting for the remaining probes.
std::optional<QString> TfSearchIp::RunFindDeviceById(const QString &id, int localIndex)
{
    FindDeviceById(id, localIndex);
    if (!RunUntil(search_->OnStateChanged, [this] { return SearchState != TLanSearch::ssSearching; })) {
        // The program is being stopped: nothing was found.
        search_->Cancel();
        return std::nullopt;
    }
    if (SearchState == TLanSearch::ssFound)
        return FoundAddress;
    // Before the next network is searched, this one's probes are all closed.
    RunUntil(search_->OnControlsEnabled, [this] { return !search_->Scanning(); });
    return std::nullopt;
}

// Both arguments are left untouched when the dialog is cancelled.
bool TfSearchIp::Choose(QString &localAddress, QString &controllerAddress)
{
    LocalAddress = localAddress;
    if (exec() != QDialog::Accepted)
        return false;
    localAddress = LocalAddress;
    controllerAddress = FoundAddress;
    return true;
}
