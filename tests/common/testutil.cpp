#include "tests/common/testutil.h"

#include <QFile>

QString cvtest::sourceDir() { return qEnvironmentVariable("CV_SOURCE_DIR", QStringLiteral(".")); }
QString cvtest::binaryDir() { return qEnvironmentVariable("CV_BINARY_DIR", QStringLiteral(".")); }
QString cvtest::dataPath(const QString &relative) { return sourceDir() + QStringLiteral("/tests/data/") + relative; }

QByteArray cvtest::readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool cvtest::processEventsFor(int ms)
{
    return waitFor([] { return false; }, ms) || true;
}
