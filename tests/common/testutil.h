#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QObject;

namespace cvtest {

// Folder of the source tree (for fixtures under tests/data).
QString sourceDir();
// Folder of the build tree (for programs such as the simulators).
QString binaryDir();
// Path of a fixture file below tests/data.
QString dataPath(const QString &relative);
// Whole content of a file; empty when it cannot be read.
QByteArray readAll(const QString &path);
// Runs the Qt event loop until pred() is true or ms have passed. The bound is
// multiplied by CV_TEST_WAIT_SCALE (default 1) so a loaded, sanitized CI run
// gets more room without making any passing wait slower.
template <typename Pred> bool waitFor(Pred pred, int ms);
int waitScale();
bool processEventsFor(int ms);
// The text of a PDF's pages as pdftotext lays it out, one entry per page;
// empty when pdftotext is not installed (see HavePdfToText) or the file is
// no PDF.
QStringList PdfPages(const QString &pdf);
bool HavePdfToText();
// The words of a PDF as pdftotext -bbox places them, in points from the top
// left of their page; empty when pdftotext is missing or the file is no PDF.
struct PdfWord {
    int page;
    double pageWidth, pageHeight;
    double xMin, yMin, xMax, yMax;
    QString text;
};
std::vector<PdfWord> PdfWords(const QString &pdf);
// Runs step once ready() holds, polling every 20 ms while the event loop runs
// (a modal dialog's loop included); the poll belongs to owner.
void When(QObject *owner, std::function<bool()> ready, std::function<void()> step);
// Copies the descriptions of the simulated controller's departments into
// folder (made when missing); false when one could not be copied.
bool CopyDescriptions(const QString &folder);
// Writes folder/Corvalin.ini (folder made when missing) for a profile that
// connects over TCP to 127.0.0.1:port without the start delay; extraSections
// (whole sections, CR LF lines) follow. False when it could not be written.
bool WriteTcpProfile(const QString &folder, int port, const QString &extraSections = {});
// Writes an executable shell script ("#!/bin/sh" and body) to path, the
// stand-in for a program a test makes the suite start.
bool WriteScript(const QString &path, const QByteArray &body);

} // namespace cvtest

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

template <typename Pred> bool cvtest::waitFor(Pred pred, int ms)
{
    QElapsedTimer t;
    t.start();
    const qint64 bound = qint64(ms) * waitScale();
    while (!pred()) {
        if (t.elapsed() > bound)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}
