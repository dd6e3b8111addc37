#pragma once
// General tree of texts: what the program knows of a controller's structure
// (departments, their pages, the lines of a page with their last values), and
// the page data file in which it survives between sessions.

#include <QByteArray>
#include <QString>
#include <cstdint>

class QTreeWidget;
class QTreeWidgetItem;

// One link of a child list; owns its item.
template <class T> struct CNode {
    T *Item = nullptr;
    CNode *Next = nullptr;
    CNode *Prev = nullptr;
};

// Doubly linked child list; owns its links (and through them the items).
// Tail makes appending O(1).
template <class T> struct CLista {
    CNode<T> *Head = nullptr;
    CNode<T> *Tail = nullptr;

    CLista() = default;
    CLista(const CLista &) = delete;
    CLista &operator=(const CLista &) = delete;
    ~CLista()
    {
        CNode<T> *n = Head;
        while (n) {
            CNode<T> *next = n->Next;
            delete n->Item;
            delete n;
            n = next;
        }
    }
};

class CTree {
public:
    // Highest row a line may claim in its page's list; larger values from a
    // file are clamped so that they never drive an allocation.
    static constexpr int32_t MaxLineIndex = 1023;
    // Deepest nesting the file reader builds below the root it fills.
    static constexpr int MaxLoadDepth = 32;
    // Largest page data file the reader accepts.
    static constexpr qint64 MaxFileSize = 64 * 1024 * 1024;

    CTree();
    ~CTree();
    CTree(const CTree &) = delete;
    CTree &operator=(const CTree &) = delete;

    CTree *AddChild(const QString &key, const QString &name, const QString &unit, const QString &value,
                    int32_t index, const QString &extra, int32_t number);
    // ref must be a child of this node; returns null (and adds nothing) otherwise.
    CTree *InsertChild(CTree *ref, const QString &key, const QString &name, const QString &unit,
                       const QString &value, int32_t index, const QString &extra, int32_t number, bool before);
    CTree *FirstChild() const;
    CTree *NextChild(const CTree *child) const;
    void RemoveChild(CTree *child);
    void ClearChildren();

    int32_t GetLevel() const { return Level; }
    // Roots of the main window's trees sit at level -1; set before adding children.
    void SetLevel(int32_t level) { Level = level; }
    QString GetKey() const { return Key; }
    void SetKey(const QString &key) { Key = key; }
    QString GetName() const { return Name; }
    QString GetUnit() const { return Unit; }
    QString GetValue() const { return Value; }
    QString GetExtra() const { return Extra; }
    int32_t GetIndex() const { return Index; }
    int32_t GetNumber() const { return Number; }
    CTree *GetParent() const { return Parent; }

    // Writes the tree below root to path, replacing the file atomically.
    // False with a reason in *error when the file cannot be written.
    static bool SaveToFile(const CTree *root, const QString &path, QString *error = nullptr);
    // Adds the file's records under root; true when at least one record of
    // level 2 was added. A missing file adds nothing and is no error; an
    // unreadable or malformed file sets *error and leaves the tree untouched.
    static bool LoadFromFile(CTree *root, const QString &path, QString *error = nullptr);

    // The same two on bytes (the whole file content).
    static QByteArray SaveToBytes(const CTree *root);
    static bool LoadFromBytes(CTree *root, const QByteArray &data, QString *error = nullptr);

    // Widget fillers; defined in the cv_settings_ui library.
    // Departments and pages (levels below 2) as items whose data is the node.
    static void FillTreeView(CTree *node, QTreeWidget *view, QTreeWidgetItem *parentItem);
    // The node's children as rows (Name, Value, Unit), each in row Index.
    static void FillListView(CTree *node, QTreeWidget *view);

private:
    CNode<CTree> *LinkOf(const CTree *child) const;
    CNode<CTree> *MakeLink(const QString &key, const QString &name, const QString &unit, const QString &value,
                           int32_t index, const QString &extra, int32_t number);

    int32_t Level = 0;
    QString Key;
    QString Name;
    QString Unit;
    QString Value;
    QString Extra;
    int32_t Index = 0;
    int32_t Number = 0;
    CTree *Parent = nullptr;
    CLista<CTree> *Children = nullptr;
    // This node's own link in its parent's child list, so that finding the
    // next sibling or unlinking needs no walk from the head.
    CNode<CTree> *Link = nullptr;
};

// Depth-first search for key among the descendants of the first node whose
// key is startKey (that node excluded); startKey "-1" on a root of level -1
// searches everything below the root. Callers pass seen = false.
CTree *FindNodeByKey(CTree *node, const QString &key, const QString &startKey, bool seen);

// Node stored in a tree view item by CTree::FillTreeView (null for others).
CTree *TreeItemNode(const QTreeWidgetItem *item);
