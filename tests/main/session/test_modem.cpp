// The modem: its configuration block, the texts it sends, and a whole
// connection through the AT-modem emulator on a pseudo-terminal: dialling,
// the carrier hold with its countdown on injected timers, then the set-up
// from "TR" over the call; busy lines, redials and a failed call.
#include "main/session/modem.h"

#include "main/devicedesc/afd.h"
#include "main/devicedesc/loader.h"
#include "main/graphs/graphlist.h"
#include "platform/msgservice.h"
#include "tests/common/testutil.h"
#include "tools/atmodem/atmodem.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

using namespace cv;
using Outcome = sim::AtModemPty::Outcome;

// Five fields are filled in before encoding, and the decoded copy is compared as a whole, so a
// value dropped or mixed up between EncodeModemSettings and DecodeModemSettings makes the round
// trip fail.
TEST(ModemSettings, ConfigurationBlockAndTexts)
{
    TModemSettings s;
    s.Baud = 115200;
    s.InitCommand = QStringLiteral("AT&F E0 S7=45");
    s.ToneDial = false;
    s.HardwareFlow = true;
    s.DialTimeoutSecs = 90;
    const TModemConfig block = EncodeModemSettings(s);
    TModemSettings back;
    ASSERT_TRUE(DecodeModemSettings(block, back));
    EXPECT_EQ(back, s);

    // Blocks in another form, cut short or out of range change nothing.
    TModemSettings untouched;
    // A refused block must leave a reason in why. The pointer may also be left out, as the two
    // later calls do.
    QString why;
    TModemConfig foreign;
    foreign.DataSize = 1024;
    foreign.Data.fill(0x5A);
    EXPECT_FALSE(DecodeModemSettings(foreign, untouched, &why));
    EXPECT_FALSE(why.isEmpty());
    // The bytes stay as encoded and just the stated size shrinks by 3, so the decoder has to hold
    // the size against the content it expects.
    TModemConfig cut = block;
    cut.DataSize -= 3;
    EXPECT_FALSE(DecodeModemSettings(cut, untouched));
    TModemConfig tooLarge = block;
    tooLarge.DataSize = 5000;
    EXPECT_FALSE(DecodeModemSettings(tooLarge, untouched));
    // The same object went through the three refused decodes, so even one field written before a
    // refusal would show here.
    EXPECT_EQ(untouched, TModemSettings{});

    EXPECT_TRUE(IsValidDialString(QStringLiteral("0031 (10) 123-45,,*9#")));
    // One kind of refusal per entry: nothing at all, blanks alone, a semicolon, a carriage return,
    // a letter, and a plus sign with a line feed.
    for (const char *bad : {"", "   ", "123;ATH", "12\r34", "12a", "+31\n"})
        EXPECT_FALSE(IsValidDialString(QString::fromLatin1(bad))) << bad;
    EXPECT_TRUE(IsValidInitCommand(QStringLiteral("ATZ")));
    // A carriage return ends an AT command line, so this text would reach the modem as two
    // commands.
    EXPECT_FALSE(IsValidInitCommand(QStringLiteral("ATZ\rATH")));
    EXPECT_FALSE(IsValidInitCommand(QStringLiteral("Z")));
}

