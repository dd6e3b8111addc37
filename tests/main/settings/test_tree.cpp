/*
 * Checks CTree in its three roles: as a linked list of children, as a text file of eight-line
 * records, and as the source of the tree and list widgets. The file tests turn record tables into
 * bytes, load them below a root of level -1 and compare a text dump, so that one string shows
 * levels, order and nesting. That root level matters, because a child gets its parent's level plus
 * one and the records count departments as level 0. The save and widget tests share one small
 * sample tree.
 */
#include "main/settings/tree.h"
#include "platform/bytes.h"
#include "tests/common/testutil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// One line per node below root: indentation by depth, then the fields.
void dumpInto(const CTree *n, int depth, QStringList &out)
{
    // Siblings are reached through the parent: NextChild takes the child whose successor is
    // wanted, so the walk has to ask n and not c.
    for (const CTree *c = n->FirstChild(); c; c = n->NextChild(c)) {
        // The fields stand in the order of the file's record lines. Later arg calls also search
        // the texts already filled in, so a test text with a percent sign before a digit would
        // spoil the line. The unit "%" is harmless, as a bar follows it.
        out << QString(depth * 2, QLatin1Char(' ')) +
                   QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
                       .arg(c->GetLevel())
                       .arg(c->GetKey(), c->GetName(), c->GetUnit(), c->GetValue())
                       .arg(c->GetIndex())
                       .arg(c->GetExtra())
                       .arg(c->GetNumber());
        // Checked here so that every comparison of a dump also covers the parent links, which the
        // text does not show.
        EXPECT_EQ(c->GetParent(), n);
        dumpInto(c, depth + 1, out);
    }
}

QString dump(const CTree *root)
{
    // The root itself is not printed, so a tree without children gives an empty string. There is
    // no line break after the last node.
    QStringList out;
    dumpInto(root, 0, out);
    return out.join(QLatin1Char('\n'));
}

QByteArray utf16File(const QString &text)
{
    cv::LeWriter w;
    // Written low byte first, the mark becomes FF FE, which tells the reader that the text is
    // UTF-16.
    w.u16(0xFEFF);
    for (QChar c : text)
        w.u16(c.unicode());
    return w.take();
}

// Records as the file holds them: eight fields each, CR LF after every line.
QString records(std::initializer_list<std::initializer_list<const char *>> recs)
{
    // An empty field still gives a line of its own. The reader counts lines, so a row with seven
    // or nine fields would shift all records after it.
    QString s;
    for (const auto &rec : recs)
        for (const char *field : rec)
            s += QString::fromUtf8(field) + u"\r\n"_s;
    return s;
}

// A root of level -1, so that its children get level 0. The start key "-1" of FindNodeByKey also
// works only on such a root.
struct Root {
    CTree t;
    Root() { t.SetLevel(-1); }
};

// Returns the page, not the department, because the list view test fills its rows from it. The
// second line has index 2 and leaves index 1 free, which must show up as an empty row. The two
// lines have a name but no key.
CTree *sampleTree(CTree &root)
{
    CTree *d = root.AddChild(u"01.00 - Stable"_s, QString(), QString(), QString(), 0, u"ST"_s, -1);
    CTree *p = d->AddChild(u"03 - Climate"_s, QString(), QString(), QString(), 0, QString(), 3);
    p->AddChild(QString(), u"Temperature"_s, u"\u00B0C"_s, u"21.5"_s, 0, QString(), -1);
    p->AddChild(QString(), u"Humidity"_s, u"%"_s, u"60"_s, 2, QString(), -1);
    root.AddChild(u"02.01 - Barn"_s, QString(), QString(), QString(), 0, QString(), -1);
    return p;
}

} // namespace

