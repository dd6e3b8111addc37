/*
 * Prepares chart series for export and writes them as an xlsx workbook that is verified before it
 * replaces anything. Sheet names and row ranges are worked out by functions that touch no file.
 * WriteWorkbook then has MakeWorkbook fill a temporary file, reads it back, lets CompleteWorkbook
 * unpack and check each part, and hands the bytes to SaveFileWhole. The target path is not written
 * before that last step, so a failed build or check leaves an existing workbook as it was.
 */
#include "viewer/spreadsheet.h"

#include "platform/wholefile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <xlsxwriter.h>
#include <zlib.h>

QString SanitizeSheetName(QString s)
{
    // These are the characters Excel refuses in a sheet name. Each is replaced by a single
    // character, so the length does not change.
    static const std::pair<char16_t, char16_t> map[] = {{u'\\', u'|'}, {u'/', u'-'}, {u'?', u'_'}, {u'*', u'_'},
                                                        {u'[', u'('},  {u']', u')'}, {u':', u'_'}};
    for (const auto &[from, to] : map)
        s.replace(QChar(from), QChar(to));
    return s;
}

std::vector<TExportEntry> BuildExportEntries(const QStringList &captions, const std::vector<bool> &shown)
{
    std::vector<TExportEntry> out;
    for (int i = 0; i < captions.size(); ++i) {
        TExportEntry e;
        e.BoxIndex = i;
        // A shown list shorter than the captions counts as not shown. Entries left out are still
        // appended, so an entry's position in the result equals its BoxIndex.
        e.Include = i < int(shown.size()) && shown[size_t(i)];
        if (e.Include) {
            QString full = captions.at(i);
            // Turns the colon of the axis prefix into a bracket: "X1: 01.02" becomes "<X1> 01.02"
            // once the "<" is put in front.
            if (full.size() >= 3)
                full[2] = u'>';
            e.FullName = u'<' + full;
            // Excel allows 31 characters. The cut can make different full names equal, which the
            // clash loop below resolves.
            e.SheetName = SanitizeSheetName(e.FullName).left(31);
            for (const TExportEntry &o : out)
                if (o.Include && o.FullName.compare(e.FullName, Qt::CaseInsensitive) == 0)
                    e.Include = false;
        }
        if (e.Include) {
            int m = 2;
            // Each rename restarts the comparison, since the new name may clash with an entry
            // already passed. The suffix takes the digits of m plus two brackets, so for m = 2 at
            // most 28 characters are kept and 28 + 3 = 31; a second clash on such a full-length
            // name cuts "(2)" off again and appends "(3)".
            for (bool clash = true; clash;) {
                clash = false;
                for (const TExportEntry &o : out)
                    if (o.Include && o.SheetName.compare(e.SheetName, Qt::CaseInsensitive) == 0) {
                        const QString suffix = QStringLiteral("(%1)").arg(m);
                        const int keep = 29 - int(QString::number(m).size());
                        if (e.SheetName.size() > keep)
                            e.SheetName = e.SheetName.left(keep);
                        e.SheetName += suffix;
                        ++m;
                        clash = true;
                        break;
                    }
            }
        }
        out.push_back(e);
    }
    return out;
}

// The result is the half-open range [first, end). x is expected in ascending time, because each
// search stops at the first row that passes its bound.
void ExportRowRange(const std::vector<double> &x, const TExportBounds &b, size_t &first, size_t &end)
{
    constexpr double tenSeconds = 0.000115740740740741;
    first = 0;
    end = x.size();
    auto date = [](double v) { return std::trunc(v); };
    auto time = [](double v) { return v - std::trunc(v); };
    // Both bounds are widened by ten seconds within their day: a start of 08:00:00 takes in a row
    // at 07:59:55.
    if (b.IsStart) {
        // No row at or after the start: none is in the range, as when every
        // row lies outside it.
        const double sd = b.StartDate, st = b.StartTime - tenSeconds;
        first = x.size();
        for (size_t i = 0; i < x.size(); ++i)
            if (date(x[i]) > sd || (date(x[i]) == sd && time(x[i]) >= st)) {
                first = i;
                break;
            }
    }
    if (b.IsEnd) {
        const double ed = b.EndDate, et = b.EndTime + tenSeconds;
        for (size_t i = first; i < x.size(); ++i)
            if (date(x[i]) > ed || (date(x[i]) == ed && time(x[i]) > et)) {
                end = i;
                break;
            }
    }
    if (end < first)
        end = first;
}

