// The password check, the session poll and the server link start.
#include "main/session/passwordcheck.h"
#include "main/session/serverlink.h"
#include "main/session/sessionpoll.h"

#include "platform/msgservice.h"
#include "tests/common/testutil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QElapsedTimer>

using namespace cv;

namespace {

// Builds a received message as the poll gets it: the bytes and their count. The size is not
// checked here, so the caller must pass no more than Data can hold.
CVRxString Reply(const QByteArray &bytes)
{
    CVRxString r;
    r.Length = int32_t(bytes.size());
    memcpy(r.Data, bytes.constData(), size_t(bytes.size()));
    return r;
}

// Answers the dialog from a list; "<cancel>" presses Cancel.
struct ScriptedDialog {
    QStringList answers;
    // Counts the dialogs shown and is also the index of the next answer. Once the list is used up,
    // value() gives "<cancel>", so a loop that asks too often ends instead of running on.
    int shown = 0;
    bool operator()(const QString &, QString &text)
    {
        const QString a = answers.value(shown++, QStringLiteral("<cancel>"));
        if (a == QStringLiteral("<cancel>"))
            return false;
        text = a;
        return true;
    }
};

} // namespace

// One table covers the rules: three tries, an entry that is too long costs no try, upper and lower
// case differ, and the second password opens too, stored as plain text or as a hash.
TEST(PasswordCheck, TriesLengthRuleAndSecondPassword)
{
    struct Case {
        const char *name;
        QStringList answers;
        QString alt;
        bool passed;
        // Dialogs shown, counting those whose entry was too long. It can therefore exceed the
        // three tries: seventeen characters, "a", "b" and "dev" make four dialogs and three tries.
        int dialogs;
        int infoBoxes;
    };
    // One character above the limit of 16 named in the message.
    const QString seventeen(17, QLatin1Char('x'));
    const QString hashed = HashAltPassword(QStringLiteral("master"));
    const Case cases[] = {
        {"right at once", QStringList{QStringLiteral("dev")}, {}, true, 1, 0},
        {"wrong then right", QStringList{QStringLiteral("x"), QStringLiteral("dev")}, {}, true, 2, 0},
        {"three wrong", QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("dev")}, {}, false, 3, 0},
        {"cancel at once", QStringList{QStringLiteral("<cancel>")}, {}, false, 1, 0},
        {"too long does not count", QStringList{seventeen, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("dev")}, {}, true, 4, 1},
        {"second password at the third try", QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("master")}, QStringLiteral("master"), true, 3, 0},
        {"hashed second password", QStringList{QStringLiteral("master")}, hashed, true, 1, 0},
        {"empty second password accepts nothing", QStringList{QStringLiteral(""), QStringLiteral(""), QStringLiteral("")}, {}, false, 3, 0},
        {"case counts", QStringList{QStringLiteral("DEV"), QStringLiteral("Dev"), QStringLiteral("dEv")}, {}, false, 3, 0},
    };
    for (const Case &c : cases) {
        // A new message service for each case, so the number of boxes starts at zero.
        ScriptedMessageService msgs;
        ScopedMessageService guard(&msgs);
        ScriptedDialog dlg{c.answers};
        const ShowPasswordDialog show = [&](const QString &p, QString &t) { return dlg(p, t); };
        // The check asks through AskPasswordLoop, which in turn calls the scripted dialog, so both
        // layers are tested together with nothing on the screen.
        const bool passed = CheckDevicePassword(
            [&](const QString &p, QString &t) { return AskPasswordLoop(show, p, t); }, QStringLiteral("dev"),
            c.alt);
        EXPECT_EQ(passed, c.passed) << c.name;
        EXPECT_EQ(dlg.shown, c.dialogs) << c.name;
        EXPECT_EQ(msgs.shown().size(), c.infoBoxes) << c.name;
        if (c.infoBoxes) {
            EXPECT_EQ(msgs.shown()[0].text, QStringLiteral("Maximum 16 character are allowed."));
            EXPECT_EQ(msgs.shown()[0].caption, QStringLiteral("Information"));
        }
    }
    // The hash also tells upper from lower case. A stored text that has the hash prefix but no
    // proper hash must not match, not even with an empty entry.
    EXPECT_FALSE(AltPasswordMatches(hashed, QStringLiteral("Master")));
    EXPECT_FALSE(AltPasswordMatches(QStringLiteral("sha256:zz"), QStringLiteral("")));
}

