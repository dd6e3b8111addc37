// The set-up dialogue driven directly: which request follows which reply.
#include "main/session/setupdialogue.h"

#include "platform/msgservice.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <functional>

using namespace cv;

namespace {

// Copies the bytes into a receive record and sets Length from them, so zero bytes inside a reply
// count like others. The caller has to keep the bytes within the size of Data, since the copy is
// not bounded here.
CVRxString Reply(const QByteArray &bytes)
{
    CVRxString r;
    r.Length = int32_t(bytes.size());
    memcpy(r.Data, bytes.constData(), size_t(bytes.size()));
    return r;
}

// Builds a nine-byte clock reply: the letters "tr", then hour, minute, second, day, month and the
// year in two bytes, high byte first. 2024 is 0x07E8 and goes in as 07 E8. Impossible values are
// packed as they are, which the invalid clock test relies on.
QByteArray Clock(int h, int mi, int s, int d, int mo, int y)
{
    QByteArray b("tr");
    b += char(h);
    b += char(mi);
    b += char(s);
    b += char(d);
    b += char(mo);
    b += char(y >> 8);
    b += char(y & 0xFF);
    return b;
}

// Takes the values as ints so that a zero, or a value above 127 such as 0xAA, can stand anywhere
// in the list. A plain string literal would end at its first zero when turned into a QByteArray.
QByteArray Bytes(std::initializer_list<int> v)
{
    QByteArray b;
    for (int c : v)
        b += char(c);
    return b;
}

// Makes one record of a "ce" list: two number bytes and the name, filled with blanks to 16 bytes.
// "PUMP" gets ten blanks; a name longer than 14 characters would lose its end.
QByteArray Dept(int d, int s, const QByteArray &name14)
{
    QByteArray b = Bytes({d, s}) + name14;
    b.resize(16, ' ');
    return b;
}

// Stands in for the host of the dialogue and keeps a trace of its calls, so a test can compare
// requests, loads and counters afterwards. Nothing here answers by itself: a test feeds the next
// reply or sets dvx85 and graphsEmpty beforehand.
struct Host : SetupDialogueHost {
    QList<QByteArray> sent;
    QStringList captions;
    int armed = 0, stopped = 0, passwordAsks = 0, refused = 0, warnings = 0, clockErrors = 0;
    int finished = -1; // -1 running, 0 cancel, 1 ok
    QList<QByteArray> loaded;
    bool dvx85 = false;
    bool graphsEmpty = false;
    int graphLoads = 0;
    QString version;
    // Runs inside LoadDescription, while the dialogue is still working through a department list.
    // A test uses it to call back into the dialogue at that moment.
    std::function<void()> onLoad;

