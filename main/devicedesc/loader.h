#pragma once
// Makes sure the description ring holds a description for each department the
// controller reports: keeps what is loaded, shares what another department
// already loaded from the same file, finds the ".adf8" file in the profile's
// and the program's "Adf" folders, offers a download of a missing file, and
// parses it.

#include "main/devicedesc/adfparser.h"
#include "utils/shortstring.h"

#include <QByteArrayView>
#include <QString>

// Extension of description files.
inline constexpr char16_t AdfExtension[] = u".adf8";

// In place of the download dialog: fetches one description file from the
// file server into the program's "Adf" folder. Its outcome is not reported;
// the loader looks for the file afterwards.
class DescriptionDownloader {
public:
    virtual ~DescriptionDownloader() = default;
    // requestedFile: the file name with its extension ("<short name>.adf8").
    virtual void DownloadDescription(const QString &requestedFile) = 0;
};

// The two folders descriptions are looked for in, each ending in "/".
struct DescriptionFolders {
    QString user;    // the profile's "Adf/" folder
    QString program; // the program folder's "Adf/" (user-writable; downloads go here)

    // userFolder + "Adf/" and the program folder's "Adf/".
    static DescriptionFolders Standard(const QString &userFolder);
};

// The department name as the controller reports it, as the two description
// names: full = trailing blanks and control characters removed (at most 255
// characters); short = the part before the first '.' when that dot stands at
// positions 1 to 8, else the first 8 characters.
void DescriptionNames(QByteArrayView reportedName, SmallString &shortName, SmallString &fullName);

// True when a name from outside may become a file name: not empty, no
// separators, no "..", no control characters.
bool IsSafeDescriptionName(const QString &name);

class TDescriptionLoader {
public:
    TDescriptionLoader(DescriptionFolders folders, TLanguageCodes languages, DescriptionMessages &messages,
                       DescriptionDownloader *downloader = nullptr);

    // Loads the description of one department into the global ring; problems
    // are shown through the messages (an error there cancels the set-up).
    void LoadDescription(const SmallString &shortName, const SmallString &fullName, uint8_t deptNr,
                         uint8_t subDeptNr);

    // Largest file read; anything bigger is a file that cannot be read.
    static constexpr qint64 MaxFileSize = 64 * 1024 * 1024;

private:
    QString Locate(const QString &folder, const QString &name) const;
    bool ReadAndParse(const QString &path, TAfd *afd, uint8_t &code);

    DescriptionFolders folders_;
    TLanguageCodes languages_;
    DescriptionMessages &messages_;
    DescriptionDownloader *downloader_;
};