TEST(Tree, ChildListOperations)
{
    Root r;
    CTree *b = r.t.AddChild(u"b"_s, {}, {}, {}, 0, {}, 0);
    // The last argument chooses the side: true inserts before the given child, false behind it.
    // Starting from b, the calls give a b, then a b c, then a b c d.
    CTree *a = r.t.InsertChild(b, u"a"_s, {}, {}, {}, 0, {}, 0, true);
    CTree *c = r.t.InsertChild(b, u"c"_s, {}, {}, {}, 0, {}, 0, false);
    CTree *d = r.t.InsertChild(c, u"d"_s, {}, {}, {}, 0, {}, 0, false);
    EXPECT_EQ(r.t.FirstChild(), a);
    EXPECT_EQ(r.t.NextChild(a), b);
    EXPECT_EQ(r.t.NextChild(b), c);
    EXPECT_EQ(r.t.NextChild(c), d);
    EXPECT_EQ(r.t.NextChild(d), nullptr);
    EXPECT_EQ(a->GetLevel(), 0);
    EXPECT_EQ(a->GetParent(), &r.t);

    CTree other;
    // A node of another tree must not be taken for a child here: the lookup and the insertion give
    // null, and the removal leaves the other tree as it was.
    CTree *stranger = other.AddChild(u"x"_s, {}, {}, {}, 0, {}, 0);
    EXPECT_EQ(r.t.NextChild(stranger), nullptr);
    EXPECT_EQ(r.t.InsertChild(stranger, u"y"_s, {}, {}, {}, 0, {}, 0, true), nullptr);
    r.t.RemoveChild(stranger); // not a child: ignored
    EXPECT_EQ(other.FirstChild(), stranger);

    // Covers each position: a is the first child, c lies between b and d, d is the last, and b is
    // the only one left.
    r.t.RemoveChild(a);
    EXPECT_EQ(r.t.FirstChild(), b);
    r.t.RemoveChild(c);
    EXPECT_EQ(r.t.NextChild(b), d);
    r.t.RemoveChild(d);
    r.t.RemoveChild(b);
    EXPECT_EQ(r.t.FirstChild(), nullptr);
    // The list was emptied one by one, so this append must set up both its start and its end
    // again. The grandchild f then makes ClearChildren drop a whole subtree.
    CTree *e = r.t.AddChild(u"e"_s, {}, {}, {}, 0, {}, 0);
    e->AddChild(u"f"_s, {}, {}, {}, 0, {}, 0);
    EXPECT_EQ(r.t.FirstChild(), e);
    EXPECT_EQ(e->FirstChild()->GetLevel(), 1);
    r.t.ClearChildren();
    EXPECT_EQ(r.t.FirstChild(), nullptr);
    EXPECT_NE(r.t.AddChild(u"g"_s, {}, {}, {}, 0, {}, 0), nullptr);
}

TEST(Tree, FindNodeByKey)
{
    Root r;
    // Both departments have a page with the same key, so only the start key can tell p1 from p2.
    // The third argument names the node below which a match counts; with "-1" the whole tree is
    // searched and the first match in tree order wins.
    CTree *d1 = r.t.AddChild(u"01.00 - A"_s, {}, {}, {}, 0, {}, -1);
    CTree *p1 = d1->AddChild(u"01 - Main"_s, {}, {}, {}, 0, {}, 1);
    CTree *d2 = r.t.AddChild(u"02.00 - B"_s, {}, {}, {}, 0, {}, -1);
    CTree *p2 = d2->AddChild(u"01 - Main"_s, {}, {}, {}, 0, {}, 1);
    CTree *p3 = d2->AddChild(u"02 - Extra"_s, {}, {}, {}, 0, {}, 2);

    EXPECT_EQ(FindNodeByKey(&r.t, u"02.00 - B"_s, u"-1"_s, false), d2);
    EXPECT_EQ(FindNodeByKey(&r.t, u"01 - Main"_s, u"-1"_s, false), p1);
    EXPECT_EQ(FindNodeByKey(&r.t, u"01 - Main"_s, u"02.00 - B"_s, false), p2);
    EXPECT_EQ(FindNodeByKey(&r.t, u"01 - Main"_s, u"01.00 - A"_s, false), p1);
    // The seen flag only travels downwards: a start node inside d1 does not
    // make d2's subtree searchable.
    EXPECT_EQ(FindNodeByKey(&r.t, u"02 - Extra"_s, u"01.00 - A"_s, false), nullptr);
    EXPECT_EQ(FindNodeByKey(&r.t, u"02 - Extra"_s, u"02.00 - B"_s, false), p3);
    // The start node itself is excluded; an unknown start key finds nothing.
    EXPECT_EQ(FindNodeByKey(&r.t, u"02.00 - B"_s, u"02.00 - B"_s, false), nullptr);
    EXPECT_EQ(FindNodeByKey(&r.t, u"01 - Main"_s, u"nope"_s, false), nullptr);
    EXPECT_EQ(FindNodeByKey(nullptr, u"x"_s, u"-1"_s, false), nullptr);
    // "-1" only counts on a root of level -1.
    CTree plain;
    plain.AddChild(u"k"_s, {}, {}, {}, 0, {}, 0);
    EXPECT_EQ(FindNodeByKey(&plain, u"k"_s, u"-1"_s, false), nullptr);
}

