#pragma once
// The user pages' and page print jobs' view of the session's request
// queues and clock, the mail and print settings, the print queue and the
// graph windows (UserPageHost).

#include "main/userpages/pagehost.h"

class TCorvalinSession;

class TShellUserPageHost : public UserPageHost {
public:
    // session: null without one (values then keep waiting).
    explicit TShellUserPageHost(TCorvalinSession *session) : session_(session) {}

    // The queues only while a set-up session runs.
    cv::TRWStack *DataReadStack() override;
    cv::TRWStack *TextPrintStack() override;
    upf::LoadContext LoadContext() override;
    bool RegisteredGraph(int32_t lineKey) override;
    bool VarTextLeft() override;
    bool PrintBackground() override;
    TDateTime ControllerTime() override;
    QString UserName() override;
    PageMailSettings MailSettings() override;
    bool QueuePrint(const QString &file, uint8_t kind) override;
    void PrintAllPages() override;
    void ShowPrintQueue() override;
    void PrinterSetup() override;
    void PrintSettings() override;
    void ShowHelp(int context) override;
    void ShowGraph(QWidget *owner, int department, int subDepartment, int page, int line, int decimals) override;
    void CreateGraph(QWidget *owner, int department, int subDepartment, int page, int line, const QString &lineText,
                     const QString &unit) override;

private:
    bool active() const;
    TCorvalinSession *session_;
};
