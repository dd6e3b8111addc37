/*
 * Gives test programs fixture paths, event-loop waits, PDF text and small files on disk. The waits
 * run the Qt event loop on the calling thread, so timers and queued signals of the code under test
 * are served meanwhile. The PDF readers run pdftotext as a child process and pass its output
 * through one ligature step, so plain letters match in both. The writers replace what is there and
 * return false on failure, leaving the assertion to the caller.
 */
#include "tests/common/testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QXmlStreamReader>

#include <utility>

QString cvtest::sourceDir() { return QStringLiteral(CV_TEST_SOURCE_DIR); }
QString cvtest::binaryDir() { return QStringLiteral(CV_TEST_BINARY_DIR); }
QString cvtest::dataPath(const QString &relative) { return sourceDir() + QStringLiteral("/tests/data/") + relative; }

QByteArray cvtest::readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

int cvtest::waitScale()
{
    // Read once per process, so a later change of the variable has no effect. Values outside 1 to
    // 20 fall back to 1 instead of being clamped: 20 gives 20, 50 gives 1.
    static const int scale = [] {
        bool ok = false;
        const int v = qEnvironmentVariableIntValue("CV_TEST_WAIT_SCALE", &ok);
        return ok && v >= 1 && v <= 20 ? v : 1;
    }();
    return scale;
}

// The time is not multiplied by waitScale and the wait runs its full length, so it suits letting
// events settle, not waiting for a condition.
bool cvtest::processEventsFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() <= ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

bool cvtest::HavePdfToText() { return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(); }

namespace {
// Letters the font drew as one ligature glyph read back as the letters.
void SplitLigatures(QString &text)
{
    static const std::pair<char16_t, const char *> ligatures[] = {
        {u'\uFB00', "ff"}, {u'\uFB01', "fi"}, {u'\uFB02', "fl"}, {u'\uFB03', "ffi"}, {u'\uFB04', "ffl"}};
    for (const auto &[glyph, letters] : ligatures)
        text.replace(QChar(glyph), QLatin1String(letters));
}
} // namespace

QStringList cvtest::PdfPages(const QString &pdf)
{
    if (!HavePdfToText())
        return {};
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return {};
    QString text = QString::fromUtf8(p.readAllStandardOutput());
    SplitLigatures(text);
    // A form feed ends every page.
    QStringList pages = text.split(QLatin1Char('\f'));
    // The text "A\fB\f" splits into "A", "B" and an empty rest, which is dropped to leave two
    // pages. At most one entry goes, so a blank last page with its own form feed still counts.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

std::vector<cvtest::PdfWord> cvtest::PdfWords(const QString &pdf)
{
    std::vector<PdfWord> words;
    if (!HavePdfToText())
        return words;
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return words;
    QXmlStreamReader xml(p.readAllStandardOutput());
    // Starts at -1 so that the first page element makes it 0: words carry a zero-based page index.
    int page = -1;
    double width = 0, height = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        auto num = [&a](const char *name) { return a.value(QLatin1String(name)).toDouble(); };
        if (xml.name() == u"page") {
            ++page;
            width = num("width");
            height = num("height");
        } else if (xml.name() == u"word") {
            PdfWord w{page, width, height, num("xMin"), num("yMin"), num("xMax"), num("yMax"), {}};
            w.text = xml.readElementText();
            SplitLigatures(w.text);
            words.push_back(w);
        }
    }
    return words;
}

void cvtest::When(QObject *owner, std::function<bool()> ready, std::function<void()> step)
{
    auto *poll = new QTimer(owner);
    QObject::connect(poll, &QTimer::timeout, owner, [poll, ready, step] {
        if (!ready())
            return;
        // Stopped before step runs, because step may enter an event loop of its own in which the
        // timer would fire again. deleteLater keeps the timer alive while its signal is still
        // being delivered.
        poll->stop();
        poll->deleteLater();
        step();
    });
    poll->start(20);
}

bool cvtest::CopyDescriptions(const QString &folder)
{
    const QString to = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (!QDir().mkpath(to))
        return false;
    bool ok = true;
    for (const char *name : {"boiler.adf8", "mixer.adf8", "pump.adf8", "pump.b.adf8"}) {
        // QFile::copy refuses to overwrite, so an older copy has to go first.
        QFile::remove(to + QLatin1String(name));
        // With ok on the right, the copy is still tried after an earlier one failed.
        ok = QFile::copy(dataPath(QStringLiteral("adf/") + QLatin1String(name)), to + QLatin1String(name)) && ok;
    }
    return ok;
}

bool cvtest::WriteTcpProfile(const QString &folder, int port, const QString &extraSections)
{
    if (!QDir().mkpath(folder))
        return false;
    QFile ini(QDir(folder).filePath(QStringLiteral("Corvalin.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    // extraSections is joined after arg(), so a percent sign in it is not taken for a placeholder.
    const QString text = QStringLiteral("[SYSTEM]\r\nComMode=2\r\n[TCP/IP]\r\nIP-Address=127.0.0.1\r\nIP-Port=%1\r\n"
                                        "[APPLICATION]\r\nSkipStartDelay=1\r\n")
                             .arg(port) +
                         extraSections;
    return ini.write(text.toUtf8()) == text.toUtf8().size() && ini.flush();
}

bool cvtest::WriteScript(const QString &path, const QByteArray &body)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = "#!/bin/sh\n" + body;
    const bool written = f.write(text) == text.size() && f.flush();
    f.close();
    return written && f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
