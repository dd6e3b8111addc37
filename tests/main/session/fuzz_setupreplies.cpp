// Feeds a stream of arbitrary replies to the set-up dialogue and the poll:
// each reply is one length byte and that many bytes. No reply, whatever it
// holds, may crash them.
#include "main/session/sessionpoll.h"
#include "main/session/setupdialogue.h"

#include <cstring>

namespace {

// One object hosts both the dialogue and the poll. Its callbacks drop what they are given, except
// the password request, which must be answered for the dialogue to go on.
struct Host : cv::SetupDialogueHost, cv::SessionPollHost {
    cv::SetupDialogue *d = nullptr;
    void SendInit(const cv::CVTxString &) override {}
    void ArmTimeout() override {}
    void StopTimeout() override {}
    void SetCaption(const QString &) override {}
    void Finished(bool) override {}
    void RequestPassword() override
    {
        // Accepts the password at once, so PasswordChecked runs inside the dialogue's own call to
        // its host.
        if (d)
            d->PasswordChecked(true);
    }
    void LoadDescription(const QByteArray &, const QByteArray &, uint8_t, uint8_t) override {}
    void RefuseDepartmentName(const QByteArray &) override {}
    void WarnNoBufferSettings() override {}
    void ShowInvalidClock() override {}
    void SendClockRequest(cv::CVTxString &) override {}
    void SendAlarmRequest(cv::CVTxString &) override {}
    void ShowAlarms(const cv::TAlarmPanel &, const cv::TAlarmPanel &) override {}
    void AnnounceMinute(bool) override {}
    bool SessionStarted() const override { return true; }
    bool SilentAlarm() const override { return false; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    cv::TSetupState state;
    Host host;
    cv::SetupDialogue d(state, host);
    cv::SessionPoll poll(state, host);
    // Set only now because the dialogue takes the host in its constructor; until then
    // RequestPassword does nothing.
    host.d = &d;
    d.Start();
    size_t pos = 0;
    while (pos < size) {
        const size_t n = data[pos++];
        // Cut to what is left: a length byte of 200 with 3 bytes remaining takes 3. A reply never
        // exceeds 255 bytes, which Data must hold.
        const size_t take = n < size - pos ? n : size - pos;
        auto *copy = new cv::CVRxString;
        copy->Length = int32_t(take);
        std::memcpy(copy->Data, data + pos, take);
        pos += take;
        if (!d.waiting() && !d.ended())
            d.SendInitRequest();
        // The same bytes go to all three readers, even once the dialogue has ended.
        d.InitReady(*copy);
        poll.ClockReply(*copy);
        poll.AlarmReply(*copy);
        delete copy;
    }
    return 0;
}
