/*
 * Fetches controller description files from the file server, as a chain of jobs in which each
 * result starts the next step. TUpdateFiles logs in, lists the files that belong to the loaded
 * descriptions and replaces the ticked ones one by one, after making a dated copy of each file
 * already there. TDescriptionDownload gets one named file and logs out. In both, step_ tells what
 * the running job is for and job_ which result counts, so the two must be set together whenever a
 * job starts.
 */
#include "main/settings/adfdownload.h"

#include "main/devicedesc/afd.h"
#include "platform/datetime.h"
#include "platform/folders.h"
#include "platform/localefmt.h"
#include "platform/wholefile.h"

#include <QDir>
#include <QFile>

QList<TDescriptionName> LoadedDescriptionNames()
{
    QList<TDescriptionName> out;
    TAfd *head = GetAfdList();
    if (!head)
        return out;
    TAfd *a = head;
    // Ends at a null link as well as on coming back to the head, so an open list and a ring both
    // work.
    do {
        out.append({WSmallToWide(a->ShortName), WSmallToWide(a->FullName)});
        a = a->Next;
    } while (a && a != head);
    return out;
}

bool IsSessionDescription(const QString &listedName, const QList<TDescriptionName> &names)
{
    const QString ext = QStringLiteral(".adf8");
    for (const TDescriptionName &n : names) {
        // The extension has 5 characters, so 13 leaves a stem of 8: a listed name up to that
        // length is compared with the short name, a longer one with the full name. Letter case is
        // ignored, and an empty list matches nothing.
        const QString wanted = (listedName.size() > 13 ? n.FullName : n.ShortName) + ext;
        if (QString::localeAwareCompare(listedName.toLower(), wanted.toLower()) == 0)
            return true;
    }
    return false;
}

QString ListDateTimeText(const QDateTime &modified)
{
    const TDateTime t = cv::fromQDateTime(modified.toLocalTime());
    QString time = QStringLiteral(" ") + cv::FormatShortTime(t);
    // Pads a one-digit hour. In " 9:05" the last colon is at index 2, so it becomes " 09:05"; "
    // 10:05" has it at 3 and stays.
    if (time.lastIndexOf(QLatin1Char(':')) == 2)
        time.insert(1, QLatin1Char('0'));
    return cv::FormatShortDate(t) + time;
}

QString BackupSuffix(const QDateTime &now)
{
    const QDate d = now.date();
    const QTime t = now.time();
    // Packs date and time into 16 bits each: year since 1980, month, day, then hour, minute and
    // half seconds. 2024-03-05 14:30:20 gives 22629 and 29642, together 1483043786, so the suffix
    // is "_1483043786.adf8". Two moments within the same two seconds can give the same number;
    // DatedCopyName() tells them apart.
    const uint32_t date = (static_cast<uint32_t>(qMax(0, d.year() - 1980) & 0x7F) << 9)
                          | (static_cast<uint32_t>(d.month()) << 5) | static_cast<uint32_t>(d.day());
    const uint32_t time = (static_cast<uint32_t>(t.hour()) << 11) | (static_cast<uint32_t>(t.minute()) << 5)
                          | static_cast<uint32_t>(t.second() / 2);
    const auto value = static_cast<int32_t>((date << 16) | time);
    return QStringLiteral("_") + QString::number(value) + QStringLiteral(".adf8");
}

QString DatedCopyName(const QString &target, const QString &suffix)
{
    // Both arguments must end in the 5 characters of ".adf8". "abc.adf8" with "_7.adf8" gives
    // "abc_7.adf8", and if that exists "abc_7_2.adf8", and so on. After n = 9999 the name returned
    // may still be taken, so the caller has to test it.
    const QString stem = target.left(target.size() - 5);
    QString name = stem + suffix;
    const QString suffixStem = suffix.left(suffix.size() - 5);
    for (int n = 2; QFile::exists(name) && n < 10000; ++n)
        name = stem + suffixStem + QStringLiteral("_%1.adf8").arg(n);
    return name;
}

namespace {
bool IsSafeFileName(const QString &name)
{
    // A name has to come through SanitizeName() unchanged, because it is appended to a local
    // folder path and may come from the server's listing.
    return !name.isEmpty() && cv::SanitizeName(name) == name;
}
} // namespace

// --- TUpdateFiles ---------------------------------------------------------------

TUpdateFiles::TUpdateFiles(const TNetSettings &settings, bool showInfo, const QString &adfFolder,
                           QList<TDescriptionName> names, const QString &lastUpdate, QObject *parent)
    : QObject(parent), LastUpdate(lastUpdate), login_(FileServerLogin(settings)),
      folder_(DescriptionFolderName(showInfo)), adfFolder_(cv::WithSlash(adfFolder)), names_(std::move(names))
{
    client_.setOptions(FileServerOptions(settings));
    connect(&client_, &cv::NetClient::finished, this, &TUpdateFiles::OnFinished);
}

