/*
 * Loads an INI file into an ordered list of sections and lines, answers lookups through
 * case-folded indexes, and writes the whole text back. Parsing builds the indexes, which hold
 * positions in the lists and point at the first of any duplicates; reads, writes and deletes all
 * go through them. Deleted entries are only marked dead, so the stored positions stay valid until
 * a compaction rebuilds the index. Edits stay in memory until UpdateFile is called.
 */
#include "platform/inifile.h"

#include "platform/ansi.h"
#include "platform/wholefile.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

// Larger files are not settings files; refusing them keeps memory bounded.
constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;

// Case folding gives the same equality as a case-insensitive compare, and a
// text that can be hashed.
QString fold(const QString &s) { return s.toCaseFolded(); }

QString trimmedLeft(const QString &s)
{
    qsizetype i = 0;
    while (i < s.size() && (s[i] == QLatin1Char(' ') || s[i] == QLatin1Char('\t')))
        ++i;
    return s.mid(i);
}

} // namespace

cv::IniFile::IniFile(const QString &fileName) : fileName_(fileName)
{
    QFile f(fileName);
    // A file that is not there is no error: nothing is parsed, and writeEncoding_ keeps its
    // initial value instead of the one set at the end.
    if (!f.exists())
        return;
    if (QFileInfo(f).size() > kMaxFileSize) {
        loadOk_ = false;
        error_ = QStringLiteral("%1: file too large for an ini file").arg(fileName);
        return;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        loadOk_ = false;
        error_ = QStringLiteral("%1: %2").arg(fileName, f.errorString());
        return;
    }
    const QByteArray bytes = f.readAll();
    // readAll returns what it got before a failure, so the error state has to be checked;
    // otherwise a cut-off text would be parsed and could later be saved over the full file.
    if (f.error() != QFileDevice::NoError) {
        loadOk_ = false;
        error_ = QStringLiteral("%1: %2").arg(fileName, f.errorString());
        return;
    }
    parse(decode(bytes, &readEncoding_));
    // Only readEncoding_ remembers what the file used. After a successful load the next save is
    // UTF-16 LE, whatever was read.
    writeEncoding_ = Encoding::Utf16Le;
}

// The byte order mark alone decides the encoding and is cut off before decoding. Bytes without a
// mark are taken as ANSI, even if they happen to be UTF-8.
QString cv::IniFile::decode(const QByteArray &bytes, Encoding *detected)
{
    Encoding enc = Encoding::Ansi;
    QString text;
    if (bytes.startsWith("\xFF\xFE")) {
        enc = Encoding::Utf16Le;
        QStringDecoder d(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
        text = d.decode(QByteArrayView(bytes).sliced(2));
    } else if (bytes.startsWith("\xFE\xFF")) {
        enc = Encoding::Utf16Be;
        QStringDecoder d(QStringDecoder::Utf16BE, QStringDecoder::Flag::Stateless);
        text = d.decode(QByteArrayView(bytes).sliced(2));
    } else if (bytes.startsWith("\xEF\xBB\xBF")) {
        enc = Encoding::Utf8;
        QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = d.decode(QByteArrayView(bytes).sliced(3));
    } else {
        text = fromAnsi(bytes);
    }
    if (detected)
        *detected = enc;
    return text;
}

void cv::IniFile::parse(const QString &text)
{
    // Lines ahead of the first header live in a section without one, so they are written back at
    // the top. It stays out of the section index and cannot be reached by name.
    Section pre;
    pre.hasHeader = false;
    sections_.append(pre);
    qsizetype start = 0;
    // A final line break does not produce an extra empty line, so loading and saving again does
    // not make the file grow.
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n'))
            ++end;
        const QString raw = text.mid(start, end - start);
        // One line end: CR LF, LF or a lone CR.
        if (end < text.size() && text[end] == QLatin1Char('\r'))
            ++end;
        if (end < text.size() && text[end] == QLatin1Char('\n'))
            ++end;
        start = end;

        const QString t = trimmedLeft(raw);
        if (t.startsWith(QLatin1Char('['))) {
            qsizetype close = t.indexOf(QLatin1Char(']'));
            Section s;
            // With no closing bracket the rest of the line is the name. The raw header is kept
            // beside it, so "[ Main ] ; x" is found as "Main" yet written back unchanged.
            s.name = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
            s.header = raw;
            sections_.append(s);
            continue;
        }
        Line line;
        line.raw = raw;
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        // Comments, blank lines and lines starting with "=" stay as raw text and are not keys. The
        // first "=" splits, so "a=b=c" has the key "a" and the value "b=c".
        if (eq > 0 && !t.startsWith(QLatin1Char(';'))) {
            line.key = t.left(eq).trimmed();
            line.value = t.mid(eq + 1).trimmed();
            line.isKey = !line.key.isEmpty();
        }
        sections_.last().lines.append(line);
    }
    for (Section &s : sections_)
        indexSection(s);
    indexSections();
}

