/*
 * Builds a modal dialog that lists the graphs with check boxes and deletes registrations of the
 * ticked ones up to a chosen date and time. The deletion runs inside bbStartClick on the GUI
 * thread, and TGraphEditLogic::Run gets callbacks that process events and poll StopRequest. A
 * close request can therefore arrive in the middle of the work; done passes it to
 * TntFormCloseQuery, which turns the first one into a stop request. The disabled state of
 * gbSelGraph is what marks a deletion as running.
 */
#include "main/graphs/ui/graphedit.h"

#include "main/graphs/ui/graphdialoghost.h"
#include "platform/msgservice.h"
#include "platform/ui/localizerui.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QGroupBox>
#include <QHideEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QTimeEdit>

TfGraphEdit *fGraphEdit = nullptr;

TfGraphEdit::TfGraphEdit(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("fGraphEdit"));
    setWindowTitle(QStringLiteral("Remove Registrations from Graphs"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(433, 313);
    QFont f(QStringLiteral("Microsoft Sans Serif"));
    f.setPixelSize(11);
    setFont(f);

    auto *l = new QLabel(QStringLiteral("Graph selection:"), this);
    l->setObjectName(QStringLiteral("Label1"));
    l->setGeometry(8, 8, 200, 16);
    clbGraphList = new QListWidget(this);
    clbGraphList->setObjectName(QStringLiteral("clbGraphList"));
    clbGraphList->setToolTip(QStringLiteral("List of available graphs"));
    clbGraphList->setGeometry(8, 26, 241, 245);
    sbSelect = new QPushButton(QStringLiteral("&Select All"), this);
    sbSelect->setObjectName(QStringLiteral("sbSelect"));
    sbSelect->setGeometry(8, 278, 117, 25);
    sbUnSelect = new QPushButton(QStringLiteral("&Unselect All"), this);
    sbUnSelect->setObjectName(QStringLiteral("sbUnSelect"));
    sbUnSelect->setGeometry(132, 278, 117, 25);

    gbSelGraph = new QGroupBox(QStringLiteral("Selected graphs: "), this);
    gbSelGraph->setObjectName(QStringLiteral("gbSelGraph"));
    gbSelGraph->setGeometry(256, 20, 169, 185);
    auto *l2 = new QLabel(QStringLiteral("Delete registrations up to:"), gbSelGraph);
    l2->setObjectName(QStringLiteral("Label2"));
    l2->setGeometry(8, 20, 153, 16);
    DatePicker = new QDateEdit(gbSelGraph);
    DatePicker->setObjectName(QStringLiteral("DatePicker"));
    DatePicker->setToolTip(QStringLiteral("Date"));
    DatePicker->setCalendarPopup(true);
    DatePicker->setGeometry(8, 40, 153, 22);
    TimePicker = new QTimeEdit(gbSelGraph);
    TimePicker->setObjectName(QStringLiteral("TimePicker"));
    TimePicker->setToolTip(QStringLiteral("Time"));
    TimePicker->setGeometry(8, 68, 153, 22);
    cbLastData = new QCheckBox(QStringLiteral("Keep at least last registration"), gbSelGraph);
    cbLastData->setObjectName(QStringLiteral("cbLastData"));
    cbLastData->setChecked(true);
    cbLastData->setGeometry(8, 100, 157, 34);
    bbStart = new QPushButton(QStringLiteral("Start deleting"), gbSelGraph);
    bbStart->setObjectName(QStringLiteral("bbStart"));
    bbStart->setGeometry(8, 148, 153, 27);
    bbExit = new QPushButton(QStringLiteral("&Exit"), this);
    bbExit->setObjectName(QStringLiteral("bbExit"));
    bbExit->setGeometry(336, 278, 89, 25);
    // The designed width, wider where the check box's text needs it whole.
    if (const int extra = cbLastData->sizeHint().width() - cbLastData->width(); extra > 0) {
        // If the text needs 180 pixels instead of 157, extra is 23: the dialog grows from 433 to
        // 456 and the Exit button moves from 336 to 359.
        setFixedSize(width() + extra, height());
        gbSelGraph->resize(gbSelGraph->width() + extra, gbSelGraph->height());
        for (QWidget *w : std::initializer_list<QWidget *>{l2, DatePicker, TimePicker, cbLastData, bbStart})
            w->resize(w->width() + extra, w->height());
        bbExit->move(bbExit->x() + extra, bbExit->y());
    }

    connect(sbSelect, &QPushButton::clicked, this, [this] { sbSelectClick(); });
    connect(sbUnSelect, &QPushButton::clicked, this, [this] { sbUnSelectClick(); });
    connect(bbStart, &QPushButton::clicked, this, [this] { bbStartClick(); });
    // accept ends in done, so this button goes through the same close check as the window's close
    // box.
    connect(bbExit, &QPushButton::clicked, this, &QDialog::accept);
    TntFormCreate();
    cv::LocalizeForm(this);
}

// The global is cleared only if it still points here, so destroying another instance leaves it
// alone.
TfGraphEdit::~TfGraphEdit()
{
    if (fGraphEdit == this)
        fGraphEdit = nullptr;
}

void TfGraphEdit::TntFormCreate()
{
    // A 12-hour clock where the system writes times with AM and PM.
    const QString format = QLocale().timeFormat(QLocale::ShortFormat);
    // Qt time formats write the AM/PM marker as AP or ap, so a letter a in either case reveals a
    // 12-hour clock.
    TimePicker->setDisplayFormat(format.contains(u'a', Qt::CaseInsensitive) ? QStringLiteral("h:mm AP")
                                                                             : QStringLiteral("HH:mm"));
    DatePicker->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    setProperty("HelpContext", HelpContext);
}

void TfGraphEdit::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Shown again while open (restored from the task bar): the user's ticks,
    // date and place stay.
    if (opened_)
        return;
    opened_ = true;
    if (parentWidget())
        move(parentWidget()->window()->geometry().center() - rect().center());
    TntFormShow();
}

