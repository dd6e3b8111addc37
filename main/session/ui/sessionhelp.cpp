/*
 * Keeps one replaceable help handler in a function-local static, which is built at its first use.
 */
#include "main/session/ui/sessionhelp.h"

namespace {
std::function<void(int)> &Handler()
{
    static std::function<void(int)> h;
    return h;
}
} // namespace

void cv::SetHelpTopicHandler(std::function<void(int context)> handler) { Handler() = std::move(handler); }

void cv::ShowHelpTopic(int context)
{
    if (Handler())
        Handler()(context);
}