// Maps each folded key to its first live line, while lastKey ends at the last live key line,
// duplicates included. For "a=1", ";x", "A=2" the index holds a at 0, lastKey is 2 and dupKeys is
// set.
void cv::IniFile::indexSection(Section &s)
{
    s.keys.clear();
    s.lastKey = -1;
    s.dupKeys = false;
    for (qsizetype i = 0; i < s.lines.size(); ++i) {
        const Line &l = s.lines[i];
        if (!l.isKey || l.dead)
            continue;
        s.lastKey = i;
        const QString f = fold(l.key);
        if (s.keys.contains(f))
            s.dupKeys = true;
        else
            s.keys.insert(f, i);
    }
}

// Removing lines shifts the ones behind them, so keys and lastKey are wrong until the index is
// rebuilt here.
void cv::IniFile::compactSection(Section &s)
{
    s.lines.removeIf([](const Line &l) { return l.dead; });
    s.deadLines = 0;
    indexSection(s);
}

void cv::IniFile::indexSections()
{
    sectionIndex_.clear();
    dupSections_ = false;
    for (qsizetype i = 0; i < sections_.size(); ++i) {
        const Section &s = sections_[i];
        if (!s.hasHeader || s.dead)
            continue;
        const QString f = fold(s.name);
        if (sectionIndex_.contains(f))
            dupSections_ = true;
        else
            sectionIndex_.insert(f, i);
    }
}

// The pointer leads into sections_ and must not be kept across a change to that list.
const cv::IniFile::Section *cv::IniFile::findSection(const QString &name) const
{
    const qsizetype i = sectionIndex_.value(fold(name), -1);
    return i < 0 ? nullptr : &sections_[i];
}

cv::IniFile::Section *cv::IniFile::findSection(const QString &name)
{
    const qsizetype i = sectionIndex_.value(fold(name), -1);
    return i < 0 ? nullptr : &sections_[i];
}

const cv::IniFile::Line *cv::IniFile::findKey(const Section &s, const QString &key)
{
    const qsizetype i = s.keys.value(fold(key), -1);
    return i < 0 ? nullptr : &s.lines[i];
}

QString cv::IniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    const Section *s = findSection(section);
    const Line *l = s ? findKey(*s, key) : nullptr;
    if (!l)
        return def;
    // The limit applies to what is handed out; the stored value keeps its full length and is saved
    // whole.
    return l->value.left(kMaxValueLength);
}

int cv::IniFile::ReadInteger(const QString &section, const QString &key, int def) const
{
    const QString v = ReadString(section, key, QString()).trimmed();
    if (v.isEmpty())
        return def;
    bool ok = false;
    if (v.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
        const QString digits = v.mid(2);
        // toUInt would accept a sign of its own, so "0x+5" is turned away here and gives the
        // default.
        if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-')))
            return def;
        const uint u = digits.toUInt(&ok, 16);
        return ok ? static_cast<int>(u) : def; // 0xFFFFFFFF reads as -1, as 32-bit hex does
    }
    // The whole text must be a number that fits: "12abc" and "3000000000" both give the default.
    const int i = v.toInt(&ok, 10);
    return ok ? i : def;
}

