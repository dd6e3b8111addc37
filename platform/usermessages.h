#pragma once
// The program's own window messages.
#include "platform/winmsg.h"

constexpr UINT UM_MINUTETICK = WM_USER + 0;      // controller entered a new minute
constexpr UINT UM_STARTLINK = WM_USER + 1;       // main window: start the session
constexpr UINT UM_PAGEREPLY = WM_USER + 2;       // page slot reply
constexpr UINT UM_NAMEREPLY = WM_USER + 3;       // name slot reply
constexpr UINT UM_INCREMENTREPLY = WM_USER + 4;  // init slot reply after set-up; get-data next step
constexpr UINT UM_DATAREADREPLY = WM_USER + 5;   // data-read queue reply
constexpr UINT UM_DATAWRITEREPLY = WM_USER + 6;  // data-write queue reply
constexpr UINT UM_TEXTPRINTREPLY = WM_USER + 7;  // text-print queue reply
constexpr UINT UM_GRAPHDATAREPLY = WM_USER + 8;  // graph sample reply
constexpr UINT UM_OPSLCTRLREPLY = WM_USER + 9;   // storage control reply
constexpr UINT UM_PRINTJOBREADY = WM_USER + 10;  // print job ready (wParam = job handle)
constexpr UINT UM_PRINTJOBNEXT = WM_USER + 11;   // next print job (wParam = job handle)
constexpr UINT UM_BUFFERSREAD = WM_USER + 12;    // no data-buffer fetch pending
constexpr UINT UM_CHECKUPDATE = WM_USER + 13;    // check for updates (wParam 1 user, 0 automatic)
