/*
 * Writes new content through a QSaveFile, so that the target changes in one step at commit() or
 * not at all. Calls run open(), then the writes, then commit(). The first failure is latched in
 * failed_ with its reason in error_, and from then on write(), flush() and commit() return false.
 * The two free functions run that sequence for a byte array and for another file, and pass the
 * reason on to their caller.
 */
#include "platform/wholefile.h"

#include "platform/resstrings.h"

#include <QFile>
#include <QFileInfo>

#include <csignal>

namespace {

// The text of a file that could not be written, in the table so that a
// language file can give it.
const cv::StringTableRegistrar kStrings{
    {49590, u"The file \"%1\" could not be written; it keeps its earlier content."},
    {49591, u"The file \"%1\" could not be written."},
};

} // namespace

cv::WholeFile::WholeFile(const QString &path) : file_(path) {}

bool cv::WholeFile::fail(const QString &why)
{
    // Only the first reason is kept, since later errors mostly follow from it. An empty one gets a
    // stock text, so that the caller has something to show.
    if (!failed_) {
        failed_ = true;
        error_ = why.isEmpty() ? QStringLiteral("Unknown error") : why;
    }
    // From here on QSaveFile refuses the commit as well, so half-written content cannot replace
    // the target.
    file_.cancelWriting();
    return false;
}

bool cv::WholeFile::open()
{
    // Cleared first because fail() keeps a reason that is already there; a stale one would hide
    // why this open failed.
    failed_ = false;
    error_.clear();
    if (!file_.open(QIODevice::WriteOnly))
        return fail(file_.errorString());
    return true;
}

bool cv::WholeFile::write(const char *data, qint64 size)
{
    if (failed_ || !file_.isOpen())
        return failed_ ? false : fail(QStringLiteral("The file is not open"));
    if (size <= 0)
        return true;
    const qint64 n = file_.write(data, size);
    // A short count is a failure too: 10 of 20 bytes gives "Only 10 of 20 bytes were written",
    // with the device's reason in brackets.
    if (n != size)
        return fail(n < 0 ? file_.errorString()
                          : QStringLiteral("Only %1 of %2 bytes were written (%3)").arg(n).arg(size).arg(file_.errorString()));
    return true;
}

bool cv::WholeFile::flush()
{
    if (failed_ || !file_.isOpen())
        return false;
    // QSaveFile does not remember a failed flush; the commit would go on.
    if (!file_.flush())
        return fail(file_.errorString());
    return true;
}

bool cv::WholeFile::commit()
{
    if (failed_ || !file_.isOpen())
        return failed_ ? false : fail(QStringLiteral("The file is not open"));
    if (!flush())
        return false;
    if (!file_.commit()) {
        // Set directly rather than through fail(): QSaveFile has closed the file by now, so there
        // is nothing left to cancel.
        failed_ = true;
        error_ = file_.errorString();
        return false;
    }
    return true;
}

void cv::WholeFile::cancel()
{
    if (file_.isOpen())
        file_.cancelWriting();
    failed_ = true;
    if (error_.isEmpty())
        error_ = QStringLiteral("Cancelled");
}

bool cv::SaveFileWhole(const QString &path, const QByteArray &data, QString *error)
{
    WholeFile f(path);
    // The chain stops at the first step that fails. Empty data passes write() and commits an empty
    // file.
    if (f.open() && f.write(data) && f.commit())
        return true;
    if (error)
        *error = f.errorString();
    return false;
}

bool cv::CopyFileWhole(const QString &from, const QString &to, QString *error)
{
    QFile in(from);
    WholeFile out(to);
    QString why;
    // The source is opened first, so an unreadable one never creates a temporary file beside the
    // target.
    if (!in.open(QIODevice::ReadOnly)) {
        why = in.errorString();
    } else if (out.open()) {
        QByteArray block(64 * 1024, Qt::Uninitialized);
        qint64 copied = 0;
        for (;;) {
            const qint64 n = in.read(block.data(), block.size());
            if (n < 0) {
                why = in.errorString();
                out.cancel();
                break;
            }
            if (n == 0)
                break;
            if (!out.write(block.constData(), n))
                break;
            copied += n;
        }
        // A source of 100000 bytes is read as 65536, 34464 and then 0. A total that differs from
        // the size now means it grew or shrank meanwhile. After a failed write the test is
        // skipped, so that the write's own reason is reported.
        if (why.isEmpty() && !out.failed() && copied != in.size()) {
            why = QStringLiteral("%1 changed while it was copied").arg(from);
            out.cancel();
        }
        if (why.isEmpty() && out.commit())
            return true;
    }
    if (why.isEmpty())
        why = out.errorString();
    if (error)
        *error = why;
    return false;
}

QString cv::WholeFileError(const QString &path, const QString &why)
{
    // A file that was not there before has no earlier content to keep.
    const QString text = LoadStr(QFileInfo::exists(path) ? 49590 : 49591).arg(path);
    return why.isEmpty() ? text : text + QLatin1Char('\n') + why;
}

void cv::LetWritesFailPastTheSizeLimit()
{
    std::signal(SIGXFSZ, SIG_IGN);
}