bool cv::IniFile::ReadBool(const QString &section, const QString &key, bool def) const
{
    // Any number but 0 is true. A word such as "true" is not a number, so it gives the default.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double cv::IniFile::ReadFloat(const QString &section, const QString &key, double def) const
{
    const QString v = ReadString(section, key, QString()).trimmed();
    if (v.isEmpty())
        return def;
    bool ok = false;
    // The user's locale goes first, so "1,5" reads as 1.5 where the comma is the decimal sign;
    // text it rejects gets a second try in the C form with a dot.
    double d = QLocale().toDouble(v, &ok);
    if (!ok)
        d = QLocale::c().toDouble(v, &ok);
    return ok ? d : def;
}

// Returns false so that a caller can record the reason and fail in one statement.
bool cv::IniFile::refuse(const QString &why)
{
    error_ = QStringLiteral("%1: %2").arg(fileName_, why);
    return false;
}

bool cv::IniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    // Bars names that would not read back as written: key "a=b" with value "c" would be saved as
    // "a=b=c" and load as key "a" with value "b=c".
    auto badName = [](const QString &n) {
        return n.trimmed().isEmpty() || n.contains(QLatin1Char(']')) || n.contains(QLatin1Char('='))
               || n.contains(QLatin1Char('\r')) || n.contains(QLatin1Char('\n'));
    };
    if (badName(section))
        return refuse(QStringLiteral("invalid section name \"%1\"").arg(section));
    // At the start of a line "[" would be parsed as a header and ";" as a comment, so a key may
    // not begin with either, even after blanks.
    if (badName(key) || trimmedLeft(key).startsWith(QLatin1Char('['))
        || trimmedLeft(key).startsWith(QLatin1Char(';')))
        return refuse(QStringLiteral("invalid key name \"%1\"").arg(key));
    // The part after a break would load as a line of its own, perhaps as another key or a header.
    if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')))
        return refuse(QStringLiteral("value of [%1] %2 holds a line break").arg(section, key));

    // parse trims both sides too, so what is held in memory equals what a reload would give.
    const QString k = key.trimmed();
    const QString v = value.trimmed();
    Section *s = findSection(section);
    if (!s) {
        Section ns;
        ns.name = section.trimmed();
        ns.header = QLatin1Char('[') + ns.name + QLatin1Char(']');
        sections_.append(ns);
        const QString f = fold(ns.name);
        // A name that differs only by blanks around it finds no section but
        // names one that is there: the older one stays the one found.
        if (sectionIndex_.contains(f))
            dupSections_ = true;
        else
            sectionIndex_.insert(f, sections_.size() - 1);
        // Taken after the append, since growing the list may move its elements.
        s = &sections_.last();
    }
    const QString fk = fold(k);
    const qsizetype found = s->keys.value(fk, -1);
    if (found >= 0) {
        Line &l = s->lines[found];
        // An equal value leaves the raw line alone, so the spacing in "Key = 1" survives; only a
        // real change rewrites it, as "Key=2". With duplicate keys the first line is the one
        // updated, the same one that reads use.
        if (l.value != v) {
            l.value = v;
            l.raw = l.key + QLatin1Char('=') + v;
        }
        return true;
    }
    Line nl;
    nl.isKey = true;
    nl.key = k;
    nl.value = v;
    nl.raw = k + QLatin1Char('=') + v;
    // Behind the last key; what follows it is comments, blank or deleted
    // lines, none of them indexed.
    const qsizetype at = s->lastKey + 1;
    // With no live key lastKey is -1, so the line lands directly below the header, ahead of any
    // comments.
    s->lines.insert(at, nl);
    s->keys.insert(fk, at);
    s->lastKey = at;
    return true;
}

bool cv::IniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    return WriteString(section, key, QString::number(value));
}

bool cv::IniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool cv::IniFile::SectionExists(const QString &section) const { return findSection(section) != nullptr; }

bool cv::IniFile::ValueExists(const QString &section, const QString &key) const
{
    const Section *s = findSection(section);
    return s && findKey(*s, key);
}

QStringList cv::IniFile::ReadSections() const
{
    QStringList out;
    for (qsizetype i = 0; i < sections_.size(); ++i) {
        const Section &s = sections_[i];
        // A name that stands twice is listed where it first stands.
        if (s.hasHeader && !s.dead && sectionIndex_.value(fold(s.name), -1) == i)
            out.append(s.name);
    }
    return out;
}

QStringList cv::IniFile::ReadSection(const QString &section) const
{
    QStringList out;
    if (const Section *s = findSection(section)) {
        for (qsizetype i = 0; i < s->lines.size(); ++i) {
            const Line &l = s->lines[i];
            // Comparing the indexed position with i lists a repeated key once, in the spelling of
            // its first line.
            if (l.isKey && !l.dead && s->keys.value(fold(l.key), -1) == i)
                out.append(l.key);
        }
    }
    return out;
}

