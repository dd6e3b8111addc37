// Corvalin as its own process on an X display of the test's own that a
// window manager frames, as a desktop does: a window put back where it was
// left stays there from run to run, frame and title bar included.
#include "platform/inifile.h"
#include "tests/common/testutil.h"
#include "tools/ctrlsim/ctrlsim.h"
#include "tools/ctrlsim/simbuffers.h"
#include "tools/ctrlsim/simtransport.h"

#include <QDir>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>

namespace {

// Returns the first of the needed programs that is not on the search path, or an empty string when
// all are there.
QString missingTool()
{
    for (const char *tool : {"Xvfb", "openbox", "xwininfo", "xprop"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            return QLatin1String(tool);
    return {};
}

// Runs a tool against the given display and returns its standard output. A tool that cannot start
// or does not finish in time gives an empty result, which the polling callers take as "not yet"
// and try again.
QByteArray runTool(const QString &display, const QString &tool, const QStringList &args)
{
    QProcess p;
    // The display is set for the child alone; the environment of the test process stays as it is.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(env);
    p.start(tool, args);
    if (!p.waitForFinished(5000 * cvtest::waitScale())) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return p.readAllStandardOutput();
}

// Xvfb on the first free display (it says which) with openbox on it.
class FramedDisplay {
public:
    ~FramedDisplay()
    {
        // The window manager is a client of the X server, so it is ended first. Each process is
        // asked to end and is killed only if it is still there after three seconds.
        for (QProcess *p : {&wm_, &x_})
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(3000)) {
                    p->kill();
                    p->waitForFinished(3000);
                }
            }
    }
    bool start()
    {
        // With -displayfd 1 the server picks a free display itself and writes its number to
        // standard output, which is the pipe read below.
        x_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                          QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                          QStringLiteral("1280x800x24")});
        if (!x_.waitForStarted(5000))
            return false;
        QByteArray number;
        // The number may arrive in pieces, so it is collected until the line end: "99\n" gives
        // ":99". A server that has ended also stops the wait, which is why the line end is checked
        // once more afterwards.
        if (!cvtest::waitFor(
                [&] {
                    number += x_.readAllStandardOutput();
                    return number.contains('\n') || x_.state() == QProcess::NotRunning;
                },
                10000) ||
            !number.contains('\n'))
            return false;
        display_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        wm_.setProcessEnvironment(env);
        // Error output is merged in so that why_ can quote it when openbox does not come up.
        wm_.setProcessChannelMode(QProcess::MergedChannels);
        wm_.start(QStringLiteral("openbox"), {});
        // The window manager is there once it has named its check window.
        QByteArray seen;
        // Counts the start above too, so openbox is started three times at most within the ten
        // seconds.
        int starts = 1;
        if (cvtest::waitFor(
                [&] {
                    // A window manager that ended early (a loaded machine) is started again.
                    if (wm_.state() == QProcess::NotRunning && starts < 3) {
                        ++starts;
                        wm_.start(QStringLiteral("openbox"), {});
                    }
                    // The reply contains "window id" only once the property is set on the root
                    // window. The last reply is kept for the failure text.
                    seen = runTool(display_, QStringLiteral("xprop"),
                                   {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
                    return seen.contains("window id");
                },
                10000))
            return true;
        why_ = QStringLiteral("display %1, openbox %2 (exit %3): %4; xprop: %5")
                   .arg(display_, wm_.state() == QProcess::NotRunning ? QStringLiteral("ended") : QStringLiteral("runs"))
                   .arg(wm_.exitCode())
                   .arg(QString::fromLocal8Bit(wm_.readAll()), QString::fromLocal8Bit(seen));
        return false;
    }
    QString display() const { return display_; }
    // Why start() failed.
    QString why() const { return why_; }

    // Top-left corner of the frame round the top-level window of that
    // title, as the X server has it; none while it is not on screen.
    std::optional<QPoint> frameOf(const QString &title) const
    {
        // A window that does not exist yet and one that is not mapped both lack "IsViewable" in
        // the reply, so either gives none.
        const QString info = QString::fromLatin1(runTool(display_, QStringLiteral("xwininfo"),
                                                          {QStringLiteral("-name"), title}));
        if (!info.contains(QStringLiteral("IsViewable")))
            return std::nullopt;
        // Reads one number from the xwininfo text, which may be negative; a missing line gives 0.
        // With an absolute X of 301 and a relative X of 1, the frame starts at 300.
        auto value = [&](const char *what) {
            const QRegularExpression re(QLatin1String(what) + QStringLiteral(":\\s*(-?\\d+)"));
            return re.match(info).captured(1).toInt();
        };
        // The client's corner less its place inside the frame.
        return QPoint(value("Absolute upper-left X") - value("Relative upper-left X"),
                      value("Absolute upper-left Y") - value("Relative upper-left Y"));
    }

private:
    QProcess x_, wm_;
    QString display_, why_;
};

} // namespace

