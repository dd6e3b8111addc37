#pragma once
// Ini files. Sections and keys compare without regard to case and keep their
// order; a new key goes behind the last key of its section, a new section at
// the end of the file. Lines the class does not change (comments, blank
// lines, untouched keys) are written back exactly as read.
//
// Reads UTF-16LE with BOM, UTF-16BE with BOM, UTF-8 with BOM, or else
// Windows-1252; writes UTF-16LE with BOM (or the encoding set with
// setEncoding; AnsiOrUtf8 writes Windows-1252 while every character has a
// byte there and UTF-8 with BOM otherwise, so nothing becomes "?"). Changes
// stay in memory until UpdateFile(), which replaces the whole file only once
// all of it was written (platform/wholefile.h) and otherwise keeps the old
// file and returns false.
//
// Sections and keys are found through case-folded indexes, so reading or
// writing one value costs the same in a file of ten keys or of ten thousand.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace cv {

class IniFile {
public:
    // AnsiOrUtf8 is for writing only.
    enum class Encoding { Utf16Le, Utf16Be, Utf8, Ansi, AnsiOrUtf8 };
    // The longest value a read returns; longer values are cut.
    static constexpr int kMaxValueLength = 2047;

    // Loads the file; a missing file is an empty one. A file that exists but
    // cannot be read leaves ok() false and is never overwritten.
    explicit IniFile(const QString &fileName);

    bool ok() const { return loadOk_; }
    // The last error (load, refused write or failed update).
    QString errorString() const { return error_; }
    QString FileName() const { return fileName_; }
    // The encoding the file was read in (Utf16Le for a new file).
    Encoding readEncoding() const { return readEncoding_; }
    Encoding encoding() const { return writeEncoding_; }
    void setEncoding(Encoding e) { writeEncoding_ = e; }

    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    // Decimal, or hexadecimal after "0x"/"0X"; anything else gives def.
    int ReadInteger(const QString &section, const QString &key, int def) const;
    // Read as an integer; any value other than 0 is true.
    bool ReadBool(const QString &section, const QString &key, bool def) const;
    // "." or the locale's decimal separator.
    double ReadFloat(const QString &section, const QString &key, double def) const;

    // False (and errorString) when refused: a value with CR or LF, a section
    // or key that is empty or holds "]", "=", CR or LF, or a key that starts
    // with "[" or ";".
    bool WriteString(const QString &section, const QString &key, const QString &value);
    bool WriteInteger(const QString &section, const QString &key, int value);
    // "1" or "0".
    bool WriteBool(const QString &section, const QString &key, bool value);

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;
    QStringList ReadSections() const;
    // The keys of the section, in file order.
    QStringList ReadSection(const QString &section) const;
    void EraseSection(const QString &section);
    void DeleteKey(const QString &section, const QString &key);

    // Writes the whole file; false (and errorString) on failure or when the
    // file could not be read at load.
    bool UpdateFile();
    // The bytes UpdateFile() would write.
    QByteArray toBytes() const;

    static QString decode(const QByteArray &bytes, Encoding *detected = nullptr);

private:
    struct Line {
        QString raw;   // kept as read while the line is unchanged
        QString key;   // empty for comments and blank lines
        QString value;
        bool isKey = false;
        bool dead = false; // deleted; dropped when the section is compacted
    };
    struct Section {
        QString name;
        QString header; // raw header line; empty for the lines before the first section
        bool hasHeader = true;
        bool dead = false; // erased; dropped when the file is compacted
        QList<Line> lines;
        // Case-folded key -> its first live line. Only live key lines sit at
        // or before lastKey, so inserting behind lastKey moves none of them.
        QHash<QString, qsizetype> keys;
        qsizetype lastKey = -1; // last live key line, -1 for none
        qsizetype deadLines = 0;
        bool dupKeys = false;   // a key stands twice (only a read file does that)
    };

    void parse(const QString &text);
    const Section *findSection(const QString &name) const;
    Section *findSection(const QString &name);
    static const Line *findKey(const Section &s, const QString &key);
    static void indexSection(Section &s);
    static void compactSection(Section &s);
    void indexSections();
    bool refuse(const QString &why);

    QString fileName_;
    QString error_;
    bool loadOk_ = true;
    Encoding readEncoding_ = Encoding::Utf16Le;
    Encoding writeEncoding_ = Encoding::Utf16Le;
    QList<Section> sections_;
    // Case-folded section name -> its first live section with a header.
    QHash<QString, qsizetype> sectionIndex_;
    qsizetype deadSections_ = 0;
    bool dupSections_ = false; // a section name stands twice
};

} // namespace cv
