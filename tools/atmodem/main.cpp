// atmodem: an AT modem on a pseudo-terminal whose calls reach a simulated
// controller, for trying the modem connection without hardware. Prints the
// device path to open as the modem.
#include "tools/atmodem/atmodem.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

using namespace cv::sim;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("AT-modem emulator with a simulated controller (test fixture)"));
    p.addHelpOption();
    p.addOption({QStringLiteral("protocol"), QStringLiteral("Framing of the controller: cv70 or cv71 (default cv70)."),
                 QStringLiteral("variant"), QStringLiteral("cv70")});
    p.addOption({QStringLiteral("busy"), QStringLiteral("A number that is always busy."), QStringLiteral("number")});
    p.addOption({QStringLiteral("delay"), QStringLiteral("Milliseconds before a dial is answered (default 2000)."),
                 QStringLiteral("ms"), QStringLiteral("2000")});
    p.process(app);

    // Any value but "cv71" selects cv70. The controller is declared before the modem, so it is
    // destroyed after the modem whose sessions use it.
    Controller c(p.value(QStringLiteral("protocol")) == QStringLiteral("cv71") ? cv::cv71 : cv::cv70);
    AtModemPty modem(&c);
    // Text that is not a number becomes 0, and the dial is then answered on the next pass of the
    // event loop.
    modem.dialDelayMs = p.value(QStringLiteral("delay")).toInt();
    // A list of one outcome repeats for every dial. The number must be given as the modem keeps
    // it, without separators: "555-12" would not match a dial, which arrives as "55512".
    if (p.isSet(QStringLiteral("busy")))
        modem.numbers.insert(p.value(QStringLiteral("busy")).toLatin1(), {AtModemPty::Outcome::Busy});
    QString err;
    if (!modem.open(&err)) {
        QTextStream(stderr) << "cannot open a pseudo-terminal: " << err << "\n";
        return 1;
    }
    // Flushed because exec() does not return while the modem runs, and a reader on a pipe needs
    // the path now.
    QTextStream(stdout) << "pty " << modem.devicePath() << "\n" << Qt::flush;
    return app.exec();
}
