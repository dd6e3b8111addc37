/*
 * Holds a non-owning pointer to the installed dialog host; while it is null, GetGraphDialogHost
 * hands out a shared default object instead.
 */
#include "main/graphs/ui/graphdialoghost.h"

#include "main/graphs/graphlist.h"

namespace {

TGraphDialogHost *&installed()
{
    static TGraphDialogHost *h = nullptr;
    return h;
}

} // namespace

QString TGraphDialogHost::DatabaseFolder() { return GraphList().DatabaseFolder(); }

void SetGraphDialogHost(TGraphDialogHost *host) { installed() = host; }

TGraphDialogHost &GetGraphDialogHost()
{
    static TGraphDialogHost defaults;
    return installed() ? *installed() : defaults;
}
