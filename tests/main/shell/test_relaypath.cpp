// Corvalin in server-link mode as a user runs it: the program starts the
// real CVServerLink, which logs in at the relay simulator on 127.0.0.1, and
// the relay passes the link's frames to the controller simulator. The
// session is set up and polled, and when the user exits Corvalin,
// CVServerLink ends too. Once as CVServerLink starts, and once with it
// slowed at start, so that its port refuses Corvalin's first attempts; and
// once with the department names synchronised over the web service (HTTPS on
// 127.0.0.1), whose names the site's names file cannot take: no file may
// grow past 64 KiB any more (a file-size limit, SIGXFSZ ignored, as on a
// nearly full disk) and the file is larger already; it keeps its bytes and
// the user is told once, naming it. And a login the relay server refuses,
// told to the user.
#include "programrun.h"
#include "realboxes.h"
#include "relayrun.h"

#include "main/session/serverlink.h"
#include "main/session/ui/portset.h"
#include "main/session/ui/setupform.h"
#include "main/settings/netsettings.h"
#include "main/settings/settings.h"
#include "main/settings/sitesync.h"
#include "main/shell/mainwindow.h"
#include "main/shell/program.h"
#include "platform/folders.h"
#include "platform/inifile.h"
#include "platform/machinevalues.h"
#include "platform/msgservice.h"
#include "platform/serversettings.h"
#include "tests/common/filesizelimit.h"
#include "tests/common/testutil.h"
#include "tests/serverlink/printers.h"
#include "tools/ctrlsim/ctrlsim.h"
#include "tools/ctrlsim/simbuffers.h"
#include "tools/ctrlsim/simtransport.h"
#include "tools/netfixtures/pyserver.h"
#include "tools/relaysim/relaysim.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <optional>

namespace {


uint16_t FreePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

void WriteFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(text);
}

// The process id of this process's child of that program name; 0 when there is none.
qint64 ChildProcess(const QByteArray &name)
{
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        // "pid (comm) state ppid ..."
        const QByteArray stat = cvtest::readAll(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
        if (stat.mid(open + 1, close - open - 1) == name.left(15) && rest.size() > 1 && rest[1] == self)
            return pid;
    }
    return 0;
}

struct Start {
    const char *name;
    int listenDelayMs; // CVServerLink starts this much later than Corvalin asks
    bool siteNames = false; // the web service has the site's names; the names file cannot take them
};

class RelayPath : public ::testing::TestWithParam<Start> {};

