#pragma once
// The "Automatic Closing" dialog of an automatic run: it waits until the
// data-buffer read-out and the automatic output have both finished, then
// fills a gauge for 60 s (600 ticks of 100 ms) and closes itself with OK.

#include "platform/clock.h"
#include "platform/winmsg.h"

#include <QDialog>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

// The dialog's decisions, without widgets.
class TAutoCloseLogic {
public:
    enum class SideText { Dash, Busy, Ready }; // "-", "Busy" in red, "Ready" in green
    static constexpr int GaugeMax = 600;

    // TntFormShow: a side that is already finished is done at once and keeps "-".
    void Show(bool buffersReady, bool autoOutputDone);
    // UM_BUFFERSREAD.
    void BuffersRead();
    // One 100 ms tick; true when the gauge has run out (close with OK).
    bool Tick(bool autoOutputDone);

    bool DataDone() const { return dataDone_; }
    bool OutputDone() const { return outputDone_; }
    SideText DataText() const { return dataText_; }
    SideText OutputText() const { return outputText_; }
    int Progress() const { return progress_; }

private:
    bool dataDone_ = false;
    bool outputDone_ = false;
    SideText dataText_ = SideText::Dash;
    SideText outputText_ = SideText::Dash;
    int progress_ = 0;
};

class TfAutoClose : public QDialog, public cv::MessageTarget {
    Q_OBJECT
public:
    enum Result { ResultCancel = 0, ResultOk = 1, ResultAbort = 2 };

    explicit TfAutoClose(QWidget *owner);
    ~TfAutoClose() override;

    // Set before the dialog is shown.
    bool BuffersReady = false;
    // Whether the automatic output has finished (the print settings form's AutoOutputDone).
    std::function<bool()> AutoOutputDone = [] { return true; };
    // What the automatic output could not do, one line a page and kind. The
    // output side then ends as "Failed" (red) and the lines are listed.
    std::function<QStringList()> AutoOutputFailures = [] { return QStringList(); };
    QLabel *lbFailures = nullptr;

    QCheckBox *CbShutDown = nullptr;
    QLabel *lbDataBuffers = nullptr;
    QLabel *lbAutoPrint = nullptr;
    QLabel *lbDataStat = nullptr;
    QLabel *lbAutoStat = nullptr;
    QProgressBar *Gauge = nullptr;
    QPushButton *btStop = nullptr;
    QPushButton *BbExit = nullptr;
    QPushButton *SbHelp = nullptr;

    HWND Handle() const { return handle_; }
    const TAutoCloseLogic &Logic() const { return logic_; }

    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void TntFormShow();
    void BuffersRead();
    void SDTimerTimer();
    void SbHelpClick();
    void showSides();

    TAutoCloseLogic logic_;
    std::unique_ptr<cv::ITimer> SDTimer;
    cv::WindowHandle handle_;
    bool shown_ = false;
    int helpContext_ = 0;
};