TEST(TreeFile, GoldenBytesAndRoundTrip)
{
    Root r;
    CTree *d = r.t.AddChild(u"01.00 - A"_s, {}, {}, {}, 0, u"X"_s, -1);
    d->AddChild({}, u"T"_s, u"C"_s, u"5"_s, 3, {}, -1);
    const QByteArray bytes = CTree::SaveToBytes(&r.t);
    // A parent is written before its children, and nothing but the level line says where a record
    // belongs: the 1 puts the second record below the first. Empty texts still take a line.
    const QString expected = u"0\r\n01.00 - A\r\n\r\n\r\n\r\n0\r\nX\r\n-1\r\n"
                             u"1\r\n\r\nT\r\nC\r\n5\r\n3\r\n\r\n-1\r\n"_s;
    EXPECT_EQ(bytes, utf16File(expected));
    EXPECT_EQ(bytes.left(2), QByteArray("\xFF\xFE", 2));

    Root big;
    sampleTree(big.t);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"corvalin.dat"_s);
    QString err;
    ASSERT_TRUE(CTree::SaveToFile(&big.t, path, &err)) << err.toStdString();
    Root back;
    EXPECT_TRUE(CTree::LoadFromFile(&back.t, path, &err));
    EXPECT_TRUE(err.isEmpty());
    // The dump compares the nodes, the next line the bytes, so a second save of a loaded tree must
    // give the same file.
    EXPECT_EQ(dump(&back.t), dump(&big.t));
    EXPECT_EQ(CTree::SaveToBytes(&back.t), CTree::SaveToBytes(&big.t));
}

TEST(TreeFile, NodesWithoutKeyAndNameAreNotWritten)
{
    Root r;
    // A unit and a value are not enough to get a node written. The saved file is then just the
    // byte order mark, and loading it gives false and no nodes.
    CTree *hidden = r.t.AddChild({}, {}, u"u"_s, u"v"_s, 0, {}, 0);
    EXPECT_EQ(CTree::SaveToBytes(&r.t), QByteArray("\xFF\xFE", 2));
    Root back;
    EXPECT_FALSE(CTree::LoadFromBytes(&back.t, CTree::SaveToBytes(&r.t)));
    EXPECT_EQ(back.t.FirstChild(), nullptr);
    // Their children are written.
    hidden->AddChild(u"k"_s, {}, {}, {}, 0, {}, 0);
    EXPECT_EQ(CTree::SaveToBytes(&r.t), utf16File(u"1\r\nk\r\n\r\n\r\n\r\n0\r\n\r\n0\r\n"_s));
}

TEST(TreeFile, LineBreaksInTextsDoNotShiftTheRecord)
{
    Root r;
    // CR and LF each become a space, so the key comes back with two blanks and the name with one.
    // Written as they are, they would add lines, and the rest of the record would be read into the
    // wrong fields.
    r.t.AddChild(u"a\r\nb"_s, u"x\ny"_s, {}, {}, 0, {}, 7);
    Root back;
    CTree::LoadFromBytes(&back.t, CTree::SaveToBytes(&r.t));
    EXPECT_EQ(dump(&back.t), u"0|a  b|x y|||0||7"_s);
}

