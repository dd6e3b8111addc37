// The start program: the medium's folder, its version text, starting the
// setup program, and the single instance.
#include "platform/msgservice.h"
#include "platform/singleinstance.h"
#include "start/medium.h"
#include "start/ui/startform.h"
#include "tests/common/cuttexts.h"
#include "tests/common/testutil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace cv::start;

namespace {

// Makes the missing folders first, so a name such as Corvalin7/Version.txt can be given. A failed
// ASSERT leaves only this helper; the calling test goes on with the failure recorded.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(content);
}

// A setup program that records that it ran (and with which arguments).
void writeFakeSetup(const QString &folder, const QString &name = QStringLiteral("CV7_Setup"))
{
    const QString path = QDir(folder).filePath(name);
    // $# writes the number of arguments. The folder is taken from $0 in quotes, so the marker
    // lands beside the script even when the path holds blanks.
    cvtest::WriteScript(path, "echo \"started $#\" > \"$(dirname \"$0\")/setup-ran.txt\"\n");
}

// How far the middle of each line of a memo stands from the middle of the
// memo's visible area, in pixels (0 for a centred line).
QList<int> lineOffsets(QTextEdit *memo)
{
    QList<int> offsets;
    const qreal middle = memo->horizontalScrollBar()->value() + memo->viewport()->width() / 2.0;
    // A block without laid-out lines adds nothing, so the list can be empty and callers check for
    // that. A wrapped paragraph gives one entry for each of its lines.
    for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next()) {
        const QTextLayout *layout = b.layout();
        for (int i = 0; layout && i < layout->lineCount(); ++i)
            offsets << qRound(layout->position().x() + layout->lineAt(i).naturalTextRect().center().x() - middle);
    }
    return offsets;
}

} // namespace

TEST(StartMedium, BaseFolder)
{
    QTemporaryDir medium;
    const QString m = medium.path() + QLatin1Char('/');
    EXPECT_EQ(BaseFolderFor(medium.path()), m);
    // A plain file with the name of the sub folder must not be taken for it; the medium itself
    // stays the base.
    writeFile(m + QStringLiteral("Corvalin7"), "a file, not the folder");
    EXPECT_EQ(BaseFolderFor(medium.path()), m);

    QTemporaryDir other;
    // The sub folder is found in another case too, and the result has the spelling found on the
    // disk. A slash already at the end of the argument is not doubled.
    QDir(other.path()).mkdir(QStringLiteral("CORVALIN7"));
    EXPECT_EQ(BaseFolderFor(other.path() + QLatin1Char('/')), other.path() + QStringLiteral("/CORVALIN7/"));
}

TEST(StartMedium, VersionLines)
{
    // A line end closes a line and opens no new one, so a text with or without a last line end
    // gives the same lines, and a lone CRLF gives one empty line, not none.
    const struct {
        const char *name;
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {"empty", QByteArray(), {}},
        {"mark only", QByteArray("\xEF\xBB\xBF"), {}},
        {"one blank line", QByteArray("\r\n"), {QString()}},
        {"CRLF", QByteArray("Corvalin 7.0.12\r\nBuild 345\r\n"), {QStringLiteral("Corvalin 7.0.12"), QStringLiteral("Build 345")}},
        {"LF, no end", QByteArray("A\nB"), {QStringLiteral("A"), QStringLiteral("B")}},
        {"blank inside", QByteArray("A\r\n\r\nB\r\n"), {QStringLiteral("A"), QString(), QStringLiteral("B")}},
        {"ANSI", QByteArray("Fran\xE7" "ais"), {QString::fromUtf16(u"Fran\u00E7ais")}},
        {"UTF-16LE", QByteArray("\xFF\xFE" "V\0" "7\0" "\r\0\n\0", 10), {QStringLiteral("V7")}},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("Version.txt")), c.bytes);
        EXPECT_EQ(ReadVersionLines(dir.path() + QLatin1Char('/')), c.lines) << c.name;
    }

    QTemporaryDir dir;
    EXPECT_TRUE(ReadVersionLines(dir.path() + QLatin1Char('/')).isEmpty()) << "missing";
    QDir(dir.path()).mkdir(QStringLiteral("Version.txt"));
    EXPECT_TRUE(ReadVersionLines(dir.path() + QLatin1Char('/')).isEmpty()) << "not a file";
    QTemporaryDir big;
    // One byte over the limit gives no lines at all, not the first part of the text.
    writeFile(big.filePath(QStringLiteral("VERSION.TXT")), QByteArray(MaxVersionFileSize + 1, 'x'));
    EXPECT_TRUE(ReadVersionLines(big.path() + QLatin1Char('/')).isEmpty()) << "too big to be a version text";
}

