// Start and stop of the program: paths through the session start and the
// order of saving and disconnecting.
#include "fakes.h"

#include "main/shell/connmode.h"
#include "main/link/rwstack.h"
#include "main/shell/lifecycle.h"
#include "main/shell/mainstate.h"
#include "platform/clock.h"
#include "platform/inifile.h"
#include "platform/localizer.h"
#include "platform/msgservice.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Stands in for the main window. The calls a test needs in order go into the CallLog that the
// session, graphs and settings fakes share, so one list shows how they interleave.
// SetCommandsEnabled only stores its last value, and the layout and settings calls do nothing, so
// the exact list comparisons below do not have to name them.
class FakeUi : public TMainUi {
public:
    explicit FakeUi(CallLog &log) : log_(log) {}
    CallLog &log_;
    bool commandsEnabled = true;
    TAutoCloseResult autoResult = TAutoCloseResult::Ok;
    bool untickShutdown = false;
    bool lastBuffersReady = false;
    // Called from within CloseMainWindow, so whatever the query saves or disconnects is logged
    // directly behind the "CloseMainWindow" entry. Left empty, a close is logged and nothing more
    // happens.
    std::function<bool()> onClose; // the window's close query

    void CloseMainWindow() override
    {
        log_.add(QStringLiteral("CloseMainWindow"));
        // The answer is dropped: a test that cares whether the close was granted calls CloseQuery
        // itself.
        if (onClose)
            onClose();
    }
    void SetCommandsEnabled(bool on) override { commandsEnabled = on; }
    void LayoutStatusBar() override {}
    void ApplyLoadedSettings() override {}
    TAutoCloseResult RunAutoClose(bool &shutdown, bool buffersReady) override
    {
        // The flag is logged as the caller passed it, before the unticking below. With "-S" and
        // untickShutdown the log reads "shutdown=1" although the caller gets false back.
        log_.add(QStringLiteral("RunAutoClose shutdown=%1").arg(shutdown ? 1 : 0));
        lastBuffersReady = buffersReady;
        // The flag is passed by reference, so this plays the user who clears the box and then
        // answers OK. The caller has to look at the flag again after the dialog and not at the
        // switch it started from.
        if (untickShutdown)
            shutdown = false;
        return autoResult;
    }
    void SetLineMonitoring(bool on) override { log_.add(QStringLiteral("LineMonitoring %1").arg(on ? 1 : 0)); }
    void Terminate() override { log_.add(QStringLiteral("Terminate")); }
};

// The order of the members matters. The fakes keep a reference to the log and so come after it,
// and the scope objects come after the service and clock they install. The lifecycle is last, so
// it is destroyed first, while everything it refers to still exists.
struct Lifecycle : ::testing::Test {
    QTemporaryDir root;
    CallLog log;
    FakeEnv env;
    FakeSession session{log};
    FakeGraphs graphs{log};
    FakeSettings settings{log};
    FakeHooks hooks{log};
    FakeUi ui{log};
    TMainShared shared;
    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService scope{&msgs};
    // The clock stands at the middle of day 45100 and moves only when a test advances it. The
    // update test takes its "today" from the whole part of this number.
    cv::ManualTimerFactory time{45100.5};
    cv::ScopedTime scopedTime{&time};
    std::unique_ptr<TMainLifecycle> life;

    // The profile folders have to exist before a lifecycle runs, because the exits below write
    // real files there even with the settings faked. They lie under the temporary root and
    // disappear with it.
    void SetUp() override
    {
        shared.Folders = MakeMainFolders(root.path(), {});
        ASSERT_TRUE(EnsureProfileFolders(shared.Folders, true, nullptr));
        life = std::make_unique<TMainLifecycle>(shared, ui, session, env, graphs, settings, hooks);
        ui.onClose = [this] { return life->CloseQuery(); };
    }
    // The unattended flag belongs to the process and not to the lifecycle. StopFromOutside leaves
    // it set, and without this reset a later test would start in a state where no box waits for an
    // answer.
    void TearDown() override { cv::SetUnattended(false); }
    void start(const QStringList &switches = {})
    {
        // The switches have to be in the shared state before StartSession, which decides from them
        // whether the run is automatic.
        shared.Switches = ParseCommandLine(switches);
        life->StartSession();
    }
    // The part of the log from the first occurrence of `from`.
    QStringList after(const QString &from) const { return log.calls.mid(log.indexOf(from)); }
};

} // namespace