namespace {

struct TestUi : SetupSessionUi {
    // Three states: -1 while no result has come, then 1 or 0. Tests wait for it to leave -1.
    int finished = -1;
    bool skipVisible = false;
    QStringList captions;
    void SetCaption(const QString &t) override { captions << t; }
    void SetSkipVisible(bool v) override { skipVisible = v; }
    void SetupFinished(bool ok) override { finished = ok ? 1 : 0; }
};

class ModemOverEmulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        QDir(tmp.path()).mkpath(QStringLiteral("Adf"));
        // The graph list is global to the process. It is emptied before the definition file is
        // set, and again in TearDown, so no test sees the graphs of another.
        GraphList().Free();
        SetGraphDefFile(tmp.path() + QStringLiteral("/Graphics.def"));
        ctl.departments = {{1, 0, "BOILER"}};
        // Keeps the first two bytes of each request that reaches the simulated controller, which
        // is enough to tell "TR" from the others and to prove that nothing was sent.
        QObject::connect(&ctl, &sim::Controller::requestSeen, &ctl, [this](const QByteArray &r) { seen << r.left(2); });
        QString err;
        ASSERT_TRUE(em.open(&err)) << err.toStdString();
        em.dialDelayMs = 10;
        main.UserFolder = tmp.path() + QLatin1Char('/');
        s.Settings().Main.SkipStartDelay = true;
        s.Settings().Main.ComMode = 1;
        s.Settings().Main.ResponseSecs = 5;
        s.Settings().Main.TerminalWindow = true;
        // The emulator must be open by now, since its device path is both the one entry in the
        // list and the device selected next.
        modem.SetDeviceLister([this] { return QStringList{em.devicePath()}; });
        ASSERT_TRUE(modem.SelectDevice(em.devicePath()));
        s.SetUi(&ui);
        s.SetDescriptionLoader(&loader);
        s.SetModemConnector(&conn);
        conn.OnCallProgress = [this](const QString &t) { progress << t; };
        conn.OnShowCallProgress = [this](bool v) { progressShown = v; };
    }
    void TearDown() override
    {
        GraphList().Free();
        FreeAfdList();
    }

    // Member order matters: the manual timers stand before the objects that use them, and the
    // session and the modem before the connection built on them. Destruction runs the other way
    // round.
    ManualTimerFactory time;
    ScopedTime scoped{&time};
    ScriptedMessageService msgs;
    ScopedMessageService msgGuard{&msgs};
    QTemporaryDir tmp;
    sim::Controller ctl{cv70};
    sim::AtModemPty em{&ctl};
    QList<QByteArray> seen;
    TMainWindowState main;
    SetupSession s{main};
    TestUi ui;
    // Two description folders are given, the temporary one first and the test data second. The
    // loader takes s.Messages(), so the session has to be declared above it.
    TDescriptionLoader loader{
        DescriptionFolders{tmp.path() + QStringLiteral("/Adf/"), cvtest::dataPath(QStringLiteral("adf/"))},
        TLanguageCodes{QStringLiteral("GB"), QString(), QString()}, s.Messages()};
    TModem modem;
    ModemConnection conn{s, modem, &ui};
    QStringList progress;
    bool progressShown = false;
};

} // namespace