namespace {

// Stands in for the main window: it notes what the poll sends and announces, and lets a test
// choose whether the session is started and the alarm silent.
struct PollHost : SessionPollHost {
    QList<QByteArray> sent;
    int toPrintOnly = 0, toBoth = 0, invalid = 0, beeps = 0;
    bool started = true, silent = false;
    TAlarmPanel alarm, timeout;
    void SendClockRequest(CVTxString &r) override { sent << QByteArray(reinterpret_cast<char *>(r.Data), r.Length); }
    void SendAlarmRequest(CVTxString &r) override { sent << QByteArray(reinterpret_cast<char *>(r.Data), r.Length); }
    void ShowAlarms(const TAlarmPanel &a, const TAlarmPanel &t) override
    {
        alarm = a;
        timeout = t;
    }
    void AnnounceMinute(bool toMain) override { toMain ? ++toBoth : ++toPrintOnly; }
    bool SessionStarted() const override { return started; }
    bool SilentAlarm() const override { return silent; }
    void Beep() override { ++beeps; }
    void ShowInvalidClock() override { ++invalid; }
};

// Makes a nine-byte clock reply: "tr", hour, minute, second, day, a fixed 6, and the year 2024 in
// two bytes, high byte first (7 and 232). For example, 39570 seconds give 10, 59 and 30.
QByteArray ClockAt(int secondsOfDay, int day = 3)
{
    QByteArray b("tr");
    b += char(secondsOfDay / 3600);
    b += char(secondsOfDay / 60 % 60);
    b += char(secondsOfDay % 60);
    b += char(day);
    b += char(6);
    b += char(2024 >> 8);
    b += char(2024 & 0xFF);
    return b;
}

} // namespace

TEST(SessionPoll, OneMinuteAnnouncementPerControllerMinute)
{
    TSetupState st;
    PollHost host;
    SessionPoll poll(st, host);
    // Three and a half controller minutes of replies, two a second, with a
    // reply missing now and then.
    const int start = 10 * 3600 + 59 * 60 + 30;
    // 420 half seconds are 210 seconds, from 10:59:30 to 11:02:59. Dividing by 2 gives the same
    // second twice, and the skipped values (3, 10, 17 and so on) are the missing replies. Neither
    // repeats nor gaps may change the number of announcements.
    for (int half = 0; half < 420; ++half) {
        if (half % 7 == 3)
            continue;
        poll.ClockReply(Reply(ClockAt(start + half / 2)));
    }
    // Minutes 10:59 (first: print settings only), 11:00, 11:01, 11:02.
    EXPECT_EQ(host.toPrintOnly, 1);
    // The first minute seen goes to the print settings alone, as it may have begun long before.
    // The three that follow are changes the poll has watched itself.
    EXPECT_EQ(host.toBoth, 3);
    // A new day with the same hour and minute is a new minute too.
    poll.ClockReply(Reply(ClockAt(11 * 3600 + 2 * 60 + 20, 4)));
    EXPECT_EQ(host.toBoth, 4);
    // Before the session is started nothing is announced.
    TSetupState st2;
    PollHost idle;
    // The two replies are at 00:01:40 and 00:03:20, so the minute does change. The silence comes
    // from the session not being started.
    idle.started = false;
    SessionPoll p2(st2, idle);
    p2.ClockReply(Reply(ClockAt(100)));
    p2.ClockReply(Reply(ClockAt(200)));
    EXPECT_EQ(idle.toPrintOnly + idle.toBoth, 0);
}

