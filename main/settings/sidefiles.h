#pragma once
// Binary side files: "Desktop.set" (the terminal and user page windows open
// at the last exit) and "Modem.set" (the stored modem configuration block).
// Both keep their 32-bit little-endian record layouts byte for byte; they are
// built whole in memory and replaced atomically.

#include <QList>
#include <QString>
#include <array>
#include <cstdint>

class QFile;

// Font block of a desktop record (272 bytes).
struct TDesktopFont {
    int32_t Color = 0;
    QString Name;        // stored as an ANSI short string, at most 255 characters
    uint8_t Pitch = 0;   // 0 default, 1 variable, 2 fixed
    uint8_t Charset = 0;
    int32_t Size = 0;    // points
    uint8_t Style = 0;   // bit 0 bold, 1 italic, 2 underline, 3 strike-out

    static constexpr int StoredSize = 272;
    bool operator==(const TDesktopFont &) const = default;
};

// Window placement as files written on Windows hold it (44 bytes).
struct TWindowPlacement {
    uint32_t Length = 44;
    uint32_t Flags = 0;
    uint32_t ShowCmd = 0;
    int32_t MinX = 0, MinY = 0;
    int32_t MaxX = 0, MaxY = 0;
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0; // normal position

    static constexpr int StoredSize = 44;
    bool operator==(const TWindowPlacement &) const = default;
};

enum : uint8_t { DesktopTerminal = 1, DesktopUserPage = 2 };

// One recorded window (1128 bytes).
struct TDesktopRecord {
    uint8_t Kind = 0; // 1 terminal, 2 user page; other kinds are skipped
    uint8_t DeptNo = 0;
    uint8_t SubDeptNo = 0;
    uint8_t PageNo = 0;
    int32_t ColWidthName = 0;
    int32_t ColWidthValue = 0;
    int32_t ColWidthUnit = 0;
    TDesktopFont ListFont;
    TDesktopFont TreeFont;
    bool Maximized = false;
    bool NotesShown = false;
    int32_t TreeWidth = 0;
    TWindowPlacement Placement;
    QString PageFile; // user page: file name, at most 255 characters
    bool ShowBlank = false;
    bool ShowTree = false;

    static constexpr int StoredSize = 1128;
    bool operator==(const TDesktopRecord &) const = default;
};

// The stored modem configuration: a data size, then 1024 bytes of device
// configuration, opaque to everything but the modem layer.
struct TModemConfig {
    uint32_t DataSize = 0;
    std::array<uint8_t, 1024> Data{};

    static constexpr int StoredSize = 1028;
    bool operator==(const TModemConfig &) const = default;
};

enum class SideFileRead { Ok, Missing, Error };

// Codecs of single records. The encoder writes the fields the record's kind
// uses and zero everywhere else; the decoder reads every field.
QByteArray EncodeDesktopRecord(const TDesktopRecord &rec);
TDesktopRecord DecodeDesktopRecord(const QByteArray &bytes, qsizetype offset = 0);

// The whole file: records in file order; trailing bytes after the last whole
// record are ignored.
QByteArray EncodeDesktopFile(const QList<TDesktopRecord> &records);
// False (with *error) when the data is too large to be a desktop file.
bool DecodeDesktopFile(const QByteArray &data, QList<TDesktopRecord> &records, QString *error = nullptr);

// Most records a desktop file may hold; a larger file is refused.
constexpr int MaxDesktopRecords = 4096;

// Paths of the side files; an existing file is found without regard to case.
QString DesktopFileName(const QString &userFolder);
QString ModemFileName(const QString &settingsFolder);
// The page data file of the department trees, "Save/corvalin.dat" in the profile.
QString PageDataFileName(const QString &userFolder);

// Missing: no file (records untouched). Error: *error says why, records untouched.
SideFileRead ReadDesktopFile(const QString &path, QList<TDesktopRecord> &records, QString *error = nullptr);
bool WriteDesktopFile(const QString &path, const QList<TDesktopRecord> &records, QString *error = nullptr);

QByteArray EncodeModemFile(bool hasModemConfig, const TModemConfig &config);
// False (with *error) when the data is short or the configuration's size is
// out of range; the outputs are then untouched.
bool DecodeModemFile(const QByteArray &data, bool &hasModemConfig, TModemConfig &config, QString *error = nullptr);
// Missing: no file, outputs untouched. Error: outputs untouched.
SideFileRead ReadModemFile(const QString &path, bool &hasModemConfig, TModemConfig &config, QString *error = nullptr);
bool WriteModemFile(const QString &path, bool hasModemConfig, const TModemConfig &config, QString *error = nullptr);

// Size in bytes of an open file; its position is 0 afterwards.
qint64 FileLength(QFile &file);

// Read-only machine values (in place of the registry).
// Key of the program's values.
QString CorvalinMachineKey();
// The 32-bit value, or 0 when the key or value is missing or no number.
quint32 ReadRegistryDWord(const QString &keyPath, const QString &name);
// The access value that switches the factory mode on; it is itself a machine
// value ("FactoryAccess" under the program's key) so that no key is built in,
// with the shipped value as its default (a missing or 0 value).
constexpr quint32 DefaultFactoryAccess = 0x5E0B93C6;
quint32 FactoryAccessValue();
// "ShowInfo" is not 0.
bool ReadShowInfo();
// "ShowFactory" equals the factory access value.
bool ReadFactoryMode();

// The record being restored while the desktop is reopened, else null. The
// restore sets it around the creation of each window.
const TDesktopRecord *GetDesktopRecord();
void SetDesktopRecord(const TDesktopRecord *record);

// Writes data to path through a temporary file and renames it over the old
// one; false with *error on failure (the old file then stays as it was).
bool WriteFileAtomically(const QString &path, const QByteArray &data, QString *error = nullptr);

// Test seam for crash tests: called while a file is replaced, with stage 0
// when half of the data is in the temporary file, 1 when all of it is, and 2
// when the file has been renamed into place. Null (the default) for none.
using FileWriteProbe = void (*)(const QString &path, int stage);
void SetFileWriteProbe(FileWriteProbe probe);
