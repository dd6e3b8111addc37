#pragma once
// The graph definition list: every graph of the profile, in the order of
// "Graphics.def", with the file's reading (all layouts, old ones after a
// question), its backup and its writing, and the paths of the registration
// tables. One list lives for the whole run (GraphList()); the free functions
// below work on it. Everything runs on the user-interface thread.
//
// Files: "Graphics.def" in the database folder, its backup "Graphics.bak"
// beside it, found without regard to case. A file is rewritten through a
// temporary file that is renamed over it, so a reader (the viewer) or a
// crash sees either the old or the new file, never a part. Nothing is
// written by a list that was not loaded, so a program that ends before the
// session loaded the definitions leaves the file alone. A file that cannot
// be read is moved aside unchanged (the user is told once), so the
// definitions made in the run are still saved.

#include "main/graphs/graphdata.h"
#include "main/graphs/graphdeffile.h"

#include <QString>
#include <QStringList>

namespace cv {
enum class RegFault;
}

class GraphHost;

enum class GraphLoadResult {
    Loaded,    // the file was read (records whose tables are missing dropped)
    NoFile,    // neither "Graphics.def" nor its backup exists: empty list
    Cancelled, // the user refused the conversion of an old file
    Error,     // unreadable or malformed: nothing loaded; the file is kept unchanged under a new name
               // beside it (KeptFile()) and the list is saved anew; when it cannot be moved, nothing
               // is written this run
    NotEmpty,  // the list holds definitions already; nothing done
};

class TGraphList {
public:
    TGraphList() = default;
    ~TGraphList();
    TGraphList(const TGraphList &) = delete;
    TGraphList &operator=(const TGraphList &) = delete;

    // The host stays owned by the caller; nullptr restores the defaults.
    void SetHost(GraphHost *host) { host_ = host; }
    GraphHost &Host() const;

    // Remembers the path of "Graphics.def"; the backup is the same path
    // with ".bak" for its last four characters, and the database folder
    // (where the registration tables lie) is the file's folder.
    void SetGraphDefFile(const QString &path);
    QString GraphDefFile() const { return defPath_; }
    QString BackupFile() const { return bakPath_; }
    QString DatabaseFolder() const { return folder_; }

    GraphLoadResult LoadGraphDefinitions();
    // Backup, then the list as version 4 (an empty list deletes the file).
    // False when nothing was written; the list is kept then.
    bool SaveGraphDefinitions();
    // The same, then frees every node; afterwards nothing more is written.
    bool SaveGraphDefinitionsAndFree();

    TGraphNode *GetGraphList() const { return head_; }
    TGraphNode *NextGraphNode(const TGraphNode *node) const { return node ? node->Next : head_; }
    TGraphNode *FindGraphNode(int32_t id) const;
    int Count() const;

    // Appends a definition with the defaults and makes sure its
    // registration table exists (an existing table keeps its rows). Null
    // for an id that is not a line key.
    TGraphNode *AddGraphDefinition(int32_t id);
    // Removes the first definition with the id (the host's SkipBufferNode
    // first); when the list is then empty, "Graphics.def" is deleted.
    // Returns true on an error: no definition had the id, or the file could
    // not be deleted.
    bool RemoveGraphDefinition(int32_t id);
    void RemoveGraphDefinition(TGraphNode *node);

    // Database folder + the id as eight digits, without extension.
    QString GraphTablePath(int32_t id) const;
    // Replaces the graph's table by an empty one; false with a note on failure
    // (fault: why).
    bool CreateGraphTable(int32_t id, cv::RegFault *fault = nullptr);
    // Deletes the graph's table; missing files are no error.
    bool DeleteGraphTable(int32_t id);
    // The node's table is there, made now when it is not (one that could not
    // be made when the graph was defined, on a disk that was full then). A
    // table that still cannot be made is told as a table that refuses its
    // values (storenotices.h; the caller shows them at the end of its run).
    bool EnsureGraphTable(TGraphNode &node);

    // True once the definitions were loaded (or found absent, or an
    // unreadable file was moved aside) this run.
    bool DefinitionsLoaded() const { return loaded_; }
    // Where the last load kept an unreadable file; empty when none.
    QString KeptFile() const { return keptFile_; }
    // What the last load, save, add or remove noted: records dropped, ids
    // corrected, fields clamped, files that could not be written.
    const QStringList &Notes() const { return notes_; }
    void ClearNotes() { notes_.clear(); }
    // Frees every node without writing anything.
    void Free();

private:
    bool save(bool freeAfter);
    void append(TGraphNode *node);
    void unlink(TGraphNode *node);
    int32_t checkGraphIdOrder(const QString &tablePath, int32_t id);
    void error(const QString &detail);
    void note(const QString &text);
    GraphLoadResult setAside(const QString &def, const QString &why);
    // Offers the backup's definitions after the file could not be read.
    void offerBackup(const QString &bak);
    // Appends the decoded records whose tables exist (the others are
    // dropped); tables that are no registration tables are told once.
    void adopt(const GraphDefDecode &decoded);

    GraphHost *host_ = nullptr;
    TGraphNode *head_ = nullptr;
    TGraphNode *tail_ = nullptr;
    QString defPath_;
    QString bakPath_;
    QString folder_;
    bool loaded_ = false;
    QString keptFile_;
    // The file could not be read this run: the backup is the last good
    // copy and no save of the run replaces it.
    bool keepBackup_ = false;
    QStringList notes_;
};

// The one list of the program.
TGraphList &GraphList();
void SetGraphHost(GraphHost *host);

// Free functions on the one list.
void SetGraphDefFile(const QString &path);
GraphLoadResult LoadGraphDefinitions();
bool SaveGraphDefinitions();
bool SaveGraphDefinitionsAndFree();
TGraphNode *GetGraphList();
TGraphNode *NextGraphNode(const TGraphNode *node);
TGraphNode *FindGraphNode(int32_t id);
TGraphNode *AddGraphDefinition(int32_t id);
bool RemoveGraphDefinition(int32_t id);
void RemoveGraphDefinition(TGraphNode *node);
QString GraphTablePath(int32_t id);
// True when the table of the path (without extension) exists.
bool GraphTableFilesExist(const QString &tablePath);
bool CreateGraphTable(int32_t id);
bool DeleteGraphTable(int32_t id);
// "Error in Graph Definition-File", with the reason on a second line when
// one is given.
void ShowGraphDefError(const QString &detail = {});

inline constexpr char16_t kGraphDefErrorText[] = u"Error in Graph Definition-File";
inline constexpr char16_t kGraphDefUpdateText[] =
    u"The Graph Definition-File becomes updated.\nHereafter is thise file not usable in previous CORVALIN versions.";
