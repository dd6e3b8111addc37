#include "main/session/databuffer.h"

#include "main/graphs/registration.h"
#include "main/graphs/storenotices.h"
#include "main/link/codecs.h"
#include "main/link/protocol.h"
#include "main/link/replychecks.h"
#include "main/session/sessionstrings.h"
#include "platform/bytes.h"
#include "platform/resstrings.h"
#include "utils/cv_utils.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

Q_LOGGING_CATEGORY(lcBuffers, "cv.databuffers")

namespace cv {

namespace {

constexpr uint16_t kSettingsTag = 225; // "XBH"
constexpr uint16_t kReadTag = 250;     // "XBE"
constexpr int kMaxWarnings = 200;

QString IdText(int32_t id) { return QString::asprintf("%.8d", id); }

bool Letters(const CVRxString &r, const char *letters)
{
    const int n = int(std::strlen(letters));
    if (r.Length < n)
        return false;
    for (int i = 0; i < n; ++i)
        if (r.Data[i] != uint8_t(letters[i]))
            return false;
    return true;
}

// Minute stamps to instants. The records of a block mostly share their
// day, so the date of a day is worked out once; a minute stamp's time of
// day is its remainder by 1440 (every stamp year is a whole number of days).
class StampDecoder {
public:
    bool decode(int32_t stamp, RegInstant &at)
    {
        if (stamp >= 0) {
            const int32_t minute = stamp % 1440;
            const int32_t day = stamp - minute;
            if (day != day_) {
                day_ = day;
                TDateTime t = 0;
                fast_ = Get_DateTime(day, &t) == 0 && t >= 0;
                date_ = int32_t(t);
            }
            if (fast_) {
                at = {date_, minute * 60000};
                return true;
            }
        }
        TDateTime t = 0;
        return Get_DateTime(stamp, &t) == 0 && RegInstant::fromDateTime(t, at);
    }

private:
    int32_t day_ = -1;
    int32_t date_ = 0;
    bool fast_ = false;
};

// Appends the n records of the given stride from p (all of them inside
// the reply: the caller checked the length once) whose stamps name a date
// and whose values are numbers.
void TakeRecords(const uint8_t *p, int n, int stride, BufferBlock &out)
{
    StampDecoder stamps;
    for (int i = 0; i < n; ++i, p += stride) {
        const int32_t stamp = int32_t(getBe32(p));
        const float value = getBeF32(p + 4);
        RegInstant at;
        if (!std::isfinite(value) || !stamps.decode(stamp, at)) {
            ++out.invalid;
            continue;
        }
        out.rows.push_back({at, double(value)});
    }
}

// Empties a block for the next reply; its row buffer keeps its room.
void ResetBlock(BufferBlock &out)
{
    out.status = BufferBlock::More;
    out.rows.clear();
    out.declared = out.taken = out.invalid = 0;
}

} // namespace

// --- reply decoders ---------------------------------------------------------------

bool DecodeBdReply(const CVRxString &reply, int stride, BufferBlock &out)
{
    ResetBlock(out);
    ReplyReader r(reply);
    if (!r.has(0, 3) || stride < 8)
        return false;
    const uint8_t status = r.byte(2);
    out.status = status == '1' ? BufferBlock::NoData : status == '2' ? BufferBlock::Last : BufferBlock::More;
    // The count is what the length gives; a record cut at the end is not one.
    const int n = (r.length() - 3) / stride;
    out.declared = out.taken = n;
    out.rows.reserve(size_t(n));
    TakeRecords(reply.Data + 3, n, stride, out);
    return true;
}

bool DecodeXbeReply(const CVRxString &reply, XbeHead &head, BufferBlock &out)
{
    ResetBlock(out);
    ReplyReader r(reply);
    if (!r.has(0, 17))
        return false;
    for (int i = 0; i < 6; ++i)
        head.id[i] = r.byte(3 + i);
    head.pc = r.byte(9);
    const uint8_t status = r.byte(10);
    out.status = status == 1 ? BufferBlock::NoData : status == 2 ? BufferBlock::Last : BufferBlock::More;
    head.key = r.u32(11);
    out.declared = r.word(15);
    // Only the records that lie wholly inside the reply.
    out.taken = std::min(out.declared, std::max(0, (r.length() - 19) / 8));
    out.rows.reserve(size_t(out.taken));
    TakeRecords(reply.Data + 19, out.taken, 8, out);
    return true;
}

QString BufferInfoText(int32_t id, const QString &name, bool hasLast, TDateTime last)
{
    QString s;
    if (!name.isEmpty()) {
        QString dd = QString::asprintf("%.4d", id / 10000);
        dd.insert(2, u'.');
        s = dd + QStringLiteral(" - ") + name;
    } else {
        s = GraphIdText(id, true);
    }
    if (hasLast)
        s += QStringLiteral(" => ") + DateTimeText(last);
    return s;
}

// --- construction -------------------------------------------------------------------

TDataBuffers::TDataBuffers(DataBufferHost &host, TGraphList *list, bool threadedWriter)
    : host_(host), list_(list ? list : &GraphList()), writer_(std::make_unique<BufferWriter>(threadedWriter))
{
    RegisterSessionStrings();
    writer_->OnResult = [this](const BufferBlockResult &r) { OnStored(r); };
}

TDataBuffers::~TDataBuffers()
{
    HandOver();
    writer_->Flush();
    writer_->OnResult = nullptr;
}

TGraphNode *TDataBuffers::Resolve(int32_t id) const
{
    return id < 0 ? nullptr : List().FindGraphNode(id);
}

bool TDataBuffers::IsPrimary(const TGraphNode *node) const
{
    return node && node->Data && List().FindGraphNode(node->Data->Id) == node;
}

void TDataBuffers::Warn(const QString &text)
{
    qCWarning(lcBuffers).noquote() << text;
    if (warnings_.size() < kMaxWarnings)
        warnings_ << text;
}

// --- settings walk ---------------------------------------------------------------------

void TDataBuffers::FirstRequest(CVTxString &request)
{
    RequestWriter w(request);
    w.letters("XBH").bytes(QByteArrayView(host_.ControllerId(), 6)).word(kSettingsTag).byte(host_.PCNumber());
}

void TDataBuffers::ClassicRequest(CVTxString &request)
{
    RequestWriter w(request);
    w.letters("BR").byte(host_.PCNumber());
}

void TDataBuffers::Adopt(int32_t packedKey, int calcFrom, int samplesPerDay, bool localFlag)
{
    const auto u = uint32_t(packedKey);
    if ((u >> 24) > 99 || ((u >> 16) & 0xFF) > 99 || ((u >> 8) & 0xFF) > 99 || (u & 0xFF) > 99) {
        Warn(QStringLiteral("The controller lists a data buffer for %1, which is no line key; it is left out")
                 .arg(QString::asprintf("%08X", u)));
        return;
    }
    const int32_t id = UnpackLineKey(packedKey);
    host_.SetCaption(LoadStr(49934) + IdText(id));
    host_.Repaint();
    TGraphNode *node = List().FindGraphNode(id);
    if (!node) {
        node = List().AddGraphDefinition(id);
        if (!node) {
            Warn(QStringLiteral("No graph definition can be made for %1").arg(GraphIdText(id, true)));
            return;
        }
        node->Data->DataBuffering = 1;
    }
    QStringList notes;
    SetGraphSampling(*node->Data, samplesPerDay, calcFrom, &notes);
    for (const QString &n : std::as_const(notes))
        Warn(n);
    node->Data->LocalBuffering = 0;
    node->Active = 1;
    node->StatePending = host_.LocalRegSupported() && localFlag ? 1 : 0;
}

bool TDataBuffers::ReadXBufferReply(const CVRxString &reply, CVTxString &request)
{
    ReplyReader r(reply);
    if (!r.has(0, 11) || !Letters(reply, "xbh"))
        return false; // not the answer to "XBH": asked again
    if (std::memcmp(reply.Data + 3, host_.ControllerId(), 6) != 0 || r.byte(9) != host_.PCNumber() || r.byte(10) < 2)
        return true; // another controller or PC, or no buffers: nothing changes
    const uint8_t kind = r.byte(10);
    const int declared = r.has(11, 2) ? r.word(11) : 0;
    const int fits = std::max(0, (r.length() - 15) / 9);
    const int n = std::min(declared, fits);
    if (declared > fits)
        Warn(QStringLiteral("A data-buffer settings reply lists %1 buffers but holds %2; the rest is left out")
                 .arg(declared)
                 .arg(fits));
    for (int i = 0; i < n; ++i) {
        const int o = 15 + i * 9;
        Adopt(r.i32(o), r.word(o + 4), r.word(o + 6), r.byte(o + 8) != 0);
    }
    xbMode_ = true;
    if (kind == 2) {
        const int o = 15 + declared * 9;
        if (r.has(o, 4)) {
            RequestWriter w(request);
            w.letters("XBH")
                .bytes(QByteArrayView(host_.ControllerId(), 6))
                .word(kSettingsTag)
                .byte(host_.PCNumber())
                .bytes(QByteArrayView(reply.Data + o, 4));
            return false;
        }
        Warn(QStringLiteral("A data-buffer settings reply announces more buffers without saying where they go on"));
    }
    return SrWalk(request);
}

bool TDataBuffers::ReadBufferReply(const CVRxString &reply, CVTxString &request)
{
    ReplyReader r(reply);
    if (!r.has(0, 3) || !Letters(reply, "br"))
        return false;
    const uint8_t kind = r.byte(2);
    if (kind < '2')
        return true;
    if (!r.has(3, 8))
        return false; // too short for its record: asked again
    bool local = false;
    if (kind == '2')
        local = r.has(15, 1) && r.byte(15) == '1';
    else if (kind == '3')
        local = r.has(11, 1) && r.byte(11) == '1';
    Adopt(r.i32(3), r.word(7), r.word(9), local);
    xbMode_ = false;
    if (kind == '2') {
        if (r.has(11, 4)) {
            RequestWriter w(request);
            w.letters("BR").byte(host_.PCNumber()).bytes(QByteArrayView(reply.Data + 11, 4));
            return false;
        }
        Warn(QStringLiteral("A data-buffer settings reply announces more buffers without saying where they go on"));
    }
    return SrWalk(request);
}

bool TDataBuffers::SrWalk(CVTxString &request)
{
    for (TGraphNode *n = List().GetGraphList(); n; n = n->Next) {
        if (!n->StatePending || !IsPrimary(n))
            continue;
        settingsId_ = n->Data->Id;
        host_.SetCaption(LoadStr(49934) + QStringLiteral("[") + IdText(settingsId_) + QStringLiteral("]"));
        host_.Repaint();
        RequestWriter w(request);
        w.letters("SR").byte(host_.PCNumber()).i32(PackLineKey(settingsId_));
        return false;
    }
    settingsId_ = -1;
    return true;
}

bool TDataBuffers::ReadBufferStateReply(const CVRxString &reply, CVTxString &request)
{
    uint8_t code = 0;
    const bool refused = IsErrorReply(reply, QStringLiteral("SR"), code);
    if (!refused && !Letters(reply, "sr"))
        return false;
    if (TGraphNode *node = Resolve(settingsId_)) {
        // A reply too short for its state character counts as "off".
        const bool on = refused ? code == 1 : (reply.Length > 6 && reply.Data[6] == '1');
        if (on)
            node->Data->LocalBuffering = 1;
        node->StatePending = 0;
    }
    return SrWalk(request);
}

// --- read-out ----------------------------------------------------------------------------

void TDataBuffers::StartBufferRead()
{
    writer_->SetKeepOpen(true);
    tableId_ = -1;
    readState_ = 0;
    storeFailures_.clear();
    ReadNextBuffer();
}

void TDataBuffers::HandOver()
{
    if (pending_.empty())
        return;
    std::vector<RegRow> rows;
    rows.reserve(kBatchRows);
    rows.swap(pending_);
    writer_->Store(pendingId_, pendingPath_, pendingRule_, std::move(rows));
    pendingId_ = -1;
}

bool TDataBuffers::WaitForStore(int32_t id)
{
    // What is held back goes to the writer first.
    HandOver();
    if (!writer_->HasPending(id))
        return false;
    // The read-out goes on once the blocks are stored; the interface keeps
    // running meanwhile.
    storeWait_ = true;
    writer_->WhenStored(id, [this] {
        storeWait_ = false;
        ReadNextBuffer();
    });
    return true;
}

bool TDataBuffers::ReadNextBuffer()
{
    if (busy_ || storeWait_)
        return false;
    for (;;) {
        if (Walk())
            return false;
        // Nothing left: what was handed over is stored before the end is
        // told; a graph whose block could not be stored is read again.
        refetch_ = false;
        if (WaitForStore(-1))
            return false;
        writer_->Flush();
        if (!refetch_)
            break;
    }
    // The writer's tables close until the next read-out; a new read-out
    // looks at every table again.
    writer_->SetKeepOpen(false);
    tableId_ = -1;
    // Tables that refused records during the read-out are told together.
    ShowStoreFailures();
    host_.BuffersRead();
    return true;
}

bool TDataBuffers::Walk()
{
    TGraphNode *head = List().GetGraphList();
    if (head) {
        TGraphNode *start = Resolve(readId_);
        if (!start || !IsPrimary(start)) {
            start = head;
            readState_ = 0;
            failures_ = 0;
            storeFailed_ = false;
            lastKnown_ = false;
        }
        readId_ = start->Data->Id;
        TGraphNode *node = start;
        const int n = List().Count();
        for (int i = 0; i <= n; ++i) {
            if (IsPrimary(node)) {
                const uint8_t db = node->Data->DataBuffering;
                if (db == 3 && readState_ == 2) {
                    if (RequestClose(node))
                        return true;
                } else if ((db == 2 || db == 3) && RequestBufferData(node)) {
                    return true;
                }
            }
            node = node->Next ? node->Next : head;
            readId_ = node->Data->Id;
            readState_ = 0;
            failures_ = 0;
            storeFailed_ = false;
            lastKnown_ = false;
            if (node == start)
                break;
        }
    } else {
        readId_ = -1;
        readState_ = 0;
    }
    return false;
}

int32_t TDataBuffers::FromStamp(TGraphNode *node)
{
    const int32_t id = node->Data->Id;
    RegTable t;
    QString error;
    const QString file = List().GraphTablePath(id) + QStringLiteral(".db");
    if (!t.open(file, RegTable::Mode::ReadOnly, &error)) {
        Warn(QStringLiteral("Data buffer of graph %1: %2").arg(GraphIdText(id, true), error));
        TellStoreFailure(*node, t.lastFault(), file, error);
        return std::numeric_limits<int32_t>::min();
    }
    const std::optional<RegRow> last = t.lastRow();
    t.close();
    int32_t stamp = -1;
    lastKnown_ = last.has_value();
    if (last) {
        lastKey_ = last->at.key();
        stamp = Get_TimeStamp(last->at.toDateTime());
    }
    const TDateTime from = host_.DataFromDate();
    if (from > 0) {
        const TDateTime ct = host_.ControllerTime();
        const int32_t s = Get_TimeStamp(ct > 0 && ct < from ? ct : from);
        if (s > stamp)
            stamp = s;
    }
    return stamp;
}

bool TDataBuffers::RequestBufferData(TGraphNode *node)
{
    const int32_t id = node->Data->Id;
    CVTxString req;
    RequestWriter w(req);
    if (xbMode_)
        w.letters("XBE").bytes(QByteArrayView(host_.ControllerId(), 6)).word(kReadTag).byte(host_.PCNumber());
    else
        w.letters("BD").byte(host_.PCNumber());
    w.i32(PackLineKey(id));
    if (readState_ == 0) {
        HandOver();
        tableId_ = id;
        tablePath_ = List().GraphTablePath(id);
        tableExists_ = List().EnsureGraphTable(*node);
        if (!tableExists_) {
            node->Data->DataBuffering = 1;
            return false;
        }
        // The table's last row is the start: everything handed over before
        // is stored first, and a table that failed may be written again.
        if (WaitForStore(id))
            return true;
        writer_->Flush(id);
        writer_->Resume(id);
        storeFailed_ = false;
        const int32_t stamp = FromStamp(node);
        if (stamp == std::numeric_limits<int32_t>::min())
            return false; // the table cannot be read now; the node waits for the next read-out
        w.i32(stamp);
    }
    SendBufferRequest(node, req);
    return true;
}

bool TDataBuffers::RequestClose(TGraphNode *node)
{
    // A buffer is closed only when everything read from it is stored.
    if (WaitForStore(node->Data->Id))
        return true;
    writer_->Flush(node->Data->Id);
    if (storeFailed_) {
        readState_ = 0;
        return RequestBufferData(node);
    }
    CVTxString req;
    RequestWriter w(req);
    w.letters("BC").byte(host_.PCNumber()).i32(PackLineKey(node->Data->Id));
    SendBufferRequest(node, req);
    return true;
}

void TDataBuffers::SendBufferRequest(TGraphNode *node, CVTxString &request)
{
    busy_ = true;
    if (host_.BufferInfoTxt())
        host_.ShowBufferInfo(BufferInfoText(node->Data->Id, node->Data->Name.ToWide(), lastKnown_,
                                            RegInstant::fromKey(lastKey_).toDateTime()));
    else
        host_.SetBufferLight(true);
    host_.SendOpslData(request, runId_);
}

void TDataBuffers::LinkOpslDataReady(const CVRxString &reply, uint16_t runId)
{
    TGraphNode *node = runId == runId_ ? Resolve(readId_) : nullptr;
    if (node && IsPrimary(node)) {
        uint8_t code = 0;
        // The first letter tells the kinds apart: a refusal starts with CAN.
        const uint8_t first = reply.Length > 0 ? reply.Data[0] : 0;
        if (first == 'x' && Letters(reply, "xbe")) {
            XbeHead h;
            if (DecodeXbeReply(reply, h, block_) && std::memcmp(h.id, host_.ControllerId(), 6) == 0 &&
                h.pc == host_.PCNumber() && h.key == uint32_t(PackLineKey(node->Data->Id)))
                StoreBlock(node, block_);
            else
                Failed(node, QStringLiteral("a read-out reply for another controller, PC or line"));
        } else if (first == 'b' && Letters(reply, "bd")) {
            DecodeBdReply(reply, host_.ControllerModel() == 0 ? 16 : 8, block_);
            StoreBlock(node, block_);
        } else if (first != ctl::CAN) {
            if (Letters(reply, "bc")) {
                node->Data->DataBuffering = 0;
                readState_ = 0;
                failures_ = 0;
            } else {
                Failed(node, QStringLiteral("a reply that is no read-out reply"));
            }
        } else if (IsErrorReply(reply, QStringLiteral("XB"), code)) {
            if (code == 0 || code == 2)
                xbMode_ = false; // read again in the classic form
            if (readState_ == 1)
                readState_ = 0;
            Failed(node, QStringLiteral("the controller refused \"XBE\" (code %1)").arg(code));
        } else if (IsErrorReply(reply, QStringLiteral("BD"), code)) {
            if (readState_ == 1)
                readState_ = 0;
            Failed(node, QStringLiteral("the controller refused \"BD\" (code %1)").arg(code));
        } else if (IsErrorReply(reply, QStringLiteral("BC"), code)) {
            Failed(node, QStringLiteral("the controller refused \"BC\" (code %1)").arg(code));
        } else {
            Failed(node, QStringLiteral("a reply that is no read-out reply"));
        }
    }
    // Every reply ends the outstanding request, whatever became of it.
    busy_ = false;
    host_.SetBufferLight(false);
    host_.ClearBufferInfo();
    ReadNextBuffer();
}

void TDataBuffers::StoreBlock(TGraphNode *node, BufferBlock &block)
{
    if (storeFailed_) {
        // A block before this one was not stored: start again from the last stored row.
        readState_ = 0;
        return;
    }
    TGraphData &d = *node->Data;
    if (block.status == BufferBlock::NoData || !d.Registration) {
        Finish(node);
        return;
    }
    // The table's path and whether it exists are looked at once per graph
    // and read-out, not per block; the writer checks the table as it writes.
    if (tableId_ != d.Id) {
        tableId_ = d.Id;
        tablePath_ = List().GraphTablePath(d.Id);
        tableExists_ = List().EnsureGraphTable(*node);
    }
    if (!tableExists_) {
        Finish(node);
        return;
    }
    readState_ = 1;
    if (block.invalid > 0)
        Warn(QStringLiteral("Data buffer of graph %1: %2 records without a valid time or value were skipped")
                 .arg(GraphIdText(d.Id, true))
                 .arg(block.invalid));
    if (!block.rows.empty()) {
        lastKnown_ = true;
        lastKey_ = std::max(lastKey_, block.rows.back().at.key());
        if (pendingId_ != d.Id)
            HandOver();
        if (pending_.empty()) {
            pendingId_ = d.Id;
            pendingPath_ = tablePath_;
            pendingRule_ = ::RetentionOf(d);
        }
        pending_.insert(pending_.end(), block.rows.begin(), block.rows.end());
        // A writer without a thread stores every block at once.
        if (!writer_->Threaded() || pending_.size() >= kBatchRows)
            HandOver();
    }
    if (storeFailed_)
        return; // told at once by a writer without a thread
    if (block.truncated()) {
        // The rest is asked again from the last stored row.
        readState_ = 0;
        Failed(node, QStringLiteral("a block stating %1 records holds %2").arg(block.declared).arg(block.taken));
        return;
    }
    failures_ = 0;
    if (block.status == BufferBlock::Last || !d.Registration)
        Finish(node);
}

void TDataBuffers::Finish(TGraphNode *node)
{
    if (storeFailed_)
        return;
    if (node->Data->DataBuffering == 3)
        readState_ = 2; // the next request for it closes the buffer (once its records are stored)
    else
        node->Data->DataBuffering = 1; // a block that fails later makes it 2 again
}

void TDataBuffers::Failed(TGraphNode *node, const QString &why)
{
    if (++failures_ < MaxFailures)
        return;
    TGraphData &d = *node->Data;
    const bool closing = readState_ == 2;
    Warn(QStringLiteral("Data buffer of graph %1: %2; given up after %3 tries in a row%4")
             .arg(GraphIdText(d.Id, true), why)
             .arg(MaxFailures)
             .arg(closing || d.DataBuffering == 3 ? QStringLiteral(", the buffer stays on") : QString()));
    // Given up for this read-out: the node waits for the next fetch, its
    // records stay in the controller.
    d.DataBuffering = 1;
    readState_ = 0;
    failures_ = 0;
}

void TDataBuffers::OnStored(const BufferBlockResult &r)
{
    TGraphNode *node = List().FindGraphNode(r.id);
    if (!node)
        return;
    if (r.rowsDeleted > 0)
        node->RowsDeleted = 1;
    if (r.stopped)
        node->Data->Registration = 0;
    if (!r.failed) {
        if (r.stored > 0)
            NoteStoredValue(*node);
        return;
    }
    TellStoreFailure(*node, r.fault, List().GraphTablePath(r.id) + QStringLiteral(".db"), r.error);
    // The graph being read, not finished yet (a finished one is 1 again).
    const bool current = r.id == readId_ && node->Data->DataBuffering >= 2;
    if (current && storeFailed_)
        return; // later blocks of a table that failed: already told
    Warn(QStringLiteral("Data buffer of graph %1 cannot be stored (%2); it is read again from its last stored row")
             .arg(GraphIdText(r.id, true), r.error));
    int &count = storeFailures_[r.id];
    if (current) {
        storeFailed_ = true;
        readState_ = 0;
        Failed(node, QStringLiteral("its records cannot be stored"));
        return;
    }
    // A graph finished meanwhile: read it again from its last stored row,
    // a bounded number of times in this read-out.
    if (++count >= MaxFailures) {
        Warn(QStringLiteral("Data buffer of graph %1: given up after %2 blocks that could not be stored")
                 .arg(GraphIdText(r.id, true))
                 .arg(MaxFailures));
        return;
    }
    if (node->Data->DataBuffering == 1) {
        node->Data->DataBuffering = 2;
        refetch_ = true;
    }
}

void TDataBuffers::SkipBufferNode(const TGraphNode *node)
{
    if (!node || !node->Data || readId_ < 0 || node->Data->Id != readId_ || !IsPrimary(node))
        return;
    if (busy_)
        ++runId_; // the late reply is not stored
    HandOver();
    readId_ = node->Next ? node->Next->Data->Id : -1;
    readState_ = 0;
    failures_ = 0;
    storeFailed_ = false;
    lastKnown_ = false;
}

void TDataBuffers::FlushWrites()
{
    HandOver();
    writer_->Flush();
}

} // namespace cv
