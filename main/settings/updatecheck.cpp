/*
 * Runs the update check as a chain of FTP jobs: step_ tells which stage is under way, job_ which
 * result is awaited, and OnFinished moves from one to the next. Check logs in and fetches the
 * version file, Evaluate compares the versions and asks the user, and StartDownload logs in anew
 * to fetch the update. A run finishes through End, which makes the object ready for another.
 * Message keeps an automatic check quiet, except about a download the user has chosen.
 */
#include "main/settings/updatecheck.h"

#include "platform/msgservice.h"

#include <QStringList>

namespace {
const QString kChecking = QStringLiteral("Checking for Update");
const QString kUpdateInfo = QStringLiteral("Update Info");
} // namespace

// Writes out only on success, so a failed call leaves the caller's numbers alone. "1.2.3" fails on
// the count, "1..2.3" on its empty part.
bool ParseVersion(const QString &text, std::array<uint32_t, 4> &out)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    std::array<uint32_t, 4> v{};
    for (int i = 0; i < 4; ++i) {
        const QString &p = parts[i];
        // Nine digits give at most 999999999, which fits uint32_t, so toUInt cannot overflow.
        if (p.isEmpty() || p.size() > 9)
            return false;
        for (QChar c : p)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        v[static_cast<size_t>(i)] = p.toUInt();
    }
    out = v;
    return true;
}

bool IsNewerVersion(const std::array<uint32_t, 4> &own, const std::array<uint32_t, 4> &server)
{
    for (size_t i = 0; i < 4; ++i)
        if (own[i] != server[i])
            return server[i] > own[i];
    return false;
}

TVersionInfo ParseVersionInfo(const QByteArray &text)
{
    TVersionInfo info;
    bool haveVersion = false, haveUrl = false;
    for (const QByteArray &raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).remove(QLatin1Char('\r'));
        const int eq = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" and lines with nothing before it.
        if (eq <= 0)
            continue;
        const QString name = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        // The first line with a name wins, even if its value is empty; later ones are ignored.
        if (!haveVersion && name.compare(QLatin1String("LatestVersion"), Qt::CaseInsensitive) == 0) {
            info.LatestVersion = value;
            haveVersion = true;
        } else if (!haveUrl && name.compare(QLatin1String("UpdateURL"), Qt::CaseInsensitive) == 0) {
            info.UpdateURL = value;
            haveUrl = true;
        }
    }
    return info;
}

TUpdateCheck::TUpdateCheck(TUpdateCheckUi &ui, std::function<TNetSettings()> settings, QObject *parent)
    : QObject(parent), ui_(ui), settings_(std::move(settings))
{
    connect(&client_, &cv::NetClient::finished, this, &TUpdateCheck::OnFinished);
}

void TUpdateCheck::Message(bool error, const QString &caption, const QString &text, bool always)
{
    if (always || UserAsked)
        cv::ShowMessage(error ? cv::MsgKind::Error : cv::MsgKind::Information, text, cv::Btn::Ok, 0, caption);
}

void TUpdateCheck::Check(bool userAsked)
{
    if (Running())
        return;
    VersionInfoRead = false;
    UserAsked = userAsked;
    ServerVersion.clear();
    UpdatePath.clear();
    OwnVersion = ui_.OwnFileVersion();
    if (OwnVersion.isEmpty()) {
        Message(true, kChecking, QStringLiteral("Unable to determine the program version."), false);
        End();
        return;
    }
    // Read for each run, so changed settings take effect without a new object.
    const TNetSettings s = settings_();
    login_ = FileServerLogin(s);
    // A check nobody asked for never opens the login dialog.
    if (!CompleteFileServerLogin(login_, false, UserAsked)) {
        Message(true, kChecking, QStringLiteral("Unable to read version information from server (1)."), false);
        End();
        return;
    }
    client_.setOptions(FileServerOptions(s));
    step_ = Step::Connecting;
    job_ = client_.ftpLogin(login_);
}