// The call connects; the carrier is held for ResponseSecs with the caption
// counting 5 to 1; only then does the set-up begin with "TR", over the call.
TEST_F(ModemOverEmulator, DialHoldAndSetUp)
{
    // The blank and the hyphen test the clean-up of the number: the command becomes ATDT0123-456,
    // without the blank, and the emulator notes the digits 0123456.
    s.Settings().Setup.PhoneNumber = QStringLiteral("0 123-456");
    s.FormShow();
    ASSERT_TRUE(cvtest::waitFor([&] { return conn.Holding(); }, 5000)) << progress.join(u'|').toStdString();
    EXPECT_TRUE(ui.captions.contains(QStringLiteral("Making Modem Connection")));
    EXPECT_EQ(ui.captions.last(), QStringLiteral("Still 5 seconds Carrier-HoldTime"));
    EXPECT_EQ(em.commands, (QStringList{QStringLiteral("ATZ"), QStringLiteral("ATDT0123-456")}));
    EXPECT_EQ(em.dials, (QList<QByteArray>{"0123456"}));
    EXPECT_TRUE(progressShown);
    EXPECT_TRUE(progress.contains(QStringLiteral("CONNECT 9600"))) << progress.join(u'|').toStdString();
    // No set-up time-out runs while the carrier is held.
    EXPECT_FALSE(s.Timer1Active());

    // Each manual second lowers the caption by one, from 5 down to 1 after four steps. The 20 ms
    // of real event handling give a request sent too early the time to arrive and be noticed.
    for (int left = 4; left >= 1; --left) {
        time.advance(1000);
        EXPECT_EQ(ui.captions.last(), QStringLiteral("Still %1 seconds Carrier-HoldTime").arg(left));
        cvtest::processEventsFor(20);
        EXPECT_TRUE(seen.isEmpty());
    }
    // The fifth second ends the hold. Timer1 changes from idle to the set-up time-out at this
    // moment, not at the CONNECT.
    time.advance(1000);
    EXPECT_FALSE(conn.Holding());
    EXPECT_FALSE(progressShown);
    EXPECT_EQ(s.Timer1Role(), SetupSession::TimerRole::SetupTimeout);
    // The traffic over the pseudo-terminal needs real time, while the manual clock stands still,
    // so a slow machine cannot run into the set-up time-out here.
    ASSERT_TRUE(cvtest::waitFor([&] { return ui.finished != -1; }, 10000)) << ui.captions.join(u'|').toStdString();
    EXPECT_EQ(ui.finished, 1);
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first(), QByteArray("TR"));
    EXPECT_EQ(em.connects, 1);

    s.Disconnect();
    EXPECT_TRUE(cvtest::waitFor([&] { return em.hangups == 1; }, 3000));
}

// A busy line is redialled after the wait; when the redials run out the
// call fails and the user may dial again; a number a modem cannot dial is
// never sent.
TEST_F(ModemOverEmulator, BusyRedialAndFailure)
{
    // Outcomes are used up in order, one per dial: busy, then no carrier, then an answered call
    // after "Skip".
    em.numbers.insert("555", {Outcome::Busy, Outcome::NoCarrier, Outcome::Connect});
    // One attempt here means one redial, so two dials are made before the call fails.
    modem.MaxAttempts = 1;
    modem.RetryWait = 3;
    s.Settings().Setup.PhoneNumber = QStringLiteral("555");
    s.FormShow();
    ASSERT_TRUE(cvtest::waitFor([&] { return modem.CurrentState() == TModem::State::Waiting; }, 5000));
    EXPECT_TRUE(progress.contains(QStringLiteral("BUSY")));
    // The wait of 3 seconds is checked from both sides: after 2900 ms there is still one dial, and
    // the last 100 ms release the second.
    time.advance(2900);
    EXPECT_EQ(em.dials.size(), 1);
    time.advance(100);
    ASSERT_TRUE(cvtest::waitFor([&] { return modem.CurrentState() == TModem::State::Idle; }, 5000));
    EXPECT_EQ(em.dials.size(), 2);
    EXPECT_EQ(ui.captions.last(), QStringLiteral("Modem Connection Failed"));
    EXPECT_TRUE(ui.skipVisible);
    EXPECT_FALSE(s.Link().isOpen());
    EXPECT_TRUE(seen.isEmpty());

    // "Skip" dials again; this time the call is answered.
    s.SbSkipClick();
    ASSERT_TRUE(cvtest::waitFor([&] { return conn.Holding(); }, 5000));
    EXPECT_EQ(em.dials.size(), 3);
    conn.HangUp();
    s.Disconnect();

    // The count is taken before the bad number, so that even a lone ATZ sent ahead of the refusal
    // would be found.
    const qsizetype before = em.commands.size();
    s.Settings().Setup.PhoneNumber = QStringLiteral("123;ATH");
    s.SbSkipClick();
    // No waiting is needed before this check, because the number is refused within the click
    // itself. The events handled afterwards give a stray command time to show up.
    EXPECT_EQ(ui.captions.last(), QStringLiteral("Modem Connection Failed"));
    cvtest::processEventsFor(50);
    EXPECT_EQ(em.commands.size(), before);
}