    void SendInit(const CVTxString &r) override
    {
        sent << QByteArray(reinterpret_cast<const char *>(r.Data), r.Length);
    }
    void ArmTimeout() override { ++armed; }
    void StopTimeout() override { ++stopped; }
    void SetCaption(const QString &t) override { captions << t; }
    void Finished(bool ok) override { finished = ok ? 1 : 0; }
    void RequestPassword() override { ++passwordAsks; }
    void SetVersionText(const QString &t) override { version = t; }
    void LoadDescription(const QByteArray &s, const QByteArray &f, uint8_t d, uint8_t sub) override
    {
        // Joins the arguments into one text for easy comparison: department 1, sub 0 with the name
        // "BOILER.V2" becomes "BOILER|BOILER.V2|1.0".
        loaded << s + '|' + f + '|' + QByteArray::number(d) + '.' + QByteArray::number(sub);
        if (onLoad)
            onLoad();
    }
    void RefuseDepartmentName(const QByteArray &) override { ++refused; }
    bool FirstDescriptionIsDvx85() override { return dvx85; }
    bool GraphDefinitionsEmpty() override { return graphsEmpty; }
    void LoadGraphDefinitions() override { ++graphLoads; }
    void WarnNoBufferSettings() override { ++warnings; }
    void ShowInvalidClock() override { ++clockErrors; }
};

// The dialogue gets references to state and host, so both are declared before it and outlive it.
struct Fixture {
    TSetupState state;
    Host host;
    SetupDialogue d{state, host};
    Fixture()
    {
        // Presets the identity to 10 11 12 13 14 15 (hex), so a test can tell an identity left
        // alone from one taken out of a reply.
        for (int i = 0; i < 6; ++i)
            state.ControllerId[i] = uint8_t(0x10 + i);
    }
    void reply(const QByteArray &b) { d.InitReady(Reply(b)); }
    QByteArray last() const { return host.sent.isEmpty() ? QByteArray() : host.sent.last(); }
};

const QByteArray kGoodClock = Clock(12, 30, 15, 17, 5, 2024);
// Twelve bytes in all, the length the dialogue wants for an identity. The last six, AA to FF, are
// the ones expected again in the XBH request.
const QByteArray kIdentity = QByteArray("ir") + Bytes({0, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF});
// Seven bytes: the 4 after the letters is the model, and the last two form the implementation
// number, high byte first, so 01 02 gives 0x0102.
const QByteArray kVersion7 = QByteArray("vr") + Bytes({4, 1, 1, 0x01, 0x02});
// Four bytes follow the letters and no text comes after them, which means no password is set. Text
// appended behind these four bytes is taken as the password.
const QByteArray kNoPassword = QByteArray("pr") + Bytes({1, 2, 0, 3});

} // namespace

