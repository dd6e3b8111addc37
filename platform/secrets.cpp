/*
 * Encrypts texts with AES-256-GCM and decrypts them again, with the key held in a file of its own.
 * ProtectSecret loads the key, creating it when no file exists, and packs nonce, cipher text and
 * tag into one marked base64 string; UnprotectSecret takes that string apart in the same order and
 * creates no key. The path override is the state kept between calls and is guarded by the mutex,
 * while the key is read from disk for each call and wiped once the cipher has run.
 */
#include "platform/secrets.h"

#include "platform/folders.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kMarker[] = "enc1:";
// The layout of stored values and the size check on the key file both rest on these lengths, so
// changing one makes existing values unreadable.
constexpr int kKeyLen = 32, kNonceLen = 12, kTagLen = 16;
// Binds the cipher text to its format version.
constexpr unsigned char kAad[] = {'e', 'n', 'c', '1'};

QMutex g_mutex;
QString g_keyFile;

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Reads the key; the file must be ours, a regular file, and closed to others.
bool readKey(const QString &path, QByteArray &key, QString &error)
{
    const QByteArray p = QFile::encodeName(path);
    // O_NOFOLLOW refuses a symbolic link as the last part of the path. The checks below use the
    // open descriptor, so the file checked is the file read even if the path is replaced
    // meanwhile.
    const int fd = ::open(p.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = QStringLiteral("%1: %2").arg(path, errnoText());
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // The mask covers all group and other bits: mode 0600 or 0400 passes, 0640 leaves 040 and is
    // refused.
    if (ok && (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)) {
        error = QStringLiteral("%1: key file is not private to this user").arg(path);
        ok = false;
    } else if (ok && st.st_size != kKeyLen) {
        error = QStringLiteral("%1: key file has the wrong size").arg(path);
        ok = false;
    } else if (!ok) {
        error = QStringLiteral("%1: not a regular file").arg(path);
    }
    if (ok) {
        key.resize(kKeyLen);
        qsizetype got = 0;
        // read() may deliver fewer bytes than asked for, so the loop continues at the offset
        // reached; end of file stops it and counts as a short read.
        while (got < kKeyLen) {
            const ssize_t n = ::read(fd, key.data() + got, static_cast<size_t>(kKeyLen - got));
            if (n <= 0)
                break;
            got += n;
        }
        ok = got == kKeyLen;
        if (!ok)
            error = QStringLiteral("%1: short read").arg(path);
    }
    ::close(fd);
    return ok;
}

// Creates the key file atomically: a private temporary file is hard-linked
// to the final name, so two programs starting together end with one key.
bool createKey(const QString &path, QString &error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    unsigned char key[kKeyLen];
    if (RAND_bytes(key, kKeyLen) != 1) {
        error = QStringLiteral("no random source for the key");
        return false;
    }
    // The temporary file lies in the folder of the key because a hard link cannot cross file
    // systems. mkstemp() fills in the X's in place, so tmp then holds the real name for link() and
    // unlink().
    QByteArray tmp = QFile::encodeName(path + QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(tmp.data()); // mode 0600
    if (fd < 0) {
        error = QStringLiteral("%1: %2").arg(path, errnoText());
        return false;
    }
    ::fchmod(fd, 0600);
    const ssize_t written = ::write(fd, key, kKeyLen);
    // Synced before the link is made, so the final name appears only with all 32 bytes behind it.
    bool ok = written == kKeyLen && ::fsync(fd) == 0;
    if (!ok) {
        // A short write sets no error number of its own: the disk is full.
        const bool shortWrite = written >= 0 && written < kKeyLen;
        error = QStringLiteral("%1: %2").arg(path, shortWrite ? QString::fromLocal8Bit(std::strerror(ENOSPC))
                                                              : errnoText());
    }
    ::close(fd);
    OPENSSL_cleanse(key, sizeof key);
    // EEXIST counts as success: another program linked its key first, ours is thrown away and
    // loadKey reads the one that won.
    if (ok && ::link(tmp.constData(), QFile::encodeName(path).constData()) != 0 && errno != EEXIST) {
        error = QStringLiteral("%1: %2").arg(path, errnoText());
        ok = false;
    }
    ::unlink(tmp.constData());
    return ok;
}

// An existing key file is never replaced, even when readKey refuses it, since a new key would make
// the values protected under the old one unreadable. A created key is read back from the file
// because it may be another program's.
bool loadKey(QByteArray &key, QString &error, bool create)
{
    const QString path = cv::SecretKeyFile();
    // exists() follows links and is false for a dangling one; the second test sends that case to
    // readKey, which refuses it.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return readKey(path, key, error);
    if (!create) {
        error = QStringLiteral("%1: no key file").arg(path);
        return false;
    }
    return createKey(path, error) && readKey(path, key, error);
}

// Frees the cipher context on every return path. The pointer is null when allocation failed, so
// callers test it before the first EVP call.
struct Ctx {
    EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
    ~Ctx() { EVP_CIPHER_CTX_free(c); }
};

const unsigned char *u(const QByteArray &b) { return reinterpret_cast<const unsigned char *>(b.constData()); }
unsigned char *u(QByteArray &b) { return reinterpret_cast<unsigned char *>(b.data()); }

} // namespace

void cv::SetSecretKeyFile(const QString &path)
{
    QMutexLocker lock(&g_mutex);
    g_keyFile = path;
}

QString cv::SecretKeyFile()
{
    {
        QMutexLocker lock(&g_mutex);
        if (!g_keyFile.isEmpty())
            return g_keyFile;
    }
    return DataRoot() + QStringLiteral("secret.key");
}

bool cv::IsProtectedSecret(const QString &stored) { return stored.startsWith(QLatin1String(kMarker)); }

// Writes stored only on success. An empty text is valid too: its blob is 12 + 0 + 16 = 28 bytes.
bool cv::ProtectSecret(const QString &plain, QString &stored, QString *error)
{
    QString err;
    QByteArray key;
    if (!loadKey(key, err, true)) {
        if (error)
            *error = err;
        return false;
    }
    const QByteArray text = plain.toUtf8();
    QByteArray nonce(kNonceLen, '\0');
    QByteArray out(text.size() + 16, '\0');
    QByteArray tag(kTagLen, '\0');
    Ctx ctx;
    int len = 0, fin = 0;
    // The order matters: the cipher is set without a key first, so that the nonce length is known
    // before the nonce is given, and the tag exists only after the final call. The kAad call has
    // no output but sets len; the text call overwrites it, so len + fin counts cipher bytes alone.
    // The nonce is drawn anew each time because GCM must not see one twice under the same key.
    const bool ok = ctx.c && RAND_bytes(u(nonce), kNonceLen) == 1
                    && EVP_EncryptInit_ex(ctx.c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
                    && EVP_CIPHER_CTX_ctrl(ctx.c, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1
                    && EVP_EncryptInit_ex(ctx.c, nullptr, nullptr, u(key), u(nonce)) == 1
                    && EVP_EncryptUpdate(ctx.c, nullptr, &len, kAad, sizeof kAad) == 1
                    && EVP_EncryptUpdate(ctx.c, u(out), &len, u(text), static_cast<int>(text.size())) == 1
                    && EVP_EncryptFinal_ex(ctx.c, u(out) + len, &fin) == 1
                    && EVP_CIPHER_CTX_ctrl(ctx.c, EVP_CTRL_GCM_GET_TAG, kTagLen, tag.data()) == 1;
    OPENSSL_cleanse(key.data(), static_cast<size_t>(key.size()));
    if (!ok) {
        if (error)
            *error = QStringLiteral("encryption failed");
        return false;
    }
    // GCM adds no padding, so this cuts off the 16 spare bytes and leaves the length of the text.
    out.resize(len + fin);
    stored = QLatin1String(kMarker) + QString::fromLatin1((nonce + out + tag).toBase64());
    return true;
}

QString cv::ProtectSecret(const QString &plain)
{
    QString stored;
    return ProtectSecret(plain, stored, nullptr) ? stored : QString();
}

// Leaves plain untouched on every failure.
bool cv::UnprotectSecret(const QString &stored, QString &plain)
{
    if (!IsProtectedSecret(stored))
        return false;
    // sizeof counts the closing zero of the marker, 6 in all, so mid(5) starts right after the
    // colon.
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(int(sizeof kMarker) - 1).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || (*decoded).size() < kNonceLen + kTagLen)
        return false;
    const QByteArray &blob = *decoded;
    QString err;
    QByteArray key;
    // No key is created here: a fresh one could not decrypt anything stored earlier.
    if (!loadKey(key, err, false))
        return false;
    const QByteArray nonce = blob.left(kNonceLen);
    const QByteArray cipher = blob.mid(kNonceLen, blob.size() - kNonceLen - kTagLen);
    QByteArray tag = blob.right(kTagLen);
    QByteArray out(cipher.size() + 16, '\0');
    Ctx ctx;
    int len = 0, fin = 0;
    // The expected tag must be set before the final call, which compares it. Until that call
    // succeeds the bytes in out are unverified, so a failure wipes them instead of returning them.
    const bool ok = ctx.c && EVP_DecryptInit_ex(ctx.c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
                    && EVP_CIPHER_CTX_ctrl(ctx.c, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1
                    && EVP_DecryptInit_ex(ctx.c, nullptr, nullptr, u(key), u(nonce)) == 1
                    && EVP_DecryptUpdate(ctx.c, nullptr, &len, kAad, sizeof kAad) == 1
                    && EVP_DecryptUpdate(ctx.c, u(out), &len, u(cipher), static_cast<int>(cipher.size())) == 1
                    && EVP_CIPHER_CTX_ctrl(ctx.c, EVP_CTRL_GCM_SET_TAG, kTagLen, tag.data()) == 1
                    && EVP_DecryptFinal_ex(ctx.c, u(out) + len, &fin) == 1;
    OPENSSL_cleanse(key.data(), static_cast<size_t>(key.size()));
    if (!ok) {
        OPENSSL_cleanse(out.data(), static_cast<size_t>(out.size()));
        return false;
    }
    out.resize(len + fin);
    plain = QString::fromUtf8(out);
    OPENSSL_cleanse(out.data(), static_cast<size_t>(out.size()));
    return true;
}
