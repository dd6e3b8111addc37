// Arbitrary bytes through the receivers of the link in both variants:
// the stream scanners and the trace masker on arbitrary batch splits, and
// the link component itself, with the input choosing between batches,
// requests, answer time-outs, line errors and re-activation, so bytes
// arrive in every state.
#include "main/link/corvcomm.h"
#include "main/link/protocol.h"
#include "platform/clock.h"
#include "tests/main/link/fakedevice.h"

#include <cstddef>
#include <cstdint>

using namespace cv;

namespace {

// Runs each protocol and side with fresh state, so no pass depends on bytes left over from
// another.
void scanners(const uint8_t *data, size_t size, uint8_t seed)
{
    for (TProtocol p : {cv70, cv71}) {
        for (auto side : {LinkFrameScanner::Side::Requests, LinkFrameScanner::Side::Replies}) {
            LinkFrameScanner s(side, p, 64);
            LinkTraceMasker m;
            size_t pos = 0;
            int k = 0;
            while (pos < size) {
                // Batch sizes of 1 to 8 come from a sliding three-bit window of the seed: 0x05
                // gives 6, 3, 2, then ones until the shift wraps after eight batches.
                const size_t n = std::min<size_t>(size - pos, size_t(1 + ((seed >> (k++ % 8)) & 7)));
                QByteArray batch(reinterpret_cast<const char *>(data + pos), qsizetype(n));
                // Masking changes this copy in place and must keep its length; the scanner below
                // is fed from the untouched input.
                m.mask(batch, p);
                if (batch.size() != qsizetype(n))
                    __builtin_trap();
                for (size_t i = 0; i < n; ++i) {
                    LinkFrameScanner::Item it;
                    if (s.feed(data[pos + i], it) && it.kind == LinkFrameScanner::Item::Frame &&
                        (s.payloadLength() < 0 || s.payloadLength() > 64))
                        __builtin_trap();
                }
                pos += n;
            }
        }
    }
}

void component(const uint8_t *data, size_t size, TProtocol p)
{
    ManualTimerFactory timers;
    // Declared before the link, so the list outlives the link and the device that writes to it.
    QList<QByteArray> writes;
    TCorvComm link(nullptr, &timers);
    link.setProtocol(p);
    link.setTimeOutCount(3);
    cvtest::FakeDevice *dev = nullptr;
    link.setDeviceMaker([&] {
        auto d = std::make_unique<cvtest::FakeDevice>(&writes);
        // The link takes ownership with the returned pointer; this raw one only observes the
        // latest device and is not reset, hence the isOpen test beside each use.
        dev = d.get();
        return d;
    });
    int answers = 0;
    TCorvComm::TReadyEvent ready = [&](TCorvComm *, const CVRxString &s, HWND, uint16_t) {
        if (s.Length < 0 || s.Length > CVRxString::Capacity)
            __builtin_trap();
        ++answers;
    };
    link.OnInitReady = link.OnAlarmReady = link.OnDataReadReady = link.OnOpslCtrlReady = ready;
    link.Aktive();
    size_t pos = 0;
    while (pos < size) {
        // The low three bits pick the action and the upper five its argument: 0x2A is action 2
        // with argument 5, so up to 6 bytes are injected.
        const uint8_t op = data[pos++];
        switch (op & 7) {
        case 0:
        case 1:
        case 2: {
            const size_t n = std::min<size_t>(size - pos, size_t(1 + (op >> 3)));
            if (dev && link.isOpen())
                dev->inject(QByteArray(reinterpret_cast<const char *>(data + pos), qsizetype(n)));
            // Bytes are consumed even if the link is closed, so the loop still advances.
            pos += n;
            break;
        }
        case 3: {
            CVTxString s;
            // These bytes are peeked at without moving pos, so they serve again as later
            // operations; past the end, 'A' fills in.
            s.Length = (op >> 3) % 50;
            for (int i = 0; i < s.Length; ++i)
                s.Data[i] = uint8_t(pos + size_t(i) < size ? data[pos + size_t(i)] : 'A');
            static const int slots[] = {0, 1, 4, 11};
            link.SetSlot(slots[(op >> 3) & 3], s, TTranslateOptions::fromByte(op), 1, 1);
            break;
        }
        case 4:
            timers.fireNext();
            break;
        case 5:
            if (dev && link.isOpen())
                dev->raiseLineError(quint16(op >> 3));
            break;
        case 6:
            if (op & 0x80)
                link.UnAktive();
            else
                link.Aktive();
            break;
        case 7:
            link.KeepAlive();
            break;
        }
    }
    if (answers < 0)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte both seeds the batch splits and, by its lowest bit, picks the component's
    // protocol.
    scanners(data + 1, size - 1, data[0]);
    component(data + 1, size - 1, (data[0] & 1) ? cv71 : cv70);
    return 0;
}
