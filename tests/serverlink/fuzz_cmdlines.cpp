// Command lines of any bytes (arguments parted by zero bytes, decoded as the
// programs decode their argv) read as Corvalin, CV_Graph and CVServerLink
// read them; CVConfig and CV7_Start read no argument of their own. Besides
// not crashing, the programs must agree where one starts another:
// - CV_Graph started by Corvalin (its "-%" and "-#" arguments) opens the
//   very profile Corvalin runs on, its database folder included;
// - CVServerLink started for the session (user name, device ID and hold
//   time from the settings) reads back the user, a well-formed device ID
//   and the hold time as they were given, and finds nothing to complain of.
// Device-ID texts and hold times are also read on their own: an ID the
// main program accepts is the same six bytes for the server link, and the
// six edits of an ID read back to it.
#include "main/link/replychecks.h"
#include "main/session/serverlink.h"
#include "main/shell/cmdline.h"
#include "main/shell/commands.h"
#include "main/shell/profile.h"
#include "serverlink/deviceid.h"
#include "serverlink/linkmodel.h"
#include "serverlink/params.h"
#include "viewer/viewerpaths.h"

#include <cstdint>
#include <cstdlib>

using namespace cv::slink;

namespace {

void CheckDeviceId(const QString &text)
{
    DeviceId id{};
    const bool parsed = ParseDeviceIdText(text, id);
    if (cv::IsDeviceIdText(text)) {
        if (!parsed)
            std::abort();
        for (int i = 0; i < 6; ++i)
            if (id[size_t(i)] != text.mid(3 * i, 2).toUInt(nullptr, 16))
                std::abort();
    }
    DeviceId back{};
    if (!ReadDeviceId(DeviceIdEditTexts(id), back) || back != id)
        std::abort();
    DeviceId again{};
    if (!ParseDeviceIdText(DeviceIdText(DeviceIdEditTexts(id)), again) || again != id)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QStringList argv;
    qsizetype start = 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (qsizetype i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == '\0') {
            argv << QString::fromLocal8Bit(bytes.mid(start, i - start));
            start = i + 1;
        }
        if (argv.size() > 64)
            break;
    }
    const QStringList args = argv.mid(1); // without the program itself
    const QString exe = QStringLiteral("/opt/corvalin/");

    // Corvalin, and CV_Graph as Corvalin starts it.
    const TSwitches sw = ParseCommandLine(args);
    (void)AllowsSecondInstance(args);
    const TMainFolders main = MakeMainFolders(exe, sw);
    const TViewerArgs va = ParseViewerArgs(GraphViewerArguments(main.UsersFolder, main.UserProfile));
    const TViewerPaths vp = MakeViewerPaths(va, exe);
    if (!va.AllowSecond || vp.ProfileFolder != main.UserFolder || vp.DatabaseFolder != main.DatabaseFolder)
        std::abort();
    // CV_Graph on the command line itself.
    const TViewerPaths own = MakeViewerPaths(ParseViewerArgs(args), exe);
    if (!own.ProfileFolder.startsWith(own.UsersFolder) || own.ProfileName.contains(u'/') ||
        own.ProfileName.isEmpty())
        std::abort();

    // CVServerLink on the command line itself.
    const ParamList params(argv);
    LinkModel model;
    model.init(params, QStringLiteral("secret"), false);
    (void)model.loginData();
    (void)ParseHoldTime(params);

    // CVServerLink as the session starts it: user, device ID and hold time
    // taken from the arguments.
    const QString user = args.value(0), id = args.value(1);
    bool holdOk = false;
    const int hold = args.value(2).toInt(&holdOk);
    cv::ServerLinkCommand cmd;
    if (cv::BuildServerLinkCommand(user, id, holdOk ? hold : 5, false, cmd, exe)) {
        LinkModel started;
        started.init(ParamList(QStringList{cmd.Program} + cmd.Arguments), QStringLiteral("secret"), false);
        if (started.user != user || !started.closeAfterBye)
            std::abort();
        if (cv::IsDeviceIdText(id) && started.deviceIdText() != id.toUpper())
            std::abort();
        const bool idFine = id.isEmpty() || cv::IsDeviceIdText(id);
        const bool holdFine = !holdOk || hold <= 5 || hold <= int(UINT32_MAX / 1000);
        if (idFine && holdFine && !started.startMessages.isEmpty())
            std::abort();
        if (holdOk && hold > 5 && holdFine && started.holdTimeMs != uint32_t(hold) * 1000u)
            std::abort();
    }

    for (const QString &a : argv)
        CheckDeviceId(a);
    return 0;
}
