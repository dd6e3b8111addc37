#pragma once
// The set-up dialogue with the controller: which request follows which
// reply, from the clock to the data-buffer settings. It decides only; its
// host sends the requests, runs the time-out, shows captions and asks for the
// device password.
//
// Every reply is checked for length before a field is read: a reply that is
// too short for its step is handled as an error reply (its request is sent
// again). Once the dialogue has ended (OK or Cancel) it sends nothing more.

#include "main/link/records.h"
#include "main/session/setupstate.h"

#include <QString>

namespace cv {

// The data-buffer settings step that ends the set-up. The default below asks
// the controller and ends as soon as it says it keeps no buffers for this PC;
// the read-out module replaces it with the full settings walk.
class BufferSettingsStep {
public:
    virtual ~BufferSettingsStep() = default;
    // The first request ("XBH" with the controller ID and PC number).
    virtual void FirstRequest(const TSetupState &state, uint8_t pcNumber, CVTxString &request);
    // The fallback request ("BR" with the PC number) after a refused "XBH".
    virtual void ClassicRequest(uint8_t pcNumber, CVTxString &request);
    // Replies beginning with "x", "b" and "s" (and a refused "SR" with an
    // error code below 0x80). True: the step is done and the set-up ends;
    // false: the request put into `request` is sent.
    virtual bool ReadXBufferReply(const CVRxString &reply, const TSetupState &state, uint8_t pcNumber,
                                  CVTxString &request);
    virtual bool ReadBufferReply(const CVRxString &reply, CVTxString &request);
    virtual bool ReadBufferStateReply(const CVRxString &reply, CVTxString &request);
};

class SetupDialogueHost {
public:
    virtual ~SetupDialogueHost() = default;
    // Hands a copy of the request to the link's set-up slot.
    virtual void SendInit(const CVTxString &request) = 0;
    // The set-up time-out (6 s): armed with every request, stopped by every
    // reply and while the controller says it is busy.
    virtual void ArmTimeout() = 0;
    virtual void StopTimeout() = 0;
    virtual void SetCaption(const QString &text) = 0;
    // The set-up has ended: OK (session set up) or Cancel.
    virtual void Finished(bool ok) = 0;
    // Ask the user for the device password, not from inside the current
    // event; the answer comes back through SetupDialogue::PasswordChecked.
    virtual void RequestPassword() = 0;
    // The department list hides the settings and skip buttons.
    virtual void HideSetupButtons() {}
    // A good clock reply.
    virtual void ShowControllerTime(TDateTime) {}
    // Caption of the about box's version label.
    virtual void SetVersionText(const QString &) {}
    // Loads the description of a department (names already checked as safe).
    // The loader reports its own problems and may cancel the set-up.
    virtual void LoadDescription(const QByteArray &shortName, const QByteArray &fullName, uint8_t deptNr,
                                 uint8_t subDeptNr) = 0;
    // A department name that cannot become part of a path.
    virtual void RefuseDepartmentName(const QByteArray &fullName) = 0;
    // The first loaded description: department (0, 0) with a short name
    // that begins with "DVX85" (case counts).
    virtual bool FirstDescriptionIsDvx85() { return false; }
    // Graph definitions: load "Graphics.def" when none are loaded yet.
    virtual bool GraphDefinitionsEmpty() { return false; }
    virtual void LoadGraphDefinitions() {}
    // "No data-buffer settings can be retrieved": a beep and a warning.
    virtual void WarnNoBufferSettings() = 0;
    // More than five invalid clock replies in a row.
    virtual void ShowInvalidClock() = 0;
    // Repaint after a caption inside a long step.
    virtual void Repaint() {}
};

class SetupDialogue {
public:
    enum class Phase { Idle, Running, AwaitingPassword, Done, Cancelled };

    SetupDialogue(TSetupState &state, SetupDialogueHost &host);

    void SetBufferStep(BufferSettingsStep *step) { buffers_ = step ? step : &defaultBuffers_; }
    void SetPCNumber(uint8_t pc) { pcNumber_ = pc; }

    // Begins the dialogue with "TR" (a new connection).
    void Start();
    // The set-up slot's reply (LinkInitReady). Ignored unless a request is
    // out and its time-out runs.
    void InitReady(const CVRxString &reply);
    // The link's status during set-up.
    void LinkStatus(TStatus status);
    // The time-out fired, or the connection was closed: the outstanding
    // request is forgotten; a later Start() begins anew.
    void Abort();
    // The set-up was cancelled from outside (exit button, description error).
    void Cancel();
    // Answer of the password prompt.
    void PasswordChecked(bool passed);

    // Builds InitRequest from text and sends it; an empty text sends the
    // current InitRequest again.
    void SendInitRequest(const QByteArray &text = {});

    Phase phase() const { return phase_; }
    bool ended() const { return phase_ == Phase::Done || phase_ == Phase::Cancelled; }
    // A request is out and its time-out runs.
    bool waiting() const { return waiting_; }
    const CVTxString &InitRequest() const { return initRequest_; }
    bool WaitingForInit() const { return waitingForInit_; }
    bool WaitingForReply() const { return waitingForReply_; }

    // Short name of a department: the part before the first "." when it
    // stands at positions 1 to 8, else the first 8 characters.
    static QByteArray ShortName(const QByteArray &fullName);
    // Full name: trailing blanks and control characters removed, at most 255.
    static QByteArray FullName(const uint8_t *data, int n);
    // Safe to become part of a path.
    static bool IsSafeName(const QByteArray &fullName);

private:
    enum class Step { Accepted, Resend, Restart, Waiting, GiveUp };
    void Dispatch(const CVRxString &r);
    void ErrorReply(const CVRxString &r);
    bool ClockStep(const CVRxString &r);
    void IdentityStep(const CVRxString &r);
    bool VersionStep(const CVRxString &r);
    Step PasswordStep(const CVRxString &r);
    Step DepartmentStep(const CVRxString &r);
    bool Department(const uint8_t *name, int nameLen, uint8_t dept, uint8_t sub);
    void DepartmentsDone();
    void Send(const CVTxString &request);
    void Complete();
    void Finish(bool ok);

    TSetupState &s_;
    SetupDialogueHost &host_;
    BufferSettingsStep defaultBuffers_;
    BufferSettingsStep *buffers_ = &defaultBuffers_;
    uint8_t pcNumber_ = 1;
    CVTxString initRequest_;
    Phase phase_ = Phase::Idle;
    bool waiting_ = false;
    bool waitingForInit_ = false;
    bool waitingForReply_ = false;
    // Department replies in a row that could not be read.
    int unreadableDepartments_ = 0;
};

} // namespace cv
