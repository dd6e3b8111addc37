/*
 * Turns the window records and the modem block into fixed-layout bytes and back, and moves those
 * bytes to and from disk. The bytes carry no field names, so each writer and its reader must go
 * through the same fields in the same order with the same padding. A read passes from readWhole to
 * a decoder, which sets the caller's outputs only once it has succeeded; a write encodes
 * everything first and then goes through WriteFileAtomically. Small functions at the end read
 * machine values that act as switches.
 */
#include "main/settings/sidefiles.h"

#include "platform/ansi.h"
#include "platform/bytes.h"
#include "platform/folders.h"
#include "platform/machinevalues.h"
#include "platform/wholefile.h"

#include <QFile>

namespace {

// Borrowed pointer: SetDesktopRecord stores the address alone, so the record must stay alive until
// the setter is called again with null.
const TDesktopRecord *g_restoring = nullptr;
FileWriteProbe g_probe = nullptr;

// Layout: color at 0, name length at 4, name at 5 to 259, pitch at 260, charset at 261, size at
// 264, style at 268. The zeros between keep the 32-bit fields at multiples of four and fill the
// block to 272 bytes.
void writeFont(cv::LeWriter &w, const TDesktopFont &f)
{
    w.i32(f.Color);
    // Cut after the conversion, because the limit counts stored bytes and the length must fit in
    // one byte. A 5-byte name is followed by 250 zeros.
    const QByteArray name = cv::toAnsi(f.Name).left(255);
    w.u8(static_cast<uint8_t>(name.size()));
    w.bytes(name);
    w.zeros(255 - name.size());
    w.u8(f.Pitch);
    w.u8(f.Charset);
    w.zeros(2);
    w.i32(f.Size);
    w.u8(f.Style);
    w.zeros(3);
}

TDesktopFont readFont(cv::LeReader &r)
{
    TDesktopFont f;
    f.Color = r.i32();
    const int len = r.u8();
    const QByteArray name = r.bytes(255);
    // first() must not be asked for more bytes than name holds, whatever length the file gives.
    f.Name = cv::fromAnsi(QByteArrayView(name).first(qMin<qsizetype>(len, name.size())));
    f.Pitch = r.u8();
    f.Charset = r.u8();
    r.skip(2);
    f.Size = r.i32();
    f.Style = r.u8();
    r.skip(3);
    return f;
}

void writePlacement(cv::LeWriter &w, const TWindowPlacement &p)
{
    w.u32(p.Length);
    w.u32(p.Flags);
    w.u32(p.ShowCmd);
    w.i32(p.MinX);
    w.i32(p.MinY);
    w.i32(p.MaxX);
    w.i32(p.MaxY);
    w.i32(p.Left);
    w.i32(p.Top);
    w.i32(p.Right);
    w.i32(p.Bottom);
}

TWindowPlacement readPlacement(cv::LeReader &r)
{
    TWindowPlacement p;
    p.Length = r.u32();
    p.Flags = r.u32();
    p.ShowCmd = r.u32();
    p.MinX = r.i32();
    p.MinY = r.i32();
    p.MaxX = r.i32();
    p.MaxY = r.i32();
    p.Left = r.i32();
    p.Top = r.i32();
    p.Right = r.i32();
    p.Bottom = r.i32();
    return p;
}

void encodeRecord(cv::LeWriter &w, const TDesktopRecord &rec)
{
    const qsizetype base = w.size();
    const bool terminal = rec.Kind == DesktopTerminal;
    const bool page = rec.Kind == DesktopUserPage;
    w.u8(rec.Kind);
    w.u8(terminal ? rec.DeptNo : 0);
    w.u8(terminal ? rec.SubDeptNo : 0);
    w.u8(terminal ? rec.PageNo : 0);
    w.i32(terminal ? rec.ColWidthName : 0);
    w.i32(terminal ? rec.ColWidthValue : 0);
    w.i32(terminal ? rec.ColWidthUnit : 0);
    writeFont(w, terminal ? rec.ListFont : TDesktopFont{});
    writeFont(w, terminal ? rec.TreeFont : TDesktopFont{});
    w.boolean(rec.Maximized);
    w.boolean(rec.NotesShown);
    w.zeros(2);
    w.i32(terminal ? rec.TreeWidth : 0);
    writePlacement(w, rec.Placement);
    // The cut counts UTF-16 units, as the 255 slots do. The name block takes 512 bytes in each
    // record: a 10-unit name gives 2 for the length, 20 of text and 490 of zeros.
    const QString file = page ? rec.PageFile.left(255) : QString();
    w.u16(static_cast<uint16_t>(file.size()));
    for (QChar c : file)
        w.u16(c.unicode());
    w.zeros(2 * (255 - file.size()));
    w.boolean(terminal && rec.ShowBlank);
    w.boolean(terminal && rec.ShowTree);
    w.zeros(2);
    // Measured from base because the writer may already hold earlier records. DecodeDesktopFile
    // finds each record by this size, so a field added on one side only would shift what follows.
    Q_ASSERT(w.size() - base == TDesktopRecord::StoredSize);
    (void)base;
}

TDesktopRecord decodeRecord(cv::LeReader &r)
{
    TDesktopRecord rec;
    rec.Kind = r.u8();
    rec.DeptNo = r.u8();
    rec.SubDeptNo = r.u8();
    rec.PageNo = r.u8();
    rec.ColWidthName = r.i32();
    rec.ColWidthValue = r.i32();
    rec.ColWidthUnit = r.i32();
    rec.ListFont = readFont(r);
    rec.TreeFont = readFont(r);
    rec.Maximized = r.u8() != 0;
    rec.NotesShown = r.u8() != 0;
    r.skip(2);
    rec.TreeWidth = r.i32();
    rec.Placement = readPlacement(r);
    const int len = r.u16() & 0xFF; // only the low byte of element 0 counts
    QString file;
    // All 255 slots are read even for a short name, because the two flags after them are found by
    // position alone.
    for (int i = 0; i < 255; ++i) {
        const char16_t c = r.u16();
        if (i < len)
            file.append(QChar(c));
    }
    rec.PageFile = file;
    rec.ShowBlank = r.u8() != 0;
    rec.ShowTree = r.u8() != 0;
    r.skip(2);
    return rec;
}

} // namespace