void TUpdateFiles::ConnectClick()
{
    // The same click connects and disconnects; during a login it breaks the attempt off.
    if (Connected || Connecting) {
        Disconnect();
        return;
    }
    if (!CompleteFileServerLogin(login_, false)) {
        Info = QStringLiteral("Can't connect to server.");
        Q_EMIT changed();
        return;
    }
    Info = QStringLiteral("Connecting...");
    Connecting = true;
    step_ = Step::Login;
    // job_ gets its value only when the call returns, so the result has to arrive later for
    // OnFinished() to recognise it.
    job_ = client_.ftpLogin(login_);
    Q_EMIT changed();
}

void TUpdateFiles::SelectAll(bool ticked)
{
    for (TUpdateRow &r : Rows)
        r.Ticked = ticked;
    Q_EMIT changed();
}

void TUpdateFiles::SetTicked(int row, bool ticked)
{
    if (row >= 0 && row < Rows.size())
        Rows[row].Ticked = ticked;
}

void TUpdateFiles::UpdateClick()
{
    if (!Connected || Busy || NoFiles || Rows.isEmpty())
        return;
    Info = QStringLiteral("Downloading..");
    // Counts the unticked rows too, since FetchNext() advances the progress for rows it passes
    // over.
    ProgressMax = static_cast<int>(Rows.size());
    Progress = 0;
    ProgressVisible = true;
    // Taken once, so all copies of one run carry the same stamp.
    suffix_ = BackupSuffix(Now());
    row_ = 0;
    Busy = true;
    Q_EMIT changed();
    FetchNext();
}

void TUpdateFiles::FetchNext()
{
    // Passes over rows until one needs a fetch, starts that job and returns; OnFinished() moves
    // row_ on and calls again. The loop runs out only when no row is left.
    while (row_ < Rows.size()) {
        const TUpdateRow &r = Rows[row_];
        if (r.Ticked && IsSafeFileName(r.Name)) {
            QDir().mkpath(adfFolder_);
            // The file the description loader reads, whatever letter case
            // the server spells its name in: that is the one replaced.
            const QString target = cv::FindFileNoCase(adfFolder_, r.Name);
            // The current file stays until the new one is complete; its dated
            // copy is made first and never overwrites an older one.
            const QString dated = DatedCopyName(target, suffix_);
            QString why;
            // No copy is needed when there is no current file. A dated name that still exists
            // means no free one was found; no copy is tried then and why stays empty. Either
            // failure stops the whole run before the current file is touched.
            if (QFile::exists(target) && (QFile::exists(dated) || !cv::CopyFileWhole(target, dated, &why))) {
                Info = QStringLiteral("Error downloading.");
                if (!why.isEmpty())
                    Info += QLatin1Char('\n') + cv::WholeFileError(dated, why);
                Busy = false;
                Q_EMIT changed();
                return;
            }
            step_ = Step::Fetch;
            job_ = client_.ftpGet(login_, folder_ + QLatin1Char('/') + r.Name, target);
            return;
        }
        ++row_;
        ++Progress;
        Q_EMIT changed();
    }
    ProgressVisible = false;
    // Reached only after the last row; a failed copy or fetch returns earlier and leaves the date
    // as it was.
    LastUpdate = cv::FormatShortDate(cv::fromQDateTime(Now()));
    Info = QStringLiteral("Done.");
    Busy = false;
    step_ = Step::Idle;
    Q_EMIT changed();
}

void TUpdateFiles::Close()
{
    if (Connected || Connecting)
        Disconnect();
}

void TUpdateFiles::Disconnect()
{
    // Running jobs are cancelled first, and the new job_ makes OnFinished() ignore what they still
    // report. The rows and flags are cleared only when the quit job reports, whatever its result.
    client_.cancelAll();
    step_ = Step::Quit;
    job_ = client_.ftpQuit();
}

void TUpdateFiles::Disconnected()
{
    Connected = false;
    Connecting = false;
    Busy = false;
    Info = QStringLiteral("Disconnected.");
    ActionsEnabled = false;
    Rows.clear();
    NoFiles = false;
    ProgressVisible = false;
    step_ = Step::Idle;
    Q_EMIT changed();
}

