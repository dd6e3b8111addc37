/*
 * Gathers failed stores in one program-wide Teller and turns them into warning texts grouped by
 * cause. TellStoreFailure counts a failure and keeps it unless its bit is already set in the
 * node's FaultsTold; ShowStoreFailures then asks for a showing, which takes the kept items as one
 * batch. The bits live in the nodes and the waiting items in the Teller, so clearing a node's bits
 * does not withdraw an item already waiting.
 */
#include "main/graphs/storenotices.h"

#include "platform/msgservice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QList>

#include <utility>

namespace cv {

namespace {

struct Teller {
    QList<StoreFailureItem> waiting;
    bool posted = false;  // a showing is queued
    bool showing = false; // a box is up
    int failures = 0;
    int warnings = 0;

    void showWaiting()
    {
        // Cleared before the box opens, because the queued call has now been used up.
        posted = false;
        if (showing)
            return;
        showing = true;
        // Failures found while the box is up wait for the next one.
        while (!waiting.isEmpty()) {
            // The list is emptied before the box opens, so items appended meanwhile land in a
            // fresh list and the loop gives them a box of their own.
            const QList<StoreFailureItem> items = std::exchange(waiting, {});
            ++warnings;
            ShowMessage(MsgKind::Warning, StoreFailureText(items));
        }
        showing = false;
    }

    void schedule()
    {
        if (showing || posted)
            return;
        QCoreApplication *app = QCoreApplication::instance();
        if (!app) {
            // Without an application object there is no event loop to queue on, so the box is
            // shown at once.
            showWaiting();
            return;
        }
        posted = true;
        QMetaObject::invokeMethod(app, [this] { showWaiting(); }, Qt::QueuedConnection);
    }
};

Teller &teller()
{
    // Never destroyed: a showing may still be queued when the program ends.
    static Teller *t = new Teller;
    return *t;
}

// One bit per cause: a fault of value 3 gives 1 << 3 = 8. Eight bits leave room for values 0 to 7.
uint8_t bitOf(RegFault fault) { return uint8_t(1u << unsigned(fault)); }

} // namespace

void TellStoreFailure(TGraphNode &node, RegFault fault, const QString &file, const QString &detail)
{
    if (fault == RegFault::None || !node.Data)
        return;
    Teller &t = teller();
    // Counted ahead of the repeat check: five failures of one cause add 5 here but leave one item
    // waiting.
    ++t.failures;
    if (node.FaultsTold & bitOf(fault))
        return;
    node.FaultsTold |= bitOf(fault);
    t.waiting.append({node.Data->Id, fault, file, detail});
}

void ShowStoreFailures()
{
    Teller &t = teller();
    if (!t.waiting.isEmpty())
        t.schedule();
}

void NoteStoredValue(TGraphNode &node) { node.FaultsTold = 0; }

// Sets the bit without counting or keeping anything, so a later TellStoreFailure of this cause
// raises the count but adds no item.
void MarkStoreFailureTold(TGraphNode &node, RegFault fault)
{
    if (fault != RegFault::None)
        node.FaultsTold |= bitOf(fault);
}

StoreFailureCounts StoreFailureCountsNow()
{
    const Teller &t = teller();
    return {t.failures, t.warnings, int(t.waiting.size())};
}

QString StoreFailureText(const QList<StoreFailureItem> &items)
{
    // The order here is the order of the paragraphs; items keep their found order within each.
    static const struct {
        RegFault fault;
        const char *heading;
    } groups[] = {
        {RegFault::ReadOnly, "The file or its folder is read-only, or may not be written:"},
        {RegFault::DiskFull, "The disk is full:"},
        {RegFault::NotATable, "The file is damaged or is no registration table:"},
        {RegFault::Other, "The file cannot be written:"},
    };
    QString text = QStringLiteral("Registered values could not be stored.");
    for (const auto &g : groups) {
        QList<const StoreFailureItem *> group;
        for (const StoreFailureItem &i : items)
            if (i.fault == g.fault)
                group << &i;
        if (group.isEmpty())
            continue;
        // The tables mostly share the profile's folder: it is named once.
        const QString folder = QFileInfo(group.front()->file).absolutePath();
        bool oneFolder = true;
        for (const StoreFailureItem *i : group)
            oneFolder = oneFolder && QFileInfo(i->file).absolutePath() == folder;
        text += QStringLiteral("\n\n") + QString::fromUtf8(g.heading);
        for (const StoreFailureItem *i : group) {
            // With a common folder the bare file name is enough, as the folder follows below;
            // files from different folders are given with their full paths.
            const QString what = g.fault == RegFault::Other && !i->detail.isEmpty() ? i->detail
                                 : oneFolder ? QFileInfo(i->file).fileName()
                                             : QDir::toNativeSeparators(i->file);
            text += QLatin1Char('\n') + GraphIdText(i->id, true) + QStringLiteral("   ") + what;
        }
        if (oneFolder && g.fault != RegFault::Other)
            text += QStringLiteral("\nin the folder ") + QDir::toNativeSeparators(folder);
    }
    text += QStringLiteral("\n\nA table is named again only after a value has been stored in it.");
    return text;
}

} // namespace cv
