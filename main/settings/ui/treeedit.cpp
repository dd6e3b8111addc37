#include "main/settings/ui/treeedit.h"

#include "platform/msgservice.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// The width of the "dd.ss - " before a department's name.
constexpr int kNamePrefixPixels = 40;
} // namespace

TfTreeEdit::TfTreeEdit(TTreeEditHost &host, QWidget *parent) : QDialog(parent), host_(host)
{
    setObjectName(QStringLiteral("fTreeEdit"));
    setWindowTitle(QStringLiteral("Department Names Editor"));
    setFixedSize(410, 521);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    QStyle *st = style();
    ImageList1 = {st->standardIcon(QStyle::SP_FileIcon), st->standardIcon(QStyle::SP_FileIcon),
                  st->standardIcon(QStyle::SP_FileIcon), st->standardIcon(QStyle::SP_DirIcon),
                  st->standardIcon(QStyle::SP_FileIcon)};

    auto *layout = new QVBoxLayout(this);
    DirView = new QTreeWidget(this);
    DirView->setObjectName(QStringLiteral("DirView"));
    DirView->setHeaderHidden(true);
    DirView->setIndentation(19);
    DirView->setRootIsDecorated(false);
    DirView->setItemsExpandable(false);
    DirView->setExpandsOnDoubleClick(false);
    DirView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DirView->setStyleSheet(QStringLiteral("QTreeWidget { background: #FFFBF0; }"));
    layout->addWidget(DirView, 1);

    cbSynchronConfig = new QCheckBox(QStringLiteral("Synchronize with RozORE"), this);
    cbSynchronConfig->setObjectName(QStringLiteral("cbSynchronConfig"));
    layout->addWidget(cbSynchronConfig);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    SaveBtn = new QPushButton(st->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("&Save"), this);
    SaveBtn->setObjectName(QStringLiteral("SaveBtn"));
    CancelBtn = new QPushButton(st->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("&Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addWidget(SaveBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);

    // The in-place editor floats over the tree.
    TntEdit1 = new QLineEdit(this);
    TntEdit1->setObjectName(QStringLiteral("TntEdit1"));
    TntEdit1->hide();
    TntEdit1->installEventFilter(this);

    connect(DirView, &QTreeWidget::itemDoubleClicked, this, [this] { DirViewDblClick(); });
    connect(cbSynchronConfig, &QCheckBox::clicked, this, [this] { cbSynchronConfigClick(); });
    connect(SaveBtn, &QPushButton::clicked, this, [this] { SaveBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { reject(); });
}

void TfTreeEdit::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    TntFormShow();
}

void TfTreeEdit::closeEvent(QCloseEvent *event)
{
    TntFormClose();
    QDialog::closeEvent(event);
}

bool TfTreeEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == TntEdit1) {
        switch (event->type()) {
        case QEvent::FocusIn:
            TntEdit1Enter();
            break;
        case QEvent::FocusOut:
            if (editing_)
                TntEdit1Exit();
            break;
        case QEvent::MouseButtonDblClick:
            TntEdit1DblClick();
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfTreeEdit::FillTree()
{
    DirView->clear();
    for (const TDeptNameNode &n : model_.Nodes()) {
        auto *item = new QTreeWidgetItem(DirView, QStringList{n.Text});
        if (n.ImageIndex >= 0 && n.ImageIndex < ImageList1.size())
            item->setIcon(0, ImageList1[n.ImageIndex]);
    }
}

int TfTreeEdit::SelectedIndex() const
{
    QTreeWidgetItem *item = DirView->currentItem();
    return item && item->isSelected() ? DirView->indexOfTopLevelItem(item) : -1;
}

void TfTreeEdit::TntFormShow()
{
    TntEdit1->hide();
    editing_ = false;
    QList<TDeptNameNode> nodes;
    bool showRoot = false;
    model_.Clear();
    if (host_.ActiveTerminalTree(nodes, showRoot)) {
        DirView->setRootIsDecorated(showRoot);
        model_.LoadFromTerminal(nodes);
    }
    FillTree();
    const bool server = host_.ComMode() == 3;
    cbSynchronConfig->setVisible(server);
    cbSynchronConfig->setEnabled(host_.SynchronConfig());
    cbSynchronConfig->setChecked(host_.SynchronConfig());
}

void TfTreeEdit::TntFormClose()
{
    editing_ = false;
    TntEdit1->hide();
}

void TfTreeEdit::DirViewDblClick()
{
    const int index = SelectedIndex();
    if (index < 0)
        return;
    QTreeWidgetItem *item = DirView->topLevelItem(index);
    QRect r = DirView->visualItemRect(item);
    // The text alone: behind the icon.
    r.setLeft(r.left() + DirView->iconSize().width() + 6);
    if (!model_.IsSite(index))
        r.setLeft(r.left() + kNamePrefixPixels);
    const QPoint topLeft = DirView->viewport()->mapTo(this, r.topLeft());
    TntEdit1->setGeometry(topLeft.x(), topLeft.y(), qMax(20, DirView->width() - (topLeft.x() - DirView->x()) - 8),
                          qMax(r.height(), TntEdit1->sizeHint().height()));
    TntEdit1->setText(model_.EditText(index));
    EditNode = index;
    editing_ = true;
    TntEdit1->show();
    TntEdit1->raise();
    TntEdit1->setFocus();
}

void TfTreeEdit::TntEdit1Enter()
{
    TntEdit1->deselect();
    TntEdit1->setCursorPosition(TntEdit1->text().size());
    if (EditNode < 0)
        EditNode = SelectedIndex();
}

void TfTreeEdit::TntEdit1Exit()
{
    if (!editing_)
        return;
    editing_ = false;
    if (EditNode >= 0 && model_.FinishEdit(EditNode, TntEdit1->text()))
        if (QTreeWidgetItem *item = DirView->topLevelItem(EditNode))
            item->setText(0, model_.Nodes()[EditNode].Text);
    EditNode = -1;
    TntEdit1->hide();
    if (ReturnFocusToTree) {
        ReturnFocusToTree = false;
        DirView->setFocus();
    }
}

void TfTreeEdit::TntEdit1DblClick()
{
    ReturnFocusToTree = true;
    TntEdit1Exit();
}

void TfTreeEdit::cbSynchronConfigClick()
{
    host_.SetSynchronConfig(cbSynchronConfig->isChecked());
}

void ShowNamesNotSaved(const QString &detail)
{
    cv::ShowMessage(cv::MsgKind::Error, QStringLiteral("The department names could not be saved.\n") + detail,
                    cv::Btn::Ok, 0, QStringLiteral("Error"));
}

void TfTreeEdit::SaveBtnClick()
{
    TntEdit1Exit(); // the last change is saved too
    const QString path = host_.DeviceIniName();
    const TDeptNamesModel::SaveResult r = model_.Save(path, host_.UserName(), host_.ControllerModel());
    if (!r.written && !path.isEmpty())
        ShowNamesNotSaved(r.error);
    if (r.changed && r.written) {
        if (host_.ComMode() == 3 && host_.SynchronConfig() && SiteIniToJson())
            UploadSiteConfig();
        host_.ReopenTerminalWindows();
    }
    accept();
}

bool TfTreeEdit::DownloadSiteConfig()
{
    return sync_.DownloadAndWait(host_.SiteSyncConfig());
}

bool TfTreeEdit::UploadSiteConfig()
{
    return sync_.UploadAndWait(host_.SiteSyncConfig());
}

bool TfTreeEdit::SiteIniToJson()
{
    const TSiteSyncConfig c = host_.SiteSyncConfig();
    if (!IsSiteId(c.SiteId))
        return false;
    return ::SiteIniToJson(SiteNamesFile(c.UserFolder, c.SiteId), SiteExchangeFile(c.UserFolder, c.SiteId));
}

bool TfTreeEdit::SiteJsonToIni(QString *notWritten)
{
    const TSiteSyncConfig c = host_.SiteSyncConfig();
    if (!IsSiteId(c.SiteId))
        return false;
    return ::SiteJsonToIni(SiteExchangeFile(c.UserFolder, c.SiteId), SiteNamesFile(c.UserFolder, c.SiteId),
                           notWritten);
}
