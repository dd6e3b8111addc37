#pragma once
// Conversion of request and reply payloads between the layouts the program
// builds and reads and the layouts on the wire. It runs in the link's
// transmit and receive events, in place on the record:
// - cv70 carries the binary fields behind the command letters as character
//   pairs (PackNibbles), so that no payload byte looks like a control;
// - the oldest controller family (model 0) keeps values as scaled integers,
//   dates as a packed date-time and line replies in a shorter layout.
// The receiving side never fails: a reply a rule does not fit is left as it
// is by that rule, and no rule reads or writes outside the record.

#include "main/link/records.h"
#include "utils/cv_utils.h"

#include <cstdint>

namespace cv {

// What the conversion needs of the session: the controller's model code
// (from the version reply; 0 until then) and the factory-settings switch.
struct ConvertContext {
    uint8_t ControllerModel = 0;
    bool FactoryMode = false;
};

// The oldest controller family.
constexpr bool IsOldModel(uint8_t model) { return model == 0; }

// Converts a request just before it is framed. False (and the record left as
// it was) when the converted request would not fit the 48-byte record or the
// record's length is out of range; every request the program builds fits.
bool ConvertRequest(CVTxString &request, TProtocol protocol, const ConvertContext &ctx);

// Converts a reply, real or made by the link, before it is handed on.
// Afterwards an error reply is CAN, the two request letters and the error
// code: 4 bytes in both framings (the link's own "??" becomes 0xFF).
void ConvertReply(CVRxString &reply, TProtocol protocol, TTranslateOptions options, const ConvertContext &ctx);

// Installer setting of the main window: 0 none, 1 Windows style, 2 DOS style.
// Result: 0 ask the controller for the page status first, 1 fetch without
// asking, 2 do not show the page or item.
int PageAccess(TTranslateOptions options, uint8_t controllerModel, int installerSetting);

// Packed date-time of model 0: the MS-DOS date and time layout with a 5-bit
// tail in place of the seconds.
//   b0 = (year - 1980) * 2 + bit 3 of the month
//   b1 = (month & 7) * 32 + day
//   b2 = hour * 8 + minute / 8
//   b3 = (minute & 7) * 32 + tail
void EncodeOldDateTime(const TTijdRec &rec, uint8_t tail, uint8_t out[4]);
TTijdRec DecodeOldDateTime(const uint8_t in[4], uint8_t *tail = nullptr);

// 10^decimals as a divisor; model-0 values state counts up to 7 ("bd") or
// 255 ("rs"), and every count divides by its own power of ten.
double DecimalDivisor(int decimals);

// Scales a value to an integer of at most five digits with a decimal count
// (0 to 3), as the oldest controllers take a written status value.
void ScaleToFiveDigits(float value, int32_t &integer, uint8_t &decimals);

} // namespace cv
