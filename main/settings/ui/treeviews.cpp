// Filling Qt tree and list views from a department tree.
#include "main/settings/tree.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>

namespace {
constexpr int NodeRole = Qt::UserRole;
}

// Gives back the node address that FillTreeView stored under NodeRole; a null item or one without
// that data gives nullptr. The item doesn't own the node, so the result holds only while the CTree
// lives.
CTree *TreeItemNode(const QTreeWidgetItem *item)
{
    if (!item)
        return nullptr;
    return reinterpret_cast<CTree *>(item->data(0, NodeRole).value<quintptr>());
}

void CTree::FillTreeView(CTree *node, QTreeWidget *view, QTreeWidgetItem *parentItem)
{
    if (!node || !view)
        return;
    QTreeWidgetItem *childParent = parentItem;
    // A node that fails this test gets no item, but its children are still visited and hang under
    // the nearest ancestor shown.
    if (node->GetLevel() < 2 && node->GetParent() && !node->GetKey().isEmpty()) {
        auto *item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(view);
        item->setText(0, node->GetKey());
        item->setData(0, NodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(node)));
        childParent = item;
    }
    for (CTree *c = node->FirstChild(); c; c = node->NextChild(c))
        FillTreeView(c, view, childParent);
}

void CTree::FillListView(CTree *node, QTreeWidget *view)
{
    if (!view)
        return;
    view->clear();
    if (!node)
        return;
    for (CTree *c = node->FirstChild(); c; c = node->NextChild(c)) {
        const int row = qBound<int32_t>(0, c->GetIndex(), MaxLineIndex);
        // Blank rows fill gaps: with 2 rows present, index 5 adds three, and the child lands in
        // row 5.
        while (view->topLevelItemCount() < row)
            new QTreeWidgetItem(view);
        auto *item = new QTreeWidgetItem(view);
        item->setText(0, c->GetName());
        item->setText(1, c->GetValue());
        item->setText(2, c->GetUnit());
    }
}
