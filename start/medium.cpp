/*
 * Finds the version text and the setup program by case-insensitive lookup and reports failure
 * through empty results or a status, leaving messages to the caller. BaseFolderFor comes first, as
 * its result is the folder the other functions search.
 */
#include "start/medium.h"

#include "platform/folders.h"
#include "platform/inifile.h"
#include "platform/process.h"
#include "platform/resstrings.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

const cv::StringTableRegistrar kStrings{
    {cv::start::StrApplicationTitle, u"Corvalin 7 Install Utility"},
    {cv::start::StrNoVersionInfo, u"No version info present !"},
    {cv::start::StrSetupMissing, u"The setup program \"CV7_Setup\" was not found in %1"},
    {cv::start::StrSetupFailed, u"Unable to start %1"},
};

const QString kSubFolder = QStringLiteral("Corvalin7");
const QString kVersionFile = QStringLiteral("Version.txt");
const QString kSetupProgram = QStringLiteral("CV7_Setup");

} // namespace

QString cv::start::ApplicationTitle() { return cv::LoadStr(StrApplicationTitle); }

QString cv::start::BaseFolderFor(const QString &programFolder)
{
    const QString folder = cv::WithSlash(programFolder);
    const QString sub = cv::FindFileNoCase(folder, kSubFolder);
    // A plain file with the sub-folder's name does not count; the program folder is then used
    // itself.
    if (QFileInfo(sub).isDir())
        return cv::WithSlash(sub);
    return folder;
}

QStringList cv::start::ReadVersionLines(const QString &baseFolder)
{
    QFile file(cv::FindFileNoCase(baseFolder, kVersionFile));
    if (!QFileInfo(file.fileName()).isFile() || file.size() > MaxVersionFileSize || !file.open(QIODevice::ReadOnly))
        return {};
    // One byte more than the limit is requested, so a file that grew after the size check is
    // noticed: 1048577 bytes read means too big.
    const QByteArray bytes = file.read(MaxVersionFileSize + 1);
    if (bytes.size() > MaxVersionFileSize || file.error() != QFileDevice::NoError)
        return {};
    QString text = cv::IniFile::decode(bytes);
    // Without a byte-order mark, media made on Windows hold Windows text,
    // media written on Linux UTF-8. Windows text with letters beyond ASCII is
    // practically never valid UTF-8, so valid UTF-8 is read as such.
    if (!bytes.startsWith("\xFF\xFE") && !bytes.startsWith("\xFE\xFF") && !bytes.startsWith("\xEF\xBB\xBF")) {
        // Stateless makes a sequence cut off at the end an error; otherwise the decoder would hold
        // it back, waiting for more input.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString asUtf8 = utf8.decode(bytes);
        if (!utf8.hasError())
            text = asUtf8;
    }
    // Pairs go first, or each CR LF would become two breaks. "A\r\nB\r\n" becomes "A\nB\n", loses
    // its last break and gives the lines A and B.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.isEmpty())
        return {};
    // Just one break is dropped, so "A\n\n" keeps an empty second line, and a lone break gives a
    // list with one empty line.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

QString cv::start::SetupProgramPath(const QString &baseFolder)
{
    const QString path = cv::FindFileNoCase(baseFolder, kSetupProgram);
    return QFileInfo(path).isFile() ? QFileInfo(path).absoluteFilePath() : QString();
}

cv::start::SetupStart cv::start::StartSetup(const QString &baseFolder, QString *program)
{
    const QString path = SetupProgramPath(baseFolder);
    // Filled in before the outcome is known, so a caller has a path to show after a failure too.
    if (program)
        *program = path.isEmpty() ? cv::WithSlash(baseFolder) + kSetupProgram : path;
    if (path.isEmpty())
        return SetupStart::Missing;
    return cv::StartDetached(path, {}) ? SetupStart::Started : SetupStart::Failed;
}