class StartForm : public ::testing::Test {
protected:
    cv::ScriptedMessageService messages;
    // Declared after messages, so it is destroyed first and does not outlive the service whose
    // address it was given.
    cv::ScopedMessageService guard{&messages};
    QTemporaryDir medium;
};

TEST_F(StartForm, VersionTextComesFromTheSubFolderWhateverTheCurrentFolder)
{
    writeFile(medium.filePath(QStringLiteral("Version.txt")), "outer\r\n");
    writeFile(medium.filePath(QStringLiteral("Corvalin7/Version.txt")), "Corvalin 7.2\r\n2024-05-01\r\n");
    QTemporaryDir elsewhere;
    writeFile(elsewhere.filePath(QStringLiteral("Version.txt")), "wrong\r\n");
    const QString cwd = QDir::currentPath();
    // A lookup relative to the current folder would now find the wrong text.
    QDir::setCurrent(elsewhere.path());

    TMain form(medium.path());
    form.show();
    // The current folder belongs to the whole process, so it is put back before the checks and
    // before the temporary folder goes.
    QDir::setCurrent(cwd);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Corvalin 7 Install Utility 1.08"));
    EXPECT_EQ(form.BaseFolder, medium.path() + QStringLiteral("/Corvalin7/"));
    EXPECT_EQ(form.MemoVersion->toPlainText(), QStringLiteral("Corvalin 7.2\n2024-05-01"));
    EXPECT_TRUE(form.MemoVersion->isReadOnly());
    EXPECT_FALSE(form.MemoSystems->toPlainText().contains(QStringLiteral("Windows")));
    EXPECT_EQ(cvtest::TextsCutOff(&form), QStringList());
    form.grab().save(cvtest::binaryDir() + QStringLiteral("/cv7start.png"));
}

TEST_F(StartForm, NoVersionText)
{
    // First without the file, then with an empty one; the user sees the same sentence.
    for (bool present : {false, true}) {
        QTemporaryDir dir;
        if (present)
            writeFile(dir.filePath(QStringLiteral("Version.txt")), QByteArray());
        TMain form(dir.path());
        form.show();
        EXPECT_EQ(form.MemoVersion->toPlainText(), QStringLiteral("No version info present !")) << present;
    }
}

TEST_F(StartForm, VersionTextIsCentredLikeTheSystemsText)
{
    writeFile(medium.filePath(QStringLiteral("Version.txt")), "Corvalin 7.1.7\r\nRelease of 30 November 2026\r\n");
    TMain form(medium.path());
    form.show();
    ASSERT_TRUE(cvtest::waitFor([&] { return form.isVisible(); }, 2000));
    // The offsets are measured from the layout, so pending events must have run first.
    cvtest::processEventsFor(20);
    for (QTextEdit *memo : {form.MemoSystems, form.MemoVersion}) {
        const QList<int> offsets = lineOffsets(memo);
        // Without this an empty list would pass the loop below with nothing checked.
        ASSERT_FALSE(offsets.isEmpty()) << memo->objectName().toStdString();
        for (int off : offsets)
            EXPECT_LE(std::abs(off), 2) << memo->objectName().toStdString();
    }

    // The text that stands in for a missing version text too.
    QTemporaryDir none;
    TMain empty(none.path());
    empty.show();
    cvtest::processEventsFor(20);
    ASSERT_EQ(lineOffsets(empty.MemoVersion).size(), 1);
    EXPECT_LE(std::abs(lineOffsets(empty.MemoVersion).at(0)), 2);
}

TEST_F(StartForm, VersionTextWrittenOnEitherSystemReadsRight)
{
    // The dash is three bytes (E2 80 93) in UTF-8 and the single byte 0x96 in Windows-1252. The
    // second text is not valid UTF-8, since 0xE7 is followed by a plain letter, so the two can be
    // told apart without a mark.
    const struct {
        const char *name;
        QByteArray bytes;
        QString shown;
    } cases[] = {
        {"UTF-8 without mark", QByteArray("Corvalin f\xC3\xBCr Linux \xE2\x80\x93 7.1\n"),
         QString::fromUtf16(u"Corvalin f\u00FCr Linux \u2013 7.1")},
        {"Windows text", QByteArray("Corvalin pour Fran\xE7" "ais \x96 7.1\r\n"),
         QString::fromUtf16(u"Corvalin pour Fran\u00E7ais \u2013 7.1")},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("Corvalin7/Version.txt")), c.bytes);
        TMain form(dir.path());
        form.show();
        EXPECT_EQ(form.MemoVersion->toPlainText().toStdString(), c.shown.toStdString()) << c.name;
    }
}

