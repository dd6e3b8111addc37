#include "main/devicedesc/loader.h"

#include "platform/folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <new>

namespace {

QString ExtName(const QString &name) { return name + QString::fromUtf16(AdfExtension); }

// Canonical paths, so that a link cannot lead a name out of its folder.
bool LiesInside(const QString &folder, const QString &path)
{
    const QString dir = QDir(folder).canonicalPath();
    const QString file = QFileInfo(path).canonicalFilePath();
    return !dir.isEmpty() && !file.isEmpty() && file.startsWith(dir + u'/');
}

WSmallString PathText(const QString &path) { return WideToWSmall(path); }

} // namespace

DescriptionFolders DescriptionFolders::Standard(const QString &userFolder)
{
    return {cv::WithSlash(userFolder) + QStringLiteral("Adf/"), cv::ProgramFolder() + QStringLiteral("Adf/")};
}

void DescriptionNames(QByteArrayView reportedName, SmallString &shortName, SmallString &fullName)
{
    qsizetype n = reportedName.size();
    while (n > 0 && static_cast<unsigned char>(reportedName[n - 1]) <= 0x20)
        --n;
    fullName = AnsiToSmall(reportedName.first(n));
    const int dot = fullName.Pos('.');
    shortName = fullName.Copy(1, dot >= 1 && dot <= 8 ? dot - 1 : 8);
}

bool IsSafeDescriptionName(const QString &name)
{
    return !name.isEmpty() && cv::SanitizeName(name) == name;
}

TDescriptionLoader::TDescriptionLoader(DescriptionFolders folders, TLanguageCodes languages,
                                       DescriptionMessages &messages, DescriptionDownloader *downloader)
    : folders_(std::move(folders)), languages_(std::move(languages)), messages_(messages), downloader_(downloader)
{
}

// The existing description file of that name in the folder, found without
// regard to case; empty when there is none or the name is not safe.
QString TDescriptionLoader::Locate(const QString &folder, const QString &name) const
{
    if (folder.isEmpty() || !IsSafeDescriptionName(name))
        return {};
    const QString path = cv::FindFileNoCase(folder, ExtName(name));
    if (!QFileInfo::exists(path) || !LiesInside(folder, path))
        return {};
    return path;
}

void TDescriptionLoader::LoadDescription(const SmallString &shortName, const SmallString &fullName, uint8_t deptNr,
                                         uint8_t subDeptNr)
{
    if (AfdExists(deptNr, subDeptNr))
        return;

    const WSmallString shortW = SmallToWSmall(shortName);
    const WSmallString fullW = SmallToWSmall(fullName);
    const QString shortText = WSmallToWide(shortW);
    const QString fullText = WSmallToWide(fullW);

    // Full names first, in both folders, then short names.
    QString path;
    for (const QString *name : {&fullText, &shortText})
        for (const QString *folder : {&folders_.user, &folders_.program})
            if (path.isEmpty())
                path = Locate(*folder, *name);
    // Where a missing file is expected; a name that is not safe shows in its
    // sanitised form.
    const QString expected = folders_.program + ExtName(cv::SanitizeName(shortText));
    const QString kept = path.isEmpty() ? expected : path;

    uint8_t code = 0;
    try {
        // Departments whose file is the same share its pages; without any
        // file, a department of the same short name that was loaded serves
        // instead of the file server. The ring is searched before the new
        // record joins it, so it never finds itself.
        const QString source = path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
        TAfd *same = nullptr;
        if (TAfd *head = GetAfdList()) {
            TAfd *a = head;
            do {
                if (a->Store && (source.isEmpty() ? a->ShortName == shortW : a->Store->SourcePath == source)) {
                    same = a;
                    break;
                }
                a = a->Next;
            } while (a != head);
        }

        auto *afd = new TAfd;
        AppendAfd(afd);
        afd->DeptNr = deptNr;
        afd->SubDeptNr = subDeptNr;
        afd->ShortName = shortW;
        afd->FullName = fullW;

        if (same) {
            afd->DeptTexts = same->DeptTexts;
            afd->StatusPage = same->StatusPage;
            afd->StatusLine = same->StatusLine;
            afd->Pages = same->Pages;
            afd->ValueAlign = same->ValueAlign;
            afd->Store = same->Store;
            return;
        }

        if (path.isEmpty()) {
            if (downloader_ && IsSafeDescriptionName(shortText)) {
                downloader_->DownloadDescription(ExtName(shortText));
                path = Locate(folders_.program, shortText);
            }
            if (path.isEmpty())
                code = adf::FileAccessError;
        }
        if (!path.isEmpty() && !ReadAndParse(path, afd, code)) {
            // It exists but cannot be read: the department stays without
            // pages, it is said, and the set-up goes on.
            messages_.ShowUnreadableDescription(PathText(path));
            return;
        }
    } catch (const std::bad_alloc &) {
        code = adf::MemoryError;
    } catch (...) {
        code = adf::InternalError;
    }
    if (code)
        messages_.ShowTranslateError(code, PathText(kept), PathText(kept), 0, 0);
}

// False for a file that cannot be opened (no regular file, too large, no
// access); a read error after it opened is error 5 in code.
bool TDescriptionLoader::ReadAndParse(const QString &path, TAfd *afd, uint8_t &code)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > MaxFileSize)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.read(MaxFileSize + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > MaxFileSize) {
        code = adf::FileAccessError;
        return true;
    }
    afd->Store = std::make_shared<TAfdStore>();
    afd->Store->SourcePath = info.canonicalFilePath();
    ParseDescription(bytes, PathText(path), afd, languages_, messages_);
    return true;
}
