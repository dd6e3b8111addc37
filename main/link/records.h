#pragma once
// Request and reply records, the option set that travels with a request,
// the framing variants and the link states. These are shared by every
// requester of the controller link; the record layouts are fixed.

#include <QString>
#include <initializer_list>
#include <cstdint>

namespace cv {

// Request as a requester builds it: two command letters and binary fields.
struct CVTxString {
    static constexpr int Capacity = 48;
    int32_t Length = 0;
    uint8_t Data[Capacity] = {};
};

// Reply as the link hands it over: the payload between the start control
// and the CRC, after ESC removal.
struct CVRxString {
    static constexpr int Capacity = 4096;
    int32_t Length = 0;
    uint8_t Data[Capacity] = {};
};

enum TTranslateOptionsType : uint8_t {
    toFixedPage = 0,
    toReadOnly = 1,
    toReloadOthers = 2,
    toDashes = 3,
    toByteValue = 4,
    toInstallerPage = 5,
};

// Set of TTranslateOptionsType held in one byte (bit n = member n).
class TTranslateOptions {
public:
    constexpr TTranslateOptions() = default;
    constexpr TTranslateOptions(std::initializer_list<TTranslateOptionsType> members)
    {
        for (auto m : members)
            bits_ |= uint8_t(1u << m);
    }
    static constexpr TTranslateOptions fromByte(uint8_t b)
    {
        TTranslateOptions o;
        o.bits_ = b & 0x3F; // members above 5 are never in the set
        return o;
    }
    constexpr uint8_t toByte() const { return bits_; }
    constexpr bool contains(TTranslateOptionsType m) const { return bits_ & (1u << m); }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr TTranslateOptions &operator<<(TTranslateOptionsType m)
    {
        bits_ |= uint8_t(1u << m);
        return *this;
    }
    constexpr TTranslateOptions &operator>>(TTranslateOptionsType m)
    {
        bits_ &= uint8_t(~(1u << m));
        return *this;
    }
    friend constexpr bool operator==(TTranslateOptions a, TTranslateOptions b) { return a.bits_ == b.bits_; }

private:
    uint8_t bits_ = 0;
};

// Framing variant of the link.
enum TProtocol : uint8_t { cv70 = 0, cv71 = 1 };

// The link's states; the numbers are those the diagnostics show.
enum TStatus : uint8_t {
    csInit = 0,
    csIdle = 1,
    csTimeout = 2,
    csNakTimeout = 3,
    csRxError = 4,
    csCrcError = 5,
    csRxOverflow = 6,
    csAbortRequest = 7,
    csSending = 8,
    csWaitReceive = 9,
    csWaitInit = 10,
    csReceiving = 11,
};
constexpr int TStatusCount = 12;

// Text the main window shows for a status ("Idle", "Timeout" ...).
QString StatusText(TStatus status);

// Resynchronising: waiting for the controller's ACK.
constexpr bool IsResyncStatus(TStatus s)
{
    return s == csInit || s == csNakTimeout || s == csRxError || s == csRxOverflow;
}
// A frame is out; waiting for the controller.
constexpr bool IsWaitStatus(TStatus s) { return s == csSending || s == csWaitReceive || s == csWaitInit; }
// Left at once by the next send.
constexpr bool IsPassingStatus(TStatus s) { return s == csTimeout || s == csCrcError || s == csAbortRequest; }

} // namespace cv
