/*
 * Provides tree walking for any view that can report its parents, children and counts, plus a
 * plain view that holds such a tree in memory. Siblings are found through IndexOf, and the next
 * and previous walks build on the siblings, giving a depth-first order with parents before
 * children. Every view enters itself in a shared list while it lives, so ForgetData can reach all
 * of them when settings data is about to go. The plain view hands out node addresses as handles,
 * valid until the node is deleted.
 */
#include "main/terminal/dirview.h"

#include "main/settings/tree.h"

#include <algorithm>

namespace {

// The trees alive, all on the interface thread.
std::vector<TDirView *> &LiveViews()
{
    // Created at first use, so a view built during static initialisation finds the list ready.
    static std::vector<TDirView *> views;
    return views;
}

// True when data lies anywhere below doomed; doomed itself counts only with withRoot. Used without
// it when a tree loses its contents but stays itself.
bool Dooms(const CTree *data, const CTree *doomed, bool withRoot)
{
    if (!data)
        return false;
    if (data == doomed)
        return withRoot;
    for (const CTree *p = data->GetParent(); p; p = p->GetParent())
        if (p == doomed)
            return true;
    return false;
}

} // namespace

TDirView::TDirView() { LiveViews().push_back(this); }

TDirView::~TDirView() { std::erase(LiveViews(), this); }

// Call this before the data is freed: the check climbs the parents of each item's data and would
// otherwise read freed memory. The items stay in the views and only lose their data pointer, so
// the walk is not disturbed.
void TDirView::ForgetData(const CTree *doomed, bool withRoot)
{
    if (!doomed)
        return;
    for (TDirView *v : LiveViews())
        for (TDirItem *n = v->FirstNode(); n; n = v->NextNode(n))
            if (Dooms(v->Data(n), doomed, withRoot))
                v->SetData(n, nullptr);
}

// --- derived walks ---------------------------------------------------------------

int TDirView::IndexOf(TDirItem *node) const
{
    // Searches the node's siblings one by one, so the cost grows with their number, and the
    // sibling and node walks inherit it. Returns -1 for null or a node its parent does not list.
    if (!node)
        return -1;
    TDirItem *p = Parent(node);
    const int n = p ? ChildCount(p) : TopCount();
    for (int i = 0; i < n; ++i)
        if ((p ? Child(p, i) : Top(i)) == node)
            return i;
    return -1;
}

TDirItem *TDirView::NextSibling(TDirItem *node) const
{
    const int i = IndexOf(node);
    if (i < 0)
        return nullptr;
    TDirItem *p = Parent(node);
    const int n = p ? ChildCount(p) : TopCount();
    if (i + 1 >= n)
        return nullptr;
    return p ? Child(p, i + 1) : Top(i + 1);
}

TDirItem *TDirView::PrevSibling(TDirItem *node) const
{
    const int i = IndexOf(node);
    // Covers both the first sibling (0) and a node that was not found (-1).
    if (i <= 0)
        return nullptr;
    TDirItem *p = Parent(node);
    return p ? Child(p, i - 1) : Top(i - 1);
}

TDirItem *TDirView::LastNode() const
{
    if (TopCount() == 0)
        return nullptr;
    TDirItem *n = Top(TopCount() - 1);
    // The last node in walking order is the deepest one reached by taking the last child each
    // time.
    while (HasChildren(n))
        n = LastChild(n);
    return n;
}

TDirItem *TDirView::NextNode(TDirItem *node) const
{
    if (!node)
        return nullptr;
    if (HasChildren(node))
        return FirstChild(node);
    // Without children the walk climbs until some level has a next sibling. With A holding B and
    // C, followed by D: after C there is no sibling, so A is tried and gives D. Past the last top
    // node it returns null.
    for (TDirItem *n = node; n; n = Parent(n))
        if (TDirItem *s = NextSibling(n))
            return s;
    return nullptr;
}

TDirItem *TDirView::PrevNode(TDirItem *node) const
{
    if (!node)
        return nullptr;
    TDirItem *s = PrevSibling(node);
    if (!s)
        return Parent(node);
    // Mirror of NextNode: from D the previous sibling is A, whose last descendant C comes directly
    // before D. A first child such as B goes to its parent instead.
    while (HasChildren(s))
        s = LastChild(s);
    return s;
}

TDirItem *TDirView::DeptNodeOf(TDirItem *node) const
{
    while (node && Parent(node))
        node = Parent(node);
    return node;
}

bool TDirView::IsBelow(TDirItem *node, TDirItem *ancestor) const
{
    if (!node || !ancestor)
        return false;
    // Starts at the parent, so a node is not below itself.
    for (TDirItem *p = Parent(node); p; p = Parent(p))
        if (p == ancestor)
            return true;
    return false;
}

