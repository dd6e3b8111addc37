// settings_saver <profile folder> <settings folder> <n>
// n = 0: saves settings set A and ends. n > 0: saves set B and kills itself at
// the n-th step of the file writes (see SetFileWriteProbe); prints "done"
// when the save had fewer steps than that.
#include "main/settings/settings.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {
int g_killAt = 0;
int g_step = 0;

void probe(const QString &, int)
{
    if (++g_step == g_killAt)
        std::raise(SIGKILL);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: settings_saver <profile folder> <settings folder> <n>\n");
        return 2;
    }
    TSettingsContext ctx;
    ctx.UserFolder = QString::fromLocal8Bit(argv[1]);
    ctx.SettingsFolder = QString::fromLocal8Bit(argv[2]);
    g_killAt = std::atoi(argv[3]);
    const bool b = g_killAt > 0;
    TSettings s;
    s.Main.UserName = QString(2000, QLatin1Char(b ? 'B' : 'A'));
    s.Main.LastAutoCheckDate = b ? 222 : 111;
    s.Printer.PrinterIndex = 0;
    s.Printer.dmColor = static_cast<int16_t>(b ? 2 : 1);
    s.Setup.HasModemConfig = b;
    if (b)
        SetFileWriteProbe(probe);
    SaveSettings(ctx, s);
    std::printf("done\n");
    return 0;
}
