/*
 * Keeps the graph definitions as a singly linked list and moves them between memory, the
 * definition file with its backup, and one registration table per graph. SetGraphDefFile has to
 * come first, because loading, saving and the table paths use what it derives. A load decodes the
 * whole file and hands the records to adopt, which makes nodes of those whose table exists; a file
 * that fails goes to setAside, which may take the backup instead. The flag loaded_ gates saving: a
 * load that leaves a usable state sets it, and Free clears it. Free functions at the end pass
 * calls on to one list created on first use.
 */
#include "main/graphs/graphlist.h"

#include "main/graphs/graphhost.h"
#include "main/graphs/regstore.h"
#include "main/graphs/storenotices.h"
#include "platform/folders.h"
#include "platform/msgservice.h"
#include "platform/wholefile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcGraphs, "cv.graphs")

GraphHost &defaultHost()
{
    // Built on the first call and kept until the program ends, so the reference stays valid for a
    // list that has no host installed.
    static GraphHost host;
    return host;
}

// The existing file of that name in its folder, whatever its case.
QString existing(const QString &path)
{
    // An empty path stays empty, and isFile answers false for it, so a load before SetGraphDefFile
    // finds no definition file.
    if (path.isEmpty())
        return path;
    const QFileInfo fi(path);
    return cv::FindFileNoCase(cv::WithSlash(fi.path()), fi.fileName());
}

bool isFile(const QString &path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

// Table paths travel through this code without extension; it is added here, just before a path
// goes to RegTable.
QString tableFile(const QString &tablePath) { return tablePath + QStringLiteral(".db"); }

// Replaces the file only once all of the content reached it.
bool writeWhole(const QString &path, const QByteArray &bytes, QString *why)
{
    // The reason is written to *why only on failure, with the path in front, so callers can show
    // it as it stands.
    QString reason;
    if (cv::SaveFileWhole(path, bytes, &reason))
        return true;
    *why = QStringLiteral("%1: %2").arg(path, reason);
    return false;
}

} // namespace

TGraphList::~TGraphList() { Free(); }

GraphHost &TGraphList::Host() const { return host_ ? *host_ : defaultHost(); }

void TGraphList::note(const QString &text)
{
    notes_.append(text);
    qCInfo(lcGraphs).noquote() << text;
}

void TGraphList::error(const QString &detail)
{
    // Unlike note, this also puts a message box in front of the user, so it is kept for failures
    // of the definition file itself.
    notes_.append(detail);
    qCWarning(lcGraphs).noquote() << detail;
    ShowGraphDefError(detail);
}

void TGraphList::SetGraphDefFile(const QString &path)
{
    defPath_ = path;
    // The last four characters are cut whatever they are: "Graphics.def" has 12, the first 8 stay
    // and the result is "Graphics.bak". A path shorter than four characters just gets ".bak"
    // added.
    bakPath_ = path.size() >= 4 ? path.left(path.size() - 4) + QStringLiteral(".bak") : path + QStringLiteral(".bak");
    // An empty folder_ means there is no database; the methods that create or delete tables test
    // for it before they touch the disk.
    folder_ = path.isEmpty() ? QString() : cv::WithSlash(QFileInfo(path).path());
}

void TGraphList::append(TGraphNode *node)
{
    // The list owns the node from here on. Next is cleared because the node becomes the tail, and
    // every walk stops at a null Next.
    node->Next = nullptr;
    if (tail_)
        tail_->Next = node;
    else
        head_ = node;
    tail_ = node;
}

void TGraphList::unlink(TGraphNode *node)
{
    // prev stays null while n is the head, and then head_ itself is redirected. The node is only
    // taken out, not deleted; a node that is not in the list changes nothing.
    TGraphNode *prev = nullptr;
    for (TGraphNode *n = head_; n; prev = n, n = n->Next) {
        if (n != node)
            continue;
        (prev ? prev->Next : head_) = n->Next;
        // Without this the next append would write through a pointer to a node its caller has
        // since deleted. Removing the only node sets tail_ to null, which append takes as an empty
        // list.
        if (tail_ == n)
            tail_ = prev;
        n->Next = nullptr;
        return;
    }
}

void TGraphList::Free()
{
    while (head_) {
        TGraphNode *n = head_;
        // Next is read before the delete, since it is gone with the node.
        head_ = n->Next;
        delete n;
    }
    tail_ = nullptr;
    // A freed list is no longer the profile's list: saving it would delete
    // the file.
    loaded_ = false;
}

