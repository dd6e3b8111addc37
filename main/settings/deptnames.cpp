/*
 * Keeps the user's names for departments and sites in an ini file and carries out the edits on the
 * node list that shows them. The department look-up and Save form section and key with the same
 * helpers, so a saved name is found again under the same entry. Loading marks the nodes unchanged,
 * FinishEdit marks the ones whose text really changed, and Save builds a new file from those marks
 * and the entries of the old file. A node carries its numbers only in its text, so
 * ParseDeptNodeText decides which entry belongs to it.
 */
#include "main/settings/deptnames.h"

#include "main/settings/sidefiles.h"
#include "platform/folders.h"
#include "platform/inifile.h"

#include <QByteArray>
#include <QFile>

QByteArray NewNamesFileBytes()
{
    const QString text = QStringLiteral("[ROOT]");
    QByteArray out("\xFF\xFE", 2);
    // Low byte first, as the mark announces; the six characters make 12 bytes, 14 with the mark.
    for (QChar c : text) {
        out.append(static_cast<char>(c.unicode() & 0xFF));
        out.append(static_cast<char>(c.unicode() >> 8));
    }
    return out;
}

bool EnsureNamesFile(const QString &path, QString *error)
{
    if (QFile::exists(path))
        return true;
    return WriteFileAtomically(path, NewNamesFileBytes(), error);
}

QString NamesBackupName(const QString &path)
{
    return path.left(path.size() - 3) + QStringLiteral("old");
}

// Model 101 with department 5 gives "SITE05"; another model gives "ROOT" whatever the department.
QString NamesSection(uint8_t model, int dept)
{
    return model == SiteControllerModel ? QString::asprintf("SITE%.2d", dept) : QStringLiteral("ROOT");
}

// Two digits are the minimum, not the limit: 3 and 7 give "t_03.07", 100 and 1 give "t_100.01".
QString DeptNameKey(int dept, int sub)
{
    return QString::asprintf("t_%.2d.%.2d", dept, sub);
}

QString ReadDeptName(const QString &path, uint8_t model, int dept, int sub)
{
    const cv::IniFile ini(path);
    return ini.ReadString(NamesSection(model, dept), DeptNameKey(dept, sub), QString());
}

QString ReadSiteName(const QString &path, int dept)
{
    const cv::IniFile ini(path);
    return ini.ReadString(QString::asprintf("SITE%.2d", dept), QStringLiteral("t_name"), QString());
}

// dept and sub may already be written when the result is false, as for "12.x", so their values
// count only on true.
bool ParseDeptNodeText(const QString &text, int &dept, int &sub, QString *name, int *namePos)
{
    int i = 0;
    auto digits = [&](int &value) {
        const int start = i;
        qint64 v = 0;
        // isDigit() also accepts the digits of other scripts, for which subtracting '0' would give
        // a wrong value.
        while (i < text.size() && text[i].isDigit() && text[i].unicode() < 128) {
            v = v * 10 + (text[i].unicode() - '0');
            // Checked after each digit, so v cannot overflow however long the run is; 99999 still
            // passes, 100000 fails.
            if (v > 99999)
                return false;
            ++i;
        }
        value = static_cast<int>(v);
        return i > start;
    };
    if (!digits(dept) || i >= text.size() || text[i] != QLatin1Char('.'))
        return false;
    ++i;
    if (!digits(sub) || text.mid(i, 3) != QLatin1String(" - "))
        return false;
    i += 3;
    if (name)
        *name = text.mid(i);
    if (namePos)
        *namePos = i;
    return true;
}

void TDeptNamesModel::LoadFromTerminal(const QList<TDeptNameNode> &topLevel)
{
    nodes_.clear();
    for (TDeptNameNode n : topLevel) {
        // Spacers must go, because EntryOf takes the node right behind a site as its first
        // department.
        if (n.ImageIndex == SpacerImageIndex)
            continue;
        n.StateIndex = -1;
        nodes_.append(n);
    }
}

