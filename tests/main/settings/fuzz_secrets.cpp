// Stored passwords of any text, as the settings read them (the protected
// form and the older scrambled one), under a key file of the run's own.
// Whatever a stored value reads as is stored again in the protected form
// and reads back the same; a password of any text is protected into one
// line that reads back to it; and the protected value with one character
// changed either reads as the same password or not at all, never as
// another one.
#include "main/settings/settings.h"
#include "platform/secrets.h"

#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    static const bool keyed = [] {
        cv::SetSecretKeyFile(dir.filePath(QStringLiteral("secret.key")));
        return dir.isValid() && !cv::ProtectSecret(QStringLiteral("x")).isNull();
    }();
    if (!keyed)
        std::abort();
    if (size < 2)
        return 0;
    const uint8_t at = data[0], with = data[1];
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));

    // The text as a stored value (and behind the marker of the protected form).
    for (const QString &stored : {text, QStringLiteral("enc1:") + text}) {
        const QString plain = DecodeStoredPassword(stored);
        QString again;
        if (cv::UnprotectSecret(stored, again) && again != plain)
            std::abort();
        // The older form can name half of a surrogate pair, which no text
        // holds; a password goes out as text, so its UTF-8 form is what counts.
        const QString restored = EncodeStoredPassword(plain);
        if (DecodeStoredPassword(restored).toUtf8() != plain.toUtf8())
            std::abort();
    }

    // The text as a password.
    const QString stored = EncodeStoredPassword(text);
    if (text.isEmpty() != stored.isEmpty() || stored.contains(u'\n') || stored.contains(u'\r'))
        std::abort();
    if (DecodeStoredPassword(stored) != text)
        std::abort();
    if (!stored.isEmpty()) {
        QString changed = stored;
        changed[at % changed.size()] = QChar(char16_t(with));
        QString plain;
        if (cv::UnprotectSecret(changed, plain) && plain != text)
            std::abort();
    }
    return 0;
}