TGraphNode *TGraphList::FindGraphNode(int32_t id) const
{
    // A linear search that returns the first match, so of two nodes with the same id the later one
    // is not reachable this way.
    for (TGraphNode *n = head_; n; n = n->Next)
        if (n->Data && n->Data->Id == id)
            return n;
    return nullptr;
}

int TGraphList::Count() const
{
    int c = 0;
    for (const TGraphNode *n = head_; n; n = n->Next)
        ++c;
    return c;
}

// Padded with zeros to eight digits: id 1020003 gives "01020003" behind the folder.
QString TGraphList::GraphTablePath(int32_t id) const { return folder_ + QString::asprintf("%.8d", id); }

bool TGraphList::CreateGraphTable(int32_t id, cv::RegFault *fault)
{
    // Refused before RegTable is called, so the fault has to be filled in here for the caller.
    if (!IsValidGraphId(id) || folder_.isEmpty()) {
        note(QStringLiteral("No registration table can be made for graph id %1").arg(id));
        if (fault)
            *fault = cv::RegFault::Other;
        return false;
    }
    QString why;
    if (!cv::RegTable::create(tableFile(GraphTablePath(id)), &why, fault)) {
        note(why);
        return false;
    }
    return true;
}

bool TGraphList::EnsureGraphTable(TGraphNode &node)
{
    if (!node.Data || folder_.isEmpty())
        return false;
    const int32_t id = node.Data->Id;
    // This test must come before the creation, because CreateGraphTable replaces a table and its
    // rows would be lost.
    if (GraphTableFilesExist(GraphTablePath(id)))
        return true;
    cv::RegFault fault = cv::RegFault::Other;
    if (CreateGraphTable(id, &fault))
        return true;
    // The last note is the reason CreateGraphTable has just added. The failure is only recorded
    // here; showing it is left to the caller, as AddGraphDefinition does with ShowStoreFailures.
    cv::TellStoreFailure(node, fault, tableFile(GraphTablePath(id)), notes_.isEmpty() ? QString() : notes_.last());
    return false;
}

bool TGraphList::DeleteGraphTable(int32_t id)
{
    // CreateGraphTable refuses the same cases, so there is nothing to delete and that counts as
    // success.
    if (!IsValidGraphId(id) || folder_.isEmpty())
        return true;
    QString why;
    if (!cv::RegTable::remove(tableFile(GraphTablePath(id)), &why)) {
        note(why);
        return false;
    }
    return true;
}

// Returns the node even when its table could not be made; null means only that the id was refused.
// Duplicates are not looked for: a second node with the same id would go to the end, and
// FindGraphNode would go on returning the first.
TGraphNode *TGraphList::AddGraphDefinition(int32_t id)
{
    if (!IsValidGraphId(id)) {
        note(QStringLiteral("Graph id %1 is not a line key; no definition is added").arg(id));
        return nullptr;
    }
    auto *node = new TGraphNode;
    node->Data = std::make_unique<TGraphData>();
    TGraphData &d = *node->Data;
    d.Id = id;
    d.CurrentDays = 7;
    d.DefaultView = 0;
    d.RegistrationDays = graphlimits::kDefaultRegistrationDays;
    d.Registration = 1;
    // Taken from the host's controller clock, which may differ from this computer's; the default
    // host falls back to the local time.
    d.Reference = Host().ControllerNow();
    append(node);
    // A definition without a table would be dropped at the next start; every
    // new definition gets its table at once. One that cannot be made stores
    // no value: the user is told as for any table that refuses its values,
    // and the sampling tries again.
    if (!folder_.isEmpty() && !EnsureGraphTable(*node))
        cv::ShowStoreFailures();
    return node;
}

void TGraphList::RemoveGraphDefinition(TGraphNode *node)
{
    if (!node)
        return;
    // Has to run while the node is still linked: unlink clears Next, and a read-out standing on
    // this node could not move on from it.
    Host().SkipBufferNode(node);
    unlink(node);
    delete node;
}

bool TGraphList::RemoveGraphDefinition(int32_t id)
{
    TGraphNode *node = FindGraphNode(id);
    // True means failure here. A null node can be passed on below, since the other overload
    // returns at once for it.
    bool failed = node == nullptr;
    RemoveGraphDefinition(node);
    // An empty list that was never loaded says nothing about the file, so the file is deleted only
    // when loaded_ is set. The overload that takes a node leaves the file alone.
    if (!head_ && loaded_) {
        const QString def = existing(defPath_);
        if (isFile(def) && !QFile::remove(def)) {
            note(QStringLiteral("%1 cannot be deleted").arg(def));
            failed = true;
        }
    }
    return failed;
}