bool TDeptNamesModel::IsSite(int index) const
{
    return index >= 0 && index < Count() && nodes_[index].ImageIndex == SiteImageIndex;
}

QString TDeptNamesModel::EditText(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    if (IsSite(index))
        return nodes_[index].Text;
    int dept = 0, sub = 0;
    QString name;
    if (ParseDeptNodeText(nodes_[index].Text, dept, sub, &name))
        return name;
    // 8 is the length of a prefix such as "01.02 - ", assumed when the text does not parse; a
    // shorter text gives an empty name.
    return nodes_[index].Text.mid(8);
}

bool TDeptNamesModel::FinishEdit(int index, const QString &text)
{
    if (index < 0 || index >= Count())
        return false;
    TDeptNameNode &n = nodes_[index];
    QString newText;
    if (IsSite(index)) {
        newText = text;
    } else {
        int dept = 0, sub = 0, pos = 0;
        // The numbers stay in front, since EntryOf reads them back on saving: in "100.01 - Meat"
        // pos is 9, so only "Meat" is replaced.
        newText = ParseDeptNodeText(n.Text, dept, sub, nullptr, &pos) ? n.Text.left(pos) + text
                                                                       : n.Text.left(8) + text;
    }
    if (newText == n.Text)
        return false;
    n.Text = newText;
    n.StateIndex = 0;
    return true;
}

bool TDeptNamesModel::EntryOf(int index, uint8_t model, QString &section, QString &key) const
{
    int dept = 0, sub = 0;
    if (IsSite(index)) {
        // A site is named in the section of its first department, the node behind it.
        if (index + 1 >= Count() || IsSite(index + 1) || !ParseDeptNodeText(nodes_[index + 1].Text, dept, sub))
            return false;
        section = QString::asprintf("SITE%.2d", dept);
        key = QStringLiteral("t_name");
        return true;
    }
    if (!ParseDeptNodeText(nodes_[index].Text, dept, sub))
        return false;
    section = NamesSection(model, dept);
    key = DeptNameKey(dept, sub);
    return true;
}

TDeptNamesModel::SaveResult TDeptNamesModel::Save(const QString &path, const QString &userName, uint8_t model) const
{
    SaveResult r;
    const QString backup = NamesBackupName(path);
    // The names the last save left: the file, or the backup of a save that
    // was interrupted after it moved the file away.
    QString oldPath;
    if (QFile::exists(path))
        oldPath = path;
    else if (QFile::exists(backup))
        oldPath = backup;
    const cv::IniFile old(oldPath);
    if (!oldPath.isEmpty() && !old.ok()) {
        r.error = old.errorString();
        return r; // never replace names that could not be read
    }

    cv::IniFile out{QString()};
    out.WriteString(QStringLiteral("ROOT"), QStringLiteral("t_name"), userName);
    for (int i = 0; i < Count(); ++i) {
        QString section, key;
        if (!EntryOf(i, model, section, key))
            continue;
        // An edited name comes from the node, an unedited one from the old file and not from the
        // node's text, so a node without a stored name stays without an entry.
        if (nodes_[i].StateIndex == 0) {
            out.WriteString(section, key, EditText(i));
            r.changed = true;
        } else if (!oldPath.isEmpty()) {
            const QString value = old.ReadString(section, key, QString());
            if (!value.isEmpty())
                out.WriteString(section, key, value);
        }
    }
    // Until this succeeds the backup may hold the only stored names, so it is removed only
    // afterwards. On failure changed can be true while written is false.
    if (!WriteFileAtomically(path, out.toBytes(), &r.error))
        return r;
    r.written = true;
    if (QFile::exists(backup))
        QFile::remove(backup);
    return r;
}

QString DeptNamesFile(const QString &userFolder, const QString &idText)
{
    return cv::FindFileNoCase(userFolder, idText.toUpper() + QStringLiteral(".ini"));
}
