#pragma once
// Starting and stopping the server link program CVServerLink, the relay to
// the maker's server. It is started by its absolute path beside this
// program with an argument list; the account's password goes only to its
// standard input, never into the arguments, a log or a message.

#include "platform/serversettings.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;

namespace cv {

struct ServerLinkCommand {
    QString Program;     // absolute path
    QStringList Arguments;
};

// The program file: "CVServerLink", or "CVServerLinkA" for the acceptance
// service, in folder (default: the folder set below, else this program's
// folder).
QString ServerLinkProgram(bool acceptance, const QString &folder = {});
// Where the server link program is looked for when no folder is given
// (empty: beside this program).
void SetDefaultServerLinkFolder(const QString &folder);

// The settings the server link program of that folder reads (its ini beside
// it and the machine values): the relay server it logs in at and the local
// port it listens on, to which the link connects.
ServerLinkSettings ServerLinkSettingsFor(bool acceptance, const QString &folder = {});
QString ServerLinkIniFor(bool acceptance, const QString &folder = {});

// True when the user name can go into the argument list: no blanks and no
// control characters (it would split or corrupt the command line the
// server link reads).
bool IsValidServerUserName(const QString &user);

// "-C", "U:" user, "ID:" device ID and, only for a hold time above 5 s,
// "T:" hold time. False (and nothing built) for a refused user name.
bool BuildServerLinkCommand(const QString &user, const QString &deviceId, int holdTime, bool acceptance,
                            ServerLinkCommand &out, const QString &folder = {});

// The running CVServerLink of this session.
class ServerLinkProcess : public QObject {
    Q_OBJECT
public:
    explicit ServerLinkProcess(QObject *parent = nullptr);
    ~ServerLinkProcess() override;

    // Starts the program and hands it the password as one line on its
    // standard input. False when it did not start (the password cannot hold
    // a line break).
    bool Start(const ServerLinkCommand &command, const QString &password);
    // Waits, letting events run, until the program has ended or five ticks
    // of 100 ms have passed; then ends it. Nothing when none was started.
    void Stop();
    // Started by this run and its process is held.
    bool Started() const { return process_ != nullptr; }
    // Still running (false once it died).
    bool Running() const;
    qint64 ProcessId() const;

Q_SIGNALS:
    // The program said that the relay server refused it (RelayRefusalLine).
    void relayRefused(int code);

private:
    void ReadOutput();

    QProcess *process_ = nullptr;
    QByteArray output_; // a line not yet ended
};

// What the user is told when the relay server refused CVServerLink with code.
QString RelayRefusalText(int code);

// Delay before the next attempt to reopen a connection that dropped during
// the session: 1 s, doubled after each failed attempt, at most 30 s.
class ReconnectBackoff {
public:
    static constexpr int kFirstMs = 1000;
    static constexpr int kMaxMs = 30000;
    // The delay for the next attempt; the one after it is twice as long.
    int Next();
    // A connection was made: the next drop waits 1 s again.
    void Reset() { next_ = kFirstMs; }
    int Peek() const { return next_; }

private:
    int next_ = kFirstMs;
};

} // namespace cv