TEST(TreeFile, ReaderPlacesRecords)
{
    struct Case {
        const char *name;
        QString text;
        bool result;
        const char *tree;
    };
    // The reader moves by the difference between the levels in the file, not by the depth reached.
    // In the second case 0 to 2 goes down one step, to below D1, and 2 to 1 goes up one step, so Q
    // lands at the root. In the sixth, 5 to 0 means five steps up from depth 1, so D2 is skipped.
    // A skipped record does not count as the previous level: in the fifth case P still goes below
    // D1.
    const Case cases[] = {
        {"climb from 2 to 0 attaches to the root",
         records({{"0", "D1", "", "", "", "0", "", "-1"},
                  {"1", "P1", "", "", "", "0", "", "1"},
                  {"2", "", "L", "", "", "4", "", "-1"},
                  {"0", "D2", "", "", "", "0", "", "-1"}}),
         true, "0|D1||||0||-1\n  1|P1||||0||1\n    2||L|||4||-1\n0|D2||||0||-1"},
        {"a jump from 0 to 2 nests one deeper; the next record climbs from 2, to the root",
         records({{"0", "D1", "", "", "", "0", "", "-1"},
                  {"2", "P", "", "", "", "0", "", "1"},
                  {"1", "Q", "", "", "", "0", "", "2"}}),
         true, "0|D1||||0||-1\n  1|P||||0||1\n0|Q||||0||2"},
        {"a department saved twice: its pages go under the existing node",
         records({{"0", "D1", "", "", "", "0", "", "-1"},
                  {"0", "D2", "", "", "", "0", "", "-1"},
                  {"0", "D1", "", "", "", "0", "", "-1"},
                  {"1", "P", "", "", "", "0", "", "1"}}),
         false, "0|D1||||0||-1\n  1|P||||0||1\n0|D2||||0||-1"},
        {"a page saved twice: its lines go under the existing page",
         records({{"0", "D1", "", "", "", "0", "", "-1"},
                  {"1", "P", "", "", "", "0", "", "1"},
                  {"1", "Q", "", "", "", "0", "", "2"},
                  {"1", "P", "", "", "", "0", "", "1"},
                  {"2", "", "L", "", "", "0", "", "-1"}}),
         true, "0|D1||||0||-1\n  1|P||||0||1\n    2||L|||0||-1\n  1|Q||||0||2"},
        {"a level that would climb above the root is skipped",
         records({{"-1", "R", "", "", "", "0", "", "0"},
                  {"0", "D1", "", "", "", "0", "", "-1"},
                  {"-5", "S", "", "", "", "0", "", "0"},
                  {"1", "P", "", "", "", "0", "", "1"}}),
         false, "0|D1||||0||-1\n  1|P||||0||1"},
        {"climbing past the root after a jump is skipped too",
         records({{"0", "D1", "", "", "", "0", "", "-1"},
                  {"5", "X", "", "", "", "0", "", "0"},
                  {"0", "D2", "", "", "", "0", "", "-1"}}),
         false, "0|D1||||0||-1\n  1|X||||0||0"},
        {"absurd indices are clamped",
         records({{"0", "D", "", "", "", "0", "", "-1"},
                  {"1", "", "a", "", "", "2147483647", "", "0"},
                  {"1", "", "b", "", "", "-7", "", "0"},
                  {"1", "", "c", "", "", "99999999999999", "", "0"}}),
         false, "0|D||||0||-1\n  1||a|||1023||0\n  1||b|||0||0\n  1||c|||1023||0"},
        {"numbers: blanks, sign, junk after the digits, no digits",
         records({{"  0x", "D", "", "", "", " +5z", "", "-3abc"},
                  {"1", "P", "", "", "", "", "", "junk"}}),
         false, "0|D||||5||-3\n  1|P||||0||0"},
        {"an empty level line ends the reading",
         records({{"0", "D1", "", "", "", "0", "", "-1"}}) + u"\r\n"_s +
             records({{"0", "D2", "", "", "", "0", "", "-1"}}),
         false, "0|D1||||0||-1"},
        {"lines missing at the end are empty; CR is dropped anywhere",
         u"0\r\nD\rX\r\nName"_s, false, "0|DX|Name|||0||0"},
    };
    for (const Case &c : cases) {
        Root r;
        QString err;
        // False does not mean failure. In this table the result is true just for the cases with a
        // record whose level in the file is 2, and a jump to 5 does not count. A real fault is
        // told by the error text, which must stay empty here.
        EXPECT_EQ(CTree::LoadFromBytes(&r.t, utf16File(c.text), &err), c.result) << c.name;
        EXPECT_TRUE(err.isEmpty()) << c.name;
        EXPECT_EQ(dump(&r.t).toStdString(), c.tree) << c.name;
    }
}

TEST(TreeFile, AnsiFileWithoutByteOrderMark)
{
    // Without the mark, the bytes are read as Windows-1252: E9 is an accented e, and 80 is the
    // euro sign. Latin-1 would give a control character for 80, so this byte tells the two apart.
    const QByteArray ansi = "0\r\nD\xE9p\r\n\r\n\r\n\r\n0\r\n\r\n-1\r\n1\r\nP\r\n\r\n\r\n\r\n0\r\n\r\n2\r\n"
                            "2\r\n\r\nL\r\n\x80\r\n1\r\n0\r\n\r\n-1\r\n";
    Root r;
    EXPECT_TRUE(CTree::LoadFromBytes(&r.t, ansi));
    EXPECT_EQ(dump(&r.t), u"0|D\u00E9p||||0||-1\n  1|P||||0||2\n    2||L|\u20AC|1|0||-1"_s);
}

