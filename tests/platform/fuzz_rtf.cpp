// Rich-text notes and memos come from files: the reader must take any bytes,
// and what the writer makes of the result must read back to itself.
#include "platform/rtf.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_rtf";
    static char *argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QGuiApplication(argc, argv);
    }
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)cv::RtfToPlainLines(bytes);
    QTextDocument doc;
    cv::RtfToDocument(bytes, &doc);
    const QByteArray written = cv::DocumentToRtf(doc);
    QTextDocument again;
    cv::RtfToDocument(written, &again);
    if (cv::DocumentToRtf(again) != written || again.toPlainText() != doc.toPlainText())
        std::abort();
    return 0;
}
