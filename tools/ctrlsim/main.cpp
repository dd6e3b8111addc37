// ctrlsim: a simulated controller on 127.0.0.1 and/or a pseudo-terminal,
// for trying the programs without hardware. Prints where it listens.
#include "platform/datetime.h"
#include "main/devicedesc/adfparser.h"
#include "tools/ctrlsim/adfpages.h"
#include "tools/ctrlsim/simtransport.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

using namespace cv::sim;

namespace {

// Description problems are printed; errors stop that description.
class PrintedMessages : public DescriptionMessages {
public:
    // Code 0 carries no message: nothing is printed and false is returned. For the rest the place
    // and token go to stderr, and the result is true for an error and false for a warning, so a
    // warning shows up without counting as a reason to stop.
    bool ShowTranslateError(uint8_t code, const WSmallString &path, const WSmallString &token, int line,
                            int column) override
    {
        if (code == 0)
            return false;
        QTextStream(stderr) << WSmallToWide(path) << ":" << line << ":" << column << ": message " << code << " at \""
                            << WSmallToWide(token) << "\"\n";
        return !adf::IsWarning(code);
    }
};

// "<file>:<department>:<sub-department>": the department's pages from a
// description file, named after the file. It takes the place of the
// simulator's own department of those numbers: a controller never reports
// two departments with the same numbers.
bool AddDescribedDepartment(Controller &c, const QString &spec, std::vector<std::unique_ptr<TAfd>> &keep)
{
    // The spec needs exactly three parts, as in "boiler.adf:2:0". A path that itself contains a
    // colon splits into more parts and is turned down.
    const QStringList parts = spec.split(u':');
    if (parts.size() != 3)
        return false;
    QFile f(parts[0]);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    auto afd = std::make_unique<TAfd>();
    PrintedMessages msgs;
    ParseDescription(f.readAll(), WideToWSmall(parts[0]), afd.get(), {QStringLiteral("GB"), {}, {}}, msgs);
    // The numbers from the spec are set after parsing, so they replace whatever the parse left
    // there, and before the lines and the department entry are made from the description. toUInt
    // gives 0 for text that is not a number, and the cast keeps the low 8 bits.
    afd->DeptNr = uint8_t(parts[1].toUInt());
    afd->SubDeptNr = uint8_t(parts[2].toUInt());
    // keep grows at the end of this function, so the last argument is 1 for the first description,
    // 2 for the second and so on.
    AddDescribedLines(c, *afd, quint32(keep.size() + 1));
    // completeBaseName drops the directory and the last suffix: "plant/boiler.v2.adf" becomes
    // "boiler.v2".
    const Department described{afd->DeptNr, afd->SubDeptNr, QFileInfo(parts[0]).completeBaseName().toLatin1()};
    auto same = std::find_if(c.departments.begin(), c.departments.end(), [&](const Department &d) {
        return d.number == described.number && d.sub == described.sub;
    });
    // Replacing in place keeps the department's position in the list; a new pair of numbers goes
    // to the end.
    if (same != c.departments.end())
        *same = described;
    else
        c.departments.append(described);
    // The caller's vector takes ownership, which keeps the description alive after this function.
    // This has to follow the last use of afd, because the move leaves it null.
    keep.push_back(std::move(afd));
    return true;
}

} // namespace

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
    // The simulator numbers its departments 1/0, 2/0, ...; a controller that
    // reports implementation bit 1 numbers them 0/1, 0/2, so bit 1 is off
    // unless asked for.
    p.addOption({QStringLiteral("implementation"),
                 QStringLiteral("Implementation number reported to \"VR\" (bit 1: sub-department numbers; default 0)."),
                 QStringLiteral("number"), QStringLiteral("0")});
    p.addOption({QStringLiteral("no-ce"), QStringLiteral("Refuse \"CE\" (departments one by one with \"CR\").")});
    p.addOption({QStringLiteral("refuse-password-change"),
                 QStringLiteral("Refuse the password change \"PW\" (the password stays).")});
    p.addOption({QStringLiteral("refuse-buffering"),
                 QStringLiteral("Refuse every line's data-buffer settings \"BW\".")});
    p.addOption({QStringLiteral("faults"), QStringLiteral("Inject random faults into <percent> of the replies."),
                 QStringLiteral("percent")});
    p.addOption({QStringLiteral("buffers"),
                 QStringLiteral("Data buffers for PC 1: <n> buffers of lines 01.00-01.01 on (extended and classic form)."),
                 QStringLiteral("n")});
    p.addOption({QStringLiteral("records"), QStringLiteral("Records per data buffer, 15 minutes apart (default 1000)."),
                 QStringLiteral("n"), QStringLiteral("1000")});
    p.addOption({QStringLiteral("adf"),
                 QStringLiteral("Serve a department's pages from a description: <file>:<dept>:<sub> (repeatable; "
                                "replaces the simulator's own department of those numbers)."),
                 QStringLiteral("spec")});
    p.addOption({QStringLiteral("drift"), QStringLiteral("Change the read-only values every <ms> milliseconds."),
                 QStringLiteral("ms")});
    // process() ends the program itself on --help or an unknown option, so the code below sees a
    // command line that parsed.
    p.process(app);

    // Any value other than "cv70", a misspelt one included, selects cv71.
    Controller c(p.value(QStringLiteral("protocol")) == QStringLiteral("cv70") ? cv::cv70 : cv::cv71);
    c.password = p.value(QStringLiteral("password")).toLatin1();
    c.ceSupported = !p.isSet(QStringLiteral("no-ce"));
    // Any code other than 0 makes the controller refuse "PW"; 0 would mean that the new password
    // is taken.
    if (p.isSet(QStringLiteral("refuse-password-change")))
        c.pwRefuseCode = 0x03;
    // A status other than '0' makes writeSettings answer before it touches the list, so the
    // buffers keep their settings.
    if (p.isSet(QStringLiteral("refuse-buffering")))
        c.buffers.bwStatus = '1';
    c.model = uint8_t(p.value(QStringLiteral("model")).toUInt());
    // Assigned even when the option is absent: Controller starts with 0x0002, which has bit 1 set,
    // while the option's default is 0.
    c.implementation = uint16_t(p.value(QStringLiteral("implementation")).toUInt());
    const int buffers = p.value(QStringLiteral("buffers")).toInt();
    for (int i = 0; i < buffers && i < 99; ++i)
        c.buffers.add(1000101 + i, p.value(QStringLiteral("records")).toInt(),
                      cv::fromQDate(QDate::currentDate().addDays(-30)));
    // The seed is fixed at 1, so a run with the same order of requests meets the same faults
    // again. The Delay entry holds an answer back for 300 ms.
    if (p.isSet(QStringLiteral("faults")))
        c.setRandomFaults(p.value(QStringLiteral("faults")).toInt(), 1,
                          {Fault{Fault::CorruptByte}, Fault{Fault::DropReply}, Fault{Fault::AnswerNak},
                           Fault{Fault::Delay, 300}});
    // Owns the parsed descriptions until main returns, so they outlast the event loop.
    std::vector<std::unique_ptr<TAfd>> described;
    // Descriptions are taken in order, and a later one with the same numbers replaces the
    // department entry of an earlier one. A failure ends the program before it listens anywhere.
    for (const QString &spec : p.values(QStringLiteral("adf"))) {
        if (!AddDescribedDepartment(c, spec, described)) {
            QTextStream(stderr) << "cannot read the description " << spec << "\n";
            return 1;
        }
    }
    // Declared outside the condition so that it is still there while app.exec() runs; inside the
    // block it would be destroyed before the first change of values.
    ValueDrift drift(c);
    if (p.isSet(QStringLiteral("drift")))
        drift.start(std::max(50, p.value(QStringLiteral("drift")).toInt()));
    QTextStream out(stdout);
    // Both ways in take a pointer to c. They are declared after it and so are destroyed before it.
    TcpServer tcp(&c);
    PtyPort pty(&c);
    bool any = false;
    if (p.isSet(QStringLiteral("tcp"))) {
        if (!tcp.listen(quint16(p.value(QStringLiteral("tcp")).toUInt()))) {
            QTextStream(stderr) << "cannot listen on 127.0.0.1:" << p.value(QStringLiteral("tcp")) << "\n";
            return 1;
        }
        // Prints the port in use rather than the option's text, since with "--tcp 0" the number is
        // known after listen() succeeds.
        out << "tcp 127.0.0.1:" << tcp.port() << "\n";
        any = true;
    }
    // The pseudo-terminal is also the fallback: with no options it opens alone, with --tcp it
    // stays closed, and with --tcp and --pty both are open.
    if (p.isSet(QStringLiteral("pty")) || !any) {
        QString err;
        if (!pty.open(&err)) {
            QTextStream(stderr) << "cannot open a pseudo-terminal: " << err << "\n";
            return 1;
        }
        out << "pty " << pty.devicePath() << "\n";
    }
    // exec() blocks until the program quits, so without this flush a script reading stdout through
    // a pipe could wait for the address in vain.
    out.flush();
    return app.exec();
}
