#include "main/graphs/ui/grapheditlogic.h"

#include "main/graphs/graphlist.h"

#include <algorithm>

QString TGraphEditLogic::EntryText(const TGraphData &d)
{
    QString text = GraphIdText(d.Id, true);
    if (d.Name.Length() > 0)
        text += QStringLiteral(" - ") + d.Name.ToWide();
    return text;
}

int32_t TGraphEditLogic::TableIdOfEntry(const QString &text)
{
    QString digits = text.left(11);
    digits.remove(u'.').remove(u'-');
    if (digits.size() != 8)
        return -1;
    for (QChar c : digits)
        if (c < u'0' || c > u'9')
            return -1;
    return digits.toInt();
}

std::vector<TGraphEditEntry> TGraphEditLogic::Entries()
{
    std::vector<TGraphEditEntry> out;
    for (TGraphNode *n = GetGraphList(); n; n = n->Next)
        out.push_back({EntryText(*n->Data), false});
    std::stable_sort(out.begin(), out.end(),
                     [](const TGraphEditEntry &a, const TGraphEditEntry &b) { return a.Text < b.Text; });
    return out;
}

TGraphEditTableResult TGraphEditLogic::DeleteBefore(const QString &dbPath, cv::RegInstant limit, int keep)
{
    TGraphEditTableResult r;
    cv::RegTable t;
    if (!t.open(dbPath, cv::RegTable::Mode::ReadWrite, &r.error))
        return r;
    r.rowsBefore = t.rowCount();
    if (r.rowsBefore < 0) {
        r.error = t.lastError();
        return r;
    }
    if (r.rowsBefore <= keep)
        return r;
    r.deleted = t.deleteBefore(limit, keep);
    if (r.deleted < 0) {
        r.error = t.lastError();
        r.deleted = 0;
        return r;
    }
    // The space of the deleted rows goes back; a failed compaction only
    // leaves the file at its size.
    if (r.deleted > 0)
        r.packed = t.compact();
    return r;
}

bool TGraphEditLogic::Run(const std::vector<TGraphEditEntry> &entries, const QString &folder, cv::RegInstant limit,
                          int keep, const std::function<bool()> &stop, const std::function<void()> &between,
                          QString *error)
{
    for (const TGraphEditEntry &e : entries) {
        if (stop && stop())
            break;
        if (!e.Checked)
            continue;
        const int32_t id = TableIdOfEntry(e.Text);
        if (!IsValidGraphId(id))
            continue;
        const TGraphEditTableResult r = DeleteBefore(folder + cv::RegTable::fileName(id), limit, keep);
        if (!r.error.isEmpty()) {
            if (error)
                *error = r.error;
            return false;
        }
        if (between)
            between();
    }
    return true;
}