// A spontaneous hide comes from the window system, for example on minimising, and keeps opened_
// set. A hide by the program clears it, so the next show fills the dialog afresh.
void TfGraphEdit::hideEvent(QHideEvent *e)
{
    QDialog::hideEvent(e);
    if (!e->spontaneous())
        opened_ = false;
}

// Rebuilds the list with nothing ticked and sets the limit to the controller's clock. Each item
// holds just its text and check state, from which bbStartClick rebuilds the entries.
void TfGraphEdit::TntFormShow()
{
    clbGraphList->clear();
    for (const TGraphEditEntry &entry : TGraphEditLogic::Entries()) {
        auto *item = new QListWidgetItem(entry.Text, clbGraphList);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    const QDateTime now = cv::toQDateTime(GetGraphDialogHost().ControllerTime());
    DatePicker->setDate(now.date());
    TimePicker->setTime(now.time());
    cbLastData->setChecked(true);
    StopRequest = false;
}

void TfGraphEdit::sbSelectClick()
{
    for (int i = 0; i < clbGraphList->count(); ++i)
        clbGraphList->item(i)->setCheckState(Qt::Checked);
}

void TfGraphEdit::sbUnSelectClick()
{
    for (int i = 0; i < clbGraphList->count(); ++i)
        clbGraphList->item(i)->setCheckState(Qt::Unchecked);
}

bool TfGraphEdit::Deleting() const { return !gbSelGraph->isEnabled(); }

cv::RegInstant TfGraphEdit::Limit() const
{
    cv::RegInstant limit;
    limit.date = cv::datePart(cv::fromQDate(DatePicker->date()));
    // Milliseconds since midnight: 13:30 gives 48600000.
    limit.timeMs = TimePicker->time().msecsSinceStartOfDay();
    return limit;
}

// The Exit button is left out on purpose, as it must stay usable to stop a running deletion.
// Including gbSelGraph is what makes Deleting work.
void TfGraphEdit::EnableControls(bool on)
{
    for (QWidget *w : std::initializer_list<QWidget *>{clbGraphList, sbSelect, sbUnSelect, DatePicker, TimePicker,
                                                        cbLastData, bbStart, gbSelGraph})
        w->setEnabled(on);
}

void TfGraphEdit::bbStartClick()
{
    const int keep = cbLastData->isChecked() ? 1 : 0;
    // Must come before events are processed, or a second click could start another deletion inside
    // this one.
    EnableControls(false);
    const cv::RegInstant limit = Limit();
    std::vector<TGraphEditEntry> entries;
    // The entries are copied up front, because a second close request during the run clears the
    // list widget.
    for (int i = 0; i < clbGraphList->count(); ++i)
        entries.push_back({clbGraphList->item(i)->text(), clbGraphList->item(i)->checkState() == Qt::Checked});
    QString folder = GetGraphDialogHost().DatabaseFolder();
    // An empty folder stays empty; adding the slash would turn it into the root directory.
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    QString error;
    const bool ok = TGraphEditLogic::Run(
        entries, folder, limit, keep, [this] { return StopRequest; },
        // The dialog stays responsive between tables.
        [] { QCoreApplication::processEvents(); }, &error);
    if (!ok)
        cv::ShowMessage(cv::MsgKind::Error, error);
    EnableControls(true);
    // A stop request left set would end the next run early and let a close request during it pass
    // without stopping first.
    StopRequest = false;
}

bool TfGraphEdit::TntFormCloseQuery()
{
    if (Deleting() && !StopRequest) {
        // The running deletion ends after its current table; the next close
        // request closes the dialog.
        StopRequest = true;
        return false;
    }
    return true;
}

void TfGraphEdit::TntFormClose() { clbGraphList->clear(); }

// accept, reject and the window's close box all arrive here. Returning without calling the base
// keeps the dialog open and its result unset.
void TfGraphEdit::done(int r)
{
    if (!TntFormCloseQuery())
        return;
    TntFormClose();
    QDialog::done(r);
}

// exec blocks until the dialog closes. The delete then also resets fGraphEdit through the
// destructor.
void RunGraphEdit(QWidget *owner)
{
    auto *dialog = new TfGraphEdit(owner);
    fGraphEdit = dialog;
    dialog->exec();
    delete dialog;
}