TEST_F(StartForm, InstallStartsTheSetupProgramAndCloses)
{
    // The folder name has a blank and a quote: the path is one argument, never a command text.
    const QString folder = medium.filePath(QStringLiteral("it's \"here\""));
    QDir().mkpath(folder + QStringLiteral("/Corvalin7"));
    // Written in another case than the CV7_Setup of the messages: the program has to be found all
    // the same.
    writeFakeSetup(folder + QStringLiteral("/Corvalin7"), QStringLiteral("cv7_SETUP"));
    TMain form(folder);
    form.show();
    form.BtInstall->click();
    const QString marker = folder + QStringLiteral("/Corvalin7/setup-ran.txt");
    // The shell creates the marker before echo writes to it, so waiting for the file alone could
    // read it empty.
    ASSERT_TRUE(cvtest::waitFor([&] { return QFile::exists(marker) && !cvtest::readAll(marker).isEmpty(); }, 5000));
    // The count is 0: the blank and the quotes in the path did not turn parts of it into
    // arguments.
    EXPECT_EQ(cvtest::readAll(marker), QByteArray("started 0\n"));
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(messages.shown().isEmpty());
}

TEST_F(StartForm, MissingOrBrokenSetupProgramGivesAMessageAndStaysOpen)
{
    TMain form(medium.path());
    form.show();
    // The medium is still empty, so the lookup itself fails and nothing is started.
    form.BtInstallClick();
    ASSERT_EQ(messages.shown().size(), 1);
    EXPECT_EQ(messages.shown().at(0).kind, cv::MsgKind::Error);
    EXPECT_TRUE(messages.shown().at(0).text.contains(QStringLiteral("\"CV7_Setup\" was not found")));
    EXPECT_TRUE(form.isVisible());

    // Present but not a program that can run.
    writeFile(medium.filePath(QStringLiteral("CV7_Setup")), "MZ");
    // Without the execute right the file is found but cannot be started, which leads to the other
    // message, with the full path.
    QFile::setPermissions(medium.filePath(QStringLiteral("CV7_Setup")), QFile::ReadOwner | QFile::WriteOwner);
    form.BtInstallClick();
    ASSERT_EQ(messages.shown().size(), 2);
    EXPECT_EQ(messages.shown().at(1).text, QStringLiteral("Unable to start ") + medium.filePath(QStringLiteral("CV7_Setup")));
    EXPECT_TRUE(form.isVisible());
}

TEST_F(StartForm, SecondStartBringsTheFirstToTheFront)
{
    QTemporaryDir runtime;
    cv::SetRuntimeFolder(runtime.path());
    // Puts the runtime folder back on every way out, a failed ASSERT included. It is declared
    // after runtime, so it runs before that folder is deleted.
    struct Restore {
        ~Restore() { cv::SetRuntimeFolder({}); }
    } restore;

    cv::SingleInstance first(QStringLiteral("CV7_Install"));
    // This process plays the first instance: it acquires and listens before the form is attached
    // and the second program starts.
    ASSERT_TRUE(first.tryAcquire());
    ASSERT_TRUE(first.listen());
    TMain form(medium.path());
    form.AttachInstance(&first);
    form.show();
    // Minimized, so that coming to the front has an effect the checks can see.
    form.showMinimized();
    ASSERT_TRUE(form.isMinimized());

    // The program itself, started a second time with the same runtime folder.
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // SetRuntimeFolder was called in this process only; the child is given the same folder through
    // its environment.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    second.start(cvtest::binaryDir() + QStringLiteral("/bin/CV7_Start"), {});
    ASSERT_TRUE(second.waitForStarted(5000));
    // waitForFinished() would block without running this process's event loop, and the form has to
    // react while the second program runs.
    ASSERT_TRUE(cvtest::waitFor([&] { return second.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    // Finding another instance is a normal end for the second start, not an error.
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_FALSE(form.isMinimized());
    EXPECT_TRUE(form.isVisible());
}