// Marks every section of this name dead, not just the indexed one; a later duplicate would
// otherwise take its place after a reload or an index rebuild.
void cv::IniFile::EraseSection(const QString &section)
{
    const QString f = fold(section);
    const qsizetype first = sectionIndex_.value(f, -1);
    if (first < 0)
        return;
    sectionIndex_.remove(f);
    sections_[first].dead = true;
    ++deadSections_;
    // The scan for further copies runs only when duplicates are known to exist, so an ordinary
    // erase does not walk the list.
    for (qsizetype i = first + 1; dupSections_ && i < sections_.size(); ++i) {
        Section &s = sections_[i];
        if (s.hasHeader && !s.dead && fold(s.name) == f) {
            s.dead = true;
            ++deadSections_;
        }
    }
    // Erased sections are dropped once they are half of the list, so a run of
    // erases stays linear and the indexes are rebuilt rarely.
    if (deadSections_ > 16 && deadSections_ * 2 > sections_.size()) {
        // 17 dead out of 33 pass the test, as 34 > 33, while 17 out of 40 do not. The removal
        // moves sections, so the index must be rebuilt straight after.
        sections_.removeIf([](const Section &s) { return s.dead; });
        deadSections_ = 0;
        indexSections();
    }
}

void cv::IniFile::DeleteKey(const QString &section, const QString &key)
{
    Section *s = findSection(section);
    if (!s)
        return;
    const QString f = fold(key);
    const qsizetype first = s->keys.value(f, -1);
    if (first < 0)
        return;
    s->keys.remove(f);
    s->lines[first].dead = true;
    ++s->deadLines;
    // Later lines with the same key go too; if one stayed, the deleted key would return with that
    // line's value once the section is indexed again.
    for (qsizetype i = first + 1; s->dupKeys && i < s->lines.size(); ++i) {
        Line &l = s->lines[i];
        if (l.isKey && !l.dead && fold(l.key) == f) {
            l.dead = true;
            ++s->deadLines;
        }
    }
    // Steps back to the nearest live key, or to -1. After deleting b from "a=1", ";note", "b=2",
    // lastKey goes from 2 to 0 and the next new key is put before the note.
    while (s->lastKey >= 0 && (!s->lines[s->lastKey].isKey || s->lines[s->lastKey].dead))
        --s->lastKey;
    // Compaction moves lines within this section only, so the section index needs no rebuild.
    if (s->deadLines > 16 && s->deadLines * 2 > s->lines.size())
        compactSection(*s);
}

// Writes live entries in list order from their raw text. Each line ends in CR LF, the last one
// included, whatever line ends the loaded file had.
QByteArray cv::IniFile::toBytes() const
{
    QString text;
    for (const Section &s : sections_) {
        if (s.dead)
            continue;
        if (s.hasHeader)
            text += s.header + QStringLiteral("\r\n");
        for (const Line &l : s.lines)
            if (!l.dead)
                text += l.raw + QStringLiteral("\r\n");
    }
    switch (writeEncoding_) {
    case Encoding::Utf16Le: {
        QStringEncoder e(QStringEncoder::Utf16LE, QStringEncoder::Flag::Stateless);
        // The encoder adds no mark unless told to, so it is put in front here; decode needs it to
        // recognise the encoding.
        return QByteArray("\xFF\xFE", 2) + QByteArray(e.encode(text));
    }
    case Encoding::Utf16Be: {
        QStringEncoder e(QStringEncoder::Utf16BE, QStringEncoder::Flag::Stateless);
        return QByteArray("\xFE\xFF", 2) + QByteArray(e.encode(text));
    }
    case Encoding::Utf8:
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case Encoding::Ansi:
        return toAnsi(text);
    case Encoding::AnsiOrUtf8:
        // Text that ANSI cannot hold goes out as UTF-8. The mark is needed there, since decode
        // would take the bytes for ANSI without it.
        return fitsAnsi(text) ? toAnsi(text) : QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    }
    return {};
}

bool cv::IniFile::UpdateFile()
{
    // After a failed load memory does not hold the file's content, so a save would replace
    // settings that were never read.
    if (!loadOk_)
        return refuse(QStringLiteral("not written, the file could not be read"));
    QString why;
    // The whole text is built anew for each save, and a failure's reason ends up in error_ through
    // refuse.
    if (!SaveFileWhole(fileName_, toBytes(), &why))
        return refuse(why);
    return true;
}
