#pragma once
// Folders. The "program folder" of every program is the data root: the
// folder in $CORVALIN_ROOT, else ~/.local/share/Corvalin/ (XDG data home),
// created and seeded from the installed resources at first start.
// Folder texts always end in "/".

#include <QString>

namespace cv {

// The data root, ending in "/". Created (and, when it did not exist yet,
// filled with a copy of the installed resources) on first use.
QString DataRoot();
// The program folder: the same as DataRoot().
QString ProgramFolder();
// Folder whose content seeds a new data root; default <prefix>/share/corvalin
// next to the executable's bin folder. Tests point it at a fixture.
void SetInstalledResourcesFolder(const QString &folder);
QString InstalledResourcesFolder();

// The existing file in folder whose name equals name without regard to case
// (each "/"-separated part of name is matched so); an exact match wins. When
// none exists: folder + name.
QString FindFileNoCase(const QString &folder, const QString &name);

// Makes a name that came from outside (a controller, a server, a file, the
// user) safe as one path component: separators, control characters and ".."
// become "_"; never empty, never "." or "..".
QString SanitizeName(const QString &name);

// folder with a trailing "/" (an empty folder stays empty).
QString WithSlash(const QString &folder);

} // namespace cv