// Returns the id to use for the record. An id holds department, sub-department and a four-digit
// rest: 2010005 is 2, 1 and 0005. If 2/1 has no description but 1/2 has, it becomes 1 * 1000000 +
// 2 * 10000 + 5 = 1020005. When both or neither exist the id stays.
int32_t TGraphList::checkGraphIdOrder(const QString &tablePath, int32_t id)
{
    const int model = Host().ControllerModel();
    if (model == 0 || model == 101)
        return id;
    const int d = id / 1000000, s = (id / 10000) % 100;
    if (Host().AfdExists(uint8_t(d), uint8_t(s)) || !Host().AfdExists(uint8_t(s), uint8_t(d)))
        return id;
    // Written with department and sub-department the wrong way round.
    const int32_t swapped = s * 1000000 + d * 10000 + id % 10000;
    QString why;
    // The table is renamed before the new id is returned, because the table's name is derived from
    // the id. If the rename fails the old id is kept, so definition and table still belong
    // together.
    if (!cv::RegTable::rename(tableFile(tablePath), tableFile(GraphTablePath(swapped)), &why)) {
        note(QStringLiteral("Graph %1 keeps its id: %2").arg(GraphIdText(id, true), why));
        return id;
    }
    note(QStringLiteral("Graph %1 becomes %2").arg(GraphIdText(id, true), GraphIdText(swapped, true)));
    return swapped;
}

GraphLoadResult TGraphList::LoadGraphDefinitions()
{
    notes_.clear();
    if (head_) {
        note(QStringLiteral("The graph definitions are loaded already"));
        return GraphLoadResult::NotEmpty;
    }
    QString def = existing(defPath_);
    const QString bak = existing(bakPath_);
    if (!isFile(def) && isFile(bak)) {
        // A save was interrupted after the backup: the backup is the file.
        if (QFile::rename(bak, def))
            note(QStringLiteral("%1 restored from %2").arg(def, bak));
        else
            note(QStringLiteral("%1 cannot be restored from %2").arg(def, bak));
    }
    if (!isFile(def)) {
        // Finding no file counts as loaded, so that definitions added during the run can be saved
        // to a new file.
        loaded_ = true;
        return GraphLoadResult::NoFile;
    }

    QFile f(def);
    if (!f.open(QIODevice::ReadOnly))
        return setAside(def, f.errorString());
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return setAside(def, f.errorString());
    f.close();

    GraphDefLayout layout;
    QString why;
    // The layout is determined before the full decoding, so the question about an old file comes
    // before any of its records are taken over.
    if (!DetectGraphDefLayout(bytes, layout, &why))
        return setAside(def, why);
    if (IsOldGraphDefLayout(layout)) {
        const int answer = cv::ShowMessage(cv::MsgKind::Warning, QString::fromUtf16(kGraphDefUpdateText),
                                           cv::Btn::Ok | cv::Btn::Cancel, cv::Btn::Ok);
        if (answer != cv::Btn::Ok) {
            // loaded_ is still false on this path, so a later save would leave the old file
            // untouched.
            Host().CloseWithoutSave();
            return GraphLoadResult::Cancelled;
        }
    }
    const GraphDefDecode decoded = DecodeGraphDefFile(bytes, Host().ControllerNow());
    if (!decoded.ok)
        return setAside(def, decoded.error);
    if (IsOldGraphDefLayout(layout))
        note(QStringLiteral("%1 was read in the %2 layout").arg(def, GraphDefLayoutName(layout)));
    adopt(decoded);
    loaded_ = true;
    return GraphLoadResult::Loaded;
}

