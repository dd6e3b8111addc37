/*
 * Starts real child processes and judges them by exit code, state and the files they leave, then
 * checks opening a document with a recording function in place of the desktop. StartProcess
 * returns null when it refuses or cannot start a program, so each result is checked before
 * WaitForEnd. The opener is global and must be reset after use.
 */
#include "platform/msgservice.h"
#include "platform/process.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(Process, OneLineReachesStandardInput)
{
    QObject owner;
    // The child exits 7 only when it read exactly the line and then end of input.
    const QStringList args{QStringLiteral("-c"),
                           QStringLiteral("IFS= read -r line; [ \"$line\" = 'pass word' ] || exit 1; "
                                          "read -r more && exit 2; exit 7")};
    // Exit code 1 would mean a different line and 2 a further one.
    QProcess *p = cv::StartProcess(QStringLiteral("/bin/sh"), args, "pass word", &owner);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(cv::WaitForEnd(p, 10000));
    EXPECT_EQ(p->exitCode(), 7);

    // No line: the input is closed at once.
    p = cv::StartProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("read -r l && exit 1; exit 3")},
                         QByteArray(), &owner);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(cv::WaitForEnd(p, 10000));
    EXPECT_EQ(p->exitCode(), 3);
}

TEST(Process, RefusalsAndTermination)
{
    QObject owner;
    // A line break would reach the child as two lines of input.
    EXPECT_EQ(cv::StartProcess(QStringLiteral("/bin/sh"), {}, "two\nlines", &owner), nullptr);
    EXPECT_EQ(cv::StartProcess(QStringLiteral("/no/such/program"), {}, "x", &owner), nullptr);
    // Arguments stay arguments: nothing is interpreted by a shell.
    QTemporaryDir tmp;
    const QString marker = tmp.filePath(QStringLiteral("marker"));
    // Had a shell read this, the semicolon would end the echo command and touch would create the
    // marker.
    QProcess *echo = cv::StartProcess(QStringLiteral("/bin/echo"), {QStringLiteral("; touch ") + marker}, {}, &owner);
    ASSERT_NE(echo, nullptr);
    EXPECT_TRUE(cv::WaitForEnd(echo, 10000));
    EXPECT_FALSE(QFile::exists(marker));

    QProcess *sleeper = cv::StartProcess(QStringLiteral("/bin/sleep"), {QStringLiteral("60")}, {}, &owner);
    ASSERT_NE(sleeper, nullptr);
    // False means that the time ran out and the process still runs.
    EXPECT_FALSE(cv::WaitForEnd(sleeper, 10));
    // Returns only when the process has ended; its state is checked right after.
    cv::Terminate(sleeper);
    EXPECT_EQ(sleeper->state(), QProcess::NotRunning);
    EXPECT_TRUE(cv::WaitForEnd(nullptr, 0));
}

TEST(Process, OpenDocument)
{
    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService use(&msgs);
    QList<QUrl> opened;
    // The lambda refers to the local list, so it must be taken out again before the test returns.
    cv::SetDocumentOpener([&](const QUrl &u) {
        opened.append(u);
        return true;
    });
    QTemporaryDir tmp;
    const QString help = tmp.filePath(QStringLiteral("Corvalin_eng.chm"));
    // The file does not exist yet: one message names it, and the opener is not called.
    EXPECT_FALSE(cv::OpenDocument(help));
    ASSERT_EQ(msgs.shown().size(), 1);
    EXPECT_TRUE(msgs.shown()[0].text.contains(help));
    QFile f(help);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(cv::OpenDocument(help));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(help));
    EXPECT_EQ(msgs.shown().size(), 1);
    cv::SetDocumentOpener(nullptr);
}
