/*
 * Reruns the current test in a child process with a mount namespace of its own and turns the
 * child's exit status and output into a result. Two environment variables tell the child which
 * test it was started for and which namespace its parent is in. The mount functions check this
 * through InMountNamespace before any system call, so in the parent they fail without mounting.
 */
#include "tests/common/mountns.h"

#include "tests/common/testutil.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace {

const char *const kChildVar = "CV_TEST_MOUNT_NS";
const char *const kParentNsVar = "CV_TEST_MOUNT_NS_PARENT";

// The mount namespace this process is in, as the kernel names it.
QString OwnMountNs() { return QFile::symLinkTarget(QStringLiteral("/proc/self/ns/mnt")); }

// Gives "Suite.Name", the form that --gtest_filter takes; empty when no test is running.
QString CurrentTest()
{
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info ? QString::fromUtf8(info->test_suite_name()) + QLatin1Char('.') + QString::fromUtf8(info->name())
                : QString();
}

// The constant false lets callers store the reason and return in one statement.
bool Failed(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return false;
}

// Takes the result of a call that returns 0 on success and sets errno otherwise; a failure reads
// like "bind /tmp/x: Operation not permitted".
bool Syscall(int rc, const QString &what, QString *why)
{
    if (rc == 0)
        return true;
    return Failed(why, what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

bool cvtest::InMountNamespace()
{
    // Named by the parent, and in another namespace than the parent's: never
    // the machine's own, whatever the environment says.
    const QString name = CurrentTest();
    const QString parentNs = qEnvironmentVariable(kParentNsVar);
    const QString ownNs = OwnMountNs();
    const QString initNs = QFile::symLinkTarget(QStringLiteral("/proc/1/ns/mnt"));
    // The name must match as well, so a process that inherited the variables but runs another test
    // is not taken for the child.
    return !name.isEmpty() && qEnvironmentVariable(kChildVar) == name && !parentNs.isEmpty() && !ownNs.isEmpty() &&
           ownNs != parentNs && ownNs != initNs;
}

cvtest::MountNsRun cvtest::RunInMountNamespace(QString &report)
{
    // The child reaches this same call when its test starts; returning here lets the test body run
    // instead of starting yet another child.
    if (InMountNamespace())
        return MountNsRun::Child;
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty()) {
        report = QStringLiteral("unshare (util-linux) is needed to make a mount namespace");
        return MountNsRun::Failed;
    }
    const QStringList ns{QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private")};
    {
        QProcess probe;
        probe.setProcessChannelMode(QProcess::MergedChannels);
        // A trial run of "true" separates a machine that refuses namespaces, where the test is
        // skipped, from a real failure of the test later on.
        probe.start(unshare, ns + QStringList{QStringLiteral("true")});
        if (!probe.waitForFinished(10000 * waitScale()) || probe.exitStatus() != QProcess::NormalExit ||
            probe.exitCode() != 0) {
            // Ends a probe that ran out of time; one that has already finished is not affected.
            probe.kill();
            report = QStringLiteral("this machine allows no mount namespace (unshare --mount: %1)")
                         .arg(QString::fromLocal8Bit(probe.readAll()).trimmed());
            return MountNsRun::Unavailable;
        }
    }
    const QString name = CurrentTest();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVar), name);
    // Read while still in the parent, so the child can compare it with its own namespace.
    env.insert(QString::fromLatin1(kParentNsVar), OwnMountNs());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Runs this same program with the filter narrowed to the current test, for example
    // "--gtest_filter=Suite.Name".
    child.start(unshare, ns + QStringList{QCoreApplication::applicationFilePath(),
                                          QStringLiteral("--gtest_filter=") + name});
    const bool ended = child.waitForFinished(120000 * waitScale());
    if (!ended)
        child.kill();
    // After a kill this waits for the process to be gone, so the output read next includes what it
    // wrote before.
    child.waitForFinished(5000);
    report = QString::fromLocal8Bit(child.readAll());
    if (!ended) {
        report = QStringLiteral("the test in its mount namespace did not end in time:\n") + report;
        return MountNsRun::Failed;
    }
    // Exit code 0 alone proves little: a skipped test gives it, and so does a filter that matches
    // nothing. Hence the output must also name a skip or exactly one passed test; anything else
    // counts as failed.
    if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0) {
        if (report.contains(QStringLiteral("[  SKIPPED ]")))
            return MountNsRun::Skipped;
        if (report.contains(QStringLiteral("[  PASSED  ] 1 test")))
            return MountNsRun::Passed;
    }
    report = QStringLiteral("the test in its mount namespace failed:\n") + report;
    return MountNsRun::Failed;
}

bool cvtest::MountReadOnly(const QString &folder, QString *why)
{
    if (!InMountNamespace())
        return Failed(why, QStringLiteral("only a test in its own mount namespace mounts"));
    const QByteArray p = QFile::encodeName(folder);
    // Two calls are needed because Linux ignores the read-only flag while creating a bind mount.
    // The first makes the folder a mount of its own; the remount then makes that mount read-only,
    // not the file system beneath it. If the first fails, the second is not tried.
    return Syscall(::mount(p.constData(), p.constData(), nullptr, MS_BIND, nullptr), QStringLiteral("bind ") + folder,
                   why) &&
           Syscall(::mount(nullptr, p.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
                   QStringLiteral("read-only ") + folder, why);
}

bool cvtest::MountSmallDisk(const QString &folder, qint64 bytes, QString *why)
{
    if (!InMountNamespace())
        return Failed(why, QStringLiteral("only a test in its own mount namespace mounts"));
    const QByteArray p = QFile::encodeName(folder);
    // For 1 MiB this gives "size=1048576,mode=0755"; the mode applies to the root of the new file
    // system.
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    return Syscall(::mount("tmpfs", p.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()),
                   QStringLiteral("tmpfs on ") + folder, why);
}

bool cvtest::Unmount(const QString &folder, QString *why)
{
    if (!InMountNamespace())
        return Failed(why, QStringLiteral("only a test in its own mount namespace mounts"));
    // MountReadOnly adds just one mount, since its second step only changes flags, so one call
    // here undoes it.
    return Syscall(::umount2(QFile::encodeName(folder).constData(), MNT_DETACH), QStringLiteral("unmount ") + folder,
                   why);
}
