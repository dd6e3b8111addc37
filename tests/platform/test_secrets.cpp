/*
 * Protects short texts under a key file in a temporary folder and checks that they open again only
 * while the stored value and the key are both unchanged. The key path is shared state that the
 * fixture sets for all calls of a test. The first ProtectSecret() finds no file there and creates
 * the key, so tests that inspect or alter the key file protect something first. Failure shows as a
 * null string from the short form of ProtectSecret(), and as false with an error text from the
 * long one.
 */
#include "platform/secrets.h"
#include "tests/common/filesizelimit.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct KeyDir : ::testing::Test {
    QTemporaryDir tmp;
    QString key = tmp.filePath(QStringLiteral("keys/secret.key"));
    void SetUp() override { cv::SetSecretKeyFile(key); }
    void TearDown() override { cv::SetSecretKeyFile({}); }
};

} // namespace

TEST_F(KeyDir, RoundTripUnderAPrivateKeyFile)
{
    for (const QString &plain : {QStringLiteral("s3cret pass"), QString(), QStringLiteral(u"w\u00e4chter \u20ac")}) {
        const QString stored = cv::ProtectSecret(plain);
        ASSERT_FALSE(stored.isNull());
        EXPECT_TRUE(cv::IsProtectedSecret(stored));
        EXPECT_TRUE(stored.startsWith(QStringLiteral("enc1:")));
        // Every string contains the empty one, so this check could not hold for the empty text.
        if (!plain.isEmpty()) {
            EXPECT_FALSE(stored.contains(plain));
        }
        QString back;
        ASSERT_TRUE(cv::UnprotectSecret(stored, back));
        EXPECT_EQ(back, plain);
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(key).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    // A fresh nonce each time.
    EXPECT_NE(cv::ProtectSecret(QStringLiteral("x")), cv::ProtectSecret(QStringLiteral("x")));
}

TEST_F(KeyDir, RefusesAlteredForeignAndUnmarkedValues)
{
    const QString stored = cv::ProtectSecret(QStringLiteral("password"));
    QString out = QStringLiteral("untouched");
    // Every altered character of the encoded part is caught.
    for (qsizetype i = 5; i < stored.size(); ++i) {
        QString bad = stored;
        // Putting B where an A already stands makes sure that the character really changes.
        bad[i] = bad[i] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        EXPECT_FALSE(cv::UnprotectSecret(bad, out)) << i;
    }
    const QString refused[] = {QStringLiteral("password"), QStringLiteral("enc1:"), QStringLiteral("enc1:!!!"),
                               stored.left(stored.size() - 4), QStringLiteral("ENC1:") + stored.mid(5)};
    for (const QString &s : refused)
        EXPECT_FALSE(cv::UnprotectSecret(s, out)) << s.toStdString();
    EXPECT_EQ(out, QStringLiteral("untouched"));
    EXPECT_FALSE(cv::IsProtectedSecret(QStringLiteral("password")));

    // Another user's (or another machine's) key does not open it.
    cv::SetSecretKeyFile(tmp.filePath(QStringLiteral("other.key")));
    // Creates the second key, so that the refusal below comes from a different key and not from a
    // missing one.
    ASSERT_FALSE(cv::ProtectSecret(QStringLiteral("y")).isNull());
    EXPECT_FALSE(cv::UnprotectSecret(stored, out));
}

TEST_F(KeyDir, KeyFileOpenToOthersIsNotUsed)
{
    ASSERT_FALSE(cv::ProtectSecret(QStringLiteral("p")).isNull());
    ASSERT_EQ(::chmod(QFile::encodeName(key).constData(), 0644), 0);
    QString stored, error;
    EXPECT_FALSE(cv::ProtectSecret(QStringLiteral("p"), stored, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(cv::ProtectSecret(QStringLiteral("p")).isNull());
}

// A key file that cannot be written whole (no byte, or part of it, fits on
// the disk) protects nothing, leaves no key behind and says why, so the box
// that tells the user names a reason.
TEST_F(KeyDir, KeyThatCannotBeWrittenSaysWhy)
{
    for (const rlim_t limit : {rlim_t(0), rlim_t(10)}) {
        SCOPED_TRACE(limit);
        // A file size limit and an ignored signal apply to a whole process, so a child takes them
        // on and the test program stays unaffected.
        const pid_t pid = fork();
        if (pid == 0) {
            // By default SIGXFSZ ends the process on a write past the limit; when it is ignored,
            // the write fails with an error instead.
            std::signal(SIGXFSZ, SIG_IGN);
            QString stored, error;
            bool ok;
            {
                const cvtest::FileSizeLimit limited{limit};
                ok = cv::ProtectSecret(QStringLiteral("p"), stored, &error);
            }
            const QString prefix = key + QStringLiteral(": ");
            int result = 0;
            if (ok)
                result = 1;
            else if (!error.startsWith(prefix) || error.size() == prefix.size())
                result = 2;
            else if (QFileInfo::exists(key))
                result = 3;
            // _exit() runs no destructors or exit handlers. Returning from the test body here
            // would let the child's copy of tmp delete the folder the parent still uses.
            _exit(result);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: protected, 2: no reason, 3: a key file was left";
    }
}
