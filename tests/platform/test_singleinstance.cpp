/*
 * Lets several SingleInstance objects in one process play programs of the same name: the one that
 * gets the lock listens, and another hands it a tag and a payload. tryAcquire() has to succeed
 * before listen(), and a send with no listener returns false. The receiver lives on the test's
 * thread and needs its event loop, so sends come from a worker thread while waitFor() keeps this
 * one going. Each Runtime test has its own runtime folder, which keeps its locks apart from those
 * of other tests.
 */
#include "platform/singleinstance.h"

#include "tests/common/testutil.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Runtime : ::testing::Test {
    QTemporaryDir tmp{QStringLiteral("/tmp/cvsi-XXXXXX")};
    void SetUp() override { cv::SetRuntimeFolder(tmp.path()); }
    void TearDown() override { cv::SetRuntimeFolder({}); }
};

// Sends from a worker thread, as a second program would, while the UI thread
// of the running instance keeps its event loop going.
bool sendFromThread(const QString &name, quint32 tag, const QByteArray &payload)
{
    bool ok = false;
    QThread *t = QThread::create([&] {
        // Made inside the worker, so that this QObject belongs to the thread that uses it.
        cv::SingleInstance second(name);
        ok = second.sendToRunning(tag, payload, 5000);
    });
    t->start();
    cvtest::waitFor([&] { return t->isFinished(); }, 10000);
    // waitFor() may reach its time limit first; wait() then still holds on until the lambda, which
    // writes ok by reference, has ended.
    t->wait();
    delete t;
    return ok;
}

} // namespace

TEST(PeerCheck, OnlyTheSameKnownUserIsAllowed)
{
    // Equality is the whole rule: user 0 is refused where the own ID is 1000 and allowed only
    // where that is 0 too.
    const struct {
        std::optional<quint32> peer;
        quint32 own;
        bool allowed;
    } cases[] = {{1000u, 1000u, true}, {0u, 1000u, false}, {1001u, 1000u, false}, {std::nullopt, 1000u, false},
                 {0u, 0u, true}};
    for (const auto &c : cases)
        EXPECT_EQ(cv::PeerAllowed(c.peer, c.own), c.allowed);

    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    EXPECT_EQ(cv::PeerUid(sv[0]), std::optional<quint32>(cv::OwnUid()));
    ::close(sv[0]);
    ::close(sv[1]);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    EXPECT_EQ(cv::PeerUid(p[0]), std::nullopt); // not a socket: unknown, so refused
    ::close(p[0]);
    ::close(p[1]);
    EXPECT_EQ(cv::PeerUid(-1), std::nullopt);
}

TEST_F(Runtime, OneInstancePerNameAndTheSecondHandsOver)
{
    cv::SingleInstance first(QStringLiteral("CVSLink"));
    ASSERT_TRUE(first.tryAcquire());
    cv::SingleInstance other(QStringLiteral("Graphics Viewer"));
    EXPECT_TRUE(other.tryAcquire()); // another name is another mutex
    {
        cv::SingleInstance second(QStringLiteral("CVSLink"));
        EXPECT_FALSE(second.tryAcquire());
        EXPECT_FALSE(second.listen());
    }
    // Nobody listens yet: nothing is handed over, and the sender does not hang.
    EXPECT_FALSE(sendFromThread(QStringLiteral("CVSLink"), 7, "x"));

    ASSERT_TRUE(first.listen());
    QList<QPair<quint32, QByteArray>> got;
    QObject::connect(&first, &cv::SingleInstance::received, &first,
                     [&](quint32 tag, const QByteArray &p) { got.append({tag, p}); });
    const QByteArray cmd = "CVServerLink -C U:user ID:01.02.03.04.05.06 \"P:pass word\"";
    EXPECT_TRUE(sendFromThread(QStringLiteral("CVSLink"), 0xC001, cmd));
    // There is no further wait here: the signal must have been handled by the time
    // sendFromThread() returns.
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].first, 0xC001u);
    EXPECT_EQ(got[0].second, cmd);
    EXPECT_TRUE(sendFromThread(QStringLiteral("CVSLink"), 1, QByteArray()));
    EXPECT_EQ(got.size(), 2);
}

TEST_F(Runtime, MalformedFramesAreDroppedAndTheListenerGoesOn)
{
    cv::SingleInstance first(QStringLiteral("Corvalin7"));
    ASSERT_TRUE(first.tryAcquire());
    ASSERT_TRUE(first.listen());
    int received = 0;
    QObject::connect(&first, &cv::SingleInstance::received, &first, [&](quint32, const QByteArray &) { ++received; });
    // A frame is a four-byte mark, a 32-bit tag and a 32-bit length, both low byte first, then the
    // payload. The first one has a wrong mark; the second announces 0x7FFFFFFF bytes and brings
    // none. The sizes are given because the data would otherwise end at the first zero byte.
    const QByteArray bad[] = {QByteArray("XXXX\x01\0\0\0\x01\0\0\0z", 13),
                              QByteArray("CVH1\x01\0\0\0\xFF\xFF\xFF\x7F", 12)}; // oversized length
    for (const QByteArray &frame : bad) {
        QLocalSocket s;
        s.connectToServer(first.socketPath());
        ASSERT_TRUE(s.waitForConnected(2000));
        s.write(frame);
        s.flush();
        // The client never closes the connection, so reaching this state shows that the listener
        // hung up.
        EXPECT_TRUE(cvtest::waitFor([&] { return s.state() == QLocalSocket::UnconnectedState; }, 5000));
    }
    EXPECT_EQ(received, 0);
    EXPECT_TRUE(sendFromThread(QStringLiteral("Corvalin7"), 2, "ok"));
    EXPECT_EQ(received, 1);
}

TEST_F(Runtime, ReleasedLockCanBeTakenAgain)
{
    {
        cv::SingleInstance a(QStringLiteral("CV7_Install"));
        ASSERT_TRUE(a.tryAcquire());
    }
    cv::SingleInstance b(QStringLiteral("CV7_Install"));
    EXPECT_TRUE(b.tryAcquire());
}

TEST_F(Runtime, LockOfACrashedInstanceIsTakenOver)
{
    cv::SingleInstance probe(QStringLiteral("Corvalin7"));
    QByteArray content;
    {
        QLockFile l(probe.lockPath());
        ASSERT_TRUE(l.tryLock(0));
        QFile f(probe.lockPath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Read while the lock is held, because unlocking removes the file at the end of this
        // block.
        content = f.readAll();
    }
    // The same lock, left behind by a process that has ended.
    QProcess gone;
    gone.start(QStringLiteral("/bin/true"), {});
    ASSERT_TRUE(gone.waitForStarted(5000));
    // processId() gives 0 once the process has finished, so it is taken before waitForFinished().
    const qint64 deadPid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished(5000));
    ASSERT_GT(deadPid, 0);
    QList<QByteArray> lines = content.split('\n');
    // QLockFile keeps the process ID in the first line; the other lines stay as this machine wrote
    // them.
    lines[0] = QByteArray::number(deadPid);
    QFile f(probe.lockPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(lines.join('\n'));
    f.close();

    cv::SingleInstance next(QStringLiteral("Corvalin7"));
    EXPECT_TRUE(next.tryAcquire());
}
