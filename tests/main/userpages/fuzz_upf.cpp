// Decodes arbitrary bytes as a user page file and loads them onto a page.
// Whatever the input: no crash, the page stays within its bounds, and the
// page written again decodes to the same page.
#include "main/userpages/upffile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const upf::DecodeResult d = upf::Decode(bytes);
    UserPageModel page;
    upf::LoadContext ctx;
    ctx.controllerKnown = true;
    ctx.controllerModel = 10;
    upf::Apply(page, d.records, ctx, [](const QString &) { return false; });
    if (page.rowCount() < 2 || page.rowCount() > UserPageModel::MaxLines || page.colCount() < 2 ||
        page.colCount() > UserPageModel::MaxLines)
        std::abort();
    const QByteArray again = upf::Encode(page, {0, 0});
    const upf::DecodeResult d2 = upf::Decode(again);
    if (d2.truncated || d2.strayBytes != 0)
        std::abort();
    UserPageModel back;
    upf::Apply(back, d2.records, {}, {});
    if (upf::Encode(back, {0, 0}) != again)
        std::abort();
    return 0;
}
