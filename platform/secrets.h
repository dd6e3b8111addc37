#pragma once
// Passwords at rest. A protected value is "enc1:" followed by the base64 of
// a 12-byte nonce, the AES-256-GCM cipher text and its 16-byte tag, under a
// per-user key file of 32 random bytes (mode 0600, created on first use).
// Values without the marker are plain or in the older scrambled form; the
// caller decides how to read those.

#include <QString>

namespace cv {

// Default: DataRoot() + "secret.key". Tests and special set-ups override it;
// an empty path restores the default.
void SetSecretKeyFile(const QString &path);
QString SecretKeyFile();

// The protected form of plain; a null QString when no key is usable (the
// reason in *error).
QString ProtectSecret(const QString &plain);
bool ProtectSecret(const QString &plain, QString &stored, QString *error);
// False on a value without the marker, a damaged or altered value, or one
// protected under another key.
bool UnprotectSecret(const QString &stored, QString &plain);
bool IsProtectedSecret(const QString &stored);

} // namespace cv