// Walks the whole sequence with a reply to each request, so the six entries in sent show both the
// order and that no request was repeated.
TEST(SetupDialogue, NormalSequenceWithCeEndsAfterBufferSettings)
{
    Fixture f;
    f.host.graphsEmpty = true;
    f.d.Start();
    f.reply(kGoodClock);
    f.reply(kIdentity);
    f.reply(kVersion7);
    f.reply(kNoPassword);
    f.reply(QByteArray("ce") + Dept(1, 0, "BOILER.V2") + Dept(2, 1, "PUMP"));
    ASSERT_EQ(f.host.sent.size(), 6);
    EXPECT_EQ(f.host.sent[0], "TR");
    EXPECT_EQ(f.host.sent[1], "IR");
    EXPECT_EQ(f.host.sent[2], "VR");
    EXPECT_EQ(f.host.sent[3], "PR");
    EXPECT_EQ(f.host.sent[4], "CE");
    EXPECT_EQ(f.host.sent[5], QByteArray("XBH") + Bytes({0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0, 225, 1}));
    // The first field is the name up to its dot, the second the full name without the filling
    // blanks. Both records of the one "ce" reply are loaded, in list order.
    EXPECT_EQ(f.host.loaded, (QList<QByteArray>{"BOILER|BOILER.V2|1.0", "PUMP|PUMP|2.1"}));
    EXPECT_EQ(f.host.graphLoads, 1);
    // No buffers for this PC: the set-up is done.
    f.reply(QByteArray("xbh") + Bytes({0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(f.host.finished, 1);
    EXPECT_EQ(f.host.sent.size(), 6);
    EXPECT_EQ(f.state.ControllerModel, 4);
    EXPECT_TRUE(f.state.LocalRegSupported);
    EXPECT_EQ(f.state.ImplementationNumber, 0x0102);
    EXPECT_EQ(f.host.version, QStringLiteral("DVX-55 01.01 [00000001.00000010]"));
    // The whole part counts days from 30 December 1899, which makes 17 May 2024 day 45429. The
    // fraction is the time of day: 12:30:15 is 45015 seconds of 86400.
    EXPECT_EQ(f.state.ControllerTime, 45429.0 + (12 * 3600 + 30 * 60 + 15) / 86400.0);
    // A late reply changes nothing and sends nothing.
    f.reply(kGoodClock);
    EXPECT_EQ(f.host.sent.size(), 6);
}

TEST(SetupDialogue, RefusalsAndDepartmentListOneByOne)
{
    Fixture f;
    f.d.Start();
    f.reply(kGoodClock);
    f.reply(kIdentity);
    f.reply(QByteArray("vr") + Bytes({4, 1, 2})); // 5 bytes: no implementation number
    EXPECT_EQ(f.state.ImplementationNumber, 0);
    EXPECT_FALSE(f.state.LocalRegSupported);
    f.reply(kNoPassword);
    // An error reply is 0x18, the two command letters and a code. Refusing CE switches the
    // dialogue to CR, which asks for one department per index, starting at 0.
    f.reply(Bytes({0x18, 'C', 'E', 0x02}));
    EXPECT_EQ(f.last(), Bytes({'C', 'R', 0, 'L'}));
    // The blanks and the 0x01 behind the name are trimmed off, so the name loaded is "DVX85.A".
    // The same byte in the middle of a name makes the dialogue refuse it.
    f.reply(QByteArray("cr") + Bytes({0, 0}) + "DVX85.A  \x01");
    EXPECT_EQ(f.last(), Bytes({'C', 'R', 1, 'L'}));
    f.reply(QByteArray("cr") + Bytes({3, 0}) + "MIXER");
    EXPECT_EQ(f.last(), Bytes({'C', 'R', 2, 'L'}));
    f.host.dvx85 = true;
    // A "cr" without numbers or name ends the list: index 2 has no department, and the settings
    // request follows.
    f.reply("cr");
    EXPECT_EQ(f.host.loaded, (QList<QByteArray>{"DVX85|DVX85.A|0.0", "MIXER|MIXER|3.0"}));
    EXPECT_EQ(f.state.ControllerModel, 10); // model 4 with a DVX85 department
    // Extended settings refused: the classic request, then its refusal.
    EXPECT_EQ(f.last().left(3), "XBH");
    f.reply(Bytes({0x18, 'X', 'B', 0xFF}));
    EXPECT_EQ(f.last(), Bytes({'B', 'R', 1}));
    // With both kinds of settings request refused, the host is warned once, yet the set-up still
    // finishes as OK.
    f.reply(Bytes({0x18, 'B', 'R', 0x01}));
    EXPECT_EQ(f.host.warnings, 1);
    EXPECT_EQ(f.host.finished, 1);
}

TEST(SetupDialogue, ShortAndUnknownRepliesAreErrorReplies)
{
    struct Case {
        const char *name;
        QByteArray reply;
        QByteArray expectNext;
    };
    const QByteArray tr("TR");
    const Case cases[] = {
        {"clock cut short", Clock(1, 2, 3, 4, 5, 2020).left(8), "TR"},
        {"clock with wrong second letter", QByteArray("tx") + Clock(1, 2, 3, 4, 5, 2020).mid(2), "TR"},
        {"error reply without code", Bytes({0x18, 'T', 'R'}), "TR"},
        {"empty reply", QByteArray(), "TR"},
        {"unknown first letter", "zz", "TR"},
        {"refusal of another command", Bytes({0x18, 'T', 'R', 0x05}), "TR"},
    };
    // Each case needs a fresh dialogue. Two requests sent means the TR from Start and one repeat;
    // finished at -1 shows that one bad reply does not end the set-up.
    for (const Case &c : cases) {
        Fixture f;
        f.d.Start();
        f.reply(c.reply);
        EXPECT_EQ(f.host.sent.size(), 2) << c.name;
        EXPECT_EQ(f.last(), c.expectNext) << c.name;
        EXPECT_EQ(f.host.finished, -1) << c.name;
    }
    // Fields read only from replies long enough to hold them.
    Fixture f;
    f.d.Start();
    f.reply(kGoodClock);
    f.reply("ir\x01\x02"); // not 12 bytes: the identity stays
    EXPECT_EQ(f.state.ControllerId[0], 0x10);
    EXPECT_EQ(f.last(), "VR");
    f.reply("vr\x04\x01"); // cut short
    EXPECT_EQ(f.last(), "VR");
    f.reply(kVersion7);
    f.reply("pr\x01\x02\x03"); // cut short
    EXPECT_EQ(f.last(), "PR");
    f.reply(kNoPassword);
    // The first record is complete, but the list does not end on a 16-byte border. The whole reply
    // is dropped and asked for again, so not even department "A" is loaded.
    f.reply(QByteArray("ce") + Dept(1, 0, "A") + "\x02\x00XY"); // a cut record
    EXPECT_EQ(f.last(), "CE");
    EXPECT_TRUE(f.host.loaded.isEmpty());
    f.reply(Bytes({0x18, 'C', 'E', 1}));
    f.reply("cr\x05"); // numbers cut off
    EXPECT_EQ(f.last(), Bytes({'C', 'R', 0, 'L'}));
    EXPECT_EQ(f.state.StepCounter, 0);
}

TEST(SetupDialogue, InvalidClocksCancelOnTheSixthAndNothingIsSentAfterwards)
{
    ScriptedMessageService msgs;
    ScopedMessageService guard(&msgs);
    Fixture f;
    f.d.Start();
    // Hour 25 is impossible, so each of the five replies brings another TR: one from Start plus
    // five repeats makes six requests. The sixth bad clock, 31 February, cancels instead of asking
    // again.
    for (int i = 0; i < 5; ++i) {
        f.reply(Clock(25, 0, 0, 1, 1, 2024));
        EXPECT_EQ(f.last(), "TR");
    }
    EXPECT_EQ(f.host.sent.size(), 6);
    f.reply(Clock(12, 0, 0, 31, 2, 2024));
    EXPECT_EQ(f.host.clockErrors, 1);
    EXPECT_EQ(f.host.finished, 0);
    EXPECT_EQ(f.host.sent.size(), 6);
    // After a cancel neither Start nor a direct request may send anything. Abort differs: the
    // status test calls Start again after it.
    f.d.Start();
    f.d.SendInitRequest("TR");
    EXPECT_EQ(f.host.sent.size(), 6);
}

TEST(SetupDialogue, PasswordIsAskedOutsideTheReplyAndOnlyItsAnswerGoesOn)
{
    Fixture f;
    f.d.Start();
    f.reply(kGoodClock);
    f.reply(kIdentity);
    f.reply(kVersion7);
    f.reply(QByteArray("pr") + Bytes({1, 2, 0, 3}) + "secret");
    EXPECT_EQ(f.host.passwordAsks, 1);
    EXPECT_EQ(f.state.DevicePassword, QStringLiteral("secret"));
    // The dialogue rests in its own phase until PasswordChecked is called. True goes on with CE;
    // false cancels, with the count still at the four requests TR, IR, VR and PR.
    EXPECT_EQ(f.d.phase(), SetupDialogue::Phase::AwaitingPassword);
    // Nothing is out while the prompt is up: replies are ignored.
    f.reply(QByteArray("pr") + Bytes({1, 2, 0, 3}) + "other");
    EXPECT_EQ(f.host.passwordAsks, 1);
    EXPECT_EQ(f.host.sent.size(), 4);
    f.d.PasswordChecked(true);
    EXPECT_EQ(f.last(), "CE");

    Fixture g;
    g.d.Start();
    g.reply(kGoodClock);
    g.reply(kIdentity);
    g.reply(kVersion7);
    g.reply(QByteArray("pr") + Bytes({1, 2, 0, 3}) + "secret");
    g.d.PasswordChecked(false);
    EXPECT_EQ(g.host.finished, 0);
    EXPECT_EQ(g.host.sent.size(), 4);
}

TEST(SetupDialogue, UnsafeDepartmentNameIsRefusedBeforeAnyPath)
{
    for (const QByteArray &name : {QByteArray("../../etc"), QByteArray("A/B"), QByteArray("X\x01Y"),
                                   QByteArray("..")}) {
        Fixture f;
        f.d.Start();
        f.reply(kGoodClock);
        f.reply(kIdentity);
        f.reply(kVersion7);
        f.reply(kNoPassword);
        // The good record stands first to show that names are checked one at a time: it is loaded
        // before the second is refused. The refusal cancels the set-up, so no XBH follows the five
        // requests.
        f.reply(QByteArray("ce") + Dept(1, 0, "GOOD") + Dept(2, 0, name));
        EXPECT_EQ(f.host.refused, 1) << name.toStdString();
        EXPECT_EQ(f.host.loaded.size(), 1);
        EXPECT_EQ(f.host.finished, 0);
        EXPECT_EQ(f.host.sent.size(), 5);
    }
}

TEST(SetupDialogue, LoaderCancelStopsTheList)
{
    Fixture f;
    // Cancels from within the first load. The dialogue has to notice this when the call returns,
    // or it would load "B" and send the settings request.
    f.host.onLoad = [&] { f.d.Cancel(); };
    f.d.Start();
    f.reply(kGoodClock);
    f.reply(kIdentity);
    f.reply(kVersion7);
    f.reply(kNoPassword);
    f.reply(QByteArray("ce") + Dept(1, 0, "A") + Dept(2, 0, "B"));
    EXPECT_EQ(f.host.loaded.size(), 1);
    EXPECT_EQ(f.host.sent.size(), 5);
}

TEST(SetupDialogue, StatusPausesTheTimeoutAndRepliesOnlyCountWhileARequestIsOut)
{
    Fixture f;
    f.d.Start();
    // Start has armed the time-out already, so later counts are measured against this value. The
    // next three status calls add one arm together, and csWaitReceive with csIdle adds one more.
    const int armed = f.host.armed;
    f.d.LinkStatus(csWaitInit);
    EXPECT_EQ(f.host.captions.last(), QStringLiteral("Waiting for Initialisation ....."));
    f.d.LinkStatus(csWaitInit);
    f.d.LinkStatus(csReceiving);
    EXPECT_EQ(f.host.armed, armed + 1);
    EXPECT_EQ(f.host.captions.last(), QStringLiteral("Setup Connection ....."));
    f.d.LinkStatus(csWaitReceive);
    f.d.LinkStatus(csIdle);
    EXPECT_EQ(f.host.armed, armed + 2);
    // After a time-out the late reply is ignored.
    f.d.Abort();
    f.reply(kGoodClock);
    EXPECT_EQ(f.host.sent.size(), 1);
    f.d.Start();
    EXPECT_EQ(f.last(), "TR");
}

TEST(SetupDialogue, CrListEndsAtIndex99AndNamesAreDerived)
{
    Fixture f;
    f.d.Start();
    f.reply(kGoodClock);
    f.reply(kIdentity);
    f.reply(kVersion7);
    f.reply(kNoPassword);
    f.reply(Bytes({0x18, 'C', 'E', 1}));
    // Indexes 0 to 98 give 99 departments. Index 99 is still requested, but its reply only ends
    // the list, so "NOTREAD" is never loaded.
    for (int i = 0; i < 99; ++i) {
        EXPECT_EQ(f.last(), Bytes({'C', 'R', i, 'L'}));
        f.reply(QByteArray("cr") + Bytes({i, 0}) + "D" + QByteArray::number(i));
    }
    EXPECT_EQ(f.last(), Bytes({'C', 'R', 99, 'L'}));
    f.reply(QByteArray("cr") + Bytes({99, 0}) + "NOTREAD");
    EXPECT_EQ(f.host.loaded.size(), 99);
    EXPECT_EQ(f.last().left(3), "XBH");

    EXPECT_EQ(SetupDialogue::ShortName("ABCDEFGHIJ"), "ABCDEFGH");
    EXPECT_EQ(SetupDialogue::ShortName("ABCDEFGH.X"), "ABCDEFGH");
    // The name is cut at the dot or after eight characters, whichever comes first. Here the dot
    // stands after nine, so the length decides; in "AB.CD" the dot does.
    EXPECT_EQ(SetupDialogue::ShortName("ABCDEFGHI.X"), "ABCDEFGH");
    EXPECT_EQ(SetupDialogue::ShortName("AB.CD"), "AB");
}
