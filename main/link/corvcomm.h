#pragma once
// TCorvComm: the one component through which the program talks to a
// controller. It is a communication port (serial line or TCP socket) with
// twelve request slots on top: a requester sets its request into its slot,
// the link frames it at once, sends one exchange at a time in round-robin
// order over the slots, repeats on time-out, CRC error or the controller's
// NAK, and hands the reply - or, when every try failed, the locally made
// error reply - to the event of the slot that sent it. It never throws.
//
// Everything runs on the thread of the event loop; events are called
// synchronously from the port's triggers or from a slot operation, and
// their handlers may set new requests. Handlers must not destroy the link.

#include "main/link/protocol.h"
#include "main/link/records.h"
#include "platform/commport.h"
#include "platform/winmsg.h"

#include <functional>

namespace cv {

class TCorvComm : public CommPort {
    Q_OBJECT
public:
    using TStatusEvent = std::function<void(TCorvComm *Sender, TStatus Status, uint8_t TryCount, uint16_t Data)>;
    using TRxStringEvent =
        std::function<void(TCorvComm *Sender, CVRxString &Str, TProtocol Protocol, TTranslateOptions Options)>;
    using TTxStringEvent =
        std::function<void(TCorvComm *Sender, CVTxString &Str, TProtocol Protocol, TTranslateOptions Options)>;
    using TReadyEvent =
        std::function<void(TCorvComm *Sender, const CVRxString &Str, HWND HndSender, uint16_t RunID)>;
    using TNotifyEvent = std::function<void(TCorvComm *Sender)>;
    using TWsErrorEvent = std::function<void(TCorvComm *Sender, int Index)>;

    // Slots in round-robin order.
    enum Slot {
        slInit = 0,
        slAlarm,
        slRTClock,
        slPasword,
        slDataRead,
        slDataWrite,
        slPage,
        slNaam,
        slTextPrint,
        slGraphData,
        slOpslData,
        slOpslCtrl,
        SlotCount
    };

    // timers: the factory of the answer timer (nullptr: the current one).
    explicit TCorvComm(QObject *owner = nullptr, TimerFactory *timers = nullptr);
    ~TCorvComm() override;

    uint16_t TimeOutTime() const { return timeOutTime_; }
    void setTimeOutTime(uint16_t ms) { timeOutTime_ = ms; }
    uint8_t TimeOutCount() const { return timeOutCount_; }
    void setTimeOutCount(uint8_t n) { timeOutCount_ = n; }
    TProtocol Protocol() const { return protocol_; }
    void setProtocol(TProtocol p) { protocol_ = p; }

    // Events.
    TStatusEvent OnStatus;
    TRxStringEvent OnStringRecieved;
    TTxStringEvent OnStringTransmit;
    // Called by the OnStringTransmit handler: the request cannot go out as
    // it is (its conversion failed); its requester gets the local error
    // reply instead.
    void RefuseTransmit() { txRefused_ = true; }
    TReadyEvent OnInitReady;
    TReadyEvent OnAlarmReady;
    TReadyEvent OnRTClockReady;
    TReadyEvent OnPaswordReady;
    TReadyEvent OnDataReadReady;
    TReadyEvent OnDataWriteReady;
    TReadyEvent OnPageReady;
    TReadyEvent OnNameReady;
    TReadyEvent OnTextPrintReady;
    TReadyEvent OnGraphDataReady;
    TReadyEvent OnOpslDataReady;
    TReadyEvent OnOpslCtrlReady;
    TNotifyEvent OnWsConnect;
    TNotifyEvent OnWsDisconnect;
    TWsErrorEvent OnWsError;

    // Starts the link on the port (opened by the caller, or by AutoOpen):
    // buffers emptied, NAK sent, then it waits for the controller's ACK.
    void Aktive();
    // Stops the link and closes the port. Slots and the current request stay.
    void UnAktive();
    // Sends NUL (ESC NUL in cv71) without arming the answer timer; for use
    // while no exchange runs.
    void KeepAlive();

