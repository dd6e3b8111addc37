// Exit on a full disk: one run of the program through its entry point
// against the controller simulator on 127.0.0.1, over a profile with good
// settings, desktop, modem and graph definition files. Right before Exit no
// byte can be written any more (a file-size limit of 0, SIGXFSZ ignored: a
// write fails with EFBIG as on a full file system). Each of those files
// keeps its bytes, and the user is told once of each file that could not be
// written. (The recorded desktop holds no window, so none is open at Exit
// and the desktop file has no record to keep; its writer is one of the table
// in test_wholesaves.)
#include "main/graphs/graphdeffile.h"
#include "main/graphs/regstore.h"
#include "main/settings/sidefiles.h"
#include "main/shell/mainwindow.h"
#include "main/shell/program.h"
#include "platform/folders.h"
#include "platform/msgservice.h"
#include "tests/common/testutil.h"
#include "tools/ctrlsim/ctrlsim.h"
#include "tools/ctrlsim/simbuffers.h"
#include "tools/ctrlsim/simtransport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

bool write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

TGraphData graph(int32_t id, const QString &name)
{
    TGraphData g;
    g.Id = id;
    g.Name = TWString63::FromWide(name);
    g.SamplesPerDay = 24;
    g.RegistrationDays = 1000;
    g.Registration = 1;
    g.CurrentDays = 7;
    return g;
}

// The soft file-size limit for the rest of the process, until restored.
struct FileSizeLimit {
    rlimit saved{};
    FileSizeLimit() { getrlimit(RLIMIT_FSIZE, &saved); }
    void set(rlim_t bytes)
    {
        rlimit r = saved;
        r.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved); }
};

} // namespace

TEST(FullDisk, ExitKeepsEveryProfileFileAndSaysWhichCouldNotBeWritten)
{
    std::signal(SIGXFSZ, SIG_IGN);
    cv::sim::Controller ctl{cv::cv71};
    ctl.setHandler("XB", cv::sim::NoBuffersReply);
    cv::sim::TcpServer tcp{&ctl};
    ASSERT_TRUE(tcp.listen());
    ASSERT_TRUE(cvtest::CopyDescriptions(cv::DataRoot() + QStringLiteral("Adf/")));
    const QString prof = cv::DataRoot() + QStringLiteral("FullUsers/Prof/");
    const QString db = prof + QStringLiteral("Database/");
    const QString sys = cv::DataRoot() + QStringLiteral("FullSystem/");
    ASSERT_TRUE(QDir().mkpath(db));
    ASSERT_TRUE(QDir().mkpath(sys));

    // The profile's settings: the connection and many keys of the user's.
    QString notes = QStringLiteral("[USERPRINT]\r\nSender-Address=plant@localhost\r\n[NOTES]\r\n");
    for (int i = 0; i < 70; ++i)
        notes += QStringLiteral("Key%1=kept value %1\r\n").arg(i);
    ASSERT_TRUE(cvtest::WriteTcpProfile(prof, tcp.port(), notes));
    ASSERT_TRUE(write(sys + QStringLiteral("Corvalin.ini"),
                      QByteArray("[SYSTEM]\r\n[AUTO_UPDATE]\r\nAutoCheckEnabled=0\r\n[MODEM]\r\nDevice=\r\n")));
    TModemConfig modem;
    modem.DataSize = 1024;
    modem.Data.fill(0x5A);
    ASSERT_TRUE(WriteModemFile(sys + QStringLiteral("Modem.set"), true, modem));
    // One graph definition with its table, and an older backup.
    const TGraphData flow = graph(1000101, QStringLiteral("Flow")), old = graph(1000101, QStringLiteral("Flow (old)"));
    ASSERT_TRUE(write(db + QStringLiteral("Graphics.def"), EncodeGraphDefFile(std::vector<const TGraphData *>{&flow})));
    ASSERT_TRUE(write(db + QStringLiteral("Graphics.bak"), EncodeGraphDefFile(std::vector<const TGraphData *>{&old})));
    ASSERT_TRUE(cv::RegTable::create(db + cv::RegTable::fileName(1000101)));

    // A desktop without windows: without one the set-up opens the first
    // department's terminal, and whether it is open by Exit is a race.
    ASSERT_TRUE(WriteDesktopFile(DesktopFileName(prof), {}));

    const QStringList kept = {DesktopFileName(prof), prof + QStringLiteral("Corvalin.ini"), db + QStringLiteral("Graphics.def"),
                              db + QStringLiteral("Graphics.bak"), sys + QStringLiteral("Corvalin.ini"),
                              sys + QStringLiteral("Modem.set")};
    QMap<QString, QByteArray> before;
    for (const QString &f : kept)
        before.insert(f, cvtest::readAll(f));

    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService scope{&msgs};
    msgs.setDefaultAnswer(cv::Btn::Yes); // "Exit Corvalin?"
    FileSizeLimit limit;
    bool watchdog = false, full = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, [&] {
        watchdog = true;
        QCoreApplication::exit(1);
    });
    guard.start(30000 * cvtest::waitScale());
    RunCorvalin({QStringLiteral("-#") + prof.chopped(1), QStringLiteral("-$") + sys + QStringLiteral("x")},
                [&](TfMain &m) {
                    cvtest::When(
                        &m, [&m] { return m.State.SessionStarted; },
                        [&] {
                            msgs.clear();
                            limit.set(0); // the disk is full from here on
                            full = true;
                            m.action(QStringLiteral("Afsluiten1"))->trigger();
                        });
                });
    limit.set(limit.saved.rlim_cur);
    guard.stop();
    ASSERT_FALSE(watchdog) << "the run did not end";
    ASSERT_TRUE(full);

    for (const QString &f : kept)
        EXPECT_EQ(cvtest::readAll(f), before.value(f)) << f.toStdString() << " lost its bytes";
    const QStringList left = QDir(prof).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    EXPECT_EQ(left, QStringList({QStringLiteral("Corvalin.ini"), QStringLiteral("Desktop.set")}))
        << "no temporary file is left: " << left.join(u' ').toStdString();

    // Told, each file once.
    QString told;
    for (const auto &s : msgs.shown())
        told += s.text + QLatin1Char('\n');
    for (const QString &name : {QStringLiteral("Users/Prof/Corvalin.ini"), QStringLiteral("Graphics.bak"),
                                QStringLiteral("Modem-File"),
                                QStringLiteral("FullSystem/Corvalin.ini")})
        EXPECT_EQ(told.count(name), 1) << name.toStdString() << " in:\n" << told.toStdString();
}
