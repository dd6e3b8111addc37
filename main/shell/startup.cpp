/*
 * Decides at start-up whether this process may go on: the texts are made available, the instance
 * lock is tried, and a refusal ends in a message and false.
 */
#include "main/shell/startup.h"

#include "main/shell/cmdline.h"
#include "main/shell/shellstrings.h"
#include "platform/msgservice.h"
#include "platform/resstrings.h"
#include "platform/singleinstance.h"

QString ProgramInstanceName()
{
    return QStringLiteral("Corvalin7");
}

bool AcquireProgramInstance(cv::SingleInstance &instance, const QStringList &args)
{
    cvshell::RegisterShellStrings();
    // The lock is tried before the arguments are looked at, so a start that allows a second
    // instance still takes the lock when it is free.
    if (instance.tryAcquire() || AllowsSecondInstance(args))
        return true;
    cv::ShowMessage(cv::MsgKind::Information, cv::LoadStr(shellstr::CorvalinIsActive), cv::Btn::Ok, 0,
                    cv::LoadStr(shellstr::CorvalinCaption));
    return false;
}
