/*
 * Builds the widgets of two dialogs and ties them to the logic objects that do the transfers. In
 * TfUpdate a click goes to logic_, and its changed signal leads to Render, which copies the state
 * into the widgets; ticks travel the other way through TakeTicks, with rendering_ keeping the two
 * apart. TfDownload creates its logic object when it is shown and closes itself once that object
 * signals finished. TDialogDescriptionDownloader names the file first and then runs the form
 * modally.
 */
#include "main/settings/ui/updatefiles.h"

#include "platform/folders.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

TfUpdate::TfUpdate(const TNetSettings &settings, bool showInfo, const QString &adfFolder,
                   QList<TDescriptionName> names, const QString &lastUpdate, QWidget *parent)
    : QDialog(parent), logic_(settings, showInfo, adfFolder, std::move(names), lastUpdate)
{
    setObjectName(QStringLiteral("fUpdate"));
    setWindowTitle(QStringLiteral("Update Application Files"));
    setFixedSize(493, 305);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    FileView = new QTreeWidget(this);
    FileView->setObjectName(QStringLiteral("FileView"));
    FileView->setRootIsDecorated(false);
    FileView->setColumnCount(3);
    FileView->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Date and Time")});
    FileView->header()->setSectionsClickable(false);
    FileView->setColumnWidth(0, 150);
    FileView->setColumnWidth(1, 80);
    FileView->setColumnWidth(2, 140);
    FileView->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    FileView->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    FileView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    top->addWidget(FileView, 1);

    auto *side = new QVBoxLayout;
    btnSelect = new QPushButton(QStringLiteral("&Select All"), this);
    btnSelect->setObjectName(QStringLiteral("btnSelect"));
    btnDeselect = new QPushButton(QStringLiteral("&Deselect All"), this);
    btnDeselect->setObjectName(QStringLiteral("btnDeselect"));
    side->addWidget(btnSelect);
    side->addWidget(btnDeselect);
    side->addSpacing(12);
    side->addWidget(new QLabel(QStringLiteral("Last Update:"), this));
    lbLast = new QLabel(this);
    lbLast->setObjectName(QStringLiteral("lbLast"));
    lbLast->setAlignment(Qt::AlignCenter);
    lbLast->setStyleSheet(QStringLiteral("color: red;"));
    side->addWidget(lbLast);
    side->addStretch(1);
    btnConnect = new QPushButton(QStringLiteral("Co&nnect"), this);
    btnConnect->setObjectName(QStringLiteral("btnConnect"));
    btnUpdate = new QPushButton(QStringLiteral("&Update"), this);
    btnUpdate->setObjectName(QStringLiteral("btnUpdate"));
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnHelp = new QPushButton(QStringLiteral("&Help"), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    for (QPushButton *b : {btnConnect, btnUpdate, btnCancel, btnHelp})
        side->addWidget(b);
    top->addLayout(side);
    layout->addLayout(top, 1);

    auto *status = new QHBoxLayout;
    status->addWidget(new QLabel(QStringLiteral("Status:"), this));
    lbInfo = new QLabel(this);
    lbInfo->setObjectName(QStringLiteral("lbInfo"));
    status->addWidget(lbInfo, 1);
    Bar = new QProgressBar(this);
    Bar->setObjectName(QStringLiteral("Bar"));
    Bar->setRange(0, 100);
    status->addWidget(Bar, 1);
    layout->addLayout(status);

    connect(btnConnect, &QPushButton::clicked, this, [this] { btnConnectClick(); });
    connect(btnSelect, &QPushButton::clicked, this, [this] { btnSelectClick(); });
    connect(btnDeselect, &QPushButton::clicked, this, [this] { btnDeselectClick(); });
    connect(btnUpdate, &QPushButton::clicked, this, [this] { btnUpdateClick(); });
    // Cancel takes the same way out as Escape, so logic_.Close() runs for both.
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(btnHelp, &QPushButton::clicked, this, [this] { btnHelpClick(); });
    // itemChanged also fires for changes made by code, so only those outside Render count as the
    // user's ticks.
    connect(FileView, &QTreeWidget::itemChanged, this, [this] {
        if (!rendering_)
            TakeTicks();
    });
    connect(&logic_, &TUpdateFiles::changed, this, [this] { Render(); });
    // No changed signal has come yet, so the first state is drawn by hand.
    Render();
}

// Copies the check boxes into logic_ by position: item i belongs to Rows[i]. The "No Files Found
// ..." line stands for no row and is left out, and the double bound covers a view and a list that
// differ in length for the moment.
void TfUpdate::TakeTicks()
{
    if (logic_.NoFiles)
        return;
    for (int i = 0; i < FileView->topLevelItemCount() && i < logic_.Rows.size(); ++i)
        logic_.SetTicked(i, FileView->topLevelItem(i)->checkState(0) == Qt::Checked);
}

void TfUpdate::Render()
{
    // Without this flag a repaint could undo itself: if rows 0 and 1 are both newly ticked in
    // logic_, setting box 0 would fire itemChanged, and TakeTicks would read box 1, still empty,
    // back into Rows[1].
    rendering_ = true;
    lbInfo->setText(logic_.Info);
    lbLast->setText(logic_.LastUpdate);
    btnConnect->setText(logic_.Connected ? QStringLiteral("&Disconnect") : QStringLiteral("Co&nnect"));
    const bool actions = logic_.ActionsEnabled && !logic_.Busy;
    btnUpdate->setEnabled(actions);
    btnSelect->setEnabled(actions);
    btnDeselect->setEnabled(actions);
    Bar->setVisible(logic_.ProgressVisible);
    // QProgressBar treats the range 0 to 0 as a busy indicator, so an unknown or zero maximum is
    // raised to 1.
    Bar->setMaximum(qMax(1, logic_.ProgressMax));
    Bar->setValue(logic_.Progress);
    const int wanted = logic_.NoFiles ? 1 : static_cast<int>(logic_.Rows.size());
    if (FileView->topLevelItemCount() != wanted)
        FileView->clear();
    if (logic_.NoFiles) {
        if (!FileView->topLevelItemCount())
            new QTreeWidgetItem(FileView, QStringList{QStringLiteral("No Files Found ...")});
    } else {
        for (int i = 0; i < logic_.Rows.size(); ++i) {
            const TUpdateRow &r = logic_.Rows[i];
            QTreeWidgetItem *item = FileView->topLevelItem(i);
            if (!item) {
                item = new QTreeWidgetItem(FileView, QStringList{r.Name, r.Size, r.DateTime});
                item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
                item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            }
            // Setting a check state is what makes the box appear; the "No Files Found ..." item
            // never gets one and so shows no box.
            item->setCheckState(0, r.Ticked ? Qt::Checked : Qt::Unchecked);
        }
    }
    rendering_ = false;
}

// Serves both captions of the button; whether to connect or disconnect is left to logic_.
void TfUpdate::btnConnectClick()
{
    logic_.ConnectClick();
}

// Changes the ticks in logic_ alone; the boxes follow with the next Render.
void TfUpdate::btnSelectClick()
{
    logic_.SelectAll(true);
}

void TfUpdate::btnDeselectClick()
{
    logic_.SelectAll(false);
}

void TfUpdate::btnUpdateClick()
{
    // Takes over the boxes as they stand now, so that the update works on what the user sees.
    TakeTicks();
    logic_.UpdateClick();
}

void TfUpdate::btnHelpClick()
{
    // ShowHelp is empty until the owner sets it, and calling an empty std::function throws.
    if (ShowHelp)
        ShowHelp(3);
}

// QDialog::closeEvent calls reject() on a visible dialog, so logic_.Close() can run twice for one
// closing and has to bear that.
void TfUpdate::closeEvent(QCloseEvent *event)
{
    logic_.Close();
    QDialog::closeEvent(event);
}

// Escape and the Cancel button come here without a close event, so logic_ must be closed here as
// well.
void TfUpdate::reject()
{
    logic_.Close();
    QDialog::reject();
}

// --- TfDownload ---------------------------------------------------------------------

TfDownload::TfDownload(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fDownload"));
    // CustomizeWindowHint drops the default title bar buttons, leaving just the title.
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setFixedSize(221, 28);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->addWidget(new QLabel(QStringLiteral("Status:"), this));
    lbInfo = new QLabel(QStringLiteral("Connecting..."), this);
    lbInfo->setObjectName(QStringLiteral("lbInfo"));
    layout->addWidget(lbInfo, 1);
    AdfFolder = cv::ProgramFolder() + QStringLiteral("Adf/");
}

void TfDownload::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    setWindowTitle(QStringLiteral("Download: ") + RequestedFile);
    // Each show event gets its own download object; the assignment deletes the previous one and
    // its connections with it. The settings are read at this moment, so later changes to them
    // count for the next download, and an empty Settings function falls back to default values.
    logic_ = std::make_unique<TDescriptionDownload>(Settings ? Settings() : TNetSettings(), ShowInfo, AdfFolder);
    logic_->Beep = [] { QApplication::beep(); };
    connect(logic_.get(), &TDescriptionDownload::changed, this, [this] { lbInfo->setText(logic_->Info); });
    // Queued, so accept() runs from the event loop and not inside the emitting object. Should
    // finished come during Start, exec() has not entered its loop yet, and a direct accept() could
    // not end it.
    connect(logic_.get(), &TDescriptionDownload::finished, this, [this] { accept(); }, Qt::QueuedConnection);
    lbInfo->setText(logic_->Info);
    // Comes last, so that signals sent from within Start already find their connections.
    logic_->Start(RequestedFile);
}

// logic_ is null until the form is first shown, and then nothing holds up the closing.
void TfDownload::closeEvent(QCloseEvent *event)
{
    if (logic_ && !logic_->CloseQuery()) {
        event->ignore(); // the disconnect closes the form
        return;
    }
    QDialog::closeEvent(event);
}

// Escape arrives here directly, so CloseQuery must be asked here too; otherwise exec() would
// return while the download still runs.
void TfDownload::reject()
{
    if (logic_ && !logic_->CloseQuery())
        return;
    QDialog::reject();
}

// Blocks until the form has closed and reports no result. RequestedFile has to be set before
// exec(), because showEvent uses it for the title and for Start.
void TDialogDescriptionDownloader::DownloadDescription(const QString &requestedFile)
{
    form_.RequestedFile = requestedFile;
    form_.exec();
}