void TUpdateFiles::OnFinished(quint64 id, const cv::NetResult &r)
{
    if (id != job_)
        return;
    switch (step_) {
    case Step::Login:
        // A refused login asks for the password again and retries with step_ unchanged, as often
        // as needed, until the login works or CompleteFileServerLogin() returns false.
        if (r.error == cv::NetError::Login && CompleteFileServerLogin(login_, true)) {
            job_ = client_.ftpLogin(login_); // the password typed now
            return;
        }
        Connecting = false;
        if (!r.ok()) {
            Info = QStringLiteral("Can't connect to server.");
            step_ = Step::Idle;
            Q_EMIT changed();
            return;
        }
        Connected = true;
        Info = QStringLiteral("Connected.");
        // Emitted before Info is overwritten, so that listeners see both messages.
        Q_EMIT changed();
        Info = QStringLiteral("Getting File Tree...");
        Rows.clear();
        NoFiles = false;
        Busy = true;
        step_ = Step::List;
        job_ = client_.ftpList(login_, folder_);
        Q_EMIT changed();
        return;
    case Step::List: {
        Busy = false;
        step_ = Step::Idle;
        // The connection stays open after a failed listing, but Rows is empty, so UpdateClick()
        // does nothing.
        if (!r.ok()) {
            Info = QStringLiteral("Error listing.");
            Q_EMIT changed();
            return;
        }
        for (const cv::FtpEntry &e : r.entries) {
            if (e.type != cv::FtpEntry::Type::File || !IsSafeFileName(e.name) || !IsSessionDescription(e.name, names_))
                continue;
            TUpdateRow row;
            row.Name = e.name;
            row.Size = e.size >= 0 ? QString::number(e.size) : QString();
            row.DateTime = e.modified.isValid() ? ListDateTimeText(e.modified) : QString();
            Rows.append(row);
        }
        NoFiles = Rows.isEmpty();
        ActionsEnabled = !NoFiles;
        Q_EMIT changed();
        return;
    }
    case Step::Fetch:
        // A failure ends the run. Rows fetched before it keep their new files, and the next
        // UpdateClick() starts again at the first row.
        if (!r.ok()) {
            Info = QStringLiteral("Error downloading.");
            if (r.error == cv::NetError::LocalFile)
                Info += QLatin1Char('\n') + r.message;
            Busy = false;
            step_ = Step::Idle;
            Q_EMIT changed();
            return;
        }
        ++row_;
        ++Progress;
        Q_EMIT changed();
        FetchNext();
        return;
    case Step::Quit:
        Disconnected();
        return;
    case Step::Idle:
        return;
    }
}

// --- TDescriptionDownload ---------------------------------------------------------

TDescriptionDownload::TDescriptionDownload(const TNetSettings &settings, bool showInfo, const QString &adfFolder,
                                           QObject *parent)
    : QObject(parent), login_(FileServerLogin(settings)), folder_(DescriptionFolderName(showInfo)),
      adfFolder_(cv::WithSlash(adfFolder))
{
    client_.setOptions(FileServerOptions(settings));
    connect(&client_, &cv::NetClient::finished, this, &TDescriptionDownload::OnFinished);
}

void TDescriptionDownload::Start(const QString &requestedFile)
{
    if (Running())
        return;
    Info = QStringLiteral("Connecting...");
    Connected = false;
    // Like the other early ends of Start(), this emits finished(), so a caller waiting for that
    // signal is always released.
    if (!IsSafeFileName(requestedFile)) {
        Q_EMIT changed();
        Q_EMIT finished();
        return;
    }
    if (!CompleteFileServerLogin(login_, false)) {
        Info = QStringLiteral("Can't connect to server.");
        Q_EMIT changed();
        Q_EMIT finished();
        return;
    }
    QDir().mkpath(adfFolder_);
    requested_ = requestedFile;
    step_ = Step::Login;
    job_ = client_.ftpLogin(login_);
    Q_EMIT changed();
}

// False asks the caller to wait: the log-out is still under way, and finished() follows when it is
// done.
bool TDescriptionDownload::CloseQuery()
{
    if (!Running())
        return true;
    client_.cancelAll();
    if (step_ != Step::Quit)
        Quit();
    return false;
}

void TDescriptionDownload::Quit()
{
    step_ = Step::Quit;
    job_ = client_.ftpQuit();
}

void TDescriptionDownload::OnFinished(quint64 id, const cv::NetResult &r)
{
    if (id != job_)
        return;
    switch (step_) {
    case Step::Login:
        if (r.error == cv::NetError::Login && CompleteFileServerLogin(login_, true)) {
            job_ = client_.ftpLogin(login_);
            return;
        }
        if (!r.ok()) {
            step_ = Step::Idle;
            Q_EMIT finished();
            return;
        }
        Connected = true;
        Info = QStringLiteral("Connected.");
        Q_EMIT changed();
        Info = QStringLiteral("Downloading..");
        step_ = Step::Fetch;
        // Unlike TUpdateFiles::FetchNext(), this makes no dated copy of a file already there.
        job_ = client_.ftpGet(login_, folder_ + QLatin1Char('/') + requested_, adfFolder_ + requested_);
        Q_EMIT changed();
        return;
    case Step::Fetch:
        if (!r.ok()) {
            // Nothing of the file was kept: the fetch writes through a temporary file.
            Info = QStringLiteral("Error downloading.");
            Beep();
            Q_EMIT changed();
        }
        // Success and failure both log out and end in finished(), which carries no result; by then
        // Info reads "Disconnected." either way.
        Quit();
        return;
    case Step::Quit:
        Connected = false;
        Info = QStringLiteral("Disconnected.");
        step_ = Step::Idle;
        Q_EMIT changed();
        Q_EMIT finished();
        return;
    case Step::Idle:
        return;
    }
}
