// Corvalin ended from outside: the real program against the controller
// simulator on 127.0.0.1, ended by a signal sent with kill(). What the run
// made (the graph definitions, the settings) is on disk afterwards and comes
// back at the next start, also when a modal dialog was open.
#include "main/graphs/graphdeffile.h"
#include "platform/inifile.h"
#include "tests/common/testutil.h"
#include "tools/ctrlsim/ctrlsim.h"
#include "tools/ctrlsim/simbuffers.h"
#include "tools/ctrlsim/simtransport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

constexpr int32_t kBufferedLine = 1000101; // department 1 (BOILER), page 1, line 1

// One data root and profile; Corvalin started on it as its own process.
class CorvalinProcess {
public:
    explicit CorvalinProcess(QTemporaryDir &dir) : dir_(dir)
    {
        root_ = dir.path() + QStringLiteral("/root/");
        runtime_ = dir.path() + QStringLiteral("/rt");
        QDir().mkpath(runtime_);
        QFile::setPermissions(runtime_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The controller's departments have their descriptions in the program folder.
        cvtest::CopyDescriptions(root_ + QStringLiteral("Adf"));
        QDir().mkpath(profile());
    }
    ~CorvalinProcess()
    {
        if (p_ && p_->state() != QProcess::NotRunning) {
            p_->kill();
            p_->waitForFinished(5000);
        }
    }
    QString profile() const { return root_ + QStringLiteral("Users/Prof/"); }
    QString database() const { return profile() + QStringLiteral("Database/"); }
    void writeSettings(uint16_t port)
    {
        QFile ini(profile() + QStringLiteral("Corvalin.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(QStringLiteral("[SYSTEM]\r\nComMode=2\r\nUserName=Night shift\r\n[TCP/IP]\r\n"
                                 "IP-Address=127.0.0.1\r\nIP-Port=%1\r\n[APPLICATION]\r\nSkipStartDelay=1\r\n")
                      .arg(port)
                      .toLatin1());
    }
    void start()
    {
        p_ = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("CORVALIN_ROOT"), root_);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        p_->setProcessEnvironment(env);
        p_->setProcessChannelMode(QProcess::MergedChannels);
        p_->start(cvtest::binaryDir() + QStringLiteral("/bin/Corvalin"),
                  {QStringLiteral("-#") + profile().chopped(1)});
        ASSERT_TRUE(p_->waitForStarted(10000));
    }
    bool running() const { return p_ && p_->state() != QProcess::NotRunning; }
    void signal(int sig) { ::kill(static_cast<pid_t>(p_->processId()), sig); }
    // Waits for the end; the time it took, or -1.
    qint64 waitForEnd(int ms)
    {
        QElapsedTimer t;
        t.start();
        if (!cvtest::waitFor([&] { return !running(); }, ms))
            return -1;
        return t.elapsed();
    }
    QProcess &process() { return *p_; }
    QByteArray output() { return p_ ? p_->readAll() : QByteArray(); }

private:
    QTemporaryDir &dir_;
    QString root_, runtime_;
    std::unique_ptr<QProcess> p_;
};

std::vector<int32_t> definedIds(const QString &database)
{
    std::vector<int32_t> ids;
    const GraphDefDecode d = DecodeGraphDefFile(cvtest::readAll(database + QStringLiteral("Graphics.def")), 0);
    for (const TGraphData &g : d.records)
        ids.push_back(g.Id);
    return ids;
}

// The profile's settings file as the save writes it: the keys the run read
// and the ones only the save adds.
bool settingsWritten(const QString &profile)
{
    const cv::IniFile ini(profile + QStringLiteral("Corvalin.ini"));
    return ini.ok() && ini.readEncoding() == cv::IniFile::Encoding::Utf16Le &&
           ini.ValueExists(QStringLiteral("USER_SETTINGS"), QStringLiteral("Tracing")) &&
           ini.ReadString(QStringLiteral("SYSTEM"), QStringLiteral("UserName"), {}) == u"Night shift" &&
           ini.ReadInteger(QStringLiteral("APPLICATION"), QStringLiteral("SkipStartDelay"), 0) == 1;
}

