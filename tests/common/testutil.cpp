#include "tests/common/testutil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

QString cvtest::sourceDir() { return QStringLiteral(CV_TEST_SOURCE_DIR); }
QString cvtest::binaryDir() { return QStringLiteral(CV_TEST_BINARY_DIR); }
QString cvtest::dataPath(const QString &relative) { return sourceDir() + QStringLiteral("/tests/data/") + relative; }

QByteArray cvtest::readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

int cvtest::waitScale()
{
    static const int scale = [] {
        bool ok = false;
        const int v = qEnvironmentVariableIntValue("CV_TEST_WAIT_SCALE", &ok);
        return ok && v >= 1 && v <= 20 ? v : 1;
    }();
    return scale;
}

bool cvtest::processEventsFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() <= ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}
