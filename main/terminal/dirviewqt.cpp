/*
 * Presents a QTreeWidget as a department tree. A node handle is the address of a QTreeWidgetItem
 * under another type, so no table has to follow the widget, and a handle dies with its item. Link
 * and image indices sit in column 0 under roles of their own. Readers accept a null handle and
 * answer with null, zero, -1, false or an empty text.
 */
#include "main/terminal/dirviewqt.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>
#include <QTreeWidget>

// The header gives the role as a plain number; the build stops here if it differs from the role Qt
// defines.
static_assert(TQtDirView::DataRole == Qt::UserRole);

namespace {

QPixmap TreePixmap(int image)
{
    QStyle *s = QApplication::style();
    switch (image) {
    case 0:
        return s->standardIcon(QStyle::SP_DirIcon).pixmap(16);
    case 1:
        return s->standardIcon(QStyle::SP_FileIcon).pixmap(16);
    case 2:
        return s->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(16);
    case 3:
        return s->standardIcon(QStyle::SP_DirClosedIcon).pixmap(16);
    default:
        return {};
    }
}

// A node made by CTree::FillTreeView has no image role: it shows the
// tree's first picture, as a new node does.
int IntRole(QTreeWidgetItem *item, int role)
{
    const QVariant v = item->data(0, role);
    return v.isValid() ? v.toInt() : 0;
}

} // namespace

QIcon TQtDirView::TreeIcon(int image, int selectedImage)
{
    QIcon icon;
    // An index outside 0 to 3 yields a null pixmap and so an empty icon, whatever selectedImage
    // says.
    const QPixmap normal = TreePixmap(image);
    if (normal.isNull())
        return icon;
    icon.addPixmap(normal, QIcon::Normal);
    // A negative selectedImage repeats the normal picture: (0, -1) looks the same in both states,
    // while (1, 2) changes from file to contents view on selection.
    const QPixmap sel = TreePixmap(selectedImage < 0 ? image : selectedImage);
    if (!sel.isNull())
        icon.addPixmap(sel, QIcon::Selected);
    return icon;
}

int TQtDirView::TopCount() const { return tree_->topLevelItemCount(); }
TDirItem *TQtDirView::Top(int index) const { return NodeOf(tree_->topLevelItem(index)); }
TDirItem *TQtDirView::Parent(TDirItem *node) const { return node ? NodeOf(ItemOf(node)->parent()) : nullptr; }
int TQtDirView::ChildCount(TDirItem *node) const { return node ? ItemOf(node)->childCount() : 0; }

TDirItem *TQtDirView::Child(TDirItem *node, int index) const
{
    return node ? NodeOf(ItemOf(node)->child(index)) : nullptr;
}

QString TQtDirView::Text(TDirItem *node) const { return node ? ItemOf(node)->text(0) : QString(); }

void TQtDirView::SetText(TDirItem *node, const QString &text)
{
    if (node && ItemOf(node)->text(0) != text)
        ItemOf(node)->setText(0, text);
}

CTree *TQtDirView::Data(TDirItem *node) const
{
    // An item whose role was never set gives an invalid variant, which converts to 0 and so to a
    // null link.
    return node ? reinterpret_cast<CTree *>(ItemOf(node)->data(0, DataRole).value<quintptr>()) : nullptr;
}

void TQtDirView::SetData(TDirItem *node, CTree *data)
{
    if (node)
        ItemOf(node)->setData(0, DataRole, QVariant::fromValue(reinterpret_cast<quintptr>(data)));
}

int TQtDirView::ImageIndex(TDirItem *node) const { return node ? IntRole(ItemOf(node), ImageRole) : -1; }

TDirItem *TQtDirView::AddChild(TDirItem *parent, const QString &text, CTree *data, int image, int selectedImage)
{
    auto *item = parent ? new QTreeWidgetItem(ItemOf(parent)) : new QTreeWidgetItem(tree_);
    item->setText(0, text);
    item->setData(0, DataRole, QVariant::fromValue(reinterpret_cast<quintptr>(data)));
    item->setData(0, ImageRole, image);
    item->setData(0, SelectedImageRole, selectedImage);
    item->setIcon(0, TreeIcon(image, selectedImage));
    return NodeOf(item);
}

void TQtDirView::DeleteChildren(TDirItem *node)
{
    if (!node)
        return;
    QTreeWidgetItem *item = ItemOf(node);
    // The current item moves while the children still exist, and with the tree's signals blocked,
    // so slots on its selection signals do not run in the middle of the deletion.
    const bool moveSelection = IsBelow(Selected(), node);
    if (moveSelection) {
        const QSignalBlocker block(tree_);
        tree_->setCurrentItem(item);
    }
    // takeChildren hands over ownership of the items; deleting one also deletes what lies below
    // it.
    const QList<QTreeWidgetItem *> children = item->takeChildren();
    qDeleteAll(children);
}

TDirItem *TQtDirView::Selected() const { return NodeOf(tree_->currentItem()); }

void TQtDirView::Select(TDirItem *node)
{
    if (!node) {
        tree_->setCurrentItem(nullptr);
        return;
    }
    tree_->setCurrentItem(ItemOf(node));
    tree_->scrollToItem(ItemOf(node));
}

bool TQtDirView::Expanded(TDirItem *node) const { return node && ItemOf(node)->isExpanded(); }

void TQtDirView::Expand(TDirItem *node)
{
    if (node)
        ItemOf(node)->setExpanded(true);
}

void TQtDirView::Collapse(TDirItem *node, bool recurse)
{
    if (!node)
        return;
    QTreeWidgetItem *item = ItemOf(node);
    // Without recurse the nodes below keep their expanded state and show it again when this node
    // is reopened.
    if (recurse)
        for (int i = 0; i < item->childCount(); ++i)
            Collapse(NodeOf(item->child(i)), true);
    item->setExpanded(false);
}

bool TQtDirView::Enabled() const { return tree_->isEnabled(); }