// One poll object runs through the whole test, so each block builds on the state the one before it
// left: the good time, the count of invalid clocks, and the alarm panels.
TEST(SessionPoll, TicksInvalidClocksAndAlarms)
{
    TSetupState st;
    st.StepCounter = 1; // as left by a department list read with "CR"
    PollHost host;
    SessionPoll poll(st, host);
    for (int i = 0; i < 5; ++i)
        poll.Tick();
    // Each tick sends "TR", and "AR" follows at every third count. Starting from 1, that is the
    // second tick and then the fifth, which makes seven requests from five ticks.
    EXPECT_EQ(host.sent, (QList<QByteArray>{"TR", "TR", "AR", "TR", "TR", "TR", "AR"}));

    poll.ClockReply(Reply(ClockAt(3600)));
    const TDateTime good = st.ControllerTime;
    QByteArray bad = ClockAt(3600);
    // Hour 24 is one past the last valid hour, while the rest of the reply stays correct.
    bad[2] = char(24);
    for (int i = 0; i < 10; ++i)
        poll.ClockReply(Reply(bad));
    EXPECT_EQ(host.invalid, 0);
    // Ten invalid clocks in a row are let pass and the eleventh shows the message. After that it
    // takes ten more, so the second message comes with the twenty-first.
    poll.ClockReply(Reply(bad));
    EXPECT_EQ(host.invalid, 1);
    for (int i = 0; i < 9; ++i)
        poll.ClockReply(Reply(bad));
    EXPECT_EQ(host.invalid, 1);
    poll.ClockReply(Reply(bad));
    EXPECT_EQ(host.invalid, 2);
    // An invalid clock does not touch the controller time, which keeps its last good value.
    EXPECT_EQ(st.ControllerTime, good);
    poll.ClockReply(Reply(ClockAt(3600).left(8))); // cut short: dropped
    EXPECT_EQ(st.ControllerTime, good);

    // The length is given because the reply contains zero bytes, which would end a plain C string.
    // The literal is split after \x01, since the digits behind it would otherwise be read as part
    // of the hex number.
    poll.AlarmReply(Reply(QByteArray("ar\x04\x01" "30\x00", 7)));
    // The two bytes after "ar" become "04.01". Of the two characters that follow, the first
    // decides the alarm text and the second the time-out text: "30" gives an alarm and a cleared
    // time-out panel.
    EXPECT_EQ(host.alarm.Text, QStringLiteral("04.01 - ALARM-ON"));
    EXPECT_EQ(host.alarm.Colour, QColor(Qt::red));
    EXPECT_TRUE(host.timeout.Cleared);
    EXPECT_TRUE(host.timeout.Text.isEmpty());
    poll.AlarmReply(Reply(QByteArray("ar\x02\x00" "03\x01", 7)));
    // One beep after two replies: the first ended in 0 and the second in 1.
    EXPECT_EQ(host.beeps, 1);
    EXPECT_EQ(host.timeout.Text, QStringLiteral("02.00 - TIMEOUT-ON"));
    host.silent = true;
    poll.AlarmReply(Reply(QByteArray("ar\x02\x00" "93\x01", 7)));
    EXPECT_EQ(host.alarm.Text, QStringLiteral("02.00 - Alarm Unknown"));
    // An unknown alarm changes colour with each reply, black now and red at the next, so its panel
    // blinks. The count of beeps stays at 1 because the host is silent.
    EXPECT_EQ(host.alarm.Colour, QColor(Qt::black));
    poll.AlarmReply(Reply(QByteArray("ar\x02\x00" "93\x01", 7)));
    EXPECT_EQ(host.alarm.Colour, QColor(Qt::red));
    EXPECT_EQ(host.beeps, 1);
    poll.AlarmReply(Reply(QByteArray("ar\x02\x00" "3", 5))); // cut short: nothing changes
    EXPECT_EQ(host.alarm.Text, QStringLiteral("02.00 - Alarm Unknown"));
    // A reply with nothing behind "ar" is complete, not cut short: it means there are no alarms
    // and clears the panel. The five-byte reply before it was ignored.
    poll.AlarmReply(Reply("ar"));
    EXPECT_TRUE(host.alarm.Cleared);
    EXPECT_TRUE(host.alarm.Text.isEmpty());
}