namespace {

quint32 le32(const QByteArray &b, qsizetype i)
{
    // The quint8 step matters where char is signed: without it a byte of 0x80 or more would be
    // sign-extended and spoil the higher bits. The caller must make sure that all four bytes
    // exist.
    return quint32(quint8(b[i])) | quint32(quint8(b[i + 1])) << 8 | quint32(quint8(b[i + 2])) << 16 |
           quint32(quint8(b[i + 3])) << 24;
}

quint16 le16(const QByteArray &b, qsizetype i) { return quint16(quint8(b[i]) | quint8(b[i + 1]) << 8); }

// An XML part ends by closing the element it opened first.
bool CompleteXml(const QByteArray &xml)
{
    qsizetype at = 0;
    // Skips the XML declaration, comments and a doctype to reach the root element's opening tag.
    while ((at = xml.indexOf('<', at)) >= 0 && at + 1 < xml.size() && (xml[at + 1] == '?' || xml[at + 1] == '!'))
        ++at;
    if (at < 0 || at + 1 >= xml.size())
        return false;
    qsizetype end = at + 1;
    while (end < xml.size() && !QByteArrayView(" \t\r\n/>").contains(xml[end]))
        ++end;
    const QByteArray root = xml.mid(at + 1, end - at - 1);
    const QByteArray tail = xml.trimmed();
    // Accepts either the matching closing tag at the very end or a root that closes itself and is
    // the sole element.
    return tail.endsWith("</" + root + ">") || (tail.indexOf('<', at + 1) < 0 && tail.endsWith("/>"));
}

// The workbook library writes its parts through temporary files and does not
// look at those writes: a part cut short by the disk still makes a well
// formed archive. Every part is unpacked and checked to end as it began.
bool CompleteWorkbook(const QByteArray &zip)
{
    constexpr qsizetype kEnd = 22;
    if (zip.size() < kEnd)
        return false;
    // The end record is taken to be the last 22 bytes, which holds for an archive without a
    // trailing comment.
    const qsizetype endAt = zip.size() - kEnd;
    if (le32(zip, endAt) != 0x06054b50u)
        return false;
    const int entries = le16(zip, endAt + 10);
    qsizetype at = le32(zip, endAt + 16);
    // The central directory must stop exactly where the end record starts; a gap or overlap means
    // bytes are lost or misplaced.
    if (at + qsizetype(le32(zip, endAt + 12)) != endAt || entries == 0)
        return false;
    for (int i = 0; i < entries; ++i) {
        if (at + 46 > endAt || le32(zip, at) != 0x02014b50u)
            return false;
        const quint16 method = le16(zip, at + 10);
        const quint32 crc = le32(zip, at + 16), packed = le32(zip, at + 20), size = le32(zip, at + 24);
        const quint16 nameLen = le16(zip, at + 28);
        const qsizetype local = le32(zip, at + 42);
        const QByteArray name = zip.mid(at + 46, nameLen);
        // Moves on to the next directory entry, past the variable-length name, extra field and
        // comment; the fields of this entry have to be read before.
        at += 46 + nameLen + le16(zip, at + 30) + le16(zip, at + 32);
        // The size limit is tested before the buffer for the part is allocated, so a damaged size
        // field cannot ask for gigabytes.
        if (local + 30 > endAt || le32(zip, local) != 0x04034b50u || size > 256u * 1024 * 1024)
            return false;
        // The local header has its own name and extra lengths, which may differ from those in the
        // directory, so the data offset is computed from the local ones.
        const qsizetype data = local + 30 + le16(zip, local + 26) + le16(zip, local + 28);
        if (data + qsizetype(packed) > endAt)
            return false;
        QByteArray part(qsizetype(size), Qt::Uninitialized);
        if (method == 0) {
            if (packed != size)
                return false;
            part = zip.mid(data, packed);
        } else if (method == 8) {
            z_stream z{};
            // Negative window bits select raw deflate data, as zip entries carry no zlib header or
            // checksum.
            if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
                return false;
            z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zip.constData() + data));
            z.avail_in = packed;
            z.next_out = reinterpret_cast<Bytef *>(part.data());
            z.avail_out = size;
            const int rc = inflate(&z, Z_FINISH);
            // Both tests are needed: the stream must reach its end and yield exactly the size the
            // directory states.
            const bool whole = rc == Z_STREAM_END && z.total_out == size;
            inflateEnd(&z);
            if (!whole)
                return false;
        } else {
            return false;
        }
        if (crc32(0, reinterpret_cast<const Bytef *>(part.constData()), uInt(part.size())) != crc)
            return false;
        // The checksum covers the bytes as they were packed, so a part already cut short before
        // packing passes it; this test on the text's end finds it.
        if ((name.endsWith(".xml") || name.endsWith(".rels")) && !CompleteXml(part))
            return false;
    }
    return true;
}

