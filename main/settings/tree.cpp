#include "main/settings/tree.h"

#include "main/settings/sidefiles.h"
#include "platform/ansi.h"
#include "platform/bytes.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <limits>

CTree::CTree() : Children(new CLista<CTree>) {}

CTree::~CTree()
{
    delete Children;
}

CNode<CTree> *CTree::MakeLink(const QString &key, const QString &name, const QString &unit, const QString &value,
                              int32_t index, const QString &extra, int32_t number)
{
    auto *c = new CTree;
    c->Key = key;
    c->Name = name;
    c->Unit = unit;
    c->Value = value;
    c->Index = index;
    c->Extra = extra;
    c->Number = number;
    c->Level = Level + 1;
    c->Parent = this;
    auto *link = new CNode<CTree>;
    link->Item = c;
    c->Link = link;
    return link;
}

CTree *CTree::AddChild(const QString &key, const QString &name, const QString &unit, const QString &value,
                       int32_t index, const QString &extra, int32_t number)
{
    CNode<CTree> *link = MakeLink(key, name, unit, value, index, extra, number);
    link->Prev = Children->Tail;
    if (Children->Tail)
        Children->Tail->Next = link;
    else
        Children->Head = link;
    Children->Tail = link;
    return link->Item;
}

CTree *CTree::InsertChild(CTree *ref, const QString &key, const QString &name, const QString &unit,
                          const QString &value, int32_t index, const QString &extra, int32_t number, bool before)
{
    CNode<CTree> *at = LinkOf(ref);
    if (!at)
        return nullptr;
    CNode<CTree> *link = MakeLink(key, name, unit, value, index, extra, number);
    if (before) {
        link->Next = at;
        link->Prev = at->Prev;
        if (at->Prev)
            at->Prev->Next = link;
        else
            Children->Head = link;
        at->Prev = link;
    } else {
        link->Prev = at;
        link->Next = at->Next;
        if (at->Next)
            at->Next->Prev = link;
        else
            Children->Tail = link;
        at->Next = link;
    }
    return link->Item;
}

CNode<CTree> *CTree::LinkOf(const CTree *child) const
{
    return child && child->Parent == this ? child->Link : nullptr;
}

CTree *CTree::FirstChild() const
{
    return Children->Head ? Children->Head->Item : nullptr;
}

CTree *CTree::NextChild(const CTree *child) const
{
    CNode<CTree> *n = LinkOf(child);
    return n && n->Next ? n->Next->Item : nullptr;
}

void CTree::RemoveChild(CTree *child)
{
    CNode<CTree> *n = LinkOf(child);
    if (!n)
        return;
    if (n->Prev)
        n->Prev->Next = n->Next;
    else
        Children->Head = n->Next;
    if (n->Next)
        n->Next->Prev = n->Prev;
    else
        Children->Tail = n->Prev;
    delete n->Item;
    delete n;
}

void CTree::ClearChildren()
{
    delete Children;
    Children = new CLista<CTree>;
}