void TGraphList::adopt(const GraphDefDecode &decoded)
{
    for (const QString &n : decoded.notes)
        note(n);
    // Collected over the whole loop so that the user gets one message, not one per table.
    QStringList notRead;
    for (const TGraphData &rec : decoded.records) {
        const QString table = GraphTablePath(rec.Id);
        if (!GraphTableFilesExist(table)) {
            cv::RegTable::remove(tableFile(table));
            note(QStringLiteral("Graph %1 has no registration table and is dropped").arg(GraphIdText(rec.Id, true)));
            continue;
        }
        // A table of the old database engine copied with a profile has the
        // same name: the definition stays and the file is left alone, but
        // nothing is read from it or written into it.
        cv::RegFault unread = cv::RegFault::None;
        {
            // Opened only to test whether it is readable. The inner scope ends t before
            // checkGraphIdOrder may rename the same file.
            cv::RegTable t;
            QString why;
            if (!t.open(tableFile(table), cv::RegTable::Mode::ReadOnly, &why)) {
                note(why);
                notRead << QStringLiteral("%1 (%2)").arg(QDir::toNativeSeparators(tableFile(table)),
                                                         GraphIdText(rec.Id, true));
                // Only this fault is marked on the node as already told; for another open error
                // unread stays None.
                if (t.lastFault() == cv::RegFault::NotATable)
                    unread = cv::RegFault::NotATable;
            }
        }
        auto *node = new TGraphNode;
        // Told below; the writers do not tell it again.
        cv::MarkStoreFailureTold(*node, unread);
        node->Data = std::make_unique<TGraphData>(rec);
        // The table path is still the one built from the stored id, which is the name the file has
        // until checkGraphIdOrder renames it.
        node->Data->Id = checkGraphIdOrder(table, rec.Id);
        append(node);
    }
    if (!notRead.isEmpty())
        cv::ShowMessage(cv::MsgKind::Warning,
                        QStringLiteral("These files are no registration tables of this program (perhaps tables of "
                                       "an older version, copied with the profile). They are not read, nothing is "
                                       "registered into them, and they are left as they are:\n") +
                            notRead.join(QLatin1Char('\n')));
}

void TGraphList::offerBackup(const QString &bak)
{
    // Set before the first return, so the backup is protected from later saves even when it cannot
    // be read or the user declines it. Nothing in this class clears it again.
    keepBackup_ = true;
    if (!isFile(bak))
        return;
    QFile f(bak);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return;
    f.close();
    GraphDefLayout layout;
    // Failures from here on are silent: the user has already been told about the main file, and
    // without a usable backup there is nothing to offer.
    if (!DetectGraphDefLayout(bytes, layout, nullptr))
        return;
    const GraphDefDecode decoded = DecodeGraphDefFile(bytes, Host().ControllerNow());
    if (!decoded.ok || decoded.records.empty())
        return;
    const QString when = QLocale().toString(QFileInfo(bak).lastModified(), QLocale::ShortFormat);
    if (cv::ShowMessage(cv::MsgKind::Confirmation,
                        QStringLiteral("The backup %1 of %2 holds %3 graph definition(s).\nUse them?")
                            .arg(QDir::toNativeSeparators(bak), when, QString::number(decoded.records.size())),
                        cv::Btn::Yes | cv::Btn::No, cv::Btn::Yes) != cv::Btn::Yes) {
        note(QStringLiteral("%1 was not used; it is kept as it is").arg(bak));
        return;
    }
    note(QStringLiteral("The graph definitions are read from %1").arg(bak));
    adopt(decoded);
}

