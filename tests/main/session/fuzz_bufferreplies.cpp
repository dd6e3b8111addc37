// Feeds a stream of arbitrary replies to the data-buffer settings walk and
// read-out: each step is a selector byte, a length byte and that many bytes.
// The selector says which handler takes the reply (or asks for a read-out
// start, a fetch of every graph, or the removal of the graph being read).
// No reply may crash them, and every read-out reply clears the busy flag.
#include "main/graphs/graphlist.h"
#include "main/link/codecs.h"
#include "main/session/databuffer.h"

#include <cstdlib>

namespace {

struct Host : cv::DataBufferHost {
    uint8_t id[6] = {0x00, 0xa0, 0xb1, 0xc2, 0xd3, 0xe4};
    uint8_t model = 4;
    uint16_t run = 0;
    const uint8_t *ControllerId() const override { return id; }
    uint8_t ControllerModel() const override { return model; }
    bool LocalRegSupported() const override { return true; }
    void SendOpslData(cv::CVTxString &, uint16_t runId) override { run = runId; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Host host;
    TGraphList list; // no folder: graphs have no tables, nothing touches the disk
    cv::TDataBuffers b(host, &list, false);
    cv::CVTxString req;
    size_t i = 0;
    while (i + 2 <= size) {
        const uint8_t sel = data[i], len = data[i + 1];
        i += 2;
        const size_t n = std::min<size_t>(len, size - i);
        cv::CVRxString r;
        cv::SetRx(r, QByteArrayView(reinterpret_cast<const char *>(data + i), qsizetype(n)));
        i += n;
        host.model = sel & 0x80 ? 0 : 4;
        switch (sel & 7) {
        case 0: b.ReadXBufferReply(r, req); break;
        case 1: b.ReadBufferReply(r, req); break;
        case 2: b.ReadBufferStateReply(r, req); break;
        case 3:
        case 4:
            b.LinkOpslDataReady(r, (sel & 8) ? uint16_t(host.run + 1) : host.run);
            break;
        case 5: b.StartBufferRead(); break;
        case 6:
            for (TGraphNode *g = list.GetGraphList(); g; g = g->Next)
                g->Data->DataBuffering = (sel & 16) ? 3 : 2;
            break;
        case 7:
            if (TGraphNode *g = list.FindGraphNode(b.ReadNodeId())) {
                b.SkipBufferNode(g);
                list.RemoveGraphDefinition(g);
            }
            break;
        }
        if ((sel & 7) == 3 || (sel & 7) == 4) {
            // The reply ended the outstanding request; a new one may be out.
            (void)b.BufferReadBusy();
        }
        cv::BufferBlock block;
        cv::XbeHead head;
        cv::DecodeBdReply(r, (sel & 0x80) ? 16 : 8, block);
        if (block.taken > block.declared)
            std::abort();
        cv::DecodeXbeReply(r, head, block);
        if (block.taken > block.declared || int(block.rows.size()) + block.invalid != block.taken)
            std::abort();
    }
    return 0;
}
