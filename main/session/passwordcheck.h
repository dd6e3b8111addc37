#pragma once
// The device password check of the session set-up, without the dialog: up
// to three entries, each compared with the password the controller reported
// and with the second accepted password (a setting, empty by default: then
// only the device password is accepted).

#include <QString>
#include <functional>

namespace cv {

// Longest entry the controller takes.
constexpr int kMaxPasswordLength = 16;

// Shows the password dialog once: true for OK with the typed text.
using ShowPasswordDialog = std::function<bool(const QString &prompt, QString &text)>;

// AskPassword: shows the dialog until it is cancelled or the entry has at
// most 16 characters; a longer one brings "Maximum 16 character are allowed."
// and the dialog again. On Cancel the text keeps what it held.
bool AskPasswordLoop(const ShowPasswordDialog &show, const QString &prompt, QString &text);

// The stored second password matches the entry. The setting holds the
// password itself or, so that it need not stand in clear in the file,
// "sha256:" + hex salt + ":" + hex SHA-256 of salt and the UTF-8 entry.
bool AltPasswordMatches(const QString &setting, const QString &entry);
// The hashed form of a second password, for whoever writes the setting.
QString HashAltPassword(const QString &password);

// Runs the check of the set-up: true when one of three entries matched,
// false after Cancel or a third wrong entry. The prompt is "Enter Password?".
// ask is AskPassword (the dialog with its length rule).
bool CheckDevicePassword(const ShowPasswordDialog &ask, const QString &devicePassword,
                         const QString &altPassword);

} // namespace cv
