/*
 * Builds one static table object that hands the shell's string ids and their English texts to the
 * platform's string table during static initialisation. Code elsewhere then passes an id to
 * cv::LoadStr and gets the text back. RegisterShellStrings does no registering itself; a reference
 * to it from start-up code is enough to have this unit, and the table with it, linked in.
 */
#include "main/shell/shellstrings.h"

#include "platform/resstrings.h"

namespace {
// The blank that ends "Folder: " and the line break that starts "Could not be created." are part
// of the texts, so a message with a folder name between the two needs no separators of its own.
const cv::StringTableRegistrar kStrings{
    {shellstr::CorvalinIsActive, u"Corvalin is Active"},
    {shellstr::CorvalinCaption, u"Corvalin"},
    {shellstr::FolderPrefix, u"Folder: "},
    {shellstr::FolderNotCreated, u"\nCould not be created."},
    {shellstr::ErrorCaption, u"Error"},
    {shellstr::CurrentPassword, u"Current Password?"},
    {shellstr::NewPassword, u"New Password?"},
    {shellstr::ConfirmPassword, u"Confirm New Password"},
    {shellstr::OpenNewWindow, u"Open New Window..."},
    {shellstr::MemoryError, u"Memory allocation error, Program will be terminated."},
    {shellstr::DesktopFileError, u"Error in Desktop-File."},
    {shellstr::StatusWaitInit, u"Waiting for Controller initialisation"},
    {shellstr::StatusWaitReceive, u"Waiting for Recieve"},
    {shellstr::StatusReceiving, u"Recieving"},
    {shellstr::StatusSending, u"Sending"},
    {shellstr::StatusAbort, u"Abort request"},
    {shellstr::StatusRxOverflow, u"Rx buffer overflow"},
    {shellstr::StatusCrcError, u"CRC error"},
    {shellstr::StatusRxError, u"Receiver Error"},
    {shellstr::StatusNakTimeout, u"NAK Timeout"},
    {shellstr::StatusInit, u"Initialisation"},
    {shellstr::StatusTimeout, u"Timeout"},
    {shellstr::StatusIdle, u"Idle"},
    {shellstr::ExitCorvalin, u"Exit Corvalin?"},
    {shellstr::ConfirmationCaption, u"Confirmation"},
    {shellstr::NoPortOrDevice, u"No communication port/device available, Program will be terminated."},
    {shellstr::SelectBackupFolder, u"Select Database Backup Directory"},
    {shellstr::LoadUserPage, u"Load UserPage"},
    {shellstr::Ready, u"Ready"},
    {shellstr::Busy, u"Busy"},
};
} // namespace

void cvshell::RegisterShellStrings()
{
    // The registrar above has run by the time anything calls this; the call
    // only keeps this unit in the program.
    (void)kStrings;
}
