/*
 * Hands out the host set with SetPrintHost, or a built-in default object while none is set.
 */
#include "main/printing/printhost.h"

namespace {
PrintHost *&installed()
{
    static PrintHost *h = nullptr;
    return h;
}
} // namespace

TDateTime PrintHost::ControllerTime()
{
    return cv::now();
}

PrintHost &GetPrintHost()
{
    static PrintHost defaults;
    return installed() ? *installed() : defaults;
}

void SetPrintHost(PrintHost *host)
{
    installed() = host;
}
