#pragma once
// Cutting the byte stream of the main program's link into whole link frames:
// plain frames run STX .. ETX, escaped ones ESC STX .. ESC ETX with a data ESC
// doubled; a NAK (ESC NAK) alone is a complete message. The frames are relayed
// unchanged, control bytes included; the CRC is not checked here.

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstddef>
#include <cstdint>

namespace cv::slink {

constexpr uint8_t kSTX = 0x02;
constexpr uint8_t kETX = 0x03;
constexpr uint8_t kNAK = 0x15;
constexpr uint8_t kESC = 0x1B;
constexpr size_t kMaxLocalFrame = 4100;

class LocalFrameParser {
public:
    // Takes one byte; true when it completed a frame (see frame()).
    // Streaming: an ESC at the end of one block and its STX at the start of
    // the next still open an escaped frame.
    bool feed(uint8_t c);
    template <typename F> void parse(QByteArrayView block, F &&onFrame)
    {
        for (char c : block)
            if (feed(static_cast<uint8_t>(c)))
                onFrame(frame());
    }
    QByteArrayView frame() const { return {reinterpret_cast<const char *>(bytes_.data()), static_cast<qsizetype>(length_)}; }
    // The kind of the last frame opened; decides the keep-alive bytes.
    bool escaped() const { return escaped_; }
    bool inFrame() const { return pos_ != 0; }
    // Forgets a frame cut off by the end of a connection.
    void dropPartial()
    {
        pos_ = 0;
        prevWasEsc = false;
    }

private:
    void open(uint8_t c, bool escaped);
    std::array<uint8_t, kMaxLocalFrame> bytes_{};
    size_t length_ = 0;
    size_t pos_ = 0;          // write position, 0 = no frame open
    bool escaped_ = false;
    bool prevWasEsc = false;  // the previous byte was a single ESC
};

// A copy of a whole link frame (request or reply) fit for a debug trace: the
// payload of the password frames ("PR", "PW" and their replies) becomes '*'
// behind the command letters; the framing stays visible.
QByteArray MaskedLinkFrame(QByteArrayView frame);

} // namespace cv::slink
