#pragma once
// The program-update check: the file server's "versioninfo.txt" names the
// latest version (LatestVersion) and the update file on the same server
// (UpdateURL); when that version is newer than the program's own, the
// "Update Found" dialog offers to download the update file to a place the
// user chooses. The check runs automatically about once a week and when the
// user asks. The transfers run off the UI thread (platform/netclient.h);
// the downloaded file is only saved, never run.

#include "main/settings/netsettings.h"

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

// Four whole numbers separated by dots, most significant first; anything
// else (fewer or more parts, an empty or non-numeric part) is invalid.
bool ParseVersion(const QString &text, std::array<uint32_t, 4> &out);
// Both valid and server's newer, number by number.
bool IsNewerVersion(const std::array<uint32_t, 4> &own, const std::array<uint32_t, 4> &server);

struct TVersionInfo {
    QString LatestVersion;
    QString UpdateURL;
};
// Lines "name=value": names compare without regard to case, the first "="
// separates; other lines are ignored, a missing name gives an empty value.
TVersionInfo ParseVersionInfo(const QByteArray &text);

// What the check needs of the program's windows.
class TUpdateCheckUi {
public:
    virtual ~TUpdateCheckUi() = default;
    // The program's FileVersion; empty when it cannot be determined.
    virtual QString OwnFileVersion() = 0;
    // Shows "Update Found" modally. The file the user chose for the download
    // ("&Download Now" and the save dialog), or an empty text.
    virtual QString ShowUpdateFound(const QString &ownVersion, const QString &serverVersion,
                                    const QString &updatePath) = 0;
    // The check has ended ("Check for Updates Now..." enabled again).
    virtual void EndCheck() = 0;
    // Today's day number (days since 1899-12-30) into LastAutoCheckDate.
    virtual void SetLastAutoCheckDate(int32_t day) = 0;
    virtual int32_t Today() = 0;
};

class TUpdateCheck : public QObject {
    Q_OBJECT
public:
    TUpdateCheck(TUpdateCheckUi &ui, std::function<TNetSettings()> settings, QObject *parent = nullptr);

    // UM_CHECKUPDATE: userAsked for the menu command, false for the automatic
    // check. A check asked for while one runs is dropped (the running one
    // ends it).
    void Check(bool userAsked);
    bool Running() const { return step_ != Step::Idle; }

    // Fields of the check, as the dialog shows them.
    bool UserAsked = false;
    bool VersionInfoRead = false;
    QString OwnVersion;
    QString ServerVersion;
    QString UpdatePath;

    cv::NetClient &Client() { return client_; }

Q_SIGNALS:
    void checkEnded();

private:
    enum class Step { Idle, Connecting, Fetching, DownloadConnecting, Downloading };
    void OnFinished(quint64 id, const cv::NetResult &r);
    void Evaluate();
    void StartDownload(const QString &target);
    void End();
    void Message(bool error, const QString &caption, const QString &text, bool always);

    TUpdateCheckUi &ui_;
    std::function<TNetSettings()> settings_;
    cv::NetClient client_;
    cv::FtpLogin login_;
    Step step_ = Step::Idle;
    quint64 job_ = 0;
    QString target_;
};
