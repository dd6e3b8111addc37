/*
 * Keeps the installed host's pointer and hands out a static default object while it is null.
 */
#include "main/userpages/pagehost.h"


namespace {
UserPageHost g_default;
UserPageHost *g_host = nullptr;
} // namespace

TDateTime UserPageHost::ControllerTime()
{
    return cv::now();
}

UserPageHost &GetUserPageHost()
{
    return g_host ? *g_host : g_default;
}

void SetUserPageHost(UserPageHost *host)
{
    g_host = host;
}