TEST_P(RelayPath, SessionIsSetUpPolledAndTheServerLinkEndsWithCorvalin)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tmp = dir.path() + QLatin1Char('/');
    ASSERT_NO_FATAL_FAILURE(UseOwnRuntimeFolder(tmp));

    cv::sim::Controller ctl{cv::cv71};
    ctl.setHandler("XB", cv::sim::NoBuffersReply);
    cv::sim::TcpServer line{&ctl};
    ASSERT_TRUE(line.listen());
    cvtools::RelaySim relay;
    ASSERT_NO_FATAL_FAILURE(StartRelay(relay, line.port()));

    ASSERT_NO_FATAL_FAILURE(PointServerLinkAt(tmp + QStringLiteral("CVServerLink.Ini"), relay.port(), FreePort()));
    if (GetParam().listenDelayMs > 0) {
        const QString slow = tmp + QStringLiteral("slow/");
        ASSERT_TRUE(QDir().mkpath(slow));
        ASSERT_TRUE(cvtest::WriteScript(slow + QStringLiteral("CVServerLink"),
                                        QStringLiteral("sleep %1\nexec \"%2/bin/CVServerLink\" \"$@\"\n")
                                            .arg(GetParam().listenDelayMs / 1000.0)
                                            .arg(cvtest::binaryDir())
                                            .toLocal8Bit()));
        cv::SetDefaultServerLinkFolder(slow);
    }

    ASSERT_TRUE(cvtest::CopyDescriptions(cv::DataRoot() + QStringLiteral("Adf/")));
    const QString profile = cv::DataRoot() + QStringLiteral("ProgramUsers/Relay%1/").arg(QLatin1String(GetParam().name));
    ASSERT_TRUE(QDir().mkpath(profile));
    ASSERT_NO_FATAL_FAILURE(WriteServerLinkProfile(profile, QStringLiteral("s3cret")));

    // The web service with the site's names, and the site's names file,
    // grown past what may still be written.
    const QString site = QStringLiteral("00.A0.B1.C2.D3.E4");
    const QString namesFile = profile + site + QStringLiteral(".ini");
    const QByteArray served = "{\"name\":\"Plant\",\"nodes\":[{\"key\":\"01\",\"name\":\"North\",\"nodes\":"
                              "[{\"key\":\"01.02\",\"name\":\"Hall\",\"nodes\":[]}]}]}";
    QByteArray namesBefore;
    cvtest::PyServer web;
    std::optional<cvtest::FileSizeLimit> limit;
    if (GetParam().siteNames) {
        const QString srv = tmp + QStringLiteral("srv");
        ASSERT_TRUE(QDir().mkpath(srv));
        WriteFile(srv + QLatin1Char('/') + site + QStringLiteral(".json"), served);
        ASSERT_TRUE(web.start(cvtest::PyServer::Kind::Https,
                              {QStringLiteral("--root"), srv, QStringLiteral("--user"), QStringLiteral("Customer-001"),
                               QStringLiteral("--password"), QStringLiteral("s3cret"), QStringLiteral("--cert"),
                               cvtest::PyServer::CertPath(QStringLiteral("server.pem")), QStringLiteral("--key"),
                               cvtest::PyServer::CertPath(QStringLiteral("server.key"))}))
            << web.error().toStdString();
        cv::SetMachineValuesFile(tmp + QStringLiteral("Machine.ini"));
        cv::IniFile machine(cv::MachineValuesFile());
        ASSERT_TRUE(machine.WriteString(NetSettingsKey(), QStringLiteral("WebService"),
                                        QStringLiteral("https://127.0.0.1:%1/").arg(web.port())));
        ASSERT_TRUE(machine.WriteString(NetSettingsKey(), QStringLiteral("TrustedCertificates"),
                                        cvtest::PyServer::CertPath(QStringLiteral("ca.pem"))));
        ASSERT_TRUE(machine.UpdateFile());
        cv::IniFile names(namesFile);
        for (int s = 1; s <= 40; ++s)
            for (int d = 1; d <= 40; ++d)
                ASSERT_TRUE(names.WriteString(QString::asprintf("SITE%.2d", s), QString::asprintf("t_%.2d.%.2d", s, d),
                                              QString::asprintf("Department %.2d.%.2d", s, d)));
        ASSERT_TRUE(names.UpdateFile());
        namesBefore = cvtest::readAll(namesFile);
        ASSERT_GT(namesBefore.size(), 64 * 1024);
        std::signal(SIGXFSZ, SIG_IGN);
        limit.emplace(64 * 1024);
    }

    cv::ResetUnsetServerNotes(); // a new run of the program
    RealBoxes boxes;
    cv::ScopedMessageService scope{&boxes}; // "Exit Corvalin?" is answered Yes

    bool sessionStarted = false;
    int polledRequests = 0;
    qint64 serverLinkPid = 0;
    RunWatchdog watchdog(60000);

    RunCorvalin({QStringLiteral("-#") + QDir::cleanPath(profile)}, [&](TfMain &m) {
        cvtest::When(
            &m, [&m] { return m.State.SessionStarted; },
            [&] {
                sessionStarted = true;
                const int atStart = relay.count(QStringLiteral("request"));
                // The session's poll goes over the relay too: clock and alarms.
                cvtest::When(
                    &m, [&relay, atStart] { return relay.count(QStringLiteral("request")) >= atStart + 6; },
                    [&, atStart] {
                        polledRequests = relay.count(QStringLiteral("request")) - atStart;
                        serverLinkPid = ChildProcess("CVServerLink");
                        m.action(QStringLiteral("Afsluiten1"))->trigger();
                    });
            });
    });
    watchdog.stop();
    limit.reset();
    cv::SetDefaultServerLinkFolder({});
    cv::SetMachineValuesFile({});
    qunsetenv("CVSERVERLINK_INI");

    const QStringList shown = boxes.texts;
    EXPECT_TRUE(sessionStarted);
    EXPECT_FALSE(watchdog.fired);
    if (GetParam().siteNames) {
        // The names came; the names file could not take them: it keeps its
        // bytes, and the user is told once which file could not be written.
        EXPECT_EQ(cvtest::readAll(SiteExchangeFile(profile, site)), served);
        EXPECT_EQ(cvtest::readAll(namesFile), namesBefore);
        ASSERT_EQ(shown.size(), 2) << shown.join(u'\n').toStdString();
        EXPECT_TRUE(shown[0].startsWith(QStringLiteral("The department names could not be saved.\nThe file \"") +
                                        namesFile + QStringLiteral("\" could not be written")))
            << shown[0].toStdString();
        EXPECT_EQ(shown[1], QStringLiteral("Exit Corvalin?"));
    } else {
        // No web service is named in this installation: said once, plainly.
        EXPECT_EQ(shown, QStringList({cv::UnsetServerText(cv::ServerKind::WebService), QStringLiteral("Exit Corvalin?")}));
    }
    EXPECT_GE(polledRequests, 6);
    EXPECT_EQ(relay.count(QStringLiteral("login 00.A0.B1.C2.D3.E4 Customer-001 accepted")), 1)
        << relay.events().join(QLatin1Char('\n')).toStdString();
    ASSERT_NE(serverLinkPid, 0);
    // CVServerLink has ended with Corvalin.
    EXPECT_TRUE(cvtest::waitFor([&] { return ::kill(pid_t(serverLinkPid), 0) == -1 && errno == ESRCH; }, 5000));
}

