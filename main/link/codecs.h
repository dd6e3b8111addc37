#pragma once
// Field codecs of request and reply payloads. Every payload starts with two
// command letters; the fields behind them are big-endian. A Pack function
// writes at a position and returns the position behind what it wrote; an
// Unpack function reads at a position and moves nothing, except
// UnpackNibbles, which advances its cursor.
//
// The raw Pack/Unpack functions trust their caller with the bounds. Code that
// reads a reply goes through ReplyReader, and code that builds a request
// through RequestWriter: both check every field against the record, so a
// short reply or an over-long request takes the error path instead of
// reading or writing past the data.

#include "main/link/records.h"

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>

namespace cv {

// One byte as two characters 0x30|nibble, high nibble first (the character
// form of the cv70 framing: 0xAB -> ":;").
uint8_t *PackNibbles(uint8_t value, uint8_t *pos);
// Two characters back to one byte; only the low nibble of each counts, so
// "??" gives 0xFF. Advances the cursor by 2.
uint8_t UnpackNibbles(const uint8_t *&cursor);

uint8_t *PackByte(uint8_t value, uint8_t *pos);
uint8_t *PackWord(uint16_t value, uint8_t *pos);
uint8_t *PackLong(uint32_t value, uint8_t *pos);
uint8_t *PackSingle(float value, uint8_t *pos);

uint8_t UnpackByte(const uint8_t *pos);
uint16_t UnpackWord(const uint8_t *pos);
uint32_t UnpackLong(const uint8_t *pos);
float UnpackSingle(const uint8_t *pos);

// Bounds-checked reader of a reply. Reads at absolute offsets; a field that
// does not lie wholly inside the reply yields 0 and sets a sticky error, so a
// decoder reads its fields and checks ok() once. A record whose length is
// negative or beyond its capacity is read as empty.
class ReplyReader {
public:
    explicit ReplyReader(const CVRxString &reply);
    ReplyReader(const uint8_t *data, int length);

    int length() const { return len_; }
    bool ok() const { return ok_; }
    // True when n bytes from offset lie inside the reply (no error is set).
    bool has(int offset, int n) const { return offset >= 0 && n >= 0 && offset <= len_ - n; }

    uint8_t byte(int offset);
    uint16_t word(int offset);
    uint32_t u32(int offset);
    int32_t i32(int offset) { return int32_t(u32(offset)); }
    float single(int offset);
    // Bytes from offset to the end (empty when offset is beyond it).
    QByteArray rest(int offset) const;
    // Bytes 0 and 1 equal the two characters of letters.
    bool startsWith(const char *letters) const;
    const uint8_t *data() const { return d_; }

private:
    bool take(int offset, int n);
    const uint8_t *d_;
    int len_;
    bool ok_ = true;
};

// Bounds-checked builder of a request in a CVTxString. Every append checks
// the 48-byte capacity; a request that would not fit sets a sticky error and
// leaves the record's length at what did fit, so the caller checks ok()
// before sending.
class RequestWriter {
public:
    // Starts the record afresh (length 0).
    explicit RequestWriter(CVTxString &target);

    RequestWriter &letters(const char *text); // every character of a C string
    RequestWriter &byte(uint8_t v);
    RequestWriter &word(uint16_t v);
    RequestWriter &u32(uint32_t v);
    RequestWriter &i32(int32_t v) { return u32(uint32_t(v)); }
    RequestWriter &single(float v);
    RequestWriter &bytes(QByteArrayView b);

    bool ok() const { return ok_; }
    int length() const { return t_.Length; }

private:
    bool room(int n);
    CVTxString &t_;
    bool ok_ = true;
};

// Builds request and reply records from bytes (tests, the simulator, the
// set-up's texts). Bytes beyond the capacity are cut off; false then.
bool SetTx(CVTxString &tx, QByteArrayView bytes);
bool SetRx(CVRxString &rx, QByteArrayView bytes);
QByteArray TxBytes(const CVTxString &tx);
QByteArray RxBytes(const CVRxString &rx);

} // namespace cv
