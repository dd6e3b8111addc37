/*
 * Turns a link state into the fixed English text shown for it, with a null QString for a value
 * that is none of the named states.
 */
#include "main/link/records.h"

namespace cv {

QString StatusText(TStatus status)
{
    // There is no default branch, so a compiler that checks enum switches can report a newly added
    // state without a text.
    switch (status) {
    case csInit: return QStringLiteral("Initialisation");
    case csIdle: return QStringLiteral("Idle");
    case csTimeout: return QStringLiteral("Timeout");
    case csNakTimeout: return QStringLiteral("NAK Timeout");
    case csRxError: return QStringLiteral("Receiver Error");
    case csCrcError: return QStringLiteral("CRC error");
    case csRxOverflow: return QStringLiteral("Rx buffer overflow");
    case csAbortRequest: return QStringLiteral("Abort request");
    case csSending: return QStringLiteral("Sending");
    case csWaitReceive: return QStringLiteral("Waiting for Recieve");
    case csWaitInit: return QStringLiteral("Waiting for Controller initialisation");
    case csReceiving: return QStringLiteral("Recieving");
    }
    return QString();
}

} // namespace cv
