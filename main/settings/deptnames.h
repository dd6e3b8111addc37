#pragma once
// The department names file of a controller: the names the user gave the
// departments (and, on a site controller, the sites), in an ini file named
// after the controller's hardware ID in the user folder. Sections "ROOT" and
// "SITE%.2d", keys "t_name" and "t_%.2d.%.2d". The program creates it with the
// byte-order mark and "[ROOT]" only; keys are then added through the ini class.
//
// TDeptNamesModel is the department names editor without its widgets: the
// flat list of site and department nodes taken from a terminal window's tree,
// the in-place edit and the save.

#include <QList>
#include <QString>
#include <cstdint>

class QByteArray;

// Model code of the site controllers, whose department number is the site.
constexpr uint8_t SiteControllerModel = 101;
// Image indices of the tree's top-level nodes.
constexpr int SiteImageIndex = 3;
constexpr int SpacerImageIndex = -1;

// The names file of the controller whose ID is idText (six pairs of
// hexadecimal digits separated by dots) in userFolder: an existing file of
// that name found without regard to case, else the name with the digits in
// upper case. The session's file of the connected controller and the web
// synchronisation's file of the server device ID both come from here, so a
// device ID typed in lower case still names the one file.
QString DeptNamesFile(const QString &userFolder, const QString &idText);

// What a new names file holds: the UTF-16LE byte-order mark and "[ROOT]".
QByteArray NewNamesFileBytes();
// Creates the file with NewNamesFileBytes() when it does not exist. False
// when it does not exist afterwards (with the file and the reason in *error
// when it could not be written).
bool EnsureNamesFile(const QString &path, QString *error = nullptr);
// The file's backup name: the path with "old" in place of its last three characters.
QString NamesBackupName(const QString &path);

// "SITE%.2d" of the department number on a site controller, else "ROOT".
QString NamesSection(uint8_t model, int dept);
// "t_%.2d.%.2d".
QString DeptNameKey(int dept, int sub);

// The readers' look-ups; empty when the file has no entry.
QString ReadDeptName(const QString &path, uint8_t model, int dept, int sub);
QString ReadSiteName(const QString &path, int dept);

// A node text "dd.ss - name": the numbers are the whole runs of digits before
// and after the dot (so departments of 100 and above read right), the name
// starts behind " - " (*namePos). False for a text of another form.
bool ParseDeptNodeText(const QString &text, int &dept, int &sub, QString *name = nullptr, int *namePos = nullptr);

struct TDeptNameNode {
    QString Text;
    int ImageIndex = 0;
    int StateIndex = -1; // -1 unchanged, 0 edited in this showing
};

class TDeptNamesModel {
public:
    // Takes the terminal's top-level nodes: spacers go, every other node is
    // marked unchanged (children are not taken).
    void LoadFromTerminal(const QList<TDeptNameNode> &topLevel);
    void Clear() { nodes_.clear(); }

    const QList<TDeptNameNode> &Nodes() const { return nodes_; }
    int Count() const { return static_cast<int>(nodes_.size()); }
    bool IsSite(int index) const;

    // The text the in-place edit starts with: a site's whole text, a
    // department's name part.
    QString EditText(int index) const;
    // The edit ended with text: a changed node takes its new text and is
    // marked edited. True when the node changed.
    bool FinishEdit(int index, const QString &text);

    struct SaveResult {
        bool changed = false; // some node was edited
        bool written = false; // the file was written
        QString error;
    };
    // Writes the names file anew: [ROOT] t_name = userName, then for every
    // node in order its edited name, or the name the old file held for it.
    // Names of departments no longer in the list are dropped. The old file is
    // replaced only once the new one is complete; a backup left by an earlier
    // interrupted save is read when the file itself is missing, and removed.
    SaveResult Save(const QString &path, const QString &userName, uint8_t model) const;

private:
    // Section and key of a node; false when the node names nothing.
    bool EntryOf(int index, uint8_t model, QString &section, QString &key) const;
    QList<TDeptNameNode> nodes_;
};
