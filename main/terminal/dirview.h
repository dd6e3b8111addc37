#pragma once
// The department tree of a terminal window (DirView) as the navigation, the
// reload and the get-data dialog see it: top-level department nodes with
// their page nodes below, each node with a text, a link into a department
// tree (CTree) and an image index. The window implements it over its
// QTreeWidget (ui/dirviewqt.h); TPlainDirView holds the same in memory for
// tests and for code that runs without a window.
//
// Nodes are opaque handles (TDirItem *), valid until the node is deleted.

#include <QString>
#include <memory>
#include <vector>

class CTree;
struct TDirItem;

class TDirView {
public:
    TDirView();
    virtual ~TDirView();
    TDirView(const TDirView &) = delete;
    TDirView &operator=(const TDirView &) = delete;

    // Every window's tree links its nodes to nodes of the main window's
    // department trees, and a window may hold copies of another window's
    // links. Before department tree nodes are deleted the links to them are
    // cut in every tree alive: to the nodes below doomed, and to doomed
    // itself with withRoot. A page node without a link reads its
    // department anew when clicked.
    static void ForgetData(const CTree *doomed, bool withRoot);

    virtual int TopCount() const = 0;
    virtual TDirItem *Top(int index) const = 0;
    // Null for a top-level node.
    virtual TDirItem *Parent(TDirItem *node) const = 0;
    virtual int ChildCount(TDirItem *node) const = 0;
    virtual TDirItem *Child(TDirItem *node, int index) const = 0;

    virtual QString Text(TDirItem *node) const = 0;
    virtual void SetText(TDirItem *node, const QString &text) = 0;
    // The department tree node the item stands for; may be null.
    virtual CTree *Data(TDirItem *node) const = 0;
    virtual void SetData(TDirItem *node, CTree *data) = 0;
    virtual int ImageIndex(TDirItem *node) const = 0;

    // Appends a node under parent (a top-level node when parent is null).
    virtual TDirItem *AddChild(TDirItem *parent, const QString &text, CTree *data, int image,
                               int selectedImage) = 0;
    // Deletes the children of a node; a selection among them moves to it.
    virtual void DeleteChildren(TDirItem *node) = 0;

    virtual TDirItem *Selected() const = 0;
    virtual void Select(TDirItem *node) = 0;

    virtual bool Expanded(TDirItem *node) const = 0;
    virtual void Expand(TDirItem *node) = 0;
    // Collapses the node (and, with recurse, every node below it).
    virtual void Collapse(TDirItem *node, bool recurse) = 0;

    // Whether the tree takes clicks (the notes disable it).
    virtual bool Enabled() const { return true; }

    // --- derived, in the order of the tree's item list (pre-order) ---------
    bool HasChildren(TDirItem *node) const { return node && ChildCount(node) > 0; }
    TDirItem *FirstChild(TDirItem *node) const { return HasChildren(node) ? Child(node, 0) : nullptr; }
    TDirItem *LastChild(TDirItem *node) const
    {
        return HasChildren(node) ? Child(node, ChildCount(node) - 1) : nullptr;
    }
    // Position among its siblings, -1 when not found.
    int IndexOf(TDirItem *node) const;
    TDirItem *NextSibling(TDirItem *node) const;
    TDirItem *PrevSibling(TDirItem *node) const;
    // The first and last node of the whole list.
    TDirItem *FirstNode() const { return TopCount() > 0 ? Top(0) : nullptr; }
    TDirItem *LastNode() const;
    // The node after / before in the list (children follow their parent).
    TDirItem *NextNode(TDirItem *node) const;
    TDirItem *PrevNode(TDirItem *node) const;
    // The department node of a node: the node itself or its top-level parent.
    TDirItem *DeptNodeOf(TDirItem *node) const;
    // Whether node lies below ancestor (not the node itself).
    bool IsBelow(TDirItem *node, TDirItem *ancestor) const;
};

// The department tree in memory.
class TPlainDirView : public TDirView {
public:
    TPlainDirView();
    ~TPlainDirView() override;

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
    TDirItem *Selected() const override { return selected_; }
    void Select(TDirItem *node) override { selected_ = node; }
    bool Expanded(TDirItem *node) const override;
    void Expand(TDirItem *node) override;
    void Collapse(TDirItem *node, bool recurse) override;
    bool Enabled() const override { return enabled_; }

    void SetEnabled(bool e) { enabled_ = e; }
    int SelectedImageIndex(TDirItem *node) const;
    void Clear();

private:
    struct Node;
    std::vector<std::unique_ptr<Node>> &ListOf(TDirItem *parent) const;

    std::unique_ptr<Node> root_;
    TDirItem *selected_ = nullptr;
    bool enabled_ = true;
};