// Command line, name rule and waiting times are worked out without starting a program, so they can
// be checked exactly.
TEST(ServerLink, ArgumentListUserNameRuleAndBackoff)
{
    ServerLinkCommand c;
    ASSERT_TRUE(BuildServerLinkCommand(QStringLiteral("Customer-001"), QStringLiteral("00.00.12.F0.D2.A5"), 5,
                                       false, c, QStringLiteral("/opt/cv/bin")));
    EXPECT_EQ(c.Program, QStringLiteral("/opt/cv/bin/CVServerLink"));
    // The value 5 adds no argument, while 6 adds "T:6". The true flag chooses the program with the
    // A at the end, and the folder may come with or without its closing slash.
    EXPECT_EQ(c.Arguments, (QStringList{QStringLiteral("-C"), QStringLiteral("U:Customer-001"), QStringLiteral("ID:00.00.12.F0.D2.A5")}));
    ASSERT_TRUE(BuildServerLinkCommand(QStringLiteral("u"), QStringLiteral("00.00.12.F0.D2.A5"), 6, true, c,
                                       QStringLiteral("/opt/cv/bin/")));
    EXPECT_EQ(c.Program, QStringLiteral("/opt/cv/bin/CVServerLinkA"));
    EXPECT_EQ(c.Arguments.last(), QStringLiteral("T:6"));
    // Blanks and control characters are refused in a user name. With a line break, for example,
    // "P:x" would stand on a line of its own.
    for (const QString &bad : {QStringLiteral("a b"), QStringLiteral("a\tb"), QStringLiteral("a\nP:x"),
                               QStringLiteral("a\x01")})
        EXPECT_FALSE(BuildServerLinkCommand(bad, QStringLiteral("00.00.12.F0.D2.A5"), 5, false, c));

    ReconnectBackoff b;
    QList<int> delays;
    for (int i = 0; i < 7; ++i)
        delays << b.Next();
    // The wait doubles from one second up to 16. The next step would be 32 seconds and is held at
    // 30, where it stays until Reset.
    EXPECT_EQ(delays, (QList<int>{1000, 2000, 4000, 8000, 16000, 30000, 30000}));
    b.Reset();
    EXPECT_EQ(b.Next(), 1000);
}

