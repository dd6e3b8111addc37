#pragma once
// Controller simulator: plays a controller on the far side of the link, for
// tests and as a demo device. It is a fixture, not part of the programs.
//
//  - Controller: what the controller knows (clock, identity, model, device
//    password, departments), the reply table (two command letters -> a
//    handler that makes the reply payload), the framing variant it speaks,
//    and the scripted faults.
//  - Session: one line to the PC (a TCP connection or the pseudo-terminal):
//    takes request frames apart, answers NAK with ACK, checks the CRC
//    (a bad frame is answered with NAK), asks the table and frames the reply.
//  - TcpServer / PtyPort (simtransport.h): the two ways in.
//
// Payloads in the table are binary, in the layouts of the controller's
// model; in cv70 the session turns requests from and replies into the
// character form of that variant (CharFormRequest / CharFormReply, the
// controller's side of the program's own conversion).

#include "main/link/protocol.h"
#include "main/link/records.h"
#include "tools/ctrlsim/simbuffers.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>

#include <functional>
#include <random>

namespace cv::sim {

struct Department {
    uint8_t number = 0;
    uint8_t sub = 0;
    QByteArray name; // sent in 14 bytes, blank padded, in the "ce" reply
};

// What to do with the next request frame instead of (or before) answering.
struct Fault {
    enum Kind {
        None,
        CorruptByte,     // the reply goes out with one byte changed (CRC error at the PC)
        DropReply,       // no reply to this request
        AnswerNak,       // NAK instead of the reply
        StaySilent,      // answer nothing (not even NAK) for ms, or until resume()
        CloseConnection, // close the line instead of answering (TCP)
        Delay,           // answer after ms
        Refuse,          // the error reply CAN, letters, code
    };
    Kind kind = None;
    int ms = 0;
    uint8_t code = 0x01;
    int nul = 0; // NUL bytes (working) sent before the reply
    int syn = 0; // SYN bytes (initialising) sent before the reply
};

class Controller : public QObject {
    Q_OBJECT
public:
    // Binary request in, binary reply out; an empty reply answers nothing.
    using Handler = std::function<QByteArray(const QByteArray &request)>;

    explicit Controller(TProtocol protocol = cv71, QObject *parent = nullptr);

    TProtocol protocol() const { return protocol_; }
    void setProtocol(TProtocol p) { protocol_ = p; }

    // What the set-up asks for.
    QDateTime clock() const; // the local time unless set
    void setClock(const QDateTime &t) { clock_ = t; }
    QByteArray id = QByteArray::fromHex("00a0b1c2d3e4");
    uint8_t model = 4;
    uint8_t versionMajor = 1;
    uint8_t versionMinor = 1;
    uint16_t implementation = 0x0002;
    QByteArray password;                                // empty: none set
    QByteArray passwordInputs = QByteArray(4, '\0');    // reply bytes 2..5
    // "PW" (the password change): taken and answered like "PR" with the new
    // password, or refused with this code (0: taken).
    uint8_t pwRefuseCode = 0;
    QList<Department> departments;
    bool ceSupported = true; // false: "CE" is refused, as by older controllers
    bool geSupported = true; // false: "GE" is refused with code 2, as by older controllers

    // Menu lines, by department, sub-department, page and line, as the
    // page commands read and write them: "GR" (page status), "GE" (status
    // and titles of every page of a department), "RS" (a line's
    // value as the department status), "RE", "RP" (whole page, newer models
    // only) and "WE" (write, lines with the writable flag 0x0002). Replies
    // take the layouts of the model: model 0 answers "RE"/"WE" in 12 bytes
    // (value, decimals, extra byte) and "RS" as a scaled integer with its
    // decimal count. A line or page that is not in the table is refused
    // with code 2, a write to a read-only line with code 4.
    struct Line {
        int32_t value = 0;
        uint8_t decimals = 0;
        uint8_t text = 0, format = 0, formatText = 0; // reply bytes 11-13
        uint16_t flags = 0x0003;                      // shown, writable
        uint8_t extra = 0;                            // model 0: reply byte 11
    };
    struct Page {
        uint16_t status = 0x0001; // active
        uint8_t title = 0, subTitle = 0;
    };
    static quint32 lineKey(uint8_t dept, uint8_t sub, uint8_t page, uint8_t line)
    {
        return quint32(dept) << 24 | quint32(sub) << 16 | quint32(page) << 8 | line;
    }
    QMap<quint32, Line> lines;
    QMap<quint32, Page> pages; // by lineKey(dept, sub, page, 0); a page with lines is active by default
    void setLine(uint8_t dept, uint8_t sub, uint8_t page, uint8_t line, const Line &l)
    {
        lines.insert(lineKey(dept, sub, page, line), l);
    }

