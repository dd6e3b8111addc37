/*
 * Answers the data-buffer commands from a list of simulated buffers, taking a binary request and
 * returning a binary reply. answer() picks the method by the command letters; that method checks
 * length, PC number and, in the extended form, the ID before it reads further fields, and refuses
 * through Controller::errorReply. The listing commands keep no state, because the PC sends back
 * the last key it got. Block reads do keep state: a cursor per key, set by a request with a stamp
 * and moved on by each block. Numbers travel high byte first.
 */
#include "tools/ctrlsim/simbuffers.h"

#include "tools/ctrlsim/ctrlsim.h"
#include "utils/cv_utils.h"

#include <cmath>
#include <cstring>

namespace cv::sim {

namespace {

void putBe16(QByteArray &out, uint16_t v)
{
    out.append(char(v >> 8)).append(char(v & 0xFF));
}

void putBe32(QByteArray &out, quint32 v)
{
    out.append(char(v >> 24)).append(char((v >> 16) & 0xFF)).append(char((v >> 8) & 0xFF)).append(char(v & 0xFF));
}

// Reads four bytes without a bounds check, so callers test the request's length first. The uint8_t
// casts matter where char is signed: a byte of 0x80 or more would otherwise be sign-extended and
// spoil the higher bits.
quint32 be32(const QByteArray &b, qsizetype at)
{
    return quint32(uint8_t(b[at])) << 24 | quint32(uint8_t(b[at + 1])) << 16 | quint32(uint8_t(b[at + 2])) << 8 |
           quint32(uint8_t(b[at + 3]));
}

uint16_t be16(const QByteArray &b, qsizetype at) { return uint16_t(uint8_t(b[at]) << 8 | uint8_t(b[at + 1])); }

// A record takes 8 bytes: the stamp, then the bit pattern of the float, copied with memcpy so that
// it is not converted to an integer. 1.0 goes out as 3F 80 00 00.
void putRecord(QByteArray &out, const BufferRecord &r)
{
    putBe32(out, quint32(r.stamp));
    quint32 bits = 0;
    std::memcpy(&bits, &r.value, 4);
    putBe32(out, bits);
}

} // namespace

// Explicit records win; without them record i is computed on demand, so a long buffer needs no
// storage. i must lie within the buffer. The time is counted in minutes of a 1440-minute day:
// start 0.5 with a step of 15 puts record 3 at minute 720 + 45 = 765. The value climbs by slope
// and falls back to base at every 1000th record.
BufferRecord SimBuffer::at(int i) const
{
    if (!records.empty())
        return records[size_t(i)];
    // Whole minutes from a whole-minute start, so every stamp names a real date.
    const double t = std::round(start * 1440.0 + double(i) * stepMinutes) / 1440.0;
    return {Get_TimeStamp(t), base + slope * float(i % 1000)};
}

// Turns the decimal key, two digits each for sub-department, page and line, into one byte per
// part, the layout of Controller::lineKey. 1000101 splits into 1, 0, 1, 1 and becomes 0x01000101.
quint32 SimBuffers::packKey(int32_t lineKey)
{
    const quint32 dept = quint32(lineKey / 1000000), sub = quint32(lineKey / 10000 % 100),
                  page = quint32(lineKey / 100 % 100), line = quint32(lineKey % 100);
    return dept << 24 | sub << 16 | page << 8 | line;
}

// The reference points into list, so use it before the list next grows or shrinks. A key already
// present is not looked for, and find() returns the first match.
SimBuffer &SimBuffers::add(int32_t lineKey, int count, double start, int stepMinutes)
{
    SimBuffer b;
    b.key = packKey(lineKey);
    b.count = count;
    b.start = start;
    b.stepMinutes = stepMinutes;
    list.append(b);
    return list.last();
}

SimBuffer *SimBuffers::find(quint32 key)
{
    for (SimBuffer &b : list)
        if (b.key == key)
            return &b;
    return nullptr;
}

int SimBuffers::indexAfter(quint32 key) const
{
    for (int i = 0; i < list.size(); ++i)
        if (list[i].key == key)
            return i + 1;
    return int(list.size()); // an unknown continuation key ends the list
}

// A key seen for the first time gets a cursor at record 0, so a continuing read without an earlier
// stamp begins at the start.
SimBuffers::Cursor &SimBuffers::cursor(quint32 key)
{
    for (Cursor &c : cursors_)
        if (c.key == key)
            return c;
    cursors_.append({key, 0});
    return cursors_.last();
}

// Two letters are compared, so other "XB" commands land here too and answer() refuses them with
// code 0x01.
bool SimBuffers::handles(const QByteArray &req)
{
    const QByteArray l = req.left(2);
    return l == "XB" || l == "BR" || l == "BW" || l == "SR" || l == "BD" || l == "BC";
}

QByteArray SimBuffers::answer(const QByteArray &req, const QByteArray &id)
{
    const QByteArray l = req.left(2);
    if (l == "XB") {
        if (!extendedSupported)
            return Controller::errorReply(req, 0x01);
        if (req.startsWith("XBH"))
            return listExtended(req, id);
        if (req.startsWith("XBE"))
            return readBlock(req, id, true);
        return Controller::errorReply(req, 0x01);
    }
    if (l == "BR")
        return listClassic(req);
    if (l == "BW")
        return writeSettings(req);
    if (l == "SR")
        return localState(req);
    if (l == "BD")
        return readBlock(req, id, false);
    if (l == "BC")
        return close(req);
    return {};
}

QByteArray NoBuffersReply(const QByteArray &req)
{
    QByteArray r("xbh");
    r += req.mid(3, 6);
    // The PC number is echoed from byte 11, or is 1 when the request is too short to hold it.
    r += req.size() > 11 ? req[11] : '\1';
    r += char(0);
    r += QByteArray(4, '\0');
    return r;
}

// "XBH", ID, 225, PC [, continuation key].
QByteArray SimBuffers::listExtended(const QByteArray &req, const QByteArray &id)
{
    // 12 bytes are the letters, the ID at 3 to 8, a two-byte number and the PC number at 11; a
    // continuation key makes it 16.
    if ((req.size() != 12 && req.size() != 16) || req.mid(3, 6) != id || uint8_t(req[11]) != pcNumber)
        return Controller::errorReply(req, 0x02);
    const int from = req.size() == 16 ? indexAfter(be32(req, 12)) : 0;
    const int n = qMax(0, qMin(settingsPerReply, int(list.size()) - from));
    QByteArray r("xbh");
    r += id;
    r.append(char(pcNumber));
    const bool more = from + n < list.size();
    // 1: no buffers at all, 2: more follow, 3: the list ends here. With 25 buffers and
    // settingsPerReply at 10, the replies start at 0, 10 and 20 and carry 2, 2 and 3.
    r.append(char(list.isEmpty() ? 1 : (more ? 2 : 3)));
    putBe16(r, uint16_t(n));
    putBe16(r, 0);
    for (int i = from; i < from + n; ++i) {
        const SimBuffer &b = list[i];
        putBe32(r, b.key);
        putBe16(r, b.calcFrom);
        putBe16(r, b.samplesPerDay);
        r.append(char(b.localFlag ? 1 : 0));
    }
    // The last key sent is what the PC returns at byte 12, where indexAfter() turns it into the
    // next start.
    if (more)
        putBe32(r, list[from + n - 1].key);
    return r;
}

// "BR", PC [, continuation key]: one buffer per reply.
QByteArray SimBuffers::listClassic(const QByteArray &req)
{
    if ((req.size() != 3 && req.size() != 7) || uint8_t(req[2]) != pcNumber)
        return Controller::errorReply(req, 0x02);
    const int i = req.size() == 7 ? indexAfter(be32(req, 3)) : 0;
    QByteArray r("br");
    // Reached when the list is empty or the continuation key was the last one or is unknown.
    if (i >= list.size()) {
        r.append('1');
        return r;
    }
    const SimBuffer &b = list[i];
    const bool more = i + 1 < list.size();
    r.append(more ? '2' : '3');
    putBe32(r, b.key);
    putBe16(r, b.calcFrom);
    putBe16(r, b.samplesPerDay);
    // The continuation key goes before the local character, which therefore sits at byte 15 when
    // more follow and at byte 11 in the last reply.
    if (more)
        putBe32(r, b.key);
    r.append(b.localFlag ? '1' : '0');
    return r;
}

// "BW", PC, key, calcFrom, samplesPerDay [, local character] -> "bw", status.
QByteArray SimBuffers::writeSettings(const QByteArray &req)
{
    if ((req.size() != 11 && req.size() != 12) || uint8_t(req[2]) != pcNumber)
        return Controller::errorReply(req, 0x02);
    QByteArray r("bw");
    r.append(bwStatus);
    if (bwStatus != '0')
        return r;
    const quint32 key = be32(req, 3);
    SimBuffer *b = find(key);
    // Writing to an unknown key creates the buffer. b is taken from the list after the append, as
    // growing may move the elements.
    if (!b) {
        list.append(SimBuffer{});
        b = &list.last();
        b->key = key;
    }
    b->calcFrom = be16(req, 7);
    b->samplesPerDay = be16(req, 9);
    // The 11-byte form has no local character and leaves the flag as it was.
    if (req.size() == 12)
        b->localFlag = req[11] == '1';
    return r;
}

// "SR", PC, key -> "sr", key, state character.
QByteArray SimBuffers::localState(const QByteArray &req)
{
    if (req.size() != 7 || uint8_t(req[2]) != pcNumber)
        return Controller::errorReply(req, 0x02);
    if (srRefuseCode)
        return Controller::errorReply(req, srRefuseCode);
    const SimBuffer *b = find(be32(req, 3));
    if (!b)
        return Controller::errorReply(req, 0x02);
    QByteArray r("sr");
    putBe32(r, b->key);
    r.append(b->localState ? '1' : '0');
    return r;
}

// "BD", PC, key [, from-stamp] and "XBE", ID, 250, PC, key [, from-stamp].
QByteArray SimBuffers::readBlock(const QByteArray &req, const QByteArray &id, bool extended)
{
    const int keyAt = extended ? 12 : 3;
    // The length alone tells the two requests apart: the longer one ends in a stamp and sets the
    // position, the shorter one continues from the cursor.
    const int firstLen = extended ? 20 : 11, nextLen = extended ? 16 : 7;
    if (req.size() != firstLen && req.size() != nextLen)
        return Controller::errorReply(req, 0x02);
    if (extended && (req.mid(3, 6) != id || uint8_t(req[11]) != pcNumber))
        return Controller::errorReply(req, 0x02);
    if (!extended && uint8_t(req[2]) != pcNumber)
        return Controller::errorReply(req, 0x02);
    const quint32 key = be32(req, keyAt);
    // Checked before the lookup, so a refused key need not be in the list.
    if (refusedKeys.contains(key))
        return Controller::errorReply(req, refuseCode);
    const SimBuffer *b = find(key);
    if (!b)
        return Controller::errorReply(req, 0x02);
    Cursor &c = cursor(key);
    if (req.size() == firstLen) {
        // From the first record at or after the stamp (-1: from the start).
        const int32_t from = int32_t(be32(req, keyAt + 4));
        // Binary search for the first stamp not below from, which relies on ascending stamps. If
        // all are earlier, lo ends at size() and the block is empty.
        int lo = 0, hi = b->size();
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (b->at(mid).stamp < from)
                lo = mid + 1;
            else
                hi = mid;
        }
        c.next = from == -1 ? 0 : lo;
    }
    // qMax covers a cursor beyond the end, possible because cursors stay when a buffer is closed.
    // With 250 records and recordsPerBlock at 100, blocks of 100, 100 and 50 carry status 0, 0 and
    // 2; a further request gets status 1 and no records.
    const int n = qMax(0, qMin(recordsPerBlock, b->size() - c.next));
    const bool last = c.next + n >= b->size();
    QByteArray records;
    records.reserve(n * 8);
    for (int i = 0; i < n; ++i)
        putRecord(records, b->at(c.next + i));
    // The position moves as soon as the block is built, so repeating a continuing request yields
    // the following block, not the same one.
    c.next += n;
    ++blocksServed;
    QByteArray r;
    if (extended) {
        r = "xbe";
        r += id;
        r.append(char(pcNumber));
        r.append(char(n == 0 ? 1 : (last ? 2 : 0)));
        putBe32(r, key);
        putBe16(r, uint16_t(n));
        putBe16(r, 0);
    } else {
        // The classic header has no key or count: records start at byte 3 and fill the rest, 8
        // bytes each.
        r = "bd";
        r.append(n == 0 ? '1' : (last ? '2' : '0'));
    }
    return r + records;
}

// Closing removes the buffer from the list, so a later read of that key is refused with code 0x02
// unless "BW" or add() brings it back.
QByteArray SimBuffers::close(const QByteArray &req)
{
    if (req.size() != 7 || uint8_t(req[2]) != pcNumber)
        return Controller::errorReply(req, 0x02);
    const quint32 key = be32(req, 3);
    if (refusedKeys.contains(key))
        return Controller::errorReply(req, refuseCode);
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].key == key) {
            list.removeAt(i);
            ++closes;
            return QByteArray("bc");
        }
    return Controller::errorReply(req, 0x02);
}

} // namespace cv::sim