TEST(ServerLink, FakeProgramGetsArgumentsAndPasswordOnStandardInput)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + QLatin1Char('/');
    // The script writes to a .tmp file and renames it, so a file that exists is complete. The
    // arguments come before the password, so once stdin.txt is there, args.txt is too. With a file
    // named linger it ignores the TERM signal, and the sleep inherits that.
    ASSERT_TRUE(cvtest::WriteScript(folder + QStringLiteral("CVServerLink"),
                                    "d=$(dirname \"$0\")\n"
                                    "printf '%s\\n' \"$@\" > \"$d/args.tmp\" && mv \"$d/args.tmp\" \"$d/args.txt\"\n"
                                    "IFS= read -r line\n"
                                    "printf '%s' \"$line\" > \"$d/stdin.tmp\" && mv \"$d/stdin.tmp\" \"$d/stdin.txt\"\n"
                                    "if [ -f \"$d/linger\" ]; then trap '' TERM; exec sleep 20; fi\n"));

    ServerLinkCommand c;
    ASSERT_TRUE(BuildServerLinkCommand(QStringLiteral("Customer-001"), QStringLiteral("00.00.12.F0.D2.A5"), 9,
                                       false, c, folder));
    ServerLinkProcess p;
    // The blank and the accented letter show that the password arrives as UTF-8 and in one piece.
    // The script prints the line without its line end, so the comparison has none.
    ASSERT_TRUE(p.Start(c, QStringLiteral("pa ss\u00e9")));
    ASSERT_TRUE(cvtest::waitFor([&] { return QFile::exists(folder + QStringLiteral("stdin.txt")); }, 5000));
    EXPECT_EQ(cvtest::readAll(folder + QStringLiteral("args.txt")),
              QByteArray("-C\nU:Customer-001\nID:00.00.12.F0.D2.A5\nT:9\n"));
    EXPECT_EQ(cvtest::readAll(folder + QStringLiteral("stdin.txt")), QStringLiteral("pa ss\u00e9").toUtf8());
    // A program that ended is not waited for.
    ASSERT_TRUE(cvtest::waitFor([&] { return !p.Running(); }, 5000));
    QElapsedTimer t;
    t.start();
    p.Stop();
    EXPECT_LT(t.elapsed(), 100);
    // Stop also clears the started state when the program had already ended by itself, and the
    // same object can be started again below.
    EXPECT_FALSE(p.Started());

    // One that stays is ended after five ticks.
    QFile(folder + QStringLiteral("linger")).open(QIODevice::WriteOnly);
    ASSERT_TRUE(p.Start(c, QStringLiteral("pw")));
    ASSERT_TRUE(cvtest::waitFor([&] { return p.Running(); }, 5000));
    t.restart();
    p.Stop();
    // This program ignores the request to end, so Stop has to wait for its grace period and then
    // end it by force. It returns once the program is gone, which the next check confirms.
    EXPECT_GE(t.elapsed(), 450);
    EXPECT_FALSE(p.Running());
    // A password with a line break is never handed over.
    EXPECT_FALSE(p.Start(c, QStringLiteral("a\nb")));
}

#include "main/session/portsettings.h"

