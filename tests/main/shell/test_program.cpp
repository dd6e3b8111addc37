// Corvalin as its entry point runs it: the real session against the
// controller simulator on 127.0.0.1, driven through the menus, until the
// message loop ends.
#include "main/printing/printmanager.h"
#include "main/shell/mainwindow.h"
#include "main/session/ui/setupform.h"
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
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {


TEST(Program, EndsAfterThePrintTasksWindowAndExit)
{
    cv::sim::Controller ctl{cv::cv71};
    ctl.setHandler("XB", cv::sim::NoBuffersReply);
    cv::sim::TcpServer tcp{&ctl};
    ASSERT_TRUE(tcp.listen());

    // The controller's departments have their descriptions in the program folder.
    ASSERT_TRUE(cvtest::CopyDescriptions(cv::DataRoot() + QStringLiteral("Adf/")));
    const QString users = cv::DataRoot() + QStringLiteral("ProgramUsers/");
    ASSERT_TRUE(cvtest::WriteTcpProfile(users + QStringLiteral("Exit"), tcp.port()));

    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService scope{&msgs};
    msgs.setDefaultAnswer(cv::Btn::Yes); // "Exit Corvalin?"

    bool sessionStarted = false, watchdog = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, [&] {
        watchdog = true;
        QCoreApplication::exit(1);
    });
    guard.start(30000 * cvtest::waitScale());

    RunCorvalin({QStringLiteral("-#") + users + QStringLiteral("Exit")}, [&](TfMain &m) {
        cvtest::When(
            &m, [&m] { return m.State.SessionStarted; },
            [&] {
                sessionStarted = true;
                // The splash kept its version through the language set at start.
                int splashes = 0;
                for (QWidget *top : QApplication::topLevelWidgets())
                    if (auto *setup = qobject_cast<TfSetup *>(top)) {
                        ++splashes;
                        EXPECT_EQ(setup->Label8->text(), QStringLiteral("Version: 7.1.7"));
                    }
                EXPECT_EQ(splashes, 1);
                // Print > Tasks..., OK, then Corvalin > Exit, Yes.
                m.action(QStringLiteral("PrintManager1"))->trigger();
                ASSERT_TRUE(fPrintManager && fPrintManager->isVisible());
                fPrintManager->TntBitBtn1->click();
                m.action(QStringLiteral("Afsluiten1"))->trigger();
            });
    });
    guard.stop();
    EXPECT_TRUE(sessionStarted) << (msgs.shown().isEmpty() ? std::string("no message")
                                                            : msgs.shown()[0].text.toStdString());
    EXPECT_FALSE(watchdog) << "the message loop went on after Exit";
    bool asked = false;
    for (const auto &s : msgs.shown())
        asked = asked || s.text == QStringLiteral("Exit Corvalin?");
    EXPECT_TRUE(asked);
}

// A description that exists but cannot be read leaves its department
// without pages, says so, and the session is set up all the same.
TEST(Program, UnreadableDescriptionLeavesItsDepartmentEmptyAndTheSessionStarts)
{
    cv::sim::Controller ctl{cv::cv71};
    ctl.setHandler("XB", cv::sim::NoBuffersReply);
    cv::sim::TcpServer tcp{&ctl};
    ASSERT_TRUE(tcp.listen());

    const QString adf = cv::DataRoot() + QStringLiteral("Adf/");
    ASSERT_TRUE(QDir().mkpath(adf));
    for (const char *name : {"boiler.adf8", "mixer.adf8", "pump.adf8", "pump.b.adf8"})
        QFile::remove(adf + QLatin1String(name));
    for (const char *name : {"mixer.adf8", "pump.adf8", "pump.b.adf8"})
        QFile::copy(cvtest::dataPath(QStringLiteral("adf/") + QLatin1String(name)), adf + QLatin1String(name));
    ASSERT_TRUE(QDir().mkpath(adf + QStringLiteral("boiler.adf8"))); // there, but no file to read
    const QString users = cv::DataRoot() + QStringLiteral("ProgramUsers/");
    ASSERT_TRUE(cvtest::WriteTcpProfile(users + QStringLiteral("Unreadable"), tcp.port()));

    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService scope{&msgs};
    msgs.setDefaultAnswer(cv::Btn::Yes); // "Exit Corvalin?"
    bool sessionStarted = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, [&] { QCoreApplication::exit(1); });
    guard.start(30000 * cvtest::waitScale());
    RunCorvalin({QStringLiteral("-#") + users + QStringLiteral("Unreadable")}, [&](TfMain &m) {
        cvtest::When(
            &m, [&m] { return m.State.SessionStarted; },
            [&] {
                sessionStarted = true;
                m.action(QStringLiteral("Afsluiten1"))->trigger();
            });
    });
    guard.stop();
    EXPECT_TRUE(sessionStarted);
    int unreadable = 0;
    for (const auto &shown : msgs.shown())
        if (shown.text.contains(QStringLiteral("Error by accessing file.")) &&
            shown.text.contains(QStringLiteral("boiler.adf8")) &&
            shown.text.endsWith(QStringLiteral("The department is shown without its pages.")))
            ++unreadable;
    EXPECT_EQ(unreadable, 1);
    QDir(adf + QStringLiteral("boiler.adf8")).removeRecursively();
}

} // namespace
