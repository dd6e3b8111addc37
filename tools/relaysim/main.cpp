// relaysim: the relay-server simulator as a program, on 127.0.0.1 only.
//   relaysim [--port N] [--ctrl-port M] [--user U --id 01.02.03.04.05.06 --password-stdin]
//            [--greeting CODE] [--login CODE] [--delay MS] [--hold MS] [--no-bye]
// Prints "relaysim 127.0.0.1:<port>" and then one line per event.
#include "serverlink/deviceid.h"
#include "serverlink/stdinpassword.h"
#include "tools/relaysim/relaysim.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser cl;
    cl.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("First port (default: any)."), QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption ctrl(QStringLiteral("ctrl-port"), QStringLiteral("Controller simulator on 127.0.0.1."), QStringLiteral("M"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("Expected user."), QStringLiteral("U"));
    const QCommandLineOption id(QStringLiteral("id"), QStringLiteral("Expected device ID."), QStringLiteral("ID"));
    const QCommandLineOption pwIn(QStringLiteral("password-stdin"), QStringLiteral("Expected password as a line on stdin."));
    const QCommandLineOption greeting(QStringLiteral("greeting"), QStringLiteral("Answer the greeting with this code."), QStringLiteral("CODE"));
    const QCommandLineOption login(QStringLiteral("login"), QStringLiteral("Answer the login with this code."), QStringLiteral("CODE"));
    const QCommandLineOption delay(QStringLiteral("delay"), QStringLiteral("Delay of every answer."), QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption hold(QStringLiteral("hold"), QStringLiteral("Hold signal interval while delaying."), QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption noBye(QStringLiteral("no-bye"), QStringLiteral("Never say goodbye."));
    cl.addOptions({port, ctrl, user, id, pwIn, greeting, login, delay, hold, noBye});
    // Ends the program itself on --help or an unknown option, so the code below sees only options
    // that parsed.
    cl.process(app);

    cvtools::RelaySim sim;
    // Either option turns the login check on, and the one left out is then expected as empty. With
    // neither, the simulator accepts any user, device ID and password.
    if (cl.isSet(user) || cl.isSet(id)) {
        cv::slink::DeviceId dev{};
        cv::slink::ParseDeviceIdText(cl.value(id), dev);
        // The password comes from stdin so that it does not show in the process list; without
        // --password-stdin an empty one is expected.
        sim.setExpectedLogin(dev, cl.value(user), cl.isSet(pwIn) ? cv::slink::ReadPasswordLine(STDIN_FILENO) : QString());
    }
    if (cl.isSet(ctrl))
        sim.setController(static_cast<uint16_t>(cl.value(ctrl).toUInt()));
    // isSet() decides rather than the value, so a code of 0 can be asked for as well.
    if (cl.isSet(greeting))
        sim.setGreetingReply(cl.value(greeting).toInt());
    if (cl.isSet(login))
        sim.setLoginReply(cl.value(login).toInt());
    sim.setByeOnDisconnect(!cl.isSet(noBye));
    const int delayMs = cl.value(delay).toInt(), holdMs = cl.value(hold).toInt();
    // Each request uses up one queued reaction, so the delay holds for the first 10000 requests.
    // Nothing is queued without a delay, so --hold alone has no effect.
    if (delayMs > 0)
        for (int i = 0; i < 10000; ++i)
            sim.queueReaction({cvtools::RelaySim::Kind::Answer, 0, delayMs, holdMs});
    if (!sim.start(static_cast<uint16_t>(cl.value(port).toUInt()))) {
        std::fprintf(stderr, "relaysim: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("relaysim 127.0.0.1:%u\n", sim.port());
    // Output to a pipe is buffered in blocks; without the flush a program waiting for the port
    // would not see the line yet.
    std::fflush(stdout);
    // Connected after the port line is printed, so that line comes first; events arise once
    // app.exec() runs the sockets.
    QObject::connect(&sim, &cvtools::RelaySim::event, &sim, [](const QString &e) {
        std::printf("%s\n", qPrintable(e));
        std::fflush(stdout);
    });
    return app.exec();
}
