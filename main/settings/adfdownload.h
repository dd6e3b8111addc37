#pragma once
// Description files (".adf8") from the file server, without widgets:
// TUpdateFiles is the "Update Application Files" dialog's work (list the
// server's description files that the session's departments use, fetch the
// ticked ones, keeping a dated copy of each file replaced) and
// TDescriptionDownload the download of one missing file while the
// description loader waits. Both log in with the shared file server login
// (netsettings.h) and write into the program's "Adf" folder; names from the
// server are used only when they are safe file names.

#include "main/settings/netsettings.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

struct TDescriptionName {
    QString ShortName;
    QString FullName;
};
// Short and full description names of the loaded departments, in load order.
QList<TDescriptionName> LoadedDescriptionNames();

// A listed name of more than 13 characters is compared with the full names
// followed by ".adf8", a shorter one with the short names; without regard to case.
bool IsSessionDescription(const QString &listedName, const QList<TDescriptionName> &names);

// The list's "Date and Time": the short date, a blank and the short time,
// with a "0" before a one-digit hour.
QString ListDateTimeText(const QDateTime &modified);
// "_" + the local date and time as a signed 32-bit DOS date and time + ".adf8".
QString BackupSuffix(const QDateTime &now);
// Where the dated copy of target goes: target without ".adf8" plus suffix;
// when that exists, a number is added ("Name_<n>_2.adf8", ...).
QString DatedCopyName(const QString &target, const QString &suffix);

struct TUpdateRow {
    QString Name;
    QString Size;
    QString DateTime;
    bool Ticked = true;
};

// The dialog's state; the form shows it after every changed().
class TUpdateFiles : public QObject {
    Q_OBJECT
public:
    TUpdateFiles(const TNetSettings &settings, bool showInfo, const QString &adfFolder,
                 QList<TDescriptionName> names, const QString &lastUpdate, QObject *parent = nullptr);

    // "Co&nnect" / "&Disconnect".
    void ConnectClick();
    void SelectAll(bool ticked);
    void SetTicked(int row, bool ticked);
    // "&Update".
    void UpdateClick();
    // Closing: disconnects.
    void Close();

    QString Info = QStringLiteral("Disconnected.");
    QString LastUpdate;
    bool Connected = false;
    bool Connecting = false;
    bool Busy = false;            // listing or fetching
    QList<TUpdateRow> Rows;
    bool NoFiles = false;         // one row "No Files Found ..." without a check box
    bool ActionsEnabled = false;  // "&Update", "&Select All", "&Deselect All"
    int Progress = 0;
    int ProgressMax = 100;
    bool ProgressVisible = false;

    // Clock of the dated copies and the last-update date (tests set it).
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    cv::NetClient &Client() { return client_; }

Q_SIGNALS:
    void changed();

private:
    enum class Step { Idle, Login, List, Fetch, Quit };
    void OnFinished(quint64 id, const cv::NetResult &r);
    void Disconnect();
    void Disconnected();
    void FetchNext();

    cv::NetClient client_;
    cv::FtpLogin login_;
    QString folder_;
    QString adfFolder_;
    QList<TDescriptionName> names_;
    Step step_ = Step::Idle;
    quint64 job_ = 0;
    int row_ = 0;
    QString suffix_;
};

// One missing description file: connect, fetch into the "Adf" folder,
// disconnect; finished() when it is over, whatever the outcome.
class TDescriptionDownload : public QObject {
    Q_OBJECT
public:
    TDescriptionDownload(const TNetSettings &settings, bool showInfo, const QString &adfFolder,
                         QObject *parent = nullptr);

    void Start(const QString &requestedFile);
    // A close request: while connected the download is broken off, and
    // finished() follows. True when the form may close at once.
    bool CloseQuery();

    QString Info = QStringLiteral("Connecting...");
    bool Connected = false;
    bool Running() const { return step_ != Step::Idle; }
    std::function<void()> Beep = [] {};

Q_SIGNALS:
    void changed();
    void finished();

private:
    enum class Step { Idle, Login, Fetch, Quit };
    void OnFinished(quint64 id, const cv::NetResult &r);
    void Quit();

    cv::NetClient client_;
    cv::FtpLogin login_;
    QString folder_;
    QString adfFolder_;
    QString requested_;
    Step step_ = Step::Idle;
    quint64 job_ = 0;
};
