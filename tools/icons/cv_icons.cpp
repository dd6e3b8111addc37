// cv_icons <folder>: writes the pictures that an installation carries, all
// painted by the suite's own icon code: the desktop icons
// (icons/hicolor/<n>x<n>/apps/<program>.png) and the system folder's logos
// (corvalin/System/Setup180.bmp, About100.bmp).
#include "platform/ui/suiteicon.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTextStream>

namespace {

QImage paint(int size, cv::SuiteProgram program, QImage::Format format, const QColor &background)
{
    QImage img(size, size, format);
    img.fill(background);
    QPainter p(&img);
    cv::PaintProgramIcon(p, QRectF(0, 0, size, size), program);
    p.end();
    return img;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        QTextStream(stderr) << "usage: cv_icons <folder>\n";
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
    const struct {
        const char *name;
        cv::SuiteProgram program;
    } programs[] = {{"corvalin", cv::SuiteProgram::Corvalin},
                    {"cv_graph", cv::SuiteProgram::Graph},
                    {"cvconfig", cv::SuiteProgram::Config},
                    {"cvserverlink", cv::SuiteProgram::ServerLink}};
    bool ok = true;
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const QString dir = out + QStringLiteral("icons/hicolor/%1x%1/apps/").arg(size);
        ok = QDir().mkpath(dir) && ok;
        for (const auto &p : programs)
            ok = paint(size, p.program, QImage::Format_ARGB32, Qt::transparent)
                     .save(dir + QLatin1String(p.name) + QStringLiteral(".png"), "PNG") &&
                 ok;
    }
    // The splash and the about box show their logo on the window's own
    // colour: written opaque, as those files always were.
    const QString system = out + QStringLiteral("corvalin/System/");
    ok = QDir().mkpath(system) && ok;
    const QColor face(0xf0, 0xf0, 0xf0);
    ok = paint(180, cv::SuiteProgram::Corvalin, QImage::Format_RGB32, face)
             .save(system + QStringLiteral("Setup180.bmp"), "BMP") &&
         ok;
    ok = paint(100, cv::SuiteProgram::Corvalin, QImage::Format_RGB32, face)
             .save(system + QStringLiteral("About100.bmp"), "BMP") &&
         ok;
    if (!ok)
        QTextStream(stderr) << "cv_icons: cannot write below " << out << "\n";
    return ok ? 0 : 1;
}