// With neither a serial port nor a network the start gives up before the set-up. CloseWithoutSave
// then takes the close query past both the question and every save, so settings on disk are not
// replaced by those of a run that never got going.
TEST_F(Lifecycle, NoPortNoModemNoNetworkEndsWithoutSetUp)
{
    env.serial.clear();
    env.network = false;
    start();
    ASSERT_EQ(msgs.shown().size(), 1);
    EXPECT_EQ(msgs.shown()[0].text, QStringLiteral("No communication port/device available, Program will be terminated."));
    EXPECT_EQ(msgs.shown()[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(msgs.shown()[0].kind, cv::MsgKind::Error);
    EXPECT_TRUE(shared.CloseWithoutSave);
    EXPECT_TRUE(shared.OpenEnabled);
    EXPECT_FALSE(log.has(QStringLiteral("RunSetup")));
    // The close only disconnects: nothing saved, nothing asked.
    EXPECT_EQ(after(QStringLiteral("CloseMainWindow")),
              QStringList({QStringLiteral("CloseMainWindow"), QStringLiteral("Disconnect"), QStringLiteral("LineMonitoring 0")}));
    EXPECT_EQ(shared.Settings.Main.ComPort, 0);
}

// An empty port list alone does not end the program: with a network present the start goes on to
// the set-up and moves the connection mode to the network by itself.
TEST_F(Lifecycle, NetworkOrModemAloneIsEnough)
{
    env.serial.clear();
    env.network = true;
    start();
    EXPECT_TRUE(log.has(QStringLiteral("RunSetup")));
    // Serial settings without a port: TCP/IP to the stored address.
    EXPECT_EQ(shared.Settings.Main.ComMode, ComNetwork);
    // The serial settings named no network target, so the address and port stored in the settings
    // are used unchanged, joined as "address:port".
    EXPECT_TRUE(log.has(QStringLiteral("SetNetworkTarget 192.168.1.20:51122")));
}

// Cancelling the set-up is a milder end than having no device. The settings are still saved, but
// with NoDesktopSave set the close asks nothing and leaves the graph definitions and the window
// layout as they are on disk.
TEST_F(Lifecycle, CancelledSetUpClosesWithoutQuestionAndSavesSettings)
{
    session.setupResult = false;
    start();
    EXPECT_TRUE(shared.NoDesktopSave);
    EXPECT_FALSE(shared.SessionStarted);
    EXPECT_TRUE(msgs.shown().isEmpty());
    // The whole tail of the log is compared, so an extra save or a disconnect that moved ahead of
    // the settings makes this fail.
    EXPECT_EQ(after(QStringLiteral("CloseMainWindow")),
              QStringList({QStringLiteral("CloseMainWindow"), QStringLiteral("Settings.Save"), QStringLiteral("Disconnect"),
                           QStringLiteral("LineMonitoring 0")}));
    EXPECT_FALSE(log.has(QStringLiteral("SaveDesktopWindows record")));
    EXPECT_FALSE(log.has(QStringLiteral("Graphs.SaveAndFree")));
}

TEST_F(Lifecycle, NormalStartThenExitInOrder)
{
    // One definition is enough to see that the start also goes over the graphs: its DataBuffering
    // is checked after the start.
    graphs.add(1000101).Active = 1;
    bool enabledDuringSetup = true;
    // Runs inside the faked set-up, the only moment at which the disabled state can be seen, since
    // the commands are enabled again when start returns. The flag begins as true, so a set-up that
    // never ran fails the check as well.
    session.duringSetup = [&] { enabledDuringSetup = ui.commandsEnabled; };
    start();
    EXPECT_FALSE(enabledDuringSetup); // no command can re-enter start-up meanwhile
    EXPECT_TRUE(ui.commandsEnabled);
    EXPECT_TRUE(shared.SessionStarted);
    ASSERT_TRUE(shared.DeptTree && shared.RestoreTree && shared.PageDataTree);
    EXPECT_EQ(shared.DeptTree->GetLevel(), -1);
    EXPECT_EQ(graphs.nodes[0]->Data->DataBuffering, 2);
    // Only the shape of the version text is checked, five characters with a dot in the middle, so
    // another version of that form passes too.
    EXPECT_EQ(shared.About.DLLversie.size(), 5);
    EXPECT_EQ(shared.About.DLLversie.at(2), QLatin1Char('.'));
    EXPECT_EQ(shared.About.Gebruiker, QStringLiteral("Default"));
    EXPECT_EQ(shared.About.BufferID, QStringLiteral("1"));
    // Only the first six entries are fixed; what follows them is free. The settings come first
    // because the port and speed are taken from them, and the link is shut before a port is chosen
    // for it.
    EXPECT_EQ(log.calls.mid(0, 6),
              QStringList({QStringLiteral("Settings.Load"), QStringLiteral("LinkUnAktive"),
                           QStringLiteral("UseSerialPort 1 115200"), QStringLiteral("RunSetup"),
                           QStringLiteral("StartBufferRead"), QStringLiteral("RestoreDesktop")}));

    // A second start message does nothing.
    life->StartSession();
    EXPECT_EQ(log.calls.count(QStringLiteral("RunSetup")), 1);

    // "Exit Corvalin?" No: the close is refused and nothing is saved.
    log.calls.clear();
    // A queued answer serves the next box. The log was emptied just before, so an empty log after
    // the refusal proves that neither a save nor a disconnect ran ahead of the question.
    msgs.queueAnswer(cv::Btn::No);
    EXPECT_FALSE(life->CloseQuery());
    EXPECT_TRUE(log.calls.isEmpty());
    ASSERT_EQ(msgs.shown().size(), 1);
    EXPECT_EQ(msgs.shown()[0].text, QStringLiteral("Exit Corvalin?"));
    EXPECT_EQ(msgs.shown()[0].caption, QStringLiteral("Confirmation"));

    // Yes: definitions, windows and page data, settings, link, monitoring; then the language.
    shared.PageDataTree->AddChild(QStringLiteral("1"), QStringLiteral("Dept"), {}, {}, 0, {}, 0);
    msgs.queueAnswer(cv::Btn::Yes);
    // CloseQuery already does the saving and disconnecting; Close adds the release of the
    // descriptions. The stop from outside further down calls no Close, and its list ends at
    // "LineMonitoring 0".
    EXPECT_TRUE(life->CloseQuery());
    life->Close();
    EXPECT_EQ(log.calls, QStringList({QStringLiteral("Graphs.SaveAndFree"), QStringLiteral("SaveDesktopWindows record"),
                                      QStringLiteral("Settings.Save"), QStringLiteral("Disconnect"),
                                      QStringLiteral("LineMonitoring 0"), QStringLiteral("FreeDescriptions")}));
    // The page data tree was given one child before the exit and is written to this file.
    // Afterwards the pointer is empty, so code that runs after the close has to test it before
    // use.
    EXPECT_TRUE(QFile::exists(shared.Folders.UserFolder + QStringLiteral("Save/corvalin.dat")));
    EXPECT_FALSE(shared.PageDataTree);
    const cv::IniFile ini(shared.Folders.UserFolder + QStringLiteral("Corvalin.ini"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("LANG"), QStringLiteral("LangID"), 0), cv::Localizer::instance().currentLanguage());
}

// Two ways to leave without "Exit Corvalin?". The switch, accepted in lower case, drops the
// question but saves the windows with the "record" mark of a normal exit; the end of the user's
// session saves them with "noRecord".
TEST_F(Lifecycle, SwitchXAndEndOfSessionCloseWithoutQuestion)
{
    start({QStringLiteral("-x")});
    EXPECT_TRUE(life->CloseQuery());
    EXPECT_TRUE(msgs.shown().isEmpty());
    EXPECT_TRUE(log.has(QStringLiteral("SaveDesktopWindows record")));

    log.calls.clear();
    // A fresh shared state is needed because the first lifecycle has marked its own as started and
    // closed. Only the folders are carried over, since SetUp has already created them.
    TMainShared other;
    other.Folders = shared.Folders;
    TMainLifecycle second(other, ui, session, env, graphs, settings, hooks);
    other.Switches = {};
    second.StartSession();
    EXPECT_TRUE(second.QueryEndSession());
    EXPECT_TRUE(msgs.shown().isEmpty());
    EXPECT_TRUE(log.has(QStringLiteral("SaveDesktopWindows noRecord")));
}

// A stop from outside saves as Exit does without its question, and a close
// that follows (the window the stop came into) only disconnects. A session
// manager's checkpoint writes the definitions and settings and ends nothing.
TEST_F(Lifecycle, StopFromOutsideAndCheckpoint)
{
    start();
    log.calls.clear();
    // The checkpoint has to be tried before the stop. It logs "Graphs.Save", which keeps the
    // definitions loaded for the session that goes on, while the stop logs "Graphs.SaveAndFree"
    // and leaves nothing to checkpoint.
    life->Checkpoint();
    EXPECT_EQ(log.calls, QStringList({QStringLiteral("Graphs.Save"), QStringLiteral("Settings.Save")}));
    EXPECT_TRUE(msgs.shown().isEmpty());

    log.calls.clear();
    life->StopFromOutside();
    EXPECT_TRUE(msgs.shown().isEmpty());
    EXPECT_TRUE(cv::IsUnattended()) << "no box waits for an answer any more";
    EXPECT_EQ(log.calls, QStringList({QStringLiteral("Graphs.SaveAndFree"), QStringLiteral("SaveDesktopWindows record"),
                                      QStringLiteral("Settings.Save"), QStringLiteral("Disconnect"),
                                      QStringLiteral("LineMonitoring 0")}));
    log.calls.clear();
    EXPECT_TRUE(life->CloseQuery());
    // Adds no entry: the two in the list below both come from the CloseQuery before it. Once the
    // definitions are freed, a late checkpoint must not write an empty set over the saved file.
    life->Checkpoint();
    EXPECT_EQ(log.calls, QStringList({QStringLiteral("Disconnect"), QStringLiteral("LineMonitoring 0")}));
}

// While the exit question is open its event loop can deliver a second close request. That inner
// request has to be refused, otherwise the save would run twice, the second time over definitions
// already freed.
TEST_F(Lifecycle, CloseRequestDuringTheQuestionIsRefused)
{
    start();
    struct Reentrant : cv::MessageService {
        TMainLifecycle *life = nullptr;
        // Starts as true so that the test also fails when the question is never shown and the
        // inner query never runs.
        bool nested = true;
        int show(const cv::MessageRequest &) override
        {
            nested = life->CloseQuery();
            return cv::Btn::Yes;
        }
    } reentrant;
    reentrant.life = life.get();
    // Takes the place of the fixture's scripted service until the test ends, so the question of
    // the outer query lands in Reentrant::show.
    cv::ScopedMessageService s(&reentrant);
    EXPECT_TRUE(life->CloseQuery());
    EXPECT_FALSE(reentrant.nested);
    EXPECT_EQ(log.calls.count(QStringLiteral("Settings.Save")), 1);
}

// The result of the closing dialog decides how an automatic run ends. Ok and Abort close the
// window and Cancel turns it into a normal session. Logging off needs all of three things: the
// "-S" switch, the result Ok and a box that is still ticked.
TEST_F(Lifecycle, AutomaticRunResults)
{
    struct Case {
        const char *name;
        const char *sw;
        TAutoCloseResult result;
        bool untick;
        bool logOff;
        bool sessionGoesOn;
    } cases[] = {
        {"OK with -S logs off after saving", "-S", TAutoCloseResult::Ok, false, true, false},
        {"OK with the box unticked", "-S", TAutoCloseResult::Ok, true, false, false},
        {"OK with -C", "-C", TAutoCloseResult::Ok, false, false, false},
        {"Abort never logs off", "-S", TAutoCloseResult::Abort, false, false, false},
        {"Cancel goes on as normal", "-S", TAutoCloseResult::Cancel, false, false, true},
    };
    for (const Case &c : cases) {
        // Each case gets its own log, fakes and shared state, because a started lifecycle ignores
        // a second start and old entries would satisfy the checks. The folders, the environment
        // and the message service are those of the fixture.
        CallLog l;
        FakeSession s(l);
        FakeGraphs g(l);
        g.add(1000101);
        FakeSettings st(l);
        FakeHooks h(l);
        FakeUi u(l);
        TMainShared sh;
        sh.Folders = shared.Folders;
        sh.Switches = ParseCommandLine({QString::fromUtf8(c.sw)});
        TMainLifecycle life2(sh, u, s, env, g, st, h);
        // The close goes to the lifecycle of this case and not to the one of the fixture. The
        // captured reference holds because both objects end with the loop body.
        u.onClose = [&] { return life2.CloseQuery(); };
        u.autoResult = c.result;
        u.untickShutdown = c.untick;
        life2.StartSession();
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(l.has(QStringLiteral("StartAutoOutput")));
        // The second character of the switch gives the expected flag: "-S" must reach the dialog
        // as "shutdown=1", "-C" as "shutdown=0". The output has to be started before the dialog
        // that waits for it.
        EXPECT_LT(l.indexOf(QStringLiteral("StartAutoOutput")), l.indexOf(QStringLiteral("RunAutoClose shutdown=%1").arg(c.sw[1] == 'S' ? 1 : 0)));
        EXPECT_EQ(l.has(QStringLiteral("LogOff")), c.logOff);
        if (c.logOff) {
            // Logging off can end the process at any moment, so everything up to the disconnect
            // must be finished first.
            EXPECT_LT(l.indexOf(QStringLiteral("Disconnect")), l.indexOf(QStringLiteral("LogOff")));
        }
        // Cancel is the one row where these three differ: the session counts as started, the
        // desktop is restored and no close is asked for.
        EXPECT_EQ(sh.SessionStarted, c.sessionGoesOn);
        EXPECT_EQ(l.has(QStringLiteral("RestoreDesktop")), c.sessionGoesOn);
        EXPECT_EQ(l.has(QStringLiteral("CloseMainWindow")), !c.sessionGoesOn);
        if (!c.sessionGoesOn) {
            // No session: only the definitions are written, then settings and link.
            EXPECT_TRUE(l.has(QStringLiteral("Graphs.SaveAndFree")));
            EXPECT_FALSE(l.has(QStringLiteral("SaveDesktopWindows noRecord")));
            EXPECT_TRUE(msgs.shown().isEmpty());
        }
    }
}

// "-B" leaves the buffer read-out away. The session still reports its buffers as not ready, but
// the dialog has to be told that they are, or it would wait for a read-out that nobody started.
TEST_F(Lifecycle, BufferSwitchAloneSkipsTheReadOut)
{
    ui.autoResult = TAutoCloseResult::Cancel;
    session.buffersReady = false;
    start({QStringLiteral("-S"), QStringLiteral("-B")});
    EXPECT_FALSE(log.has(QStringLiteral("StartBufferRead")));
    EXPECT_TRUE(ui.lastBuffersReady);
}

// Shows which address and port each mode ends up with. Where a device ID is used and gives no
// address, a bare number takes its place: "0" when the ID text cannot be read, "1" when it is well
// formed but no network has the device. The port 51122 stays the same in both.
TEST_F(Lifecycle, ConnectionTargets)
{
    struct Case {
        const char *name;
        uint8_t mode;
        bool useKey;
        const char *key;
        // The network on which the faked search finds the device, counted from 0; -1 means on none
        // of them.
        int foundIndex;
        bool switchE;
        const char *target;
    } cases[] = {
        {"stored address", ComNetwork, false, "", -1, false, "192.168.1.20:51122"},
        {"bad ID text", ComNetwork, true, "12.34", -1, false, "0:51122"},
        {"ID found on no network", ComNetwork, true, "00.0A.1B.2C.3D.4E", -1, false, "1:51122"},
        {"ID found on the second network", ComNetwork, true, "00.0A.1B.2C.3D.4E", 1, false, "10.0.0.7:51122"},
        {"server link", ComServerLink, false, "", -1, false, "127.0.0.1:54917"},
        {"server link with -E", ComServerLink, false, "", -1, true, "192.168.1.20:51122"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        shared.Settings.Main.ComMode = c.mode;
        shared.Switches.SwitchE = c.switchE;
        session.useKey = c.useKey;
        session.idKey = QString::fromUtf8(c.key);
        session.foundIndex = c.foundIndex;
        session.foundAddress = QStringLiteral("10.0.0.7");
        log.calls.clear();
        life->ApplyConnectionSettings(true);
        // The old link is shut before anything else, so no traffic of the former connection
        // reaches the new target.
        EXPECT_EQ(log.calls.first(), QStringLiteral("LinkUnAktive"));
        EXPECT_EQ(session.targetAddress + QLatin1Char(':') + session.targetPort, QString::fromUtf8(c.target));
        // With a hit on network 1 the search has tried 0 and 1 and must stop there; going on to 2
        // could replace the address already found.
        if (c.foundIndex == 1) {
            EXPECT_FALSE(log.has(QStringLiteral("FindDeviceById 2")));
        }
    }
    shared.Settings.Main.ComMode = ComModem;
    session.telephony = true;
    log.calls.clear();
    // The argument decides whether the modem device is applied. The call with false has to come
    // first, since the log is not cleared before the call with true.
    life->ApplyConnectionSettings(false);
    EXPECT_FALSE(log.has(QStringLiteral("ApplyModemDevice")));
    life->ApplyConnectionSettings(true);
    EXPECT_TRUE(log.has(QStringLiteral("ApplyModemDevice")));
}

// A check is due when more than seven days have passed: last done on day 45093 it is not, on day
// 45092 it is. With checking switched off neither the check nor the timer starts, however old the
// date.
TEST_F(Lifecycle, UpdateChecksAtStartAndHourly)
{
    const int32_t today = 45100;
    struct Case {
        bool enabled;
        int32_t last;
        bool posted;
    } cases[] = {{true, today - 7, false}, {true, today - 8, true}, {false, today - 8, false}};
    for (const Case &c : cases) {
        CallLog l;
        FakeSession s(l);
        FakeGraphs g(l);
        FakeSettings st(l);
        // StartSession loads the settings as its first step, so the values are put in at that
        // point, as if they had come from the file.
        st.onLoad = [&](TMainShared &sh) {
            sh.Settings.Main.AutoCheckEnabled = c.enabled;
            sh.Settings.Main.LastAutoCheckDate = c.last;
        };
        FakeHooks h(l);
        FakeUi u(l);
        TMainShared sh;
        sh.Folders = shared.Folders;
        TMainLifecycle life2(sh, u, s, env, g, st, h);
        life2.StartSession();
        EXPECT_EQ(l.has(QStringLiteral("CheckForUpdates 0")), c.posted);
        EXPECT_EQ(life2.UpdateTimerActive(), c.enabled);
        if (c.enabled) {
            // Once the timer runs it repeats every hour, whatever the menu says.
            sh.Settings.Main.AutoCheckEnabled = false;
            // Day 0 makes a check long overdue, so it cannot be the date that holds the hourly one
            // back. In the first case nothing was logged at the start, and the entry found after
            // the advance comes from the timer.
            sh.Settings.Main.LastAutoCheckDate = 0;
            // One hour in milliseconds, passed on the manual clock without waiting.
            time.advance(3600000);
            EXPECT_TRUE(l.has(QStringLiteral("CheckForUpdates 0")));
            EXPECT_TRUE(life2.UpdateTimerActive());
        }
    }
}

// Saves what a normal exit saves, but asks nothing and shows the error instead. It finishes with
// "Terminate" because the program cannot count on its event loop to carry out an ordinary close.
TEST_F(Lifecycle, FatalMemoryErrorSavesAndEnds)
{
    start();
    log.calls.clear();
    life->FatalMemoryError();
    ASSERT_EQ(msgs.shown().size(), 1);
    EXPECT_EQ(msgs.shown()[0].text, QStringLiteral("Memory allocation error, Program will be terminated."));
    EXPECT_EQ(log.calls, QStringList({QStringLiteral("Graphs.SaveAndFree"), QStringLiteral("SaveDesktopWindows record"),
                                      QStringLiteral("Settings.Save"), QStringLiteral("Disconnect"),
                                      QStringLiteral("Terminate")}));
}

// A request queue that cannot allocate an item stops the program through
// the same stop: the message is shown and everything is saved first.
TEST_F(Lifecycle, QueueOutOfMemoryShowsTheMessageBeforeTheEnd)
{
    start();
    log.calls.clear();
    // A plain function that knows no lifecycle. It reaches the one of the fixture through a
    // handler for the whole process, so code deep in the queue needs no pointer to the shell.
    cv::RaiseMemoryError();
    ASSERT_EQ(msgs.shown().size(), 1);
    EXPECT_EQ(msgs.shown()[0].text, QStringLiteral("Memory allocation error, Program will be terminated."));
    EXPECT_TRUE(log.has(QStringLiteral("Settings.Save")));
    EXPECT_EQ(log.calls.last(), QStringLiteral("Terminate"));
}

TEST(LanguageSetting, ReadsAndWritesLangId)
{
    QTemporaryDir tmp;
    const QString ini = tmp.path() + QStringLiteral("/Corvalin.ini");
    {
        // The block ends the writer before the file is read again, and UpdateFile is what brings
        // the value to disk.
        cv::IniFile f(ini);
        ASSERT_TRUE(f.WriteInteger(QStringLiteral("LANG"), QStringLiteral("LangID"), 12345));
        ASSERT_TRUE(f.UpdateFile());
    }
    ReadLanguageSetting(ini); // no language file has that id: English
    EXPECT_EQ(cv::Localizer::instance().currentLanguage(), cv::LangEnglish);
    // Writes the language in use and not the number that was read, so the unknown 12345 is
    // replaced by the id of English.
    ASSERT_TRUE(WriteLanguageSetting(ini));
    EXPECT_EQ(cv::IniFile(ini).ReadInteger(QStringLiteral("LANG"), QStringLiteral("LangID"), 0), cv::LangEnglish);
}

// The same cancelled set-up as above, but with the real settings store, to see which file gets
// which part: the connection mode belongs to the profile, the date of the last update check to the
// system folder.
TEST_F(Lifecycle, CancelledSetUpWritesBothSettingsFiles)
{
    TFileSettingsStore files;
    TMainShared sh;
    sh.Folders = shared.Folders;
    ASSERT_TRUE(EnsureSystemFolder(sh.Folders));
    TMainLifecycle life2(sh, ui, session, env, graphs, files, hooks);
    // Replaces the query that SetUp installed. Without this the close would ask the fixture's own
    // lifecycle, which was never started, and life2 would not save.
    ui.onClose = [&] { return life2.CloseQuery(); };
    session.setupResult = false;
    life2.StartSession();
    const cv::IniFile profile(sh.Folders.UserFolder + QStringLiteral("Corvalin.ini"));
    const cv::IniFile system(sh.Folders.SettingsFolder + QStringLiteral("Corvalin.ini"));
    EXPECT_TRUE(profile.ValueExists(QStringLiteral("SYSTEM"), QStringLiteral("ComMode")));
    EXPECT_TRUE(system.ValueExists(QStringLiteral("AUTO_UPDATE"), QStringLiteral("LastAutoCheckDate")));
    EXPECT_TRUE(msgs.shown().isEmpty());
    EXPECT_FALSE(QFile::exists(sh.Folders.UserFolder + QStringLiteral("Desktop.set")));
}