// The port numbers leave out 4, so rows and numbers differ: row 3 is port 5. That exposes code
// which takes one for the other.
TEST(PortSettings, ComPortListChoiceAndPages)
{
    const QList<SerialPortEntry> ports{{1, QStringLiteral("/dev/ttyS0"), false},
                                       {2, QStringLiteral("/dev/ttyS1"), true},
                                       {3, QStringLiteral("/dev/ttyS2"), true},
                                       {5, QStringLiteral("/dev/ttyUSB0"), false}};
    ComPortChoice c;
    c.Fill(ports, false, 5);
    ASSERT_EQ(c.Rows().size(), 4);
    EXPECT_EQ(c.Rows()[1].text(), QStringLiteral("Com-2  (in use)"));
    EXPECT_EQ(c.ComPortNumber(), 5);
    EXPECT_EQ(c.SelectedPath(), QStringLiteral("/dev/ttyUSB0"));
    // A stored port now in use gives the first free one.
    c.Fill(ports, false, 2);
    EXPECT_EQ(c.ComPortNumber(), 1);
    // With -P nothing is in use.
    c.Fill(ports, true, 2);
    EXPECT_EQ(c.ComPortNumber(), 2);
    EXPECT_EQ(c.Rows()[1].text(), QStringLiteral("Com-2"));
    // Arrow keys onto ports in use skip to the next free one in that
    // direction; the mouse on one keeps the previous choice.
    c.Fill(ports, false, 1);
    // From row 0 the arrow goes down to row 1. Rows 1 and 2 are in use, so the choice lands on row
    // 3, port 5. The next step goes up from there past rows 2 and 1, back to port 1.
    c.Select(1, true);
    EXPECT_EQ(c.ComPortNumber(), 5);
    c.Select(2, true);
    EXPECT_EQ(c.ComPortNumber(), 1);
    c.Select(1, false);
    EXPECT_EQ(c.ComPortNumber(), 1);
    // Closing the list gives the row of the choice that was kept, not the row that was clicked.
    EXPECT_EQ(c.CloseUp(), 0);
    // No free port beyond: the choice stays.
    ComPortChoice d;
    d.Fill({{1, QStringLiteral("/dev/ttyS0"), false}, {2, QStringLiteral("/dev/ttyS1"), true}}, false, 1);
    d.Select(1, true);
    EXPECT_EQ(d.ComPortNumber(), 1);
    ComPortChoice none;
    none.Fill({{2, QStringLiteral("/dev/ttyS1"), true}}, false, 2);
    // With no free port there is no choice: number 0 and row -1, even though the stored port is in
    // the list.
    EXPECT_EQ(none.ComPortNumber(), 0);
    EXPECT_EQ(none.Selected(), -1);

    // No serial port, no modem and a loopback address leave nothing to show. One port and a LAN
    // address bring the serial and LAN pages.
    PortPageVisibility v = VisiblePortPages(0, 0, QStringLiteral("127.0.0.1"), false);
    EXPECT_FALSE(v.Direct || v.Server || v.Lan);
    v = VisiblePortPages(1, 0, QStringLiteral("192.168.1.4"), true);
    EXPECT_TRUE(v.Serial && v.Lan && v.Direct);
    EXPECT_FALSE(v.Server || v.Modem);
    EXPECT_EQ(PortPageHelpContext(PageForComMode(3)), 364);
    EXPECT_EQ(PortPageHelpContext(PageForComMode(9)), 361);
    // The machine's addresses as Linux lists them: loopback first.
    EXPECT_EQ(NetworkAddress({QStringLiteral("127.0.0.1"), QStringLiteral("10.1.2.3")}), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(NetworkAddress({QStringLiteral("127.0.0.1"), QStringLiteral("127.0.1.1")}), QString());
    // A hidden page is never the one the dialog opens on.
    v = VisiblePortPages(0, 1, QString(), false);
    // Mode 2 asks for the LAN page, which is hidden without an address, so the modem page is taken
    // as the one there is. Below, mode 3 falls back to serial because the server page is hidden.
    EXPECT_EQ(OpeningPortPage(2, v), PortPage::Modem);
    v = VisiblePortPages(1, 0, QStringLiteral("10.1.2.3"), true);
    EXPECT_EQ(OpeningPortPage(3, v), PortPage::Serial);
    EXPECT_EQ(OpeningPortPage(2, v), PortPage::Lan);
    // The stored device is found by its path; its number follows the list.
    ComPortChoice byPath;
    byPath.Fill({{1, QStringLiteral("/dev/ttyS0"), false}, {2, QStringLiteral("/dev/ttyUSB0"), false}}, false, 1,
                QStringLiteral("/dev/ttyUSB0"));
    // The path wins over the stored number: 1 was passed, but /dev/ttyUSB0 is now port 2. A device
    // that moved in the list is found again this way.
    EXPECT_EQ(byPath.ComPortNumber(), 2);
    EXPECT_EQ(byPath.SelectedPath(), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_FALSE(PortSettingsOkEnabled(PortPage::Modem, false));
    EXPECT_TRUE(PortSettingsOkEnabled(PortPage::Lan, false));
    EXPECT_EQ(RefusedConnectionMessage(PortPage::Server, false, {}), 49755);
    EXPECT_EQ(RefusedConnectionMessage(PortPage::Lan, true, QStringLiteral("0")), 49755);
    EXPECT_EQ(RefusedConnectionMessage(PortPage::Lan, true, QStringLiteral("1")), 49756);
    EXPECT_EQ(RefusedConnectionMessage(PortPage::Lan, false, {}), 49784);
    // Zero means there is no message to show for the serial page.
    EXPECT_EQ(RefusedConnectionMessage(PortPage::Serial, false, {}), 0);
}
