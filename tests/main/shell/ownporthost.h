/*
 * Wraps an existing page host and hands the calls on to it, so that a running program keeps its
 * own data, printing and graph behaviour while its mails go to a test's server. Only the mail
 * settings are altered on their way through.
 */
#pragma once
// The program's page host, with one change: the mail server listens on a
// port of its own (the settings only know 25, 587 and 465).
#include "main/userpages/pagehost.h"

class OwnPortHost : public UserPageHost {
public:
    OwnPortHost(UserPageHost &program, quint16 port) : p_(program), port_(port) {}
    PageMailSettings MailSettings() override
    {
        // Fetched anew on each call and changed in a local copy: the wrapped host keeps its
        // standard port, and its other mail settings pass through as they are.
        PageMailSettings m = p_.MailSettings();
        m.ServerPort = port_;
        return m;
    }
    cv::TRWStack *DataReadStack() override { return p_.DataReadStack(); }
    cv::TRWStack *TextPrintStack() override { return p_.TextPrintStack(); }
    upf::LoadContext LoadContext() override { return p_.LoadContext(); }
    bool RegisteredGraph(int32_t key) override { return p_.RegisteredGraph(key); }
    bool VarTextLeft() override { return p_.VarTextLeft(); }
    bool PrintBackground() override { return p_.PrintBackground(); }
    TDateTime ControllerTime() override { return p_.ControllerTime(); }
    QString UserName() override { return p_.UserName(); }
    bool QueuePrint(const QString &file, uint8_t kind) override { return p_.QueuePrint(file, kind); }
    void PrintAllPages() override { p_.PrintAllPages(); }
    void ShowPrintQueue() override { p_.ShowPrintQueue(); }
    void PrinterSetup() override { p_.PrinterSetup(); }
    void PrintSettings() override { p_.PrintSettings(); }
    void ShowHelp(int context) override { p_.ShowHelp(context); }
    void ShowGraph(QWidget *owner, int department, int subDepartment, int page, int line, int decimals) override
    {
        p_.ShowGraph(owner, department, subDepartment, page, line, decimals);
    }
    void CreateGraph(QWidget *owner, int department, int subDepartment, int page, int line, const QString &lineText,
                     const QString &unit) override
    {
        p_.CreateGraph(owner, department, subDepartment, page, line, lineText, unit);
    }

private:
    // Not owned: the wrapped host must live at least as long as this object, since the calls above
    // go through this reference.
    UserPageHost &p_;
    quint16 port_;
};
