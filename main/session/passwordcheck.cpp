/*
 * Asks for passwords and decides whether an entry is accepted; the dialog itself comes in as a
 * callback. CheckDevicePassword tries up to three entries against the device password and then the
 * second password, which AltPasswordMatches compares in clear or as a salted hash in the form
 * HashAltPassword makes. AskPasswordLoop enforces the length limit.
 */
#include "main/session/passwordcheck.h"

#include "main/session/sessionstrings.h"
#include "platform/msgservice.h"
#include "platform/resstrings.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

bool cv::AskPasswordLoop(const ShowPasswordDialog &show, const QString &prompt, QString &text)
{
    RegisterSessionStrings();
    for (;;) {
        QString entry;
        if (!show(prompt, entry))
            return false;
        text = entry;
        if (entry.size() <= kMaxPasswordLength)
            return true;
        ShowMessage(MsgKind::Information, LoadStr(49914), Btn::Ok, 0, LoadStr(49913));
    }
}

namespace {

QByteArray SaltedHash(const QByteArray &salt, const QString &entry)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(salt);
    h.addData(entry.toUtf8());
    return h.result();
}

bool SameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    // Differences are collected without leaving the loop early, so the time taken does not show
    // where the first one lies.
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

bool cv::AltPasswordMatches(const QString &setting, const QString &entry)
{
    // Without this, an empty entry would match an unset second password.
    if (setting.isEmpty())
        return false;
    static const QString marker = QStringLiteral("sha256:");
    if (setting.startsWith(marker)) {
        const QStringList parts = setting.mid(marker.size()).split(QLatin1Char(':'));
        if (parts.size() != 2)
            return false;
        const QByteArray salt = QByteArray::fromHex(parts[0].toLatin1());
        const QByteArray want = QByteArray::fromHex(parts[1].toLatin1());
        // fromHex skips characters that are not hex digits, so the result must still be a full
        // SHA-256 value of 32 bytes.
        return want.size() == 32 && SameBytes(SaltedHash(salt, entry), want);
    }
    return SameBytes(setting.toUtf8(), entry.toUtf8());
}

QString cv::HashAltPassword(const QString &password)
{
    QByteArray salt(16, '\0');
    // Fills four 32-bit words, the 16 bytes of salt, so hashing one password twice gives different
    // texts.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), 4);
    return QStringLiteral("sha256:") + QString::fromLatin1(salt.toHex()) + QLatin1Char(':')
           + QString::fromLatin1(SaltedHash(salt, password).toHex());
}

bool cv::CheckDevicePassword(const ShowPasswordDialog &ask, const QString &devicePassword,
                             const QString &altPassword)
{
    RegisterSessionStrings();
    const QString prompt = LoadStr(49911);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        QString entry;
        if (!ask(prompt, entry))
            return false;
        if (entry == devicePassword || AltPasswordMatches(altPassword, entry))
            return true;
    }
    return false;
}