// A controller whose data buffer for this PC lists one line: the session
// adopts it as a new graph definition with its table.
struct BufferingController {
    cv::sim::Controller ctl{cv::cv71};
    cv::sim::TcpServer tcp{&ctl};
    int alarmPolls = 0;
    int passwordReads = 0;
    explicit BufferingController(bool withBuffer)
    {
        if (withBuffer)
            ctl.buffers.add(kBufferedLine, 5);
        else
            ctl.setHandler("XB", cv::sim::NoBuffersReply);
        QObject::connect(&ctl, &cv::sim::Controller::requestSeen, &ctl, [this](const QByteArray &r) {
            // The alarm poll runs only once the set-up has ended.
            alarmPolls += r.startsWith("AR");
            passwordReads += r.startsWith("PR");
        });
    }
};

struct StopCase {
    int sig;
    const char *name;
};

class StopSignal : public ::testing::TestWithParam<StopCase> {};

} // namespace

// The definition the session made and the settings are written at the
// stop; the next start loads the definition from the file (its controller
// no longer lists the buffer) and keeps it.
TEST_P(StopSignal, SavesTheRunAsExitDoes)
{
    const StopCase c = GetParam();
    QTemporaryDir dir;
    CorvalinProcess prog(dir);
    {
        BufferingController ctl(true);
        ASSERT_TRUE(ctl.tcp.listen());
        prog.writeSettings(ctl.tcp.port());
        prog.start();
        ASSERT_TRUE(cvtest::waitFor([&] { return ctl.alarmPolls >= 2 || !prog.running(); }, 30000))
            << prog.output().constData();
        ASSERT_TRUE(prog.running()) << prog.output().constData();
        ASSERT_TRUE(QFileInfo::exists(prog.database() + QStringLiteral("01000101.db")));
        EXPECT_TRUE(definedIds(prog.database()).empty()) << "nothing is written before the end of the run";

        prog.signal(c.sig);
        const qint64 took = prog.waitForEnd(10000);
        ASSERT_GE(took, 0) << c.name << " did not end the program";
        EXPECT_EQ(prog.process().exitStatus(), QProcess::NormalExit) << "ended by the signal itself";
        EXPECT_EQ(prog.process().exitCode(), 0);
    }
    EXPECT_EQ(definedIds(prog.database()), std::vector<int32_t>{kBufferedLine});
    EXPECT_TRUE(settingsWritten(prog.profile()));
    EXPECT_TRUE(QFileInfo::exists(prog.database() + QStringLiteral("01000101.db")));

    if (c.sig != SIGTERM)
        return;
    // The next start: the controller lists nothing, the definition comes
    // from the file alone and is written again at the next stop.
    BufferingController ctl(false);
    ASSERT_TRUE(ctl.tcp.listen());
    prog.writeSettings(ctl.tcp.port());
    prog.start();
    ASSERT_TRUE(cvtest::waitFor([&] { return ctl.alarmPolls >= 2 || !prog.running(); }, 30000))
        << prog.output().constData();
    prog.signal(SIGTERM);
    ASSERT_GE(prog.waitForEnd(10000), 0);
    EXPECT_EQ(definedIds(prog.database()), std::vector<int32_t>{kBufferedLine});
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         ::testing::Values(StopCase{SIGTERM, "SIGTERM"}, StopCase{SIGHUP, "SIGHUP"},
                                           StopCase{SIGINT, "SIGINT"}),
                         [](const auto &info) { return std::string(info.param.name); });

// The set-up waits in its modal password dialog when the stop comes: the
// dialog does not hold the program, and the settings are written.
TEST(StopSignalModal, EndsWhileTheDevicePasswordIsAsked)
{
    QTemporaryDir dir;
    CorvalinProcess prog(dir);
    BufferingController ctl(false);
    ctl.ctl.password = "1234";
    ASSERT_TRUE(ctl.tcp.listen());
    prog.writeSettings(ctl.tcp.port());
    prog.start();
    ASSERT_TRUE(cvtest::waitFor([&] { return ctl.passwordReads >= 1 || !prog.running(); }, 30000))
        << prog.output().constData();
    cvtest::processEventsFor(500); // the dialog is up
    ASSERT_TRUE(prog.running()) << prog.output().constData();
    prog.signal(SIGTERM);
    const qint64 took = prog.waitForEnd(10000);
    ASSERT_GE(took, 0) << "the password dialog held the program";
    EXPECT_EQ(prog.process().exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(settingsWritten(prog.profile()));
    EXPECT_EQ(ctl.alarmPolls, 0) << "the session never started";
}