TEST(TreeFile, LoadAddsToExistingNodes)
{
    Root r;
    CTree *d = r.t.AddChild(u"D"_s, {}, {}, {}, 0, {}, -1);
    d->AddChild(u"P1"_s, {}, {}, {}, 0, {}, 1);
    // The first record matches the existing node by its key and adds nothing. P2 then goes behind
    // P1. No record has level 2, hence the false.
    EXPECT_FALSE(CTree::LoadFromBytes(&r.t, utf16File(records({{"0", "D", "", "", "", "0", "", "-1"},
                                                                {"1", "P2", "", "", "", "0", "", "2"}}))));
    EXPECT_EQ(dump(&r.t), u"0|D||||0||-1\n  1|P1||||0||1\n  1|P2||||0||2"_s);
}

TEST(TreeFile, MalformedOrMissingFilesChangeNothing)
{
    QTemporaryDir dir;
    Root r;
    r.t.AddChild(u"keep"_s, {}, {}, {}, 0, {}, 0);
    // Each failed load below is compared with this dump, so it must be taken before the first of
    // them.
    const QString before = dump(&r.t);
    QString err;

    EXPECT_FALSE(CTree::LoadFromFile(&r.t, dir.filePath(u"none.dat"_s), &err));
    EXPECT_TRUE(err.isEmpty()); // a missing file is the normal first run

    // A UTF-16 file cut inside a character is refused whole.
    QByteArray cut = utf16File(records({{"0", "D", "", "", "", "0", "", "-1"}}));
    // An odd number of bytes remains, so the last character has only its first half. Reading up to
    // that point would leave a partly loaded tree.
    cut.chop(1);
    EXPECT_FALSE(CTree::LoadFromBytes(&r.t, cut, &err));
    EXPECT_FALSE(err.isEmpty());
    EXPECT_EQ(dump(&r.t), before);

    // Unreadable: a folder in place of the file.
    QDir(dir.path()).mkdir(u"folder.dat"_s);
    EXPECT_FALSE(CTree::LoadFromFile(&r.t, dir.filePath(u"folder.dat"_s), &err));
    EXPECT_FALSE(err.isEmpty());
    EXPECT_EQ(dump(&r.t), before);

    // One byte is too short to be anything.
    EXPECT_FALSE(CTree::LoadFromBytes(&r.t, QByteArray("0", 1), &err));
    EXPECT_EQ(dump(&r.t), before);

    // A write that cannot be made says why.
    EXPECT_FALSE(CTree::SaveToFile(&r.t, dir.filePath(u"gone/corvalin.dat"_s), &err));
    EXPECT_FALSE(err.isEmpty());
}

TEST(TreeFile, NestingIsBounded)
{
    QString text;
    // Every record is one level deeper than the one before, so an unlimited loader would build a
    // chain of 2000 nodes. The limit has to stay below that number, or there are too few records
    // to reach it.
    for (int i = 0; i < 2000; ++i)
        text += records({{QByteArray::number(i).constData(), "k", "", "", "", "0", "", "0"}});
    Root r;
    CTree::LoadFromBytes(&r.t, utf16File(text));
    int depth = 0;
    // Following first children is enough to measure the depth, because the chain has no branches
    // up to the limit.
    for (CTree *n = r.t.FirstChild(); n; n = n->FirstChild())
        ++depth;
    EXPECT_EQ(depth, CTree::MaxLoadDepth);
}