void TUpdateCheck::OnFinished(quint64 id, const cv::NetResult &r)
{
    // Only the awaited job may move the steps on; End resets job_, so a late result finds no
    // match.
    if (id != job_)
        return;
    switch (step_) {
    case Step::Connecting:
        // A refused login is tried again in the same step for as long as CompleteFileServerLogin
        // returns true; after that the refusal is reported like other errors.
        if (r.error == cv::NetError::Login && CompleteFileServerLogin(login_, true, UserAsked)) {
            job_ = client_.ftpLogin(login_);
            return;
        }
        if (!r.ok()) {
            Message(true, kChecking, QStringLiteral("Unable to read version information from server (1)."), false);
            End();
            return;
        }
        step_ = Step::Fetching;
        job_ = client_.ftpGet(login_, QStringLiteral("versioninfo.txt"));
        return;
    case Step::Fetching: {
        // Ends the session before Evaluate, whose modal dialog may stay open for long;
        // StartDownload logs in again.
        client_.ftpQuit();
        if (!r.ok()) {
            Message(true, kChecking, QStringLiteral("Unable to read version information from server (2)."), false);
            End();
            return;
        }
        VersionInfoRead = true;
        const TVersionInfo info = ParseVersionInfo(r.body);
        ServerVersion = info.LatestVersion;
        UpdatePath = info.UpdateURL;
        Evaluate();
        return;
    }
    case Step::DownloadConnecting:
        // UserAsked isn't passed here: the user has chosen the download, even if the check was
        // automatic.
        if (r.error == cv::NetError::Login && CompleteFileServerLogin(login_, true)) {
            job_ = client_.ftpLogin(login_);
            return;
        }
        if (!r.ok()) {
            Message(true, kUpdateInfo, QStringLiteral("Unable to download the update (1)."), true);
            End();
            return;
        }
        step_ = Step::Downloading;
        job_ = client_.ftpGet(login_, UpdatePath, target_);
        return;
    case Step::Downloading:
        client_.ftpQuit();
        // Both outcomes are shown in each case. Only a local file error adds r.message, since it
        // concerns the place the user picked.
        if (r.ok())
            Message(false, kUpdateInfo, QStringLiteral("Downloading the update is ready.\nFile:") + target_, true);
        else
            Message(true, kUpdateInfo,
                    QStringLiteral("Unable to download the update (2).") +
                        (r.error == cv::NetError::LocalFile ? QLatin1Char('\n') + r.message : QString()),
                    true);
        End();
        return;
    case Step::Idle:
        return;
    }
}

void TUpdateCheck::Evaluate()
{
    std::array<uint32_t, 4> own{}, server{};
    const bool valid = ParseVersion(OwnVersion, own) && ParseVersion(ServerVersion, server);
    if (!valid) {
        Message(true, kChecking, QStringLiteral("No valid version information."), false);
        // The date is stored once the server's file has been read, even if the versions are
        // unusable. Failures before that leave it unchanged.
        ui_.SetLastAutoCheckDate(ui_.Today());
        End();
        return;
    }
    if (!IsNewerVersion(own, server)) {
        Message(false, kChecking,
                QStringLiteral("No new version available at this time. You are using the latest version."), false);
        ui_.SetLastAutoCheckDate(ui_.Today());
        End();
        return;
    }
    // step_ is still Fetching while this dialog is open, so Running() is true and another Check is
    // dropped.
    const QString target = ui_.ShowUpdateFound(OwnVersion, ServerVersion, UpdatePath);
    // Stored whatever the user chose and before the download starts, so a failed download doesn't
    // alter it.
    ui_.SetLastAutoCheckDate(ui_.Today());
    if (target.isEmpty()) {
        End();
        return;
    }
    StartDownload(target);
}

void TUpdateCheck::StartDownload(const QString &target)
{
    target_ = target;
    const TNetSettings s = settings_();
    login_ = FileServerLogin(s);
    if (!CompleteFileServerLogin(login_, false)) {
        Message(true, kUpdateInfo, QStringLiteral("Unable to download the update (1)."), true);
        End();
        return;
    }
    client_.setOptions(FileServerOptions(s));
    step_ = Step::DownloadConnecting;
    job_ = client_.ftpLogin(login_);
}

// Goes back to Idle before telling anyone, so that a handler of EndCheck or checkEnded can start a
// new check at once.
void TUpdateCheck::End()
{
    step_ = Step::Idle;
    job_ = 0;
    ui_.EndCheck();
    Q_EMIT checkEnded();
}