    // The alarm state answered to "AR": none, or the department, the alarm
    // and time-out state digits and the flags (bit 0: signal it).
    struct AlarmState {
        bool active = false;
        uint8_t dept = 0, sub = 0;
        char alarm = '0', timeout = '0';
        uint8_t flags = 0;
    };
    AlarmState alarm;
    // A faulty clock: "TR" is answered with hour 25.
    bool invalidClock = false;

    // Data buffers for this PC and their commands ("XBH", "XBE", "BR", "BW",
    // "SR", "BD", "BC"; simbuffers.h).
    SimBuffers buffers;

    // The reply table. Built in: "TR" clock, "IR" identity, "VR" model and
    // version, "PR" password, "PW" password change, "CE" all departments, "CR" one department,
    // "AR" alarms (the alarm state). A handler set here replaces a built-in one; a
    // command without a handler gets the error reply with code 0x01. An
    // empty handler gives the command back to the built-in answer.
    void setHandler(const QByteArray &letters, Handler h)
    {
        if (h)
            table_.insert(letters.left(2), std::move(h));
        else
            table_.remove(letters.left(2));
    }
    void setReply(const QByteArray &letters, const QByteArray &reply);
    QByteArray answer(const QByteArray &request);
    static QByteArray errorReply(const QByteArray &request, uint8_t code);

    // Scripted faults: one per request frame, in order, then none.
    void pushFault(const Fault &f) { faults_.append(f); }
    void clearFaults() { faults_.clear(); }
    int pendingFaults() const { return int(faults_.size()); }
    // Random faults: each request frame meets one of kinds with the given
    // chance in percent, from a seeded generator (repeatable).
    void setRandomFaults(int percent, quint32 seed, const QList<Fault> &kinds);
    Fault nextFault();
    // Sent before every reply (working / initialising).
    void setPreamble(int nul, int syn)
    {
        nul_ = nul;
        syn_ = syn;
    }
    int preambleNul() const { return nul_; }
    int preambleSyn() const { return syn_; }

    // Silence (StaySilent): nothing is answered meanwhile.
    void beSilent(int ms);
    void resume();
    bool silent() const { return silent_; }

    // Counters.
    int requests = 0;       // good request frames
    int replies = 0;        // reply frames sent
    int badFrames = 0;      // request frames with a bad CRC or too long
    int naksAnswered = 0;   // NAKs answered with ACK
    int faultsInjected = 0;

Q_SIGNALS:
    void requestSeen(const QByteArray &request);

private:
    QByteArray builtIn(const QByteArray &request);
    QByteArray pageCommand(const QByteArray &request);

    TProtocol protocol_;
    QDateTime clock_;
    QHash<QByteArray, Handler> table_;
    QList<Fault> faults_;
    int randomPercent_ = 0;
    QList<Fault> randomKinds_;
    std::mt19937 rng_;
    int nul_ = 0;
    int syn_ = 0;
    bool silent_ = false;
    quint64 silenceId_ = 0;
};

// cv70 character form of the controller's side: the request as the PC sent
// it back to binary, and the binary reply into the form the PC decodes.
QByteArray CharFormRequest(const QByteArray &sent);
QByteArray CharFormReply(const QByteArray &reply);

class Session : public QObject {
    Q_OBJECT
public:
    using Writer = std::function<void(const QByteArray &bytes)>;
    using Closer = std::function<void()>;

    Session(Controller *c, Writer write, Closer close, QObject *parent = nullptr);

    void feed(QByteArrayView bytes);

private:
    void onFrame(const QByteArray &sent);
    void send(const QByteArray &bytes);
    void sendReply(const QByteArray &binary, const Fault &f);

    QPointer<Controller> c_;
    Writer write_;
    Closer close_;
    LinkFrameScanner scanner_;
};

} // namespace cv::sim
