#pragma once
// Files saved whole. The new content goes to a temporary file beside the old
// one, which is replaced only once every byte has reached the file: each
// write's count, a flush of what is still buffered and the rename are all
// checked. QSaveFile alone is not enough: it keeps up to 16 KiB in its buffer
// and its commit() does not report that writing that buffer failed, so on a
// full disk or under a file-size limit it would put what fitted in place of
// the old file and report success.
//
// On any failure the old file keeps its bytes, the temporary file is
// removed, and the caller gets false with the reason. Telling the user is the
// caller's: once, naming the file (WholeFileError gives the words).

#include <QSaveFile>
#include <QString>

namespace cv {

class WholeFile {
public:
    explicit WholeFile(const QString &path);
    WholeFile(const WholeFile &) = delete;
    WholeFile &operator=(const WholeFile &) = delete;
    ~WholeFile() = default; // an uncommitted temporary file is removed

    bool open();
    // False from the first write that did not take all its bytes on; a
    // failed write is never followed by a commit.
    bool write(const char *data, qint64 size);
    bool write(const QByteArray &data) { return write(data.constData(), data.size()); }
    // Pushes what is buffered to the file (a test seam waits on it); false
    // when it could not be written.
    bool flush();
    // Flushes and replaces the old file; false, and the old file as it was,
    // when anything since open() failed.
    bool commit();
    // Drops what was written; the old file stays.
    void cancel();
    bool failed() const { return failed_; }
    QString fileName() const { return file_.fileName(); }
    // Why the save failed ("No space left on device", "File too large", ...).
    QString errorString() const { return error_; }

private:
    bool fail(const QString &why);
    QSaveFile file_;
    bool failed_ = false;
    QString error_;
};

// Writes data whole to path; false (the old file kept) with the reason in
// *error when any byte did not reach the file.
bool SaveFileWhole(const QString &path, const QByteArray &data, QString *error = nullptr);

// Copies from whole to to (replacing a file there only by a complete copy);
// false (to as it was) with the reason in *error.
bool CopyFileWhole(const QString &from, const QString &to, QString *error = nullptr);

// What the user is told about a file that could not be written: the file's
// path and the reason, one line each.
QString WholeFileError(const QString &path, const QString &why);

// A write past the process's file-size limit (ulimit -f) fails with EFBIG
// instead of ending the program by SIGXFSZ, so the save that made it keeps
// the old file and says so, as on a full disk. Each program calls it at its
// start.
void LetWritesFailPastTheSizeLimit();

} // namespace cv
