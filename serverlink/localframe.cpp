#include "serverlink/localframe.h"

#include "main/link/protocol.h"

namespace cv::slink {

void LocalFrameParser::open(uint8_t c, bool escaped)
{
    escaped_ = escaped;
    pos_ = 0;
    if (escaped)
        bytes_[pos_++] = kESC;
    bytes_[pos_++] = c;
    length_ = pos_;
}

bool LocalFrameParser::feed(uint8_t c)
{
    const bool opener = c == kSTX || c == kNAK;
    const bool escBefore = prevWasEsc;
    if (opener && pos_ > 0 && !escaped_) {
        open(c, false);   // STX or NAK inside a plain frame starts it again
    } else if (opener && escBefore) {
        open(c, true);    // ESC STX / ESC NAK, inside an escaped frame a restart
    } else if (pos_ == 0) {
        if (opener) {
            open(c, false);
        } else {
            // Between frames only a pending ESC matters (keep-alives and noise are skipped).
            prevWasEsc = c == kESC;
            return false;
        }
    } else {
        bytes_[pos_++] = c;
        length_ = pos_;
    }
    prevWasEsc = c == kESC && !escBefore;
    const bool closer = c == kETX || c == kNAK;
    if (closer && (!escaped_ || escBefore)) {
        pos_ = 0;
        prevWasEsc = false;
        return true;
    }
    if (pos_ >= kMaxLocalFrame)
        pos_ = 0;   // over-long frame: dropped, wait for the next opening
    return false;
}

QByteArray MaskedLinkFrame(QByteArrayView frame)
{
    QByteArray out = frame.toByteArray();
    cv::LinkTraceMasker masker;
    masker.mask(out, !out.isEmpty() && static_cast<uint8_t>(out[0]) == kESC ? cv::cv71 : cv::cv70);
    return out;
}

} // namespace cv::slink
