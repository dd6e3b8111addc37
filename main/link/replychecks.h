#pragma once
// Small shared functions on replies and texts: matching a converted reply
// to the request that caused it, decoding the line reply, building request
// texts, hexadecimal texts, controller IDs and network addresses.
// Every reply is read through ReplyReader, so a reply shorter than the
// fields a check looks at simply does not match.
//
// The description-bound forms of the matchers (taking a department, page or
// data item) live with the descriptions and call the numeric forms here.

#include "main/link/records.h"
#include "platform/datetime.h"

#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <optional>

namespace cv {

// An error reply after conversion: exactly 4 bytes, CAN, the two letters
// the request was sent with (upper case), the error code. The link's own
// failure reply has code 0xFF in both framings.
bool IsErrorReply(const CVRxString &reply, const QString &requestLetters, uint8_t &errorCode);

// The reply echoes the letters as they stand in the reply (lower case) and
// the department: length at least 4, bytes 0-1 the letters, 2 the
// department number, 3 the sub-department number.
bool ReplyMatchesDepartment(const CVRxString &reply, const QString &replyLetters, uint8_t deptNr,
                            uint8_t subDeptNr);
// ... and at least 6 bytes with byte 4 the page.
bool ReplyMatchesPage(const CVRxString &reply, const QString &replyLetters, uint8_t deptNr, uint8_t subDeptNr,
                      uint8_t page);
// ... and at least 7 bytes with byte 5 the line.
bool ReplyMatchesLine(const CVRxString &reply, const QString &replyLetters, uint8_t deptNr, uint8_t subDeptNr,
                      uint8_t page, uint8_t line);

// Fields of the 16-byte line reply ("re", "we"): value at 6, the four
// bytes 10-13 (decimals, text, format, format text), flags at 14.
struct LineReply {
    uint32_t Value = 0;
    uint8_t B10 = 0, B11 = 0, B12 = 0, B13 = 0;
    uint16_t Flags = 0;
};
// False (and out untouched) unless the reply has exactly 16 bytes.
bool DecodeLineReply(const CVRxString &reply, LineReply &out);

// The locale's short date, a blank, the locale's long time.
QString DateTimeText(TDateTime dt);

// Sets a request from a text of at most 47 characters (cut there, and at
// the first zero character); a zero byte is kept behind the characters.
// Characters above 0xFF are not request letters and become '?'.
void SetTxText(CVTxString &request, const QString &text);

// Two upper-case hexadecimal digits per byte with the separator between
// bytes; empty for no bytes.
QString BytesToHex(QByteArrayView bytes, QChar separator);
// 0-15 for a hexadecimal digit of either case, else -1.
int HexDigitValue(QChar c);
// xx.xx.xx.xx.xx.xx with hexadecimal digits of either case.
bool IsDeviceIdText(const QString &text);

// a.b.c.d as a * 2^24 + b * 2^16 + c * 2^8 + d; nothing when a part is not
// a number (the caller decides what such an address sorts as).
std::optional<uint32_t> AddressValue(const QString &dotted);

// True for an address on a private network or this machine ("localhost",
// 127.0.0.1, 10/8, 172.16/12, 192.168/16), short of the network and
// broadcast forms those ranges exclude. 11.0.0.0/8 is public.
bool IsPrivateAddress(const QString &address);

} // namespace cv
