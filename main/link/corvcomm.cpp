/*
 * Sends one request at a time over the port and hands its reply to the event bound to the
 * request's slot. SetTxBuffer escapes and checksums a request into a slot, TxManager picks the
 * next filled slot when the link is idle, TxStart frames it, and DoRecieve gathers the reply until
 * FrameEnd checks it and moves on. The trigger handlers steer by status_, current_ and tryCount_,
 * which decide between waiting, resending and giving up. A request that is refused or runs out of
 * tries gets a locally made error reply through the same events. Filled slots wait until Aktive
 * has run.
 */
#include "main/link/corvcomm.h"

#include <QMetaObject>

#include <utility>

#include <memory>

namespace cv {

namespace {
constexpr quint16 kLineErrorMask = 7;
}

// The assembler is given rx_.Data as its buffer, so a reply is already in place when FrameEnd sets
// rx_.Length.
TCorvComm::TCorvComm(QObject *owner, TimerFactory *timers)
    : CommPort(owner, timers), asm_(ctl::SOH, rx_.Data, CVRxString::Capacity)
{
    setAutoOpen(true);
    setBaud(38400);
    setComNumber(1);
    setDeviceLayer(dlWin32);
    setWsPort(QStringLiteral("51122"));
    setParity(pEven);
    setDataBits(7);
    setStopBits(1);
    setInSize(2048);
    setOutSize(2048);
    setDTR(true);
    setRTS(true);
    setHWFlowOptions(hwfUseDTR | hwfUseRTS | hwfRequireCTS);
    setSWFlowOptions(swfNone);

    // Password requests and replies never reach the trace or log files. The
    // masks look only at what is traced or logged: one switched on in the
    // middle of a frame masks until the next frame starts.
    setTraceFilter([this](bool transmit, QByteArray &bytes) { (transmit ? txMask_ : rxMask_).mask(bytes, protocol_); },
                   [this] {
                       txMask_.restartMasked();
                       rxMask_.restartMasked();
                   });

    // The callback is looked up when the signal fires, so it may be bound or cleared after
    // construction.
    connect(this, &CommPort::wsConnect, this, [this] {
        if (OnWsConnect)
            OnWsConnect(this);
    });
    connect(this, &CommPort::wsDisconnect, this, [this] {
        if (OnWsDisconnect)
            OnWsDisconnect(this);
    });
    connect(this, &CommPort::wsError, this, [this](int code) {
        if (OnWsError)
            OnWsError(this, code);
    });
}

TCorvComm::~TCorvComm()
{
    // The port closes in the base destructor; nothing of ours may run then.
    for (const auto &c : std::as_const(hooks_))
        disconnect(c);
    hooks_.clear();
    // The three connections made in the constructor are not in hooks_, so this call removes them.
    disconnect(this, nullptr, this, nullptr);
}

int TCorvComm::AnswerTimeoutMs(uint16_t timeOutTime)
{
    // Whole ticks plus one, so the wait is not shorter than asked: 1000 gives 18 + 1 = 19 ticks,
    // which is 1044 ms, and 0 still gives one tick, 55 ms.
    const int ticks = int((uint32_t(timeOutTime) * 1675u / 92u) / 1000u) + 1;
    // One tick of the serial library's timer is 92/1675 s.
    return int((int64_t(ticks) * 92000 + 1675 / 2) / 1675);
}

bool TCorvComm::Busy() const
{
    // Counts the request on the line and those in slots. A refused request whose error reply is
    // still queued does not count.
    if (current_.Length > 0)
        return true;
    for (const auto &s : slots_)
        if (s.Length > 0)
            return true;
    return false;
}

const TCorvComm::TReadyEvent &TCorvComm::ReadyEventOf(int slot) const
{
    // Indexed by slot number, so the order here must follow the slot constants. The index is not
    // checked.
    static const TReadyEvent TCorvComm::*const members[SlotCount] = {
        &TCorvComm::OnInitReady,     &TCorvComm::OnAlarmReady,     &TCorvComm::OnRTClockReady,
        &TCorvComm::OnPaswordReady,  &TCorvComm::OnDataReadReady,  &TCorvComm::OnDataWriteReady,
        &TCorvComm::OnPageReady,     &TCorvComm::OnNameReady,      &TCorvComm::OnTextPrintReady,
        &TCorvComm::OnGraphDataReady, &TCorvComm::OnOpslDataReady, &TCorvComm::OnOpslCtrlReady,
    };
    return this->*members[slot];
}

void TCorvComm::StopAnswerTimer()
{
    // Handle 0 stands for no trigger, which is how UnAktive leaves it.
    if (timerTrigger_)
        setTimerTrigger(timerTrigger_, 0, false);
}

void TCorvComm::ArmAnswerTimer()
{
    if (timerTrigger_)
        setTimerTrigger(timerTrigger_, AnswerTimeoutMs(timeOutTime_), true);
}

void TCorvComm::Aktive()
{
    if (active_)
        return;
    // Kept in hooks_ so that UnAktive can drop these connections and leave the constructor's in
    // place.
    hooks_ << connect(this, &CommPort::triggerTimer, this, &TCorvComm::DoTimeOut)
           << connect(this, &CommPort::triggerAvail, this, &TCorvComm::DoRecieve)
           << connect(this, &CommPort::triggerOutputDrained, this, &TCorvComm::DoTransmit)
           << connect(this, &CommPort::triggerLineError, this, &TCorvComm::DoLineError);
    status_ = csIdle;
    lastSlot_ = 0;
    timerTrigger_ = addTimerTrigger();
    outTrigger_ = addStatusTrigger(StatusTrigger::OutputDrained);
    lineTrigger_ = addStatusTrigger(StatusTrigger::LineStatus);
    active_ = true;
    classer_.clear();
    setStatusTrigger(lineTrigger_, kLineErrorMask, true);
    // The link opens with a NAK in csInit and not as idle, which holds back the slots: TxManager
    // sends only from csIdle.
    Abort(csInit, 0, ctl::NAK);
}

void TCorvComm::UnAktive()
{
    if (!active_)
        return;
    // Cleared first, so a trigger handler that still runs during the teardown does nothing.
    // current_ and the slots keep their contents: the Abort in a later Aktive answers the current
    // request with an error, and the slots are sent after that.
    active_ = false;
    classer_.clear();
    removeTrigger(timerTrigger_);
    removeTrigger(outTrigger_);
    removeTrigger(lineTrigger_);
    timerTrigger_ = outTrigger_ = lineTrigger_ = 0;
    setOpen(false);
    for (const auto &c : std::as_const(hooks_))
        disconnect(c);
    hooks_.clear();
}

void TCorvComm::KeepAlive()
{
    // Only on an idle link: sent between a frame and its drain, it would
    // take the drain that starts the exchange's answer timer.
    if (!active_ || status_ != csIdle || current_.Length > 0)
        return;
    // The keep-alive is no exchange: its drain must not start the answer timer.
    setStatusTrigger(outTrigger_, 0, false);
    putBlock(ControlBytes(protocol_, ctl::NUL));
}

void TCorvComm::SetStatus(TStatus status, uint16_t data)
{
    // The new status is stored before the handler runs. Only a change is reported, so the same
    // status with other data stays silent.
    const bool changed = status != status_;
    status_ = status;
    if (changed && OnStatus)
        OnStatus(this, status, tryCount_, data);
}

// Each setter fixes the slot, and with it the ready event and the place in TxManager's turn.
void TCorvComm::SetInit(CVTxString &s, TTranslateOptions o, HWND h, uint16_t r) { SetTxBuffer(s, o, slInit, h, r); }
void TCorvComm::SetAlarm(CVTxString &s, TTranslateOptions o, HWND h, uint16_t r) { SetTxBuffer(s, o, slAlarm, h, r); }
void TCorvComm::SetRTClock(CVTxString &s, TTranslateOptions o, HWND h, uint16_t r) { SetTxBuffer(s, o, slRTClock, h, r); }
void TCorvComm::SetPasword(CVTxString &s, TTranslateOptions o, HWND h, uint16_t r) { SetTxBuffer(s, o, slPasword, h, r); }
void TCorvComm::SetDataRead(CVTxString &s, TTranslateOptions o, HWND h, uint16_t r) { SetTxBuffer(s, o, slDataRead, h, r); }
void TCorvComm::SetDataWrite(CVTxString &s, TTranslateOptions o, HWND h, uint16_t r) { SetTxBuffer(s, o, slDataWrite, h, r); }
void TCorvComm::SetPage(CVTxString &s, TTranslateOptions o, HWND h, uint16_t r) { SetTxBuffer(s, o, slPage, h, r); }
void TCorvComm::SetNaam(CVTxString &s, TTranslateOptions o, HWND h, uint16_t r) { SetTxBuffer(s, o, slNaam, h, r); }
void TCorvComm::SetTextPrint(CVTxString &s, TTranslateOptions o, HWND h, uint16_t r) { SetTxBuffer(s, o, slTextPrint, h, r); }
void TCorvComm::SetGraphData(CVTxString &s, TTranslateOptions o, HWND h, uint16_t r) { SetTxBuffer(s, o, slGraphData, h, r); }
void TCorvComm::SetOpslData(CVTxString &s, TTranslateOptions o, HWND h, uint16_t r) { SetTxBuffer(s, o, slOpslData, h, r); }
void TCorvComm::SetOpslCtrl(CVTxString &s, TTranslateOptions o, HWND h, uint16_t r) { SetTxBuffer(s, o, slOpslCtrl, h, r); }

void TCorvComm::SetSlot(int slot, CVTxString &s, TTranslateOptions o, HWND h, uint16_t r)
{
    if (slot >= 0 && slot < SlotCount)
        SetTxBuffer(s, o, slot, h, r);
}

void TCorvComm::SetTxBuffer(CVTxString &Str, TTranslateOptions Options, int slot, HWND HndSender, uint16_t RunID)
{
    // Cleared before the handler and taken right after it, so a refusal concerns this request
    // alone.
    txRefused_ = false;
    if (OnStringTransmit)
        OnStringTransmit(this, Str, protocol_, Options);
    const bool refusedByHandler = std::exchange(txRefused_, false);
    TTxBuffer &b = slots_[slot];
    // The slot is emptied first: a new request replaces one still waiting there, and an empty
    // string just clears it.
    b.Length = 0;
    b.Options = Options;
    b.HndSender = HndSender;
    b.RunID = RunID;
    if (Str.Length <= 0)
        return;
    int n = -1;
    if (Str.Length <= CVTxString::Capacity && !refusedByHandler)
        n = EscapeInto(Str.Data, Str.Length, b.Data, CVTxString::Capacity);
    if (n < 0) {
        // Too long for the slot once escaped, or a conversion that cannot
        // be made: refused, never cut nor sent unconverted. The reply
        // comes from the event loop like any other, not from inside the call.
        TTxBuffer refused;
        // The error reply needs the two command letters, the options and the addressee, so only
        // these are carried along.
        refused.Data[0] = Str.Data[0];
        refused.Data[1] = Str.Data[1];
        refused.Options = Options;
        refused.HndSender = HndSender;
        refused.RunID = RunID;
        // With this object as context, Qt drops the queued call if the link is destroyed first.
        // The ready event is looked up when the call runs, so a binding changed in the meantime
        // counts.
        QMetaObject::invokeMethod(
            this, [this, refused, slot]() mutable {
                refused.Ready = ReadyEventOf(slot);
                AnswerLocalError(refused);
            },
            Qt::QueuedConnection);
        return;
    }
    // The checksum starts with STX and covers the unescaped payload, hence Str and not the slot's
    // data. cv70 sends it as four characters, cv71 as two bytes, high byte first.
    uint16_t crc = Crc16Update(0, ctl::STX);
    crc = Crc16(Str.Data, size_t(Str.Length), crc);
    if (protocol_ == cv70) {
        CrcToText(crc, b.Crc);
    } else {
        b.Crc[0] = uint8_t(crc >> 8);
        b.Crc[1] = uint8_t(crc);
        b.Crc[2] = b.Crc[3] = 0;
    }
    // Set last, because a length above 0 is what marks the slot as ready to send.
    b.Length = n;
    TxManager();
}

void TCorvComm::TxManager()
{
    if (!active_ || status_ != csIdle)
        return;
    tryCount_ = 0;
    current_.Length = 0;
    // The search starts behind the slot served last, so a slot that is refilled constantly cannot
    // hold up the others. After slot 3 it looks at 4, 5 and so on, and at 3 itself last.
    for (int i = 1; i <= SlotCount; ++i) {
        const int s = (lastSlot_ + i) % SlotCount;
        if (slots_[s].Length > 0) {
            current_ = slots_[s];
            current_.Ready = ReadyEventOf(s);
            // Freed before sending, so the next request for this slot can be queued while this one
            // is on the line.
            slots_[s].Length = 0;
            lastSlot_ = s;
            TxStart();
            return;
        }
    }
}

void TCorvComm::TxStart()
{
    if (!active_)
        return;
    StopAnswerTimer();
    // Serves first sends and resends alike. TxManager resets the count, each send raises it, and
    // once the tries are used up the request is answered with an error.
    if (tryCount_ < timeOutCount_ && current_.Length > 0) {
        SetStatus(csSending, 0);
        // The status handler may have called UnAktive.
        if (!active_)
            return;
        // Armed before the write so that the frame's drain is caught; DoTransmit then starts the
        // answer timer.
        setStatusTrigger(outTrigger_, 1, true);
        // The whole frame in one write.
        QByteArray f;
        // The framing adds at most 8 bytes under cv71: ESC STX, two checksum bytes each possibly
        // doubled, and ESC ETX.
        f.reserve(current_.Length + 10);
        if (protocol_ == cv71)
            f.append(char(ctl::ESC));
        f.append(char(ctl::STX));
        f.append(reinterpret_cast<const char *>(current_.Data), current_.Length);
        if (protocol_ == cv70) {
            f.append(reinterpret_cast<const char *>(current_.Crc), 4);
        } else {
            for (int i = 0; i < 2; ++i) {
                // A checksum byte equal to ESC is doubled, or it would read as the start of a
                // control. The data was escaped in SetTxBuffer.
                if (current_.Crc[i] == ctl::ESC)
                    f.append(char(ctl::ESC));
                f.append(char(current_.Crc[i]));
            }
            f.append(char(ctl::ESC));
        }
        f.append(char(ctl::ETX));
        ++tryCount_;
        putBlock(f);
        return;
    }
    if (current_.Length > 0) {
        const TTxBuffer req = current_;
        // Emptied before the reply handlers run, so the Abort below does not answer the same
        // request again.
        current_.Length = 0;
        AnswerLocalError(req);
    }
    Abort(csIdle, 0, -1);
    TxManager();
}

void TCorvComm::SendChar(TStatus status, uint8_t c)
{
    if (active_)
        StopAnswerTimer();
    SetStatus(status, 0);
    // The drain of this character starts the answer timer again through DoTransmit.
    setStatusTrigger(outTrigger_, 1, true);
    putBlock(ControlBytes(protocol_, c));
}

void TCorvComm::Abort(TStatus status, uint16_t data, int control)
{
    if (active_)
        StopAnswerTimer();
    SetStatus(status, data);
    // csRxError keeps the current request, so a later TxStart can send it again within its tries.
    // With any other status the request is given up and answered with an error.
    if (current_.Length > 0 && status != csRxError) {
        const TTxBuffer req = current_;
        current_.Length = 0;
        AnswerLocalError(req);
    }
    flushOutBuffer();
    flushInBuffer();
    // A negative control sends nothing. active_ is tested again because the handlers above may
    // have switched the link off.
    if (control >= 0 && active_) {
        setStatusTrigger(outTrigger_, 1, true);
        putBlock(ControlBytes(protocol_, uint8_t(control)));
    }
}

void TCorvComm::AnswerLocalError(const TTxBuffer &req)
{
    auto r = std::make_unique<CVRxString>();
    MakeLocalErrorReply(protocol_, req.Data[0], req.Data[1], *r);
    // Follows the path of a real reply: this event may rewrite the record first, and the ready
    // event then gets a copy of the result.
    if (OnStringRecieved)
        OnStringRecieved(this, *r, protocol_, req.Options);
    if (req.Ready) {
        const auto copy = std::make_unique<CVRxString>(*r);
        const TReadyEvent ev = req.Ready; // the handler may rebind the event
        ev(this, *copy, req.HndSender, req.RunID);
    }
}

void TCorvComm::DoRecieve(const QByteArray &batch)
{
    // Each batch restarts the timer, so a timeout means silence on the line and not a long reply.
    if (active_)
        ArmAnswerTimer();
    const qsizetype n = batch.size();
    const auto *p = reinterpret_cast<const uint8_t *>(batch.constData());
    bool handled = false; // a frame, an ACK or a NAK: the rest is dropped
    for (qsizetype i = 0; i < n; ++i) {
        if (handled) {
            // Drops a half-read sequence, so that it cannot change the meaning of the next batch's
            // first byte.
            classer_.clear();
            continue;
        }
        LinkClass cls;
        if (!classer_.classify(p[i], protocol_, cls))
            continue;
        // An idle link ignores what arrives, but only after classifying it, so the classifier
        // stays in step with the stream.
        if (!active_ || status_ == csIdle)
            continue;
        // During a resync only an ACK counts. It lets TxStart send the current request, or go idle
        // and look for the next one when there is none.
        if (IsResyncStatus(status_)) {
            bool ack = cls.is(ctl::ACK);
            // A bare ACK in a short batch: the controller speaks cv70.
            if (!ack && protocol_ == cv71 && !cls.control && cls.value == ctl::ACK && n <= 3) {
                FallBackToCv70();
                ack = true;
            }
            if (ack) {
                handled = true;
                TxStart();
            }
            continue;
        }
        // Tested ahead of the wait and receive states, so a NAK in the middle of a reply also
        // leads to a resend, which uses up a try.
        if (cls.is(ctl::NAK)) {
            handled = true;
            SetStatus(csAbortRequest, 0);
            TxStart();
            continue;
        }
        if (IsWaitStatus(status_)) {
            // NUL keeps the wait going, with the timer already restarted above. SOH opens a reply.
            if (cls.is(ctl::NUL)) {
                SetStatus(csWaitReceive, 0);
            } else if (cls.is(ctl::SOH)) {
                asm_.restart();
                SetStatus(csReceiving, 0);
            } else if (cls.is(ctl::SYN)) {
                SetStatus(csWaitInit, 0);
            }
            continue;
        }
        if (status_ == csReceiving) {
            // A second SOH drops what was gathered and starts the reply over.
            if (cls.is(ctl::SOH)) {
                asm_.restart();
            } else if (cls.is(ctl::EOT)) {
                handled = true;
                FrameEnd();
            } else if (!asm_.push(cls.value, protocol_)) {
                // A reply too long for the record ends the request with an error; it is not sent
                // again.
                Abort(csRxOverflow, 0, ctl::NAK);
            }
        }
    }
}

void TCorvComm::FrameEnd()
{
    // A bad checksum resends the same request. The try count runs on, so repeated failures end in
    // an error reply.
    if (!asm_.crcGood(protocol_)) {
        SetStatus(csCrcError, 0);
        TxStart();
        return;
    }
    StopAnswerTimer();
    // Idle is set before the events run, so a request made inside a handler can go out at once.
    // That is why current_ is copied and emptied first.
    SetStatus(csIdle, 0);
    rx_.Length = asm_.length();
    if (current_.Length > 0) {
        const TTxBuffer req = current_;
        current_.Length = 0;
        if (OnStringRecieved)
            OnStringRecieved(this, rx_, protocol_, req.Options);
        if (req.Ready) {
            // The handler gets its own copy: a nested event loop in it may
            // receive the next reply into the link's record.
            const auto copy = std::make_unique<CVRxString>(rx_);
            const TReadyEvent ev = req.Ready;
            ev(this, *copy, req.HndSender, req.RunID);
        }
    }
    // Does nothing when a handler has already started the next request, since the link is then no
    // longer idle.
    TxManager();
}

void TCorvComm::FallBackToCv70()
{
    protocol_ = cv70;
    TTxBuffer &init = slots_[slInit];
    // The checksum was stored in the two-byte cv71 form, but TxStart now sends all four checksum
    // bytes as text.
    if (init.Length >= 2 && init.Data[0] == 'T' && init.Data[1] == 'R') {
        // Re-state the CRC of the set-up's first request in the cv70 text form.
        uint8_t raw[CVTxString::Capacity];
        int m = 0;
        // The checksum covers the unescaped payload, so the byte behind each ESC is skipped: ESC
        // ESC 'A' counts as ESC 'A'.
        for (int i = 0; i < init.Length; ++i) {
            raw[m++] = init.Data[i];
            if (init.Data[i] == ctl::ESC)
                ++i; // escaped pair
        }
        CrcToText(Crc16(raw, size_t(m), Crc16Update(0, ctl::STX)), init.Crc);
    }
}

void TCorvComm::DoTransmit(int handle)
{
    // The wait starts when the output has drained, so sending time is not taken from the
    // controller's time to answer.
    if (active_ && handle == outTrigger_)
        ArmAnswerTimer();
}

void TCorvComm::DoTimeOut(int handle)
{
    if (!active_ || handle != timerTrigger_ || status_ == csIdle)
        return;
    flushInBuffer();
    // A resync repeats its NAK without touching the try count, so it goes on until an answer
    // comes. Outside a resync the request is sent again until TxStart gives up.
    if (IsResyncStatus(status_)) {
        SendChar(csNakTimeout, ctl::NAK);
    } else {
        SetStatus(csTimeout, 0);
        TxStart();
    }
}

void TCorvComm::DoLineError(quint16 error, bool lineBreak)
{
    Q_UNUSED(lineBreak);
    if (!active_)
        return;
    // Re-armed in every state, so errors after one seen while idle are still
    // reported.
    setStatusTrigger(lineTrigger_, kLineErrorMask, true);
    // With no exchange under way there is nothing to abort.
    if (status_ == csIdle)
        return;
    // The error bits travel as the data of the status change, and the NAK asks the controller to
    // resynchronise.
    Abort(csRxError, error, ctl::NAK);
}

} // namespace cv
