#pragma once
// The installation medium as the start program sees it: the folder of the
// start program, or its sub-folder "Corvalin7" when there is one, holds the
// version text "Version.txt" and the setup program "CV7_Setup". Names are
// found without regard to case (media written on other systems).

#include <QString>
#include <QStringList>

namespace cv::start {

// Texts of the start program's string table.
enum : int {
    StrApplicationTitle = 49996, // "Corvalin 7 Install Utility"
    StrNoVersionInfo = 49997,    // "No version info present !"
    StrSetupMissing = 49998,     // setup program not found; %1 the folder
    StrSetupFailed = 49999,      // setup program did not start; %1 its path
};
// The application title (string 49996).
QString ApplicationTitle();
// Appended to the window caption.
inline constexpr char16_t VersionSuffix[] = u" 1.08";

// Largest version text loaded; a bigger file is treated as unreadable.
inline constexpr qint64 MaxVersionFileSize = 1024 * 1024;

// programFolder with "/" at the end, followed by the sub-folder "Corvalin7"
// (as it is spelt on the medium) when programFolder holds that folder.
QString BaseFolderFor(const QString &programFolder);

// The lines of baseFolder's "Version.txt" (UTF-16 or UTF-8 with byte-order
// mark; without one UTF-8 when valid, else Windows-1252; a line break at the
// very end adds no line). Empty
// when the file is missing, cannot be read or is too big.
QStringList ReadVersionLines(const QString &baseFolder);

// Path of baseFolder's "CV7_Setup", empty when there is no such file.
QString SetupProgramPath(const QString &baseFolder);

enum class SetupStart { Started, Missing, Failed };
// Starts the setup program by its path, with no arguments, without waiting
// for it. *program receives the path tried (or the expected one).
SetupStart StartSetup(const QString &baseFolder, QString *program = nullptr);

} // namespace cv::start
