#pragma once
// The controller's data buffers.
//
// Settings walk: the last step of the session set-up asks the controller
// which buffers it keeps for this PC ("XBH", or "BR" after a refusal),
// adopts them into the graph definitions (a definition and its table are
// made for a line the PC does not know yet) and asks the local state of
// each buffer the controller marks as local ("SR").
//
// Read-out: node by node of the graph definitions, every graph whose
// DataBuffering asks for a fetch (2) or for a last fetch and a close (3) is
// read block by block ("XBE" or "BD", from the last stored row on) and the
// records are appended to its registration table; "BC" closes a buffer.
// One request is outstanding at a time. When a whole round finds nothing
// to read, the main window's automatic-closing dialog is told.
//
// Decisions:
// - Graphs are referred to by their ids (line keys), never by pointers
//   into the list; where the list holds an id twice, the first node stands
//   for it (both would fill the same table).
// - The busy flag is cleared by every reply, also one that arrives after the
//   list emptied, so a late reply never stops later read-outs.
// - Record counts are checked against the reply's length: the records that
//   lie wholly inside the reply are taken, nothing is read past it. A block
//   whose stated count does not fit is stored as far as it goes and the
//   graph is asked again from its last stored row.
// - A graph whose requests keep failing (refusals, the link giving up,
//   replies that do not belong to it, blocks that cannot be stored) is given
//   up for this read-out after MaxFailures in a row, with a logged warning,
//   so an automatic run still ends. A refused close leaves the buffer on.
// - Records are stored beside the link (BufferWriter); a graph's first
//   block and a close wait until that graph's blocks are stored, and the
//   end of a read-out until all are, so the from-stamp is right, a buffer
//   is closed only when its records are stored, and the automatic run ends
//   only then. With the writer's thread the records of a graph are handed
//   over in batches of kBatchRows (and always before the graph's first
//   request, before "BC", when it is skipped and at the end); the writer
//   keeps its tables open for the length of a read-out. A read-out that is
//   killed starts again from the last stored row, as before.
// - A block that could not be stored makes the graph start again from its
//   last stored row, never from the next block; a graph finished before the
//   failure was told is read again in the same read-out (a bounded number
//   of times).
// - A table that cannot be written is told to the user once per cause until
//   it has stored records again, all such tables in one box at the end of
//   the read-out (main/graphs/storenotices.h).
// - Model 0 controllers send 16-byte entries in "bd" (the record in the
//   first 8 bytes); they are read with that stride.

#include "main/graphs/graphlist.h"
#include "main/graphs/regstore.h"
#include "main/link/records.h"
#include "main/session/bufferwriter.h"
#include "platform/datetime.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace cv {

// What the data buffers need of the set-up form and the main window.
class DataBufferHost {
public:
    virtual ~DataBufferHost() = default;
    // The controller's identity (6 bytes), model, clock, and whether it
    // keeps local registrations (from the set-up).
    virtual const uint8_t *ControllerId() const = 0;
    virtual uint8_t ControllerModel() const { return 4; }
    virtual TDateTime ControllerTime() const { return 0; }
    virtual bool LocalRegSupported() const { return false; }
    // The main window's PC number and the "-B" date (0: none).
    virtual uint8_t PCNumber() const { return 1; }
    virtual TDateTime DataFromDate() const { return 0; }
    // Settings walk: the set-up's progress caption.
    virtual void SetCaption(const QString &) {}
    virtual void Repaint() {}
    // Read-out: hands the request to the link's storage-data slot with the
    // form's window handle and this run id.
    virtual void SendOpslData(CVTxString &request, uint16_t runId) = 0;
    // The status bar: with BufferInfoTxt the panel shows the graph being
    // read (green), else the light is lit; both are cleared after a reply.
    virtual bool BufferInfoTxt() const { return false; }
    virtual void ShowBufferInfo(const QString &) {}
    virtual void SetBufferLight(bool) {}
    virtual void ClearBufferInfo() {}
    // Nothing is left to read: UM_BUFFERSREAD to the automatic-closing
    // dialog when it is up.
    virtual void BuffersRead() {}
};

// One decoded read-out block.
struct BufferBlock {
    enum Status { NoData = 1, Last = 2, More = 0 };
    Status status = More;
    std::vector<RegRow> rows; // records whose stamps name a date and whose values are numbers
    int declared = 0;         // records the reply says it holds ("xbe"), or that its length gives ("bd")
    int taken = 0;            // records that lie wholly inside the reply
    int invalid = 0;          // records dropped: no date for the stamp, or no number
    bool truncated() const { return taken < declared; }
};

// "bd": status character at 2, records from 3 (stride 8, or 16 for model 0).
bool DecodeBdReply(const CVRxString &reply, int stride, BufferBlock &out);
// "xbe": identity 3..8, PC 9, status 10, key 11..14, count 15..16, records
// from 19. False when the reply is too short for its head.
struct XbeHead {
    uint8_t id[6] = {};
    uint8_t pc = 0;
    uint32_t key = 0; // packed
};
bool DecodeXbeReply(const CVRxString &reply, XbeHead &head, BufferBlock &out);