QByteArray EncodeDesktopRecord(const TDesktopRecord &rec)
{
    cv::LeWriter w;
    encodeRecord(w, rec);
    return w.take();
}

TDesktopRecord DecodeDesktopRecord(const QByteArray &bytes, qsizetype offset)
{
    cv::LeReader r(bytes, offset);
    return decodeRecord(r);
}

QByteArray EncodeDesktopFile(const QList<TDesktopRecord> &records)
{
    cv::LeWriter w;
    for (const TDesktopRecord &rec : records)
        encodeRecord(w, rec);
    return w.take();
}

bool DecodeDesktopFile(const QByteArray &data, QList<TDesktopRecord> &records, QString *error)
{
    // Integer division drops a partial record at the end: 2300 bytes give 2 records with 44 bytes
    // left over. Empty data gives an empty list and counts as success.
    const qsizetype count = data.size() / TDesktopRecord::StoredSize;
    if (count > MaxDesktopRecords) {
        if (error)
            *error = QStringLiteral("The desktop file holds more records than windows can be open.");
        return false;
    }
    QList<TDesktopRecord> out;
    out.reserve(count);
    cv::LeReader r(data);
    for (qsizetype i = 0; i < count; ++i) {
        r.seek(i * TDesktopRecord::StoredSize);
        out.append(decodeRecord(r));
    }
    records = std::move(out);
    return true;
}

QString DesktopFileName(const QString &userFolder)
{
    return cv::FindFileNoCase(userFolder, QStringLiteral("Desktop.set"));
}

QString ModemFileName(const QString &settingsFolder)
{
    return cv::FindFileNoCase(settingsFolder, QStringLiteral("Modem.set"));
}

QString PageDataFileName(const QString &userFolder)
{
    return cv::FindFileNoCase(userFolder, QStringLiteral("Save/corvalin.dat"));
}

namespace {

// Reads a whole side file of at most maxSize bytes.
SideFileRead readWhole(const QString &path, qint64 maxSize, QByteArray &data, QString *error)
{
    QFile f(path);
    // Tested before opening, so that an absent file is told apart from one that cannot be opened.
    if (!f.exists())
        return SideFileRead::Missing;
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot read \"%1\": %2").arg(path, f.errorString());
        return SideFileRead::Error;
    }
    // Anything past maxSize is ignored by every reader, so it is not read.
    data = f.read(maxSize);
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("Cannot read \"%1\": %2").arg(path, f.errorString());
        return SideFileRead::Error;
    }
    return SideFileRead::Ok;
}

} // namespace

SideFileRead ReadDesktopFile(const QString &path, QList<TDesktopRecord> &records, QString *error)
{
    QByteArray data;
    // One record above the maximum is let through so that an oversized file is noticed: 4097
    // records make DecodeDesktopFile refuse, whereas a limit of 4096 would cut the file silently.
    const qint64 limit = qint64(MaxDesktopRecords + 1) * TDesktopRecord::StoredSize;
    const SideFileRead r = readWhole(path, limit, data, error);
    if (r != SideFileRead::Ok)
        return r;
    if (!DecodeDesktopFile(data, records, error))
        return SideFileRead::Error;
    return SideFileRead::Ok;
}

