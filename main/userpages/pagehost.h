#pragma once
// What user pages and their print jobs need of the session, the main
// window, the print queue and the graph windows. The program installs one
// object (SetUserPageHost); without one the defaults stand for "no
// session": no request queue (value cells keep waiting), no controller
// numbering, no graph list, no print queue.

#include "main/userpages/upffile.h"
#include "platform/datetime.h"

#include <QString>
#include <cstdint>

class QWidget;
namespace cv {
class TRWStack;
}

// The SMTP settings of the print settings.
struct PageMailSettings {
    QString SenderAddress;
    QString HostServer;
    int PortIndex = 0;       // 0: port 25, 1: 587, 2: 465
    int SecurityIndex = 0;   // 0: none, 1: STARTTLS, 2: SSL/TLS from the start
    int AuthMethodIndex = 0; // 0: no login, else password login
    QString UserName;
    QString Password;        // in the clear only in memory, never logged
    // Trust anchors in place of the system's, and a server port in place of
    // the one of PortIndex (test servers); empty and 0: the standard ones.
    QString CaFile;
    quint16 ServerPort = 0;
};

class UserPageHost {
public:
    virtual ~UserPageHost() = default;

    // The set-up form's queues (null without a session).
    virtual cv::TRWStack *DataReadStack() { return nullptr; }
    virtual cv::TRWStack *TextPrintStack() { return nullptr; }
    // The connected controller's numbering and the graph list, for loading.
    virtual upf::LoadContext LoadContext() { return {}; }
    // A graph definition with this line key exists and registers.
    virtual bool RegisteredGraph(int32_t lineKey) { (void)lineKey; return false; }
    // The main window's "Align Available Text Left".
    virtual bool VarTextLeft() { return false; }
    // The print settings' "Print background image".
    virtual bool PrintBackground() { return false; }
    // The controller clock of the last clock reply (the computer's clock
    // without a session).
    virtual TDateTime ControllerTime();
    // The user name printed in page headings.
    virtual QString UserName() { return {}; }
    virtual PageMailSettings MailSettings() { return {}; }

    // The print queue: a user page file (kind 0) or a notes file (kind 3).
    // False when the program has no print queue.
    virtual bool QueuePrint(const QString &file, uint8_t kind) { (void)file, (void)kind; return false; }
    // Main-window commands the page forwards.
    virtual void PrintAllPages() {}
    virtual void ShowPrintQueue() {}
    virtual void PrinterSetup() {}
    virtual void PrintSettings() {}
    virtual void ShowHelp(int context) { (void)context; }
    // The graph window of a line, modal, owned by owner.
    virtual void ShowGraph(QWidget *owner, int department, int subDepartment, int page, int line, int decimals)
    {
        (void)owner, (void)department, (void)subDepartment, (void)page, (void)line, (void)decimals;
    }
    // The user-defined graph dialog of a line, modal. lineText and unit, as
    // the line's last value gave them (empty when unknown), name a new graph.
    virtual void CreateGraph(QWidget *owner, int department, int subDepartment, int page, int line,
                             const QString &lineText, const QString &unit)
    {
        (void)owner, (void)department, (void)subDepartment, (void)page, (void)line, (void)lineText, (void)unit;
    }
};

// The installed host; one with the defaults when none is installed.
UserPageHost &GetUserPageHost();
// The host stays owned by the caller; nullptr restores the defaults.
void SetUserPageHost(UserPageHost *host);
