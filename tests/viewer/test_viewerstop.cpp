// CV_Graph ended from outside: the real program on a temporary profile,
// ended by a signal sent with kill(). It closes as its Exit does: the
// configuration it shows is written as "_LastConfig" and named in
// "CV_Graph.ini", and its language goes into the profile's settings.
#include "platform/inifile.h"
#include "tests/common/testutil.h"
#include "tests/viewer/viewerfixture.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

using namespace viewertest;

namespace {

// The program has its handler for the signal in place (it installs it once
// its window is shown).
bool catches(qint64 pid, int sig)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (sig - 1)) & 1;
    return false;
}

} // namespace

TEST(ViewerStop, SignalsCloseAsExitDoes)
{
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        QTemporaryDir tmp;
        const QString prof = tmp.path() + QStringLiteral("/Users/Prof/");
        WriteDefs(prof + QStringLiteral("Database/"), {Graph(1020304, QStringLiteral("Boiler"))});
        WriteTable(prof + QStringLiteral("Database/"), 1020304, {{At(2017, 5, 1), 1}, {At(2017, 5, 1, 1), 2}});
        // The user's configuration "Plant" is the one the viewer opens.
        QDir().mkpath(prof + QStringLiteral("GraphIni"));
        {
            QFile f(prof + QStringLiteral("GraphIni/Plant.ini"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("[GRAPH]\r\nCheckedSize1=1\r\nChecked1Item1=1020304\r\n");
            QFile v(prof + QStringLiteral("CV_Graph.ini"));
            ASSERT_TRUE(v.open(QIODevice::WriteOnly));
            v.write("[FILES]\r\nLastConf=Plant\r\n");
        }
        const QString runtime = tmp.path() + QStringLiteral("/rt");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("CORVALIN_ROOT"), tmp.path() + QStringLiteral("/root/"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(cvtest::binaryDir() + QStringLiteral("/bin/CV_Graph"),
                {QStringLiteral("-%"), QStringLiteral("-#") + prof.chopped(1)});
        ASSERT_TRUE(p.waitForStarted(10000));
        ASSERT_TRUE(cvtest::waitFor([&] { return catches(p.processId(), sig) || p.state() == QProcess::NotRunning; },
                                    20000));
        ASSERT_EQ(p.state(), QProcess::Running) << p.readAll().constData();
        ::kill(static_cast<pid_t>(p.processId()), sig);
        ASSERT_TRUE(cvtest::waitFor([&] { return p.state() == QProcess::NotRunning; }, 10000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "ended by the signal itself";
        EXPECT_EQ(p.exitCode(), 0);

        const cv::IniFile last(prof + QStringLiteral("GraphIni/_LastConfig.ini"));
        EXPECT_EQ(last.ReadInteger(QStringLiteral("GRAPH"), QStringLiteral("Checked1Item1"), 0), 1020304);
        const cv::IniFile viewer(prof + QStringLiteral("CV_Graph.ini"));
        EXPECT_EQ(viewer.ReadString(QStringLiteral("FILES"), QStringLiteral("LastConf"), {}), u"_LastConfig");
        const cv::IniFile settings(prof + QStringLiteral("Corvalin.ini"));
        EXPECT_TRUE(settings.ValueExists(QStringLiteral("LANG"), QStringLiteral("LangID")));
    }
}