// --- in memory ---------------------------------------------------------------------

struct TPlainDirView::Node {
    QString Text;
    CTree *Data = nullptr;
    int Image = -1;
    int SelectedImage = -1;
    bool Expanded = false;
    // A plain pointer upwards; ownership runs only downwards through Children. Top nodes point to
    // the hidden root, not to null.
    Node *Parent = nullptr;
    std::vector<std::unique_ptr<Node>> Children;
};

// The handle is the node's address.
#define NODE(item) reinterpret_cast<Node *>(item)
// Both macros only cast, so null must be handled before NODE is followed.
#define ITEM(node) reinterpret_cast<TDirItem *>(node)

// The hidden root owns the top nodes, which lets them be stored and added like any other children.
TPlainDirView::TPlainDirView() : root_(std::make_unique<Node>()) {}
// Defined here because destroying the nodes needs the complete Node type.
TPlainDirView::~TPlainDirView() = default;

std::vector<std::unique_ptr<TPlainDirView::Node>> &TPlainDirView::ListOf(TDirItem *parent) const
{
    return parent ? NODE(parent)->Children : root_->Children;
}

int TPlainDirView::TopCount() const { return int(root_->Children.size()); }

TDirItem *TPlainDirView::Top(int index) const
{
    if (index < 0 || index >= TopCount())
        return nullptr;
    return ITEM(root_->Children[size_t(index)].get());
}

TDirItem *TPlainDirView::Parent(TDirItem *node) const
{
    if (!node)
        return nullptr;
    Node *p = NODE(node)->Parent;
    // The hidden root is never handed out; callers see null as the parent of a top node.
    return p == root_.get() ? nullptr : ITEM(p);
}

int TPlainDirView::ChildCount(TDirItem *node) const { return node ? int(NODE(node)->Children.size()) : 0; }

TDirItem *TPlainDirView::Child(TDirItem *node, int index) const
{
    if (!node || index < 0 || index >= ChildCount(node))
        return nullptr;
    return ITEM(NODE(node)->Children[size_t(index)].get());
}

QString TPlainDirView::Text(TDirItem *node) const { return node ? NODE(node)->Text : QString(); }

void TPlainDirView::SetText(TDirItem *node, const QString &text)
{
    if (node)
        NODE(node)->Text = text;
}

CTree *TPlainDirView::Data(TDirItem *node) const { return node ? NODE(node)->Data : nullptr; }

void TPlainDirView::SetData(TDirItem *node, CTree *data)
{
    if (node)
        NODE(node)->Data = data;
}
int TPlainDirView::ImageIndex(TDirItem *node) const { return node ? NODE(node)->Image : -1; }
int TPlainDirView::SelectedImageIndex(TDirItem *node) const { return node ? NODE(node)->SelectedImage : -1; }

TDirItem *TPlainDirView::AddChild(TDirItem *parent, const QString &text, CTree *data, int image, int selectedImage)
{
    auto n = std::make_unique<Node>();
    n->Text = text;
    n->Data = data;
    n->Image = image;
    n->SelectedImage = selectedImage;
    n->Parent = parent ? NODE(parent) : root_.get();
    // The address is taken before the node is moved into the list. It stays valid when the vector
    // grows, since only the owning pointers are moved and not the nodes.
    Node *raw = n.get();
    ListOf(parent).push_back(std::move(n));
    return ITEM(raw);
}

void TPlainDirView::DeleteChildren(TDirItem *node)
{
    if (!node)
        return;
    // Must come before the clear, while the selected node can still be followed upwards. The
    // selection moves to the surviving parent instead of pointing at a deleted node.
    if (IsBelow(selected_, node))
        selected_ = node;
    NODE(node)->Children.clear();
}

bool TPlainDirView::Expanded(TDirItem *node) const { return node && NODE(node)->Expanded; }

void TPlainDirView::Expand(TDirItem *node)
{
    if (node)
        NODE(node)->Expanded = true;
}

void TPlainDirView::Collapse(TDirItem *node, bool recurse)
{
    if (!node)
        return;
    NODE(node)->Expanded = false;
    // Without recurse the nodes below keep their own state and appear as they were when this one
    // is expanded again.
    if (recurse)
        for (auto &c : NODE(node)->Children)
            Collapse(ITEM(c.get()), true);
}

void TPlainDirView::Clear()
{
    // Reset together with the nodes, since the selection would otherwise point at a deleted one.
    selected_ = nullptr;
    root_->Children.clear();
}
