#pragma once
// Finding the user profiles of Corvalin.
//
// A profile folder holds "Corvalin.ini", its parent folder is named "Users"
// and the folder above that is a Corvalin program folder: installation
// folder, "Users", profile. Names compare without regard to case; the listed
// path keeps its case and has no trailing "/".
//
// On this platform the program folder is the data root, so a program folder
// is the data root in use or any other folder that holds Corvalin's system
// settings file "System/Corvalin.ini" (the data root of another
// CORVALIN_ROOT). The machine's mounted file systems are not crawled: the
// search starts in the data root's "Users" folder(s) and in the extra folders
// listed in section [SEARCH] of "System/CVConfig.ini" in the data root.
//
// The walk is depth-first: a sub-folder is searched as soon as the walk meets
// it, before the rest of its parent's entries, which come in name order
// without regard to case. Symbolic links to folders are not followed (no
// loops), unreadable folders are not searched, and a folder reached twice
// (overlapping roots) is listed once.

#include <QFileInfoList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace cv::config {

// One folder being searched.
struct TInfo {
    QString Path;          // the folder; ends in "/" once its search started
    QFileInfoList Entries; // the folder's entries, read when its search starts
    qsizetype Next = 0;    // position of the search in Entries
    bool First = true;     // the search has not started yet
};

// The folders the search starts in: every sub-folder of dataRoot named
// "Users", then each absolute folder listed in [SEARCH] of dataRoot +
// "System/CVConfig.ini" (any key; file order). Folders that do not exist are
// left out.
QStringList ProfileSearchRoots(const QString &dataRoot);

// A Corvalin program folder (see above); dataRoot is the one in use.
bool IsProgramFolder(const QString &folder, const QString &dataRoot);
// A folder that holds "Corvalin.ini" under a "Users" folder of a program folder.
bool IsProfileFolder(const QString &folder, const QString &dataRoot);

class TProfileScan {
public:
    TProfileScan(QStringList roots, QString dataRoot);

    // Called for every entry the walk meets, with the folder being searched:
    // the dialog shows the folder and lets pending events run (its stop
    // button works through them).
    void setEntryHook(std::function<void(const QString &folder)> hook) { hook_ = std::move(hook); }
    // Asked before every step; once true every remaining level and root is
    // dropped without searching. The profiles found so far stay.
    void setStopQuery(std::function<bool()> stopped) { stopped_ = std::move(stopped); }

    // Walks every root; the profile folders in the order found.
    QStringList ScanDrives();
    // The next sub-folder of level to search, or empty when level is done.
    // A profile folder met on the way is listed.
    QString ScanFolder(TInfo &level);

    const QStringList &ProfileFolders() const { return found_; }

private:
    bool stopped() const { return stopped_ && stopped_(); }
    void addCandidate(const QString &folder);

    QStringList roots_;
    QString dataRoot_;
    std::function<void(const QString &)> hook_;
    std::function<bool()> stopped_;
    std::vector<TInfo> levels_;
    QStringList found_;
    QStringList foundCanonical_;
};

} // namespace cv::config
