// settings_saver <profile folder> <settings folder>
// Saves two different settings sets in turn, forever, and prints one line
// after each save.
#include "main/settings/settings.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: settings_saver <profile folder> <settings folder>\n");
        return 2;
    }
    TSettingsContext ctx;
    ctx.UserFolder = QString::fromLocal8Bit(argv[1]);
    ctx.SettingsFolder = QString::fromLocal8Bit(argv[2]);
    TSettings sets[2];
    for (int i = 0; i < 2; ++i) {
        // Long values make each file large enough to be caught mid-write.
        sets[i].Main.UserName = QString(2000, QLatin1Char(i ? 'B' : 'A'));
        sets[i].Main.BackupPath = QString(2000, QLatin1Char(i ? 'b' : 'a'));
        sets[i].Main.LastAutoCheckDate = i ? 222 : 111;
        sets[i].Printer.PrinterIndex = 0;
        sets[i].Printer.dmColor = static_cast<int16_t>(i ? 2 : 1);
    }
    for (unsigned long n = 0;; ++n) {
        SaveSettings(ctx, sets[n % 2]);
        std::printf("%lu\n", n);
        std::fflush(stdout);
    }
}