INSTANTIATE_TEST_SUITE_P(Starts, RelayPath,
                         ::testing::Values(Start{"AtOnce", 0}, Start{"ListeningLate", 2000},
                                           Start{"SiteNamesNotSaved", 0, true}),
                         [](const ::testing::TestParamInfo<Start> &info) { return std::string(info.param.name); });

// The session set-up's splash of the running program; null when there is none.
TfSetup *Splash()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *s = qobject_cast<TfSetup *>(w))
            return s;
    return nullptr;
}

// The relay server refuses the account's password: CVServerLink says so to
// the Corvalin that started it, whose splash and then communication
// settings tell the user that the relay server refused the login, not that
// the other side closed the connection. The relay server and its port are
// named only in the data root's machine values.
TEST(RelayRefusal, RefusedLoginIsToldOnTheSplashAndInTheSettings)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tmp = dir.path() + QLatin1Char('/');
    ASSERT_NO_FATAL_FAILURE(UseOwnRuntimeFolder(tmp));

    cv::sim::Controller ctl{cv::cv71};
    cv::sim::TcpServer line{&ctl};
    ASSERT_TRUE(line.listen());
    cvtools::RelaySim relay;
    ASSERT_NO_FATAL_FAILURE(StartRelay(relay, line.port()));

    ASSERT_TRUE(QDir().mkpath(cv::DataRoot() + QStringLiteral("System")));
    const QString machine = cv::DataRoot() + QStringLiteral("System/Machine.ini");
    WriteFile(machine, QByteArray("[Software\\Verant Electronics\\Corvalin\\Servers]\r\nRelayServer=127.0.0.1\r\n"
                                  "RelayServerPort=") +
                           QByteArray::number(relay.port()) + "\r\n");
    const uint16_t localPort = FreePort();
    const QString linkIni = tmp + QStringLiteral("CVServerLink.Ini");
    WriteFile(linkIni, QByteArray("[Settings]\r\nCorvPort=") + QByteArray::number(localPort) + "\r\n");
    qputenv("CVSERVERLINK_INI", linkIni.toLocal8Bit());

    ASSERT_TRUE(cvtest::CopyDescriptions(cv::DataRoot() + QStringLiteral("Adf/")));
    const QString profile = cv::DataRoot() + QStringLiteral("ProgramUsers/Refused/");
    ASSERT_TRUE(QDir().mkpath(profile));
    ASSERT_NO_FATAL_FAILURE(WriteServerLinkProfile(profile, QStringLiteral("wrong")));

    cv::ResetUnsetServerNotes();
    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService scope{&msgs};

    const QString told = cv::RelayRefusalText(226);
    QStringList captions;
    QString reason;
    QStringList cutCaptions;
    bool watchdog = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, [&] {
        watchdog = true;
        if (auto *dlg = qobject_cast<TfPortSet *>(QApplication::activeModalWidget()))
            dlg->reject();
        if (TfSetup *splash = Splash())
            QTimer::singleShot(0, splash, [splash] { splash->SbExit->click(); });
    });
    guard.start(60000 * cvtest::waitScale());
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, qApp, [&] {
        TfSetup *splash = Splash();
        if (!splash)
            return;
        if (captions.isEmpty() || captions.last() != splash->Voortgang->text())
            captions << splash->Voortgang->text();
        auto *dlg = qobject_cast<TfPortSet *>(QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible())
            return;
        // The user reads why, leaves the settings and then Corvalin.
        user.stop();
        reason = dlg->lbReason->isVisible() ? dlg->lbReason->text() : QString();
        // Every refusal's text stands whole in the splash's one-line caption.
        for (int code : {99, 101, 225, 226, 228, 255}) {
            const QString text = cv::RelayRefusalText(code);
            if (splash->Voortgang->fontMetrics().horizontalAdvance(text) > splash->Voortgang->contentsRect().width())
                cutCaptions << text;
        }
        // CV_REFUSAL_SHOT=<folder>: pictures of the settings and the splash behind them.
        if (const QString shots = qEnvironmentVariable("CV_REFUSAL_SHOT"); !shots.isEmpty()) {
            dlg->grab().save(shots + QStringLiteral("/settings.png"));
            splash->grab().save(shots + QStringLiteral("/splash.png"));
        }
        dlg->reject();
        QTimer::singleShot(0, splash, [splash] { splash->SbExit->click(); });
    });
    user.start(20);

    RunCorvalin({QStringLiteral("-#") + QDir::cleanPath(profile)});
    guard.stop();
    user.stop();
    qunsetenv("CVSERVERLINK_INI");
    QFile::remove(machine);

    EXPECT_FALSE(watchdog) << captions.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(relay.count(QStringLiteral("login 00.A0.B1.C2.D3.E4 Customer-001 refused")), 1)
        << relay.events().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(captions.contains(told)) << captions.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(reason, told);
    EXPECT_TRUE(cutCaptions.isEmpty()) << cutCaptions.join(QLatin1Char('\n')).toStdString();
}

} // namespace