bool WriteDesktopFile(const QString &path, const QList<TDesktopRecord> &records, QString *error)
{
    return WriteFileAtomically(path, EncodeDesktopFile(records), error);
}

// The block is written even when hasModemConfig is false, so the file has 1029 bytes either way: 1
// for the flag, 4 for the size and 1024 of data.
QByteArray EncodeModemFile(bool hasModemConfig, const TModemConfig &config)
{
    cv::LeWriter w;
    w.boolean(hasModemConfig);
    w.u32(config.DataSize);
    w.write(config.Data.data(), static_cast<qsizetype>(config.Data.size()));
    return w.take();
}

bool DecodeModemFile(const QByteArray &data, bool &hasModemConfig, TModemConfig &config, QString *error)
{
    cv::LeReader r(data);
    const bool has = r.u8() != 0;
    if (!r.ok()) {
        if (error)
            *error = QStringLiteral("The modem file is empty.");
        return false;
    }
    // With the flag at 0 the rest is not looked at: a single zero byte is accepted, and config
    // keeps what the caller had in it.
    if (!has) {
        hasModemConfig = false;
        return true;
    }
    TModemConfig c;
    c.DataSize = r.u32();
    r.read(c.Data.data(), static_cast<qsizetype>(c.Data.size()));
    if (!r.ok()) {
        if (error)
            *error = QStringLiteral("The modem file ends inside its configuration.");
        return false;
    }
    if (c.DataSize > c.Data.size()) {
        if (error)
            *error = QStringLiteral("The modem file's configuration size is out of range.");
        return false;
    }
    hasModemConfig = true;
    config = c;
    return true;
}

SideFileRead ReadModemFile(const QString &path, bool &hasModemConfig, TModemConfig &config, QString *error)
{
    QByteArray data;
    const SideFileRead r = readWhole(path, 1 + TModemConfig::StoredSize, data, error);
    if (r != SideFileRead::Ok)
        return r;
    return DecodeModemFile(data, hasModemConfig, config, error) ? SideFileRead::Ok : SideFileRead::Error;
}

bool WriteModemFile(const QString &path, bool hasModemConfig, const TModemConfig &config, QString *error)
{
    return WriteFileAtomically(path, EncodeModemFile(hasModemConfig, config), error);
}

qint64 FileLength(QFile &file)
{
    const qint64 size = file.size();
    file.seek(0);
    return size;
}

const TDesktopRecord *GetDesktopRecord()
{
    return g_restoring;
}

void SetDesktopRecord(const TDesktopRecord *record)
{
    g_restoring = record;
}

bool WriteFileAtomically(const QString &path, const QByteArray &data, QString *error)
{
    cv::WholeFile f(path);
    // The split gives the probe a halfway point: 5 bytes are written as 2 and then 3.
    const qsizetype half = data.size() / 2;
    bool ok = f.open() && f.write(data.constData(), half);
    // Flushed first so that the probe finds the bytes in the file and not in a buffer.
    if (ok && g_probe && f.flush())
        g_probe(path, 0);
    ok = ok && f.write(data.constData() + half, data.size() - half);
    if (ok && g_probe && f.flush())
        g_probe(path, 1);
    // After a failed write commit is not tried, so a partial file does not replace the old one.
    if (!ok || !f.commit()) {
        if (error)
            *error = cv::WholeFileError(path, f.errorString());
        return false;
    }
    if (g_probe)
        g_probe(path, 2);
    return true;
}

void SetFileWriteProbe(FileWriteProbe probe)
{
    g_probe = probe;
}

QString CorvalinMachineKey()
{
    return QStringLiteral("Software\\Verant Electronics\\Corvalin");
}

quint32 ReadRegistryDWord(const QString &keyPath, const QString &name)
{
    return cv::ReadMachineDword(keyPath, name);
}

quint32 FactoryAccessValue()
{
    const quint32 v = ReadRegistryDWord(CorvalinMachineKey(), QStringLiteral("FactoryAccess"));
    // The result is never 0, which ReadFactoryMode needs: a missing ShowFactory reads as 0 and so
    // cannot match.
    return v ? v : DefaultFactoryAccess;
}

bool ReadShowInfo()
{
    return ReadRegistryDWord(CorvalinMachineKey(), QStringLiteral("ShowInfo")) != 0;
}

bool ReadFactoryMode()
{
    return ReadRegistryDWord(CorvalinMachineKey(), QStringLiteral("ShowFactory")) == FactoryAccessValue();
}