// The status bar text of a graph being read: "dd.ss - name" or
// "dd.ss-pp.ll", then " => " and the last row's date and time when given.
QString BufferInfoText(int32_t id, const QString &name, bool hasLast, TDateTime last);

class TDataBuffers {
public:
    static constexpr int MaxFailures = 5;
    static constexpr size_t kBatchRows = 4096;

    // list: the graph definitions (the program's one list by default).
    explicit TDataBuffers(DataBufferHost &host, TGraphList *list = nullptr, bool threadedWriter = true);
    ~TDataBuffers();
    TDataBuffers(const TDataBuffers &) = delete;
    TDataBuffers &operator=(const TDataBuffers &) = delete;

    // --- settings walk (the set-up's data-buffer step) ---
    // Each Read... returns true when the step is done (the set-up ends),
    // false when the request put into `request` is to be sent.
    void FirstRequest(CVTxString &request);    // "XBH" first
    void ClassicRequest(CVTxString &request);  // "BR" first
    bool ReadXBufferReply(const CVRxString &reply, CVTxString &request);
    bool ReadBufferReply(const CVRxString &reply, CVTxString &request);
    // "sr", or a refused "SR" (CAN "SR" code) with a code below 0x80.
    bool ReadBufferStateReply(const CVRxString &reply, CVTxString &request);

    // --- read-out ---
    void StartBufferRead();
    // True when nothing is left to read.
    bool ReadNextBuffer();
    // A graph definition is about to be removed from the list.
    void SkipBufferNode(const TGraphNode *node);
    // The link's storage-data event.
    void LinkOpslDataReady(const CVRxString &reply, uint16_t runId);
    // Waits until every stored block is written (program end, tests).
    void FlushWrites();

    // State, for the forms and tests.
    bool XbMode() const { return xbMode_; }
    void SetXbMode(bool on) { xbMode_ = on; }
    int32_t SettingsNodeId() const { return settingsId_; }
    int32_t ReadNodeId() const { return readId_; } // -1: none
    uint8_t ReadState() const { return readState_; }
    uint16_t ReadRunId() const { return runId_; }
    bool BufferReadBusy() const { return busy_ || storeWait_; }
    int Failures() const { return failures_; }
    // Warnings logged so far (also written to the log).
    const QStringList &Warnings() const { return warnings_; }
    BufferWriter &Writer() { return *writer_; }

private:
    TGraphList &List() const { return *list_; }
    TGraphNode *Resolve(int32_t id) const;
    bool IsPrimary(const TGraphNode *node) const;
    void Adopt(int32_t packedKey, int calcFrom, int samplesPerDay, bool localFlag);
    bool SrWalk(CVTxString &request);
    void Warn(const QString &text);
    // One round over the list; true when a request was sent.
    bool Walk();
    // With blocks of graph id (any with -1) still being stored: the read-out
    // goes on from ReadNextBuffer once they are, and true is returned.
    bool WaitForStore(int32_t id);

    bool RequestBufferData(TGraphNode *node);
    void SendBufferRequest(TGraphNode *node, CVTxString &request);
    bool RequestClose(TGraphNode *node);
    void Refused();
    void StoreBlock(TGraphNode *node, BufferBlock &block);
    // Hands the records held back to the writer.
    void HandOver();
    void Finish(TGraphNode *node);
    void Failed(TGraphNode *node, const QString &why);
    void OnStored(const BufferBlockResult &r);
    int32_t FromStamp(TGraphNode *node);

    DataBufferHost &host_;
    TGraphList *list_;
    std::unique_ptr<BufferWriter> writer_;
    bool xbMode_ = false;
    int32_t settingsId_ = -1;
    int32_t readId_ = -1;
    uint8_t readState_ = 0;
    uint16_t runId_ = 0;
    bool busy_ = false;
    bool storeWait_ = false; // the read-out waits for blocks to be stored
    int failures_ = 0;
    bool storeFailed_ = false; // a block of the graph being read was not stored
    bool refetch_ = false;     // a finished graph is to be read again
    QHash<int32_t, int> storeFailures_;
    // Last stored instant of the graph being read, for the status text.
    bool lastKnown_ = false;
    int64_t lastKey_ = 0;
    QStringList warnings_;
    // The reply being decoded (its row buffer is reused), the records held
    // back for the writer, and the table of the graph being read.
    BufferBlock block_;
    std::vector<RegRow> pending_;
    int32_t pendingId_ = -1;
    QString pendingPath_;
    RetentionRule pendingRule_;
    int32_t tableId_ = -1;
    QString tablePath_;
    bool tableExists_ = false;
};

} // namespace cv
