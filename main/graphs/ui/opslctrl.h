#pragma once
// TfOpslCtrl, "Data Exchange": sends one storage-control request through the
// link's storage-control slot and waits, modal, for its reply. The graph
// settings dialog runs every data-buffer and local-buffer command through it.
// When there is no link, or the link stops while the dialog waits (the
// connection is lost, the session ends), the exchange ends at once with the
// error reply the link gives for a request it gave up (CAN, the letters), as
// an unanswered request does after the link's retries.

#include "main/link/records.h"
#include "platform/clock.h"
#include "platform/winmsg.h"

#include <QDialog>
#include <memory>

class QLabel;
class QPushButton;

class TfOpslCtrl : public QDialog, public cv::MessageTarget {
    Q_OBJECT
public:
    explicit TfOpslCtrl(QWidget *owner = nullptr);
    ~TfOpslCtrl() override;

    // The request to send; after an answered exchange the reply (its first
    // 48 bytes).
    cv::CVTxString Request;

    // How often a waiting dialog looks whether the link still runs.
    static constexpr int LinkCheckMs = 250;

    // One exchange of Request: true (OK) with the reply in Request, false
    // when the user cancelled before a reply came (Request as sent).
    bool Exchange();

    QLabel *Label1 = nullptr;
    QPushButton *BbCancel = nullptr;

    void TntFormShow();
    // UM_OPSLCTRLREPLY and nothing else.
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    HWND Handle() const { return handle_; }
    uint16_t RunId() const { return runId_; }

protected:
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private:
    void Send();
    void CheckLink();
    // The link's error reply for a request it gave up, as the reply of this
    // exchange.
    void AnswerLocally();

    cv::WindowHandle handle_{this};
    uint16_t runId_ = 0;
    bool waiting_ = false;
    bool opened_ = false; // shown by an exchange and not yet closed

    std::unique_ptr<cv::ITimer> linkCheck_;
};