TEST(TreeViews, FillTreeAndList)
{
    Root r;
    // The tree is declared before the widgets and so outlives them. This matters because the items
    // lead back to its nodes through TreeItemNode.
    CTree *page = sampleTree(r.t);
    QTreeWidget view;
    CTree::FillTreeView(&r.t, &view, nullptr);
    ASSERT_EQ(view.topLevelItemCount(), 2);
    QTreeWidgetItem *d = view.topLevelItem(0);
    EXPECT_EQ(d->text(0), u"01.00 - Stable"_s);
    EXPECT_EQ(TreeItemNode(d), r.t.FirstChild());
    ASSERT_EQ(d->childCount(), 1); // lines (level 2) are not shown
    EXPECT_EQ(d->child(0)->text(0), u"03 - Climate"_s);
    EXPECT_EQ(d->child(0)->childCount(), 0);
    EXPECT_EQ(TreeItemNode(d->child(0)), page);
    EXPECT_EQ(TreeItemNode(nullptr), nullptr);

    QTreeWidget list;
    list.setColumnCount(3);
    // This row belongs to the list widget and must be gone after filling. If the old rows stayed,
    // the count below would be 4.
    new QTreeWidgetItem(&list, QStringList{u"stale"_s});
    CTree::FillListView(page, &list);
    ASSERT_EQ(list.topLevelItemCount(), 3); // Humidity stands in row 2
    // The columns are name, value and unit, whereas AddChild takes the unit before the value.
    EXPECT_EQ(list.topLevelItem(0)->text(0), u"Temperature"_s);
    EXPECT_EQ(list.topLevelItem(0)->text(1), u"21.5"_s);
    EXPECT_EQ(list.topLevelItem(0)->text(2), u"\u00B0C"_s);
    EXPECT_TRUE(list.topLevelItem(1)->text(0).isEmpty());
    EXPECT_EQ(list.topLevelItem(2)->text(0), u"Humidity"_s);
}

// Appending, inserting behind the last child and removing the last child keep
// the end of the list right; a load finds existing nodes among many siblings.
TEST(Tree, ListEndAndLoadKeysStayInStep)
{
    Root r;
    CTree *a = r.t.AddChild(u"a"_s, {}, {}, {}, 0, {}, 0);
    // Inserting behind the last child makes b the new end. If the end still pointed to a, the next
    // AddChild would put c in the wrong place or lose b.
    CTree *b = r.t.InsertChild(a, u"b"_s, {}, {}, {}, 0, {}, 0, false);
    CTree *c = r.t.AddChild(u"c"_s, {}, {}, {}, 0, {}, 0);
    EXPECT_EQ(r.t.NextChild(b), c);
    r.t.RemoveChild(c);
    CTree *d = r.t.AddChild(u"d"_s, {}, {}, {}, 0, {}, 0);
    EXPECT_EQ(r.t.NextChild(b), d);
    EXPECT_EQ(r.t.NextChild(d), nullptr);
    // Removes from the back, so the end moves with each call until the list is empty. The append
    // that follows must not link to a removed node.
    for (CTree *x : {d, b, a})
        r.t.RemoveChild(x);
    CTree *e = r.t.AddChild(u"e"_s, {}, {}, {}, 0, {}, 0);
    EXPECT_EQ(r.t.FirstChild(), e);
    EXPECT_EQ(r.t.NextChild(e), nullptr);
    EXPECT_EQ(e->NextChild(e), nullptr); // a node is not its own child

    // Thousands of pages under one department, the department saved twice:
    // the second copy's pages join the first, in file order, each key once.
    const int pages = 3000;
    QString text;
    // The first copy holds P0 to P2999. The second starts at 1 in steps of 2 and repeats the 1500
    // odd pages, all of which must be found again.
    for (int copy = 0; copy < 2; ++copy) {
        text += records({{"0", "D", "", "", "", "0", "", "-1"}});
        for (int i = copy; i < pages; i += 1 + copy)
            text += u"1\r\nP%1\r\n\r\n\r\n\r\n0\r\n\r\n%1\r\n"_s.arg(i);
    }
    Root loaded;
    CTree *existing = loaded.t.AddChild(u"D"_s, {}, {}, {}, 0, {}, -1);
    // P5 is there before the load, so it stays first and keeps its name, although its record in
    // the file has an empty one. P0 comes next as the first new page.
    existing->AddChild(u"P5"_s, u"kept"_s, {}, {}, 0, {}, 7);
    CTree::LoadFromBytes(&loaded.t, utf16File(text));
    EXPECT_EQ(loaded.t.FirstChild(), existing);
    EXPECT_EQ(loaded.t.NextChild(existing), nullptr);
    int count = 0;
    QString previous;
    for (CTree *p = existing->FirstChild(); p; p = existing->NextChild(p), ++count) {
        if (count < 2) {
            EXPECT_EQ(p->GetKey(), count == 0 ? u"P5"_s : u"P0"_s);
        }
        if (count == 0) {
            EXPECT_EQ(p->GetName(), u"kept"_s);
        }
        // This finds only equal neighbours. Duplicates further apart show in the total: P5 and the
        // 2999 other pages make exactly 3000.
        EXPECT_NE(p->GetKey(), previous);
        previous = p->GetKey();
    }
    EXPECT_EQ(count, pages);
}
