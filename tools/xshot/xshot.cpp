// xshot <file.png>: saves a picture of the whole screen of $DISPLAY.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTextStream>

int main(int argc, char **argv)
{
    // Must exist before any screen is asked for; it also removes Qt's own options, so the count
    // below sees only the program's arguments.
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        QTextStream(stderr) << "usage: xshot <file.png>\n";
        return 2;
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        QTextStream(stderr) << "no screen\n";
        return 1;
    }
    // Window id 0 stands for the whole screen.
    const QPixmap shot = screen->grabWindow(0);
    if (shot.isNull() || !shot.save(args.at(1))) {
        QTextStream(stderr) << "cannot save " << args.at(1) << "\n";
        return 1;
    }
    return 0;
}