GraphLoadResult TGraphList::setAside(const QString &def, const QString &why)
{
    // A file that cannot be read would otherwise block every save of the
    // run: it moves aside unchanged, and the list starts empty.
    const QFileInfo fi(def);
    // "Graphics.def" becomes "Graphics-unreadable-" plus date and time plus ".def", so it no
    // longer has the name that loading looks for.
    const QString stem = fi.completeBaseName() + QStringLiteral("-unreadable-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString suffix = fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix();
    QString kept = fi.dir().filePath(stem + suffix);
    // QFile::rename does not overwrite an existing file, so a taken name gets "-2", then "-3" and
    // so on until one is free.
    for (int n = 2; QFileInfo::exists(kept); ++n)
        kept = fi.dir().filePath(stem + QLatin1Char('-') + QString::number(n) + suffix);
    if (!QFile::rename(def, kept)) {
        error(QStringLiteral("%1: %2\nThe file cannot be moved aside; the graph definitions of this run are not "
                             "saved.")
                  .arg(def, why));
        // loaded_ stays false, which makes every save of this run return early and leaves the
        // unreadable file in place.
        return GraphLoadResult::Error;
    }
    keptFile_ = kept;
    // The original name is free now, so saving is allowed. The result is Error in both cases;
    // DefinitionsLoaded tells them apart.
    loaded_ = true;
    error(QStringLiteral("%1: %2\nThe file is kept as %3; the graph definitions of this run are saved in a new "
                         "file.")
              .arg(def, why, kept));
    offerBackup(existing(bakPath_));
    return GraphLoadResult::Error;
}

// Works in a fixed order: old file to the backup, then the new content, then the freeing. Each
// failure returns before the next step, so the nodes are kept and the old definition file is not
// replaced without a backup, unless keepBackup_ is set.
bool TGraphList::save(bool freeAfter)
{
    notes_.clear();
    if (!loaded_) {
        note(QStringLiteral("The graph definitions were not loaded; %1 is left as it is").arg(defPath_));
        return false;
    }
    // A file found under another case is written under the name it has; otherwise the path is used
    // as it was set.
    const QString def = isFile(existing(defPath_)) ? existing(defPath_) : defPath_;
    const QString bak = isFile(existing(bakPath_)) ? existing(bakPath_) : bakPath_;
    QString why;
    if (isFile(def)) {
        QFile f(def);
        QByteArray old;
        if (f.open(QIODevice::ReadOnly))
            old = f.readAll();
        // Covers a failed open as well as a failed read, since QFile reports both here. Without it
        // an empty or partial content would replace the backup.
        if (f.error() != QFileDevice::NoError) {
            error(QStringLiteral("%1: %2").arg(def, f.errorString()));
            return false;
        }
        f.close();
        if (keepBackup_) {
            note(QStringLiteral("%1 is kept as it is this run").arg(bak));
        } else if (!writeWhole(bak, old, &why)) {
            error(why);
            return false;
        }
    }
    if (!head_) {
        if (isFile(def) && !QFile::remove(def)) {
            error(QStringLiteral("%1 cannot be deleted").arg(def));
            return false;
        }
    } else if (!writeWhole(def, EncodeGraphDefFile(head_), &why)) {
        error(why);
        return false;
    }
    // Free also clears loaded_, so a second save after this one does nothing instead of taking the
    // empty list for the user's wish to delete the file.
    if (freeAfter)
        Free();
    return true;
}

bool TGraphList::SaveGraphDefinitions() { return save(false); }

bool TGraphList::SaveGraphDefinitionsAndFree() { return save(true); }

// ---------------------------------------------------------------- free functions

namespace {
TGraphList *g_list = nullptr;
}

TGraphList &GraphList()
{
    // Created without a lock, which holds because everything runs on the user-interface thread.
    // The list is never deleted, so its destructor does not run at program end; nodes are freed
    // only by an explicit call.
    if (!g_list)
        g_list = new TGraphList; // lives for the whole run
    return *g_list;
}

void SetGraphHost(GraphHost *host) { GraphList().SetHost(host); }
void SetGraphDefFile(const QString &path) { GraphList().SetGraphDefFile(path); }
GraphLoadResult LoadGraphDefinitions() { return GraphList().LoadGraphDefinitions(); }
bool SaveGraphDefinitions() { return GraphList().SaveGraphDefinitions(); }
bool SaveGraphDefinitionsAndFree() { return GraphList().SaveGraphDefinitionsAndFree(); }
TGraphNode *GetGraphList() { return GraphList().GetGraphList(); }
// A null node yields the head, so a loop can start with null and continue with each result until
// null comes back.
TGraphNode *NextGraphNode(const TGraphNode *node) { return GraphList().NextGraphNode(node); }
TGraphNode *FindGraphNode(int32_t id) { return GraphList().FindGraphNode(id); }
TGraphNode *AddGraphDefinition(int32_t id) { return GraphList().AddGraphDefinition(id); }
bool RemoveGraphDefinition(int32_t id) { return GraphList().RemoveGraphDefinition(id); }
void RemoveGraphDefinition(TGraphNode *node) { GraphList().RemoveGraphDefinition(node); }
QString GraphTablePath(int32_t id) { return GraphList().GraphTablePath(id); }
// Looks only at the path it is given and needs neither the list nor a database folder.
bool GraphTableFilesExist(const QString &tablePath) { return cv::RegTable::exists(tableFile(tablePath)); }
// The kind of fault is dropped here; the reason can still be read from the list's notes.
bool CreateGraphTable(int32_t id) { return GraphList().CreateGraphTable(id); }
bool DeleteGraphTable(int32_t id) { return GraphList().DeleteGraphTable(id); }

void ShowGraphDefError(const QString &detail)
{
    QString text = QString::fromUtf16(kGraphDefErrorText);
    if (!detail.isEmpty())
        text += QLatin1Char('\n') + detail;
    cv::ShowMessage(cv::MsgKind::Error, text);
}
