/*
 * Leads the controller through the set-up, one request at a time. Send() keeps the request in
 * initRequest_, arms the time-out and passes a copy to the host; InitReady() takes the reply and
 * Dispatch() picks a step by its first letter. The usual path is clock, identity, version,
 * password, departments and data buffers, and a reply that cannot be used has the same request
 * sent again. Host calls may end the dialogue from inside a step, so the code checks ended() after
 * several of them. Start() must come first, as nothing is sent while the phase is Idle.
 */
#include "main/session/setupdialogue.h"

#include "main/devicedesc/loader.h"
#include "main/session/sessionstrings.h"
#include "platform/ansi.h"
#include "platform/bytes.h"
#include "platform/resstrings.h"
#include "utils/cv_utils.h"
#include "utils/shortstring.h"

namespace cv {

namespace {

// First byte of an error reply; the two letters of the refused request and an error code follow
// it.
constexpr uint8_t CAN = 0x18;
constexpr int kMaxDepartments = 100; // "CR" index 99 ends the list unread
// A department list the controller keeps sending cut short is asked for
// this often; then the set-up waits for its time-out, which disconnects and
// offers the communication settings, as for a controller that stays silent.
constexpr int kMaxUnreadableDepartmentReplies = 5;

void FillRequest(CVTxString &request, const QByteArray &text)
{
    // Text is cut at Capacity - 1 to leave room for the closing zero, which Length does not count:
    // "TR" gives Length 2.
    int n = 0;
    for (; n < text.size() && n < CVTxString::Capacity - 1 && text[n] != '\0'; ++n)
        request.Data[n] = uint8_t(text[n]);
    request.Data[n] = 0;
    request.Length = n;
}

bool Letters(const CVRxString &r, char a, char b)
{
    return r.Length >= 2 && r.Data[0] == uint8_t(a) && r.Data[1] == uint8_t(b);
}

} // namespace

// --- default data-buffer settings step -------------------------------------

void BufferSettingsStep::FirstRequest(const TSetupState &state, uint8_t pcNumber, CVTxString &request)
{
    // Twelve bytes: the letters at 0 to 2, the controller ID at 3 to 8, a 16-bit value at 9 and
    // 10, and the PC number at 11.
    request.Data[0] = 'X';
    request.Data[1] = 'B';
    request.Data[2] = 'H';
    for (int i = 0; i < 6; ++i)
        request.Data[3 + i] = state.ControllerId[i];
    putBe16(request.Data + 9, 225);
    request.Data[11] = pcNumber;
    request.Length = 12;
}

void BufferSettingsStep::ClassicRequest(uint8_t pcNumber, CVTxString &request)
{
    request.Data[0] = 'B';
    request.Data[1] = 'R';
    request.Data[2] = pcNumber;
    request.Length = 3;
}

bool BufferSettingsStep::ReadXBufferReply(const CVRxString &reply, const TSetupState &state, uint8_t pcNumber,
                                          CVTxString &)
{
    if (reply.Length < 11 || reply.Data[1] != 'b' || reply.Data[2] != 'h')
        return false; // not an answer to "XBH" (or cut short): ask again
    // An answer with another controller's ID holds nothing for this set-up, so the step counts as
    // finished rather than being asked again.
    for (int i = 0; i < 6; ++i)
        if (reply.Data[3 + i] != state.ControllerId[i])
            return true;
    // Buffers the controller keeps for this PC are adopted by the read-out
    // module; without it there is nothing more to ask.
    (void)pcNumber;
    return true;
}

bool BufferSettingsStep::ReadBufferReply(const CVRxString &reply, CVTxString &)
{
    if (reply.Length < 3 || reply.Data[1] != 'r')
        return false;
    return true;
}

bool BufferSettingsStep::ReadBufferStateReply(const CVRxString &, CVTxString &) { return true; }

// --- the dialogue --------------------------------------------------------------

SetupDialogue::SetupDialogue(TSetupState &state, SetupDialogueHost &host) : s_(state), host_(host)
{
    RegisterSessionStrings();
}

void SetupDialogue::Start()
{
    if (ended())
        return;
    // The phase has to be Running before the request goes out, because SendInitRequest() does
    // nothing in Idle.
    phase_ = Phase::Running;
    waitingForInit_ = waitingForReply_ = false;
    unreadableDepartments_ = 0;
    SendInitRequest("TR");
}

void SetupDialogue::Abort()
{
    // Unlike Finish(), this tells the host nothing. With waiting_ off a late reply is dropped, and
    // from Idle the dialogue can be started again.
    waiting_ = false;
    waitingForInit_ = waitingForReply_ = false;
    if (!ended())
        phase_ = Phase::Idle;
}

void SetupDialogue::Cancel()
{
    if (!ended())
        Finish(false);
}

void SetupDialogue::Finish(bool ok)
{
    // The phase changes before the host is told, so a Cancel() made from inside Finished() finds
    // the dialogue ended and does not finish it twice.
    phase_ = ok ? Phase::Done : Phase::Cancelled;
    waiting_ = false;
    waitingForInit_ = waitingForReply_ = false;
    host_.StopTimeout();
    host_.Finished(ok);
}

void SetupDialogue::SendInitRequest(const QByteArray &text)
{
    if (ended() || phase_ == Phase::Idle)
        return;
    // No text means the request in initRequest_ goes out as it stands: the last one again, or the
    // next one if a step has rewritten it in place.
    if (!text.isEmpty())
        FillRequest(initRequest_, text);
    Send(initRequest_);
}

void SetupDialogue::Send(const CVTxString &request)
{
    if (&request != &initRequest_)
        initRequest_ = request;
    const uint8_t first = initRequest_.Length > 0 ? initRequest_.Data[0] : 0;
    switch (first) {
    case 'T': host_.SetCaption(LoadStr(49935)); break;
    case 'I': host_.SetCaption(LoadStr(49939)); break;
    case 'V': host_.SetCaption(LoadStr(49937)); break;
    case 'P': host_.SetCaption(LoadStr(49938)); break;
    case 'C': host_.SetCaption(LoadStr(49936)); break;
    case 'B':
    case 'S':
    case 'X': break; // the data-buffer steps set their own caption
    default: host_.SetCaption(QString()); break;
    }
    host_.Repaint();
    // The time-out runs from now; the link converts the copy it is handed,
    // so a request sent again is converted once, like the first.
    waiting_ = true;
    host_.ArmTimeout();
    CVTxString copy = initRequest_;
    // waiting_ is set before this call, so a reply delivered from inside it is still accepted by
    // InitReady().
    host_.SendInit(copy);
}

void SetupDialogue::InitReady(const CVRxString &reply)
{
    if (!waiting_ || ended() || phase_ != Phase::Running)
        return;
    // Cleared before Dispatch(), which usually sends the next request and sets it again; clearing
    // it afterwards would make that request's reply be ignored.
    waiting_ = false;
    host_.StopTimeout();
    Dispatch(reply);
}

void SetupDialogue::LinkStatus(TStatus status)
{
    if (ended() || phase_ == Phase::Idle)
        return;
    // While the link itself is waiting the controller is not to blame for the silence, so the
    // time-out rests. The two flags remember this until another status comes.
    if (status == csWaitInit) {
        host_.StopTimeout();
        host_.SetCaption(LoadStr(49933));
        waitingForInit_ = true;
    } else if (status == csWaitReceive) {
        host_.StopTimeout();
        waitingForReply_ = true;
    } else {
        if (waitingForInit_) {
            // The time-out is armed again only if a request is still unanswered.
            if (waiting_)
                host_.ArmTimeout();
            host_.SetCaption(LoadStr(49932));
            waitingForInit_ = false;
        }
        if (waitingForReply_) {
            if (waiting_)
                host_.ArmTimeout();
            waitingForReply_ = false;
        }
    }
}

void SetupDialogue::Dispatch(const CVRxString &r)
{
    if (r.Length < 1) {
        SendInitRequest();
        return;
    }
    switch (r.Data[0]) {
    case CAN:
        ErrorReply(r);
        return;
    case 't':
        if (ClockStep(r))
            SendInitRequest("IR");
        else
            SendInitRequest();
        return;
    case 'i':
        if (Letters(r, 'i', 'r')) {
            IdentityStep(r);
            SendInitRequest("VR");
        } else {
            SendInitRequest();
        }
        return;
    case 'v':
        if (VersionStep(r))
            SendInitRequest("PR");
        else
            SendInitRequest();
        return;
    case 'p':
        switch (PasswordStep(r)) {
        case Step::Accepted:
            s_.StepCounter = 0;
            SendInitRequest("CE");
            break;
        // The dialogue goes on in PasswordChecked(), which sends the same "CE" once the password
        // has passed.
        case Step::Waiting:
            break;
        default:
            SendInitRequest();
            break;
        }
        return;
    case 'c':
        switch (DepartmentStep(r)) {
        case Step::Accepted:
            DepartmentsDone();
            break;
        case Step::Waiting:
            break; // ended inside the step
        case Step::GiveUp:
            // Nothing is sent and waiting_ is already off, so further replies are ignored until
            // the time-out expires.
            host_.ArmTimeout();
            break;
        default:
            SendInitRequest();
            break;
        }
        return;
    case 'x':
        // The step is given initRequest_ itself. When it returns false it may have written its
        // next request there, and SendInitRequest() then sends that; if it left it alone, the old
        // one is repeated.
        if (buffers_->ReadXBufferReply(r, s_, pcNumber_, initRequest_))
            Finish(true);
        else
            SendInitRequest();
        return;
    case 'b':
        if (buffers_->ReadBufferReply(r, initRequest_))
            Finish(true);
        else
            SendInitRequest();
        return;
    case 's':
        if (buffers_->ReadBufferStateReply(r, initRequest_))
            Finish(true);
        else
            SendInitRequest();
        return;
    default:
        // A reply of an unknown kind starts the sequence over from the clock.
        s_.StepCounter = 0;
        SendInitRequest("TR");
        return;
    }
}

void SetupDialogue::ErrorReply(const CVRxString &r)
{
    if (r.Length < 4) { // no error code: ask again
        SendInitRequest();
        return;
    }
    const uint8_t code = r.Data[3];
    // This code ends the set-up whatever request it answers; the other codes are judged by the
    // refused request's letters.
    if (code == 0x80) {
        Finish(false);
        return;
    }
    const char a = char(r.Data[1]), b = char(r.Data[2]);
    if (a == 'S' && b == 'R') {
        if (buffers_->ReadBufferStateReply(r, initRequest_))
            Finish(true);
        else
            SendInitRequest();
    } else if (a == 'X' && b == 'B') {
        // A controller that refuses "XB" is asked with the older "BR" form instead.
        CVTxString req;
        buffers_->ClassicRequest(pcNumber_, req);
        Send(req);
    } else if (a == 'C' && b == 'E') {
        // Without "CE", which brings all departments in one reply, they are asked for one by one.
        // StepCounter was set to 0 before "CE" was sent, so this begins at index 0.
        CVTxString req;
        req.Data[0] = 'C';
        req.Data[1] = 'R';
        req.Data[2] = s_.StepCounter;
        req.Data[3] = 'L';
        req.Length = 4;
        Send(req);
    } else if (a == 'B' && b == 'R') {
        // Missing buffer settings do not fail the set-up, but the host may end the dialogue while
        // it shows the warning.
        host_.WarnNoBufferSettings();
        if (!ended())
            Finish(true);
    } else {
        SendInitRequest();
    }
}

bool SetupDialogue::ClockStep(const CVRxString &r)
{
    TClockParts c;
    if (!DecodeClockReply(r, c))
        return false;
    s_.Clock = c;
    TDateTime now = 0;
    if (!ClockToDateTime(c, now)) {
        ++s_.ClockErrorCount;
        // The sixth invalid clock in a row ends the set-up. The false returned afterwards makes
        // Dispatch() ask again, which does nothing once the dialogue has ended.
        if (s_.ClockErrorCount > 5) {
            host_.ShowInvalidClock();
            Finish(false);
        }
        return false;
    }
    s_.ControllerTime = now;
    s_.ClockErrorCount = 0;
    host_.ShowControllerTime(s_.ControllerTime);
    return true;
}

void SetupDialogue::IdentityStep(const CVRxString &r)
{
    // The ID is taken only from a reply of exactly 12 bytes, at 6 to 11; with another length the
    // ID stays as it was and the set-up still moves on.
    if (r.Length == 12)
        for (int i = 0; i < 6; ++i)
            s_.ControllerId[i] = r.Data[6 + i];
}

bool SetupDialogue::VersionStep(const CVRxString &r)
{
    if (!Letters(r, 'v', 'r') || r.Length < 5)
        return false;
    s_.ControllerModel = r.Data[2];
    s_.ControllerVersion[0] = r.Data[3];
    s_.ControllerVersion[1] = r.Data[4];
    // Only the 7-byte reply has the number, in its last two bytes; otherwise it is 0.
    s_.ImplementationNumber = r.Length == 7 ? getBe16(r.Data + 5) : 0;
    const uint8_t m = s_.ControllerModel;
    // Codes 4 and 10 need version 1.1, code 101 any version. DepartmentsDone() may later turn 4
    // into 10, which leaves this result valid.
    s_.LocalRegSupported =
        ((m == 4 || m == 10) && s_.ControllerVersion[0] == 1 && s_.ControllerVersion[1] == 1) || m == 101;
    // The version bytes are shown in hexadecimal: model 4 with 0x01 and 0x1A begins "DVX-55 01.1A
    // [".
    host_.SetVersionText(ModelName(m)
                         + QString::asprintf(" %.2X.%.2X [", unsigned(s_.ControllerVersion[0]),
                                             unsigned(s_.ControllerVersion[1]))
                         + WSmallToWide(WordToBin(s_.ImplementationNumber)) + QLatin1Char(']'));
    return true;
}

SetupDialogue::Step SetupDialogue::PasswordStep(const CVRxString &r)
{
    if (!Letters(r, 'p', 'r') || r.Length < 6)
        return Step::Resend;
    s_.DevicePassword = fromAnsi(QByteArrayView(r.Data + 6, r.Length - 6));
    if (r.Length < 7)
        return Step::Accepted; // no password set
    // Set before the host is asked, since PasswordChecked() ignores an answer in any other phase,
    // even one given from inside RequestPassword().
    phase_ = Phase::AwaitingPassword;
    host_.RequestPassword();
    return Step::Waiting;
}

void SetupDialogue::PasswordChecked(bool passed)
{
    if (phase_ != Phase::AwaitingPassword)
        return;
    if (!passed) {
        Finish(false);
        return;
    }
    phase_ = Phase::Running;
    s_.StepCounter = 0;
    SendInitRequest("CE");
}

SetupDialogue::Step SetupDialogue::DepartmentStep(const CVRxString &r)
{
    auto unreadable = [this] {
        // Four unreadable replies in a row are asked for again, the fifth gives up; a readable one
        // resets the count.
        return ++unreadableDepartments_ >= kMaxUnreadableDepartmentReplies ? Step::GiveUp : Step::Resend;
    };
    if (Letters(r, 'c', 'e')) {
        // Whole 16-byte records only: a cut record is an error reply.
        if ((r.Length - 2) % 16 != 0)
            return unreadable();
        unreadableDepartments_ = 0;
        // Each record holds department, sub-department and a 14-byte name, so a reply of 34 bytes
        // has two. A bare "ce" has none and is accepted.
        for (int off = 2; off < r.Length; off += 16) {
            if (!Department(r.Data + off + 2, 14, r.Data[off], r.Data[off + 1]))
                return Step::Waiting;
            host_.Repaint();
        }
        return Step::Accepted;
    }
    if (Letters(r, 'c', 'r')) {
        if (r.Length != 2 && r.Length < 4)
            return unreadable(); // department numbers cut off
        unreadableDepartments_ = 0;
        // Now the index of the next department: after the reply to index 0 the request below asks
        // for 1. A bare "cr" ends the list.
        ++s_.StepCounter;
        if (r.Length == 2 || s_.StepCounter >= kMaxDepartments)
            return Step::Accepted;
        if (!Department(r.Data + 4, r.Length - 4, r.Data[2], r.Data[3]))
            return Step::Waiting;
        // Resend sends initRequest_, so overwriting it here turns the repeat into the request for
        // the next department.
        initRequest_.Data[0] = 'C';
        initRequest_.Data[1] = 'R';
        initRequest_.Data[2] = s_.StepCounter;
        initRequest_.Data[3] = 'L';
        initRequest_.Length = 4;
        return Step::Resend;
    }
    return unreadable();
}

QByteArray SetupDialogue::FullName(const uint8_t *data, int n)
{
    if (n > 255)
        n = 255;
    // Names come padded to a fixed width; blanks and control bytes at the end are dropped, those
    // at the front stay.
    while (n > 0 && data[n - 1] <= 0x20)
        --n;
    return QByteArray(reinterpret_cast<const char *>(data), n);
}

QByteArray SetupDialogue::ShortName(const QByteArray &fullName)
{
    const qsizetype dot = fullName.indexOf('.');
    // "SALES.X" gives "SALES", while "WAREHOUSE" has no dot and is cut to "WAREHOUS".
    if (dot >= 0 && dot < 8) // a dot among the first eight characters
        return fullName.left(dot);
    return fullName.left(8);
}

bool SetupDialogue::IsSafeName(const QByteArray &fullName)
{
    return IsSafeDescriptionName(fromAnsi(fullName));
}

bool SetupDialogue::Department(const uint8_t *name, int nameLen, uint8_t dept, uint8_t sub)
{
    const QByteArray full = FullName(name, nameLen);
    // The name comes from the controller and is passed on to load a description, so it is checked
    // before any use. The refusal may already have ended the dialogue, hence the test before
    // Finish().
    if (!IsSafeName(full)) {
        host_.RefuseDepartmentName(full);
        if (!ended())
            Finish(false);
        return false;
    }
    const QByteArray shortName = ShortName(full);
    host_.SetCaption(LoadStr(49910) + fromAnsi(shortName) + QStringLiteral("....."));
    host_.HideSetupButtons();
    host_.LoadDescription(shortName, full, dept, sub);
    // False if the host ended the dialogue while loading; the caller then stops without sending
    // anything.
    return !ended();
}

void SetupDialogue::DepartmentsDone()
{
    // Both models report code 4 here; the first loaded description tells them apart, which is why
    // this waits until the departments are done.
    if (s_.ControllerModel == 4 && host_.FirstDescriptionIsDvx85())
        s_.ControllerModel = 10;
    if (host_.GraphDefinitionsEmpty()) {
        host_.SetCaption(LoadStr(49909));
        host_.Repaint();
        host_.LoadGraphDefinitions();
        if (ended())
            return;
    }
    CVTxString req;
    buffers_->FirstRequest(s_, pcNumber_, req);
    // Send() leaves the caption alone for requests starting with 'B', 'S' or 'X', so this one
    // stays up during the buffer step.
    host_.SetCaption(LoadStr(49934));
    Send(req);
}

} // namespace cv
