#pragma once
// The department tree over the window's QTreeWidget: a node is a
// QTreeWidgetItem, its data link the CTree node in the item's user role
// (the role CTree::FillTreeView uses), its image indices two further roles.

#include "main/terminal/dirview.h"

class QTreeWidget;
class QTreeWidgetItem;
class QIcon;

class TQtDirView : public TDirView {
public:
    static constexpr int DataRole = 0x0100;          // Qt::UserRole
    static constexpr int ImageRole = 0x0100 + 1;     // image index
    static constexpr int SelectedImageRole = 0x0100 + 2;

    explicit TQtDirView(QTreeWidget *tree) : tree_(tree) {}

    int TopCount() const override;
    TDirItem *Top(int index) const override;
    TDirItem *Parent(TDirItem *node) const override;
    int ChildCount(TDirItem *node) const override;
    TDirItem *Child(TDirItem *node, int index) const override;
    QString Text(TDirItem *node) const override;
    void SetText(TDirItem *node, const QString &text) override;
    CTree *Data(TDirItem *node) const override;
    void SetData(TDirItem *node, CTree *data) override;
    int ImageIndex(TDirItem *node) const override;
    TDirItem *AddChild(TDirItem *parent, const QString &text, CTree *data, int image, int selectedImage) override;
    void DeleteChildren(TDirItem *node) override;
    TDirItem *Selected() const override;
    void Select(TDirItem *node) override;
    bool Expanded(TDirItem *node) const override;
    void Expand(TDirItem *node) override;
    void Collapse(TDirItem *node, bool recurse) override;
    bool Enabled() const override;

    static QTreeWidgetItem *ItemOf(TDirItem *node) { return reinterpret_cast<QTreeWidgetItem *>(node); }
    static TDirItem *NodeOf(QTreeWidgetItem *item) { return reinterpret_cast<TDirItem *>(item); }
    // Picture of a tree image index (-1: none); selected: the picture shown
    // while the node is selected.
    static QIcon TreeIcon(int image, int selectedImage);

private:
    QTreeWidget *tree_;
};
