// ctrlsim: a simulated controller on 127.0.0.1 and/or a pseudo-terminal,
// for trying the programs without hardware. Prints where it listens.
#include "platform/datetime.h"
#include "tools/ctrlsim/simtransport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

using namespace cv::sim;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Simulated controller (test fixture)"));
    p.addHelpOption();
    p.addOption({QStringLiteral("protocol"), QStringLiteral("Framing: cv70 or cv71 (default cv71)."),
                 QStringLiteral("variant"), QStringLiteral("cv71")});
    p.addOption({QStringLiteral("tcp"), QStringLiteral("Listen on 127.0.0.1:<port> (0: any free port)."),
                 QStringLiteral("port")});
    p.addOption({QStringLiteral("pty"), QStringLiteral("Open a pseudo-terminal and print its path.")});
    p.addOption({QStringLiteral("password"), QStringLiteral("Device password reported to \"PR\"."),
                 QStringLiteral("text")});
    p.addOption({QStringLiteral("model"), QStringLiteral("Model code reported to \"VR\" (0: the oldest layouts)."),
                 QStringLiteral("code"), QStringLiteral("4")});
    p.addOption({QStringLiteral("no-ce"), QStringLiteral("Refuse \"CE\" (departments one by one with \"CR\").")});
    p.addOption({QStringLiteral("faults"), QStringLiteral("Inject random faults into <percent> of the replies."),
                 QStringLiteral("percent")});
    p.addOption({QStringLiteral("buffers"),
                 QStringLiteral("Data buffers for PC 1: <n> buffers of lines 01.00-01.01 on (extended and classic form)."),
                 QStringLiteral("n")});
    p.addOption({QStringLiteral("records"), QStringLiteral("Records per data buffer, 15 minutes apart (default 1000)."),
                 QStringLiteral("n"), QStringLiteral("1000")});
    p.process(app);

    Controller c(p.value(QStringLiteral("protocol")) == QStringLiteral("cv70") ? cv::cv70 : cv::cv71);
    c.password = p.value(QStringLiteral("password")).toLatin1();
    c.ceSupported = !p.isSet(QStringLiteral("no-ce"));
    c.model = uint8_t(p.value(QStringLiteral("model")).toUInt());
    const int buffers = p.value(QStringLiteral("buffers")).toInt();
    for (int i = 0; i < buffers && i < 99; ++i)
        c.buffers.add(1000101 + i, p.value(QStringLiteral("records")).toInt(),
                      cv::fromQDate(QDate::currentDate().addDays(-30)));
    if (p.isSet(QStringLiteral("faults")))
        c.setRandomFaults(p.value(QStringLiteral("faults")).toInt(), 1,
                          {Fault{Fault::CorruptByte}, Fault{Fault::DropReply}, Fault{Fault::AnswerNak},
                           Fault{Fault::Delay, 300}});
    QTextStream out(stdout);
    TcpServer tcp(&c);
    PtyPort pty(&c);
    bool any = false;
    if (p.isSet(QStringLiteral("tcp"))) {
        if (!tcp.listen(quint16(p.value(QStringLiteral("tcp")).toUInt()))) {
            QTextStream(stderr) << "cannot listen on 127.0.0.1:" << p.value(QStringLiteral("tcp")) << "\n";
            return 1;
        }
        out << "tcp 127.0.0.1:" << tcp.port() << "\n";
        any = true;
    }
    if (p.isSet(QStringLiteral("pty")) || !any) {
        QString err;
        if (!pty.open(&err)) {
            QTextStream(stderr) << "cannot open a pseudo-terminal: " << err << "\n";
            return 1;
        }
        out << "pty " << pty.devicePath() << "\n";
    }
    out.flush();
    return app.exec();
}
