#pragma once
// Tests that need the file system to refuse writes: a folder made
// read-only, a full disk. As root a mode change stops nothing, so such a
// test runs once more, alone, in a child process of its own program inside
// a mount namespace of its own ("unshare --mount", private propagation),
// where it mounts what it needs. The machine's mounts are never touched, and
// every mount goes away with the child.
//
//   TEST(Suite, Name)
//   {
//       CVTEST_IN_MOUNT_NAMESPACE(); // the parent ends here with the child's result
//       ASSERT_TRUE(cvtest::MountReadOnly(folder));
//       ...
//   }
//
// The test is skipped, saying why, only where this machine allows no mount
// namespace.

#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

namespace cvtest {

enum class MountNsRun {
    Child,       // this process is the child: the test goes on
    Passed,      // the child ran the test and it passed
    Failed,      // it failed, ended early or could not be started (report says what)
    Skipped,     // the child skipped the test (report says why)
    Unavailable, // no mount namespace can be made here (report says why)
};
// Runs the current test in the child, waits for it (bounded) and gives its
// output in report.
MountNsRun RunInMountNamespace(QString &report);
// True in the child.
bool InMountNamespace();

// Only in the child (false elsewhere, with nothing mounted). why: the
// system's error.
// Folder stays as it is but refuses every write (a read-only bind mount on itself).
bool MountReadOnly(const QString &folder, QString *why = nullptr);
// A new, empty file system of `bytes` bytes on folder.
bool MountSmallDisk(const QString &folder, qint64 bytes, QString *why = nullptr);
// Takes the last mount on folder away (lazily, so open files do not stop it).
bool Unmount(const QString &folder, QString *why = nullptr);

} // namespace cvtest

#define CVTEST_IN_MOUNT_NAMESPACE()                                                                              \
    do {                                                                                                         \
        QString cvtestNsReport_;                                                                                 \
        switch (cvtest::RunInMountNamespace(cvtestNsReport_)) {                                                  \
        case cvtest::MountNsRun::Child:                                                                          \
            break;                                                                                               \
        case cvtest::MountNsRun::Passed:                                                                         \
            return;                                                                                              \
        case cvtest::MountNsRun::Skipped:                                                                        \
        case cvtest::MountNsRun::Unavailable:                                                                    \
            GTEST_SKIP() << cvtestNsReport_.toStdString();                                                       \
        case cvtest::MountNsRun::Failed:                                                                         \
            FAIL() << cvtestNsReport_.toStdString();                                                             \
        }                                                                                                        \
    } while (0)
