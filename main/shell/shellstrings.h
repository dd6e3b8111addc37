#pragma once
// Resource string ids of the main window, the start-up and the automatic
// closing dialog. The English texts are registered by shellstrings.cpp.

namespace shellstr {
constexpr int CorvalinIsActive = 49999;
constexpr int CorvalinCaption = 49998;
constexpr int FolderPrefix = 49993;
constexpr int FolderNotCreated = 49992;
constexpr int ErrorCaption = 49991;
constexpr int CurrentPassword = 49990;
constexpr int NewPassword = 49989;
constexpr int ConfirmPassword = 49988;
constexpr int OpenNewWindow = 49987;
constexpr int MemoryError = 49986;
constexpr int DesktopFileError = 49875;
constexpr int StatusWaitInit = 49969;
constexpr int StatusWaitReceive = 49970;
constexpr int StatusReceiving = 49971;
constexpr int StatusSending = 49972;
constexpr int StatusAbort = 49973;
constexpr int StatusRxOverflow = 49974;
constexpr int StatusCrcError = 49975;
constexpr int StatusRxError = 49976;
constexpr int StatusNakTimeout = 49977;
constexpr int StatusInit = 49978;
constexpr int StatusTimeout = 49979;
constexpr int StatusIdle = 49980;
constexpr int ExitCorvalin = 49968;
constexpr int ConfirmationCaption = 49967;
constexpr int NoPortOrDevice = 49965;
constexpr int SelectBackupFolder = 49811;
constexpr int LoadUserPage = 49796;
constexpr int Ready = 49761;
constexpr int Busy = 49760;
} // namespace shellstr

namespace cvshell {
// Makes sure the table is registered (a static library may drop a unit
// that nothing refers to).
void RegisterShellStrings();
} // namespace cvshell