// Five starts and exits: the print queue window shows each time with its
// frame at the place the profile holds, and the place saved at the exit is
// that same place.
TEST(FramedPlace, ThePrintQueueWindowStaysWhereItWasLeft)
{
    const QString missing = missingTool();
    ASSERT_TRUE(missing.isEmpty()) << "this test needs " << missing.toStdString()
                                   << " (packages xvfb, openbox, x11-utils)";
    FramedDisplay x;
    ASSERT_TRUE(x.start()) << "no X display with a window manager: " << x.why().toStdString();

    cv::sim::Controller ctl{cv::cv71};
    ctl.setHandler("XB", cv::sim::NoBuffersReply);
    // Counts the requests that begin with "AR"; the test uses them as the sign that the program is
    // up and talking to the controller.
    int alarmPolls = 0;
    QObject::connect(&ctl, &cv::sim::Controller::requestSeen, &ctl,
                     [&](const QByteArray &r) { alarmPolls += r.startsWith("AR"); });
    cv::sim::TcpServer tcp{&ctl};
    ASSERT_TRUE(tcp.listen());

    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/root/");
    const QString profile = root + QStringLiteral("Users/Prof");
    ASSERT_TRUE(cvtest::CopyDescriptions(root + QStringLiteral("Adf")));
    // Written once, before the loop: from the second run on, the program starts from what the run
    // before it saved, so even a small shift per run would add up. Top and Left must agree with
    // place below.
    ASSERT_TRUE(cvtest::WriteTcpProfile(profile, tcp.port(), QStringLiteral("[PRINTMAN]\r\nTop=0\r\nLeft=300\r\n")));
    const QString runtime = dir.path() + QStringLiteral("/rt");
    ASSERT_TRUE(QDir().mkpath(runtime));
    // The runtime folder has to be accessible to its owner only, which Qt checks for
    // XDG_RUNTIME_DIR.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QPoint place(300, 0);
    for (int run = 1; run <= 5; ++run) {
        SCOPED_TRACE(run);
        // The counter lives outside the loop; without the reset, the second run would count as up
        // before its program had sent anything.
        alarmPolls = 0;
        QProcess prog;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), x.display());
        env.insert(QStringLiteral("CORVALIN_ROOT"), root);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // In a build with AddressSanitizer, a leak report at the end would change the exit code
        // that is checked below.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        prog.setProcessEnvironment(env);
        prog.setProcessChannelMode(QProcess::MergedChannels);
        prog.start(cvtest::binaryDir() + QStringLiteral("/bin/Corvalin"), {QStringLiteral("-#") + profile});
        ASSERT_TRUE(prog.waitForStarted(10000));
        // A program that ended early also stops this wait, so that it does not run to the full 30
        // seconds; such a run then fails on the frame, which never appears.
        const bool up = cvtest::waitFor([&] { return alarmPolls >= 2 || prog.state() == QProcess::NotRunning; }, 30000);
        std::optional<QPoint> frame;
        // Polled until it matches, since the window manager may frame and move the window some
        // time after it is first asked for. The last place seen is kept for the failure text.
        const bool placed = up && cvtest::waitFor(
                                      [&] {
                                          frame = x.frameOf(QStringLiteral("Summary Print-Jobs"));
                                          return frame == place;
                                      },
                                      10000);
        // The program is ended before the assertions, which leave the test at once when they fail.
        // It gets SIGTERM first because an orderly exit is part of the test: the exit code must be
        // 0 and the place must be saved.
        if (prog.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(prog.processId()), SIGTERM);
            if (!prog.waitForFinished(15000 * cvtest::waitScale())) {
                prog.kill();
                prog.waitForFinished();
            }
        }
        ASSERT_TRUE(up) << prog.readAll().constData();
        ASSERT_TRUE(placed) << "the frame stands at " << (frame ? frame->x() : -1) << "," << (frame ? frame->y() : -1);
        EXPECT_EQ(prog.exitCode(), 0) << prog.readAll().constData();
        // Read only after the process has ended, as the place is saved at the exit. The default of
        // -1 matches none of the expected values, so a missing key fails too.
        const cv::IniFile ini(profile + QStringLiteral("/Corvalin.ini"));
        ASSERT_TRUE(ini.ok());
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("PRINTMAN"), QStringLiteral("Top"), -1), place.y());
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("PRINTMAN"), QStringLiteral("Left"), -1), place.x());
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("PRINTMAN"), QStringLiteral("State"), -1), 0);
    }
}
