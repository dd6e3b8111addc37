// Linked into every fuzz program: messages the code under test logs for bad
// input are expected there and would only bury a finding (and fill the disk
// on a long run), so they are dropped.
#include <QtGlobal>

namespace {

void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

[[maybe_unused]] const bool installed = [] {
    qInstallMessageHandler(dropMessage);
    return true;
}();

} // namespace