bool MakeWorkbook(const QString &path, const std::vector<TExportSheet> &sheets, QString *error);

} // namespace

bool WriteWorkbook(const QString &path, const std::vector<TExportSheet> &sheets, QString *error)
{
    // Placed in the target's folder and removed when made goes out of scope, on success and
    // failure alike.
    QTemporaryFile made(QFileInfo(path).absolutePath() + QStringLiteral("/.workbook-XXXXXX"));
    if (!made.open()) {
        if (error)
            *error = QStringLiteral("The workbook %1 could not be created: %2").arg(path, made.errorString());
        return false;
    }
    // Opening was needed to create the file and fix its name; it is closed so the library can
    // write to it by that name.
    made.close();
    QString why;
    if (!MakeWorkbook(made.fileName(), sheets, &why)) {
        // The temporary file is the library's; the user knows the workbook's name.
        if (error)
            *error = cv::WholeFileError(path, why);
        return false;
    }
    QByteArray bytes;
    // Opening again reuses the same file. A failed open or read shows up in error() just below, so
    // it needs no branch here.
    if (made.open())
        bytes = made.readAll();
    if (made.error() != QFileDevice::NoError || !CompleteWorkbook(bytes)) {
        if (error)
            *error = QStringLiteral("The workbook %1 could not be written completely").arg(path);
        return false;
    }
    if (!cv::SaveFileWhole(path, bytes, &why)) {
        if (error)
            *error = cv::WholeFileError(path, why);
        return false;
    }
    return true;
}

namespace {

bool MakeWorkbook(const QString &path, const std::vector<TExportSheet> &sheets, QString *error)
{
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook *wb = workbook_new(file.constData());
    if (!wb) {
        if (error)
            *error = QStringLiteral("The workbook %1 could not be created").arg(path);
        return false;
    }
    bool ok = true;
    for (const TExportSheet &s : sheets) {
        const QByteArray name = s.SheetName.toUtf8();
        lxw_worksheet *ws = workbook_add_worksheet(wb, name.constData());
        if (!ws) {
            // Leaves the loop rather than the function, because workbook_close below must still
            // run to free the workbook. ok stays false, so this error text is not replaced by one
            // from closing.
            ok = false;
            if (error)
                *error = QStringLiteral("Invalid sheet name %1").arg(s.SheetName);
            break;
        }
        worksheet_set_column(ws, 0, LXW_COL_MAX - 1, 15, nullptr);
        const size_t n = s.Values.size();
        // A series without values keeps its sheet, but the sheet stays blank, without even the
        // title.
        if (n == 0)
            continue;
        worksheet_write_string(ws, 0, 0, s.FullName.toUtf8().constData(), nullptr);
        // Row 0 holds the title, so value j goes to row j + 1 and the loop ends at the sheet's
        // last row. Dates or Times shorter than Values give empty cells, as value() returns an
        // empty string past the end.
        for (size_t j = 0; j < n && j + 1 < LXW_ROW_MAX; ++j) {
            const lxw_row_t r = lxw_row_t(j + 1);
            worksheet_write_string(ws, r, 0, s.Dates.value(qsizetype(j)).toUtf8().constData(), nullptr);
            worksheet_write_string(ws, r, 1, s.Times.value(qsizetype(j)).toUtf8().constData(), nullptr);
            worksheet_write_number(ws, r, 2, s.Values[j], nullptr);
        }
    }
    // The file is assembled during the close. errno is cleared before and copied right after, so
    // that neither an older error nor a later call is reported as the cause.
    errno = 0;
    const lxw_error rc = workbook_close(wb);
    const int closeErrno = errno;
    if (ok && rc != LXW_NO_ERROR) {
        ok = false;
        // The library names its own step; the system's words say why.
        if (error)
            *error = closeErrno != 0 ? QString::fromLocal8Bit(std::strerror(closeErrno)) + QStringLiteral(" (") +
                                           QString::fromUtf8(lxw_strerror(rc)) + QLatin1Char(')')
                                     : QString::fromUtf8(lxw_strerror(rc));
    }
    return ok;
}

} // namespace