CTree *FindNodeByKey(CTree *node, const QString &key, const QString &startKey, bool seen)
{
    if (!node)
        return nullptr;
    const QString nodeKey = node->GetKey();
    if (seen && nodeKey == key)
        return node;
    if (nodeKey == startKey || (startKey == u"-1" && node->GetLevel() == -1))
        seen = true;
    for (CTree *c = node->FirstChild(); c; c = node->NextChild(c))
        if (CTree *found = FindNodeByKey(c, key, startKey, seen))
            return found;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Page data file: UTF-16LE with byte-order mark, eight CR LF lines a record.

namespace {

// A line break inside a text would shift every later line of the record, so
// a text is written with each CR and LF turned into a blank.
QString oneLine(const QString &text)
{
    QString t = text;
    t.replace(QLatin1Char('\r'), QLatin1Char(' '));
    t.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return t;
}

void writeNode(const CTree *node, bool isRoot, cv::LeWriter &w)
{
    if (!isRoot && (!node->GetKey().isEmpty() || !node->GetName().isEmpty())) {
        const QString crlf = QStringLiteral("\r\n");
        const QString rec = QString::number(node->GetLevel()) + crlf + oneLine(node->GetKey()) + crlf +
                            oneLine(node->GetName()) + crlf + oneLine(node->GetUnit()) + crlf +
                            oneLine(node->GetValue()) + crlf + QString::number(node->GetIndex()) + crlf +
                            oneLine(node->GetExtra()) + crlf + QString::number(node->GetNumber()) + crlf;
        for (QChar c : rec)
            w.u16(c.unicode());
    }
    for (const CTree *c = node->FirstChild(); c; c = node->NextChild(c))
        writeNode(c, false, w);
}

// Integer value of a line: leading blanks, an optional sign, decimal digits;
// 0 without digits; clamped to the 32-bit range.
int32_t lineValue(const QString &line)
{
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t' || line[i] == u'\v' || line[i] == u'\f'))
        ++i;
    bool neg = false;
    if (i < line.size() && (line[i] == u'-' || line[i] == u'+')) {
        neg = line[i] == u'-';
        ++i;
    }
    int64_t v = 0;
    while (i < line.size() && line[i] >= u'0' && line[i] <= u'9') {
        v = v * 10 + (line[i].unicode() - u'0');
        if (v > int64_t(std::numeric_limits<int32_t>::max()) + 1)
            v = int64_t(std::numeric_limits<int32_t>::max()) + 1;
        ++i;
    }
    if (neg)
        v = -v;
    if (v > std::numeric_limits<int32_t>::max())
        v = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

// Children by key of the nodes a load adds to, built the first time a load
// looks under a node and kept in step with what the load adds, so a file of
// many siblings costs one lookup a record instead of a walk.
class ChildKeys {
public:
    CTree *find(const CTree *parent, const QString &key)
    {
        return keysOf(parent).value(key, nullptr);
    }
    void added(const CTree *parent, CTree *child)
    {
        if (!child->GetKey().isEmpty())
            keysOf(parent).insert(child->GetKey(), child);
    }

private:
    QHash<QString, CTree *> &keysOf(const CTree *parent)
    {
        auto it = byParent_.find(parent);
        if (it == byParent_.end()) {
            QHash<QString, CTree *> keys;
            // The first child with a key is the one a search finds.
            for (CTree *c = parent->FirstChild(); c; c = parent->NextChild(c))
                if (!c->GetKey().isEmpty() && !keys.contains(c->GetKey()))
                    keys.insert(c->GetKey(), c);
            it = byParent_.insert(parent, keys);
        }
        return it.value();
    }
    QHash<const CTree *, QHash<QString, CTree *>> byParent_;
};

} // namespace

QByteArray CTree::SaveToBytes(const CTree *root)
{
    cv::LeWriter w;
    w.u16(0xFEFF);
    if (root)
        writeNode(root, true, w);
    return w.take();
}

bool CTree::SaveToFile(const CTree *root, const QString &path, QString *error)
{
    if (error)
        error->clear();
    return WriteFileAtomically(path, SaveToBytes(root), error);
}

bool CTree::LoadFromBytes(CTree *root, const QByteArray &data, QString *error)
{
    if (error)
        error->clear();
    if (!root || data.size() < 2)
        return false;
    if (data.size() > MaxFileSize) {
        if (error)
            *error = QStringLiteral("The page data file is too large.");
        return false;
    }

    // Decode the whole text first, so a malformed file is refused before the
    // tree is touched.
    QString text;
    cv::LeReader r(data);
    if (r.u16() == 0xFEFF) {
        if (data.size() % 2 != 0) {
            if (error)
                *error = QStringLiteral("The page data file ends in the middle of a character.");
            return false;
        }
        text.reserve((data.size() - 2) / 2);
        while (!r.atEnd())
            text.append(QChar(r.u16()));
    } else {
        text = cv::fromAnsi(data);
    }

    // Lines end at LF; CR is dropped wherever it stands.
    qsizetype pos = 0;
    auto readLine = [&]() -> QString {
        QString line;
        while (pos < text.size()) {
            const QChar c = text[pos++];
            if (c == u'\n')
                break;
            if (c != u'\r')
                line.append(c);
        }
        return line;
    };

    bool result = false;
    ChildKeys childKeys;
    CTree *current = root;
    int32_t currentLevel = root->GetLevel();
    for (;;) {
        const QString levelLine = readLine();
        if (levelLine.isEmpty())
            break;
        const int32_t level = lineValue(levelLine);
        const QString key = readLine();
        const QString name = readLine();
        const QString unit = readLine();
        const QString value = readLine();
        const int32_t index = qBound<int32_t>(0, lineValue(readLine()), MaxLineIndex);
        const QString extra = readLine();
        const int32_t number = lineValue(readLine());

        CTree *parent = current;
        if (level <= currentLevel) {
            // Climb; a record that would climb above the root is skipped.
            const int64_t up = int64_t(currentLevel) - level + 1;
            bool pastRoot = false;
            for (int64_t i = 0; i < up; ++i) {
                if (parent == root) {
                    pastRoot = true;
                    break;
                }
                parent = parent->GetParent();
            }
            if (pastRoot)
                continue;
        }
        if (int64_t(parent->GetLevel()) - root->GetLevel() >= MaxLoadDepth)
            continue;
        if (!key.isEmpty()) {
            if (CTree *existing = childKeys.find(parent, key)) {
                // A record saved twice: what follows it belongs under the node
                // that is already there.
                current = existing;
                currentLevel = level;
                continue;
            }
        }
        current = parent->AddChild(key, name, unit, value, index, extra, number);
        childKeys.added(parent, current);
        currentLevel = level;
        if (level == 2)
            result = true;
    }
    return result;
}

bool CTree::LoadFromFile(CTree *root, const QString &path, QString *error)
{
    if (error)
        error->clear();
    QFile f(path);
    if (!f.exists())
        return false;
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot read \"%1\": %2").arg(path, f.errorString());
        return false;
    }
    if (f.size() > MaxFileSize) {
        if (error)
            *error = QStringLiteral("\"%1\" is too large to be a page data file.").arg(path);
        return false;
    }
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("Cannot read \"%1\": %2").arg(path, f.errorString());
        return false;
    }
    return LoadFromBytes(root, data, error);
}
