#pragma once
// The simulated controller's data buffers: one buffer per logged menu line
// for this PC, with its settings (sampling grid, local flag, local state) and
// its records, and the commands that list and read them:
//   "XBH" / "BR"  list the buffers (extended form with the identity, classic
//                 form one buffer per reply), continued by key;
//   "BW"          write a line's buffer settings (a new line gets a buffer
//                 without records), answered "bw" and a status character;
//   "SR"          a buffer's local state;
//   "XBE" / "BD"  read a buffer from a minute stamp on, block by block;
//   "BC"          close a buffer (it leaves the list).
// Replies are binary in the newer models' layouts; the session turns them
// into the character form in cv70.
//
// Records are generated (a start, a step in minutes, a count, values from a
// base and a slope) or given one by one; they are never held for a generated
// buffer, so a buffer of millions of records costs nothing.

#include <QByteArray>
#include <QList>
#include <QSet>

#include <cstdint>
#include <vector>

namespace cv::sim {

struct BufferRecord {
    int32_t stamp = 0; // minute time stamp
    float value = 0;
};

struct SimBuffer {
    quint32 key = 0;            // packed line key: department, sub-department, page, line
    uint16_t calcFrom = 0;      // sampling grid as listed
    uint16_t samplesPerDay = 96;
    bool localFlag = false;     // the settings list marks the buffer as local
    bool localState = false;    // the "SR" answer
    // Generated records: start (a date-time), step and count; the value of
    // record i is base + slope * (i % 1000).
    double start = 45000.0;
    int stepMinutes = 15;
    int count = 0;
    float base = 0;
    float slope = 0.5f;
    // Given records, in place of the generated ones when not empty.
    std::vector<BufferRecord> records;

    int size() const { return records.empty() ? count : int(records.size()); }
    BufferRecord at(int i) const;
};

class SimBuffers {
public:
    QList<SimBuffer> list;
    uint8_t pcNumber = 1;
    int recordsPerBlock = 64;   // "bd" / "xbe" block size
    int settingsPerReply = 4;   // "xbh" records per reply
    bool extendedSupported = true; // false: "XB..." is refused (code 1), as by older controllers
    // Keys whose read-out and close requests are refused with this code.
    QSet<quint32> refusedKeys;
    uint8_t refuseCode = 3;
    // "SR": refuse with this code instead of answering (0: answer).
    uint8_t srRefuseCode = 0;
    // "BW": the status character of the reply; any other than '0' refuses
    // the settings and leaves the list as it is.
    char bwStatus = '0';
    // Requests seen, by command letters.
    int blocksServed = 0;
    int closes = 0;

    // Adds a buffer of generated records for the line key in decimal form.
    SimBuffer &add(int32_t lineKey, int count, double start = 45000.0, int stepMinutes = 15);
    SimBuffer *find(quint32 key);

    // The reply to one of the buffer commands; empty when the letters are
    // not one of them. id: the controller's identity (6 bytes).
    QByteArray answer(const QByteArray &request, const QByteArray &id);
    static bool handles(const QByteArray &request);
    static quint32 packKey(int32_t lineKey);

private:
    QByteArray listExtended(const QByteArray &req, const QByteArray &id);
    QByteArray listClassic(const QByteArray &req);
    QByteArray localState(const QByteArray &req);
    QByteArray writeSettings(const QByteArray &req);
    QByteArray readBlock(const QByteArray &req, const QByteArray &id, bool extended);
    QByteArray close(const QByteArray &req);
    int indexAfter(quint32 key) const;

    struct Cursor {
        quint32 key = 0;
        int next = 0;
    };
    QList<Cursor> cursors_;
    Cursor &cursor(quint32 key);
};

// A reply to "XBH" that lists no buffers for the asking PC: for sessions
// that should start without a data-buffer read-out.
QByteArray NoBuffersReply(const QByteArray &request);

} // namespace cv::sim
