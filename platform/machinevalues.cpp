/*
 * Reads 32-bit values from an ini file whose path can be replaced at run time. The mutex guards
 * only that path; ReadMachineDword() loads the file anew on each call, so an edited file counts
 * from the next read.
 */
#include "platform/machinevalues.h"

#include "platform/folders.h"
#include "platform/inifile.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex g_mutex;
QString g_file;
} // namespace

void cv::SetMachineValuesFile(const QString &path)
{
    QMutexLocker lock(&g_mutex);
    g_file = path;
}

QString cv::MachineValuesFile()
{
    {
        QMutexLocker lock(&g_mutex);
        if (!g_file.isEmpty())
            return g_file;
    }
    return FindFileNoCase(DataRoot(), QStringLiteral("System/Machine.ini"));
}

quint32 cv::ReadMachineDword(const QString &keyPath, const QString &name)
{
    const IniFile ini(MachineValuesFile());
    const QString v = ini.ReadString(keyPath, name, QString()).trimmed();
    bool ok = false;
    quint32 value = 0;
    if (v.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
        const QString digits = v.mid(2);
        // toUInt() itself would accept a leading blank or plus sign; this check refuses "0x 5" and
        // "0x+5".
        if (!digits.isEmpty() && digits[0].isLetterOrNumber())
            value = digits.toUInt(&ok, 16);
    } else if (v.startsWith(QLatin1Char('-'))) {
        const int i = v.toInt(&ok, 10); // a negative DWORD as written by a signed writer
        // The cast keeps the bit pattern: "-1" becomes 0xFFFFFFFF.
        value = static_cast<quint32>(i);
    } else {
        value = v.toUInt(&ok, 10);
    }
    return ok ? value : 0;
}