    // The slot operations. The transmit event converts Str in place (so the
    // caller's record changes); a request already waiting in the slot is
    // replaced. A request whose escaped payload does not fit the slot is
    // refused: its requester gets the local error reply, delivered from the
    // event loop.
    void SetInit(CVTxString &Str, TTranslateOptions Options, HWND HndSender, uint16_t RunID);
    void SetAlarm(CVTxString &Str, TTranslateOptions Options, HWND HndSender, uint16_t RunID);
    void SetRTClock(CVTxString &Str, TTranslateOptions Options, HWND HndSender, uint16_t RunID);
    void SetPasword(CVTxString &Str, TTranslateOptions Options, HWND HndSender, uint16_t RunID);
    void SetDataRead(CVTxString &Str, TTranslateOptions Options, HWND HndSender, uint16_t RunID);
    void SetDataWrite(CVTxString &Str, TTranslateOptions Options, HWND HndSender, uint16_t RunID);
    void SetPage(CVTxString &Str, TTranslateOptions Options, HWND HndSender, uint16_t RunID);
    void SetNaam(CVTxString &Str, TTranslateOptions Options, HWND HndSender, uint16_t RunID);
    void SetTextPrint(CVTxString &Str, TTranslateOptions Options, HWND HndSender, uint16_t RunID);
    void SetGraphData(CVTxString &Str, TTranslateOptions Options, HWND HndSender, uint16_t RunID);
    void SetOpslData(CVTxString &Str, TTranslateOptions Options, HWND HndSender, uint16_t RunID);
    void SetOpslCtrl(CVTxString &Str, TTranslateOptions Options, HWND HndSender, uint16_t RunID);
    void SetSlot(int slot, CVTxString &Str, TTranslateOptions Options, HWND HndSender, uint16_t RunID);

    // State, for the diagnostics panel and tests.
    bool IsActive() const { return active_; }
    TStatus Status() const { return status_; }
    uint8_t TryCount() const { return tryCount_; }
    int LastServedSlot() const { return lastSlot_; }
    bool SlotPending(int slot) const { return slot >= 0 && slot < SlotCount && slots_[slot].Length > 0; }
    bool RequestPending() const { return current_.Length > 0; }
    bool Busy() const;

    // The answer time-out in milliseconds: the serial library's tick count
    // trunc(trunc(ms * 1675 / 92) / 1000) + 1 at 18.2 ticks per second.
    static int AnswerTimeoutMs(uint16_t timeOutTime);

private:
    struct TTxBuffer {
        int32_t Length = 0; // escaped payload bytes; 0 = empty
        uint8_t Data[CVTxString::Capacity] = {};
        TTranslateOptions Options;
        uint8_t Crc[4] = {};
        HWND HndSender = 0;
        uint16_t RunID = 0;
        TReadyEvent Ready;
    };

    void SetStatus(TStatus status, uint16_t data);
    void SetTxBuffer(CVTxString &Str, TTranslateOptions Options, int slot, HWND HndSender, uint16_t RunID);
    void TxManager();
    void TxStart();
    void SendChar(TStatus status, uint8_t c);
    void Abort(TStatus status, uint16_t data, int control);
    void DoRecieve(const QByteArray &batch);
    void DoTransmit(int handle);
    void DoTimeOut(int handle);
    void DoLineError(quint16 error, bool lineBreak);

    void FrameEnd();
    void FallBackToCv70();
    void AnswerLocalError(const TTxBuffer &req);
    void StopAnswerTimer();
    void ArmAnswerTimer();
    const TReadyEvent &ReadyEventOf(int slot) const;

    uint16_t timeOutTime_ = 1000;
    uint8_t timeOutCount_ = 5;
    TProtocol protocol_ = cv70;

    TTxBuffer slots_[SlotCount];
    TTxBuffer current_;
    CVRxString rx_;
    FrameAssembler asm_;
    LinkClasser classer_;
    LinkTraceMasker txMask_, rxMask_;

    bool active_ = false;
    bool txRefused_ = false;
    TStatus status_ = csIdle;
    uint8_t tryCount_ = 0;
    int lastSlot_ = 0;
    int timerTrigger_ = 0;
    int outTrigger_ = 0;
    int lineTrigger_ = 0;
    QList<QMetaObject::Connection> hooks_;
};

} // namespace cv
