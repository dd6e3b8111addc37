#pragma once
// TCustomDateTimePicker: a date picker with a calmer change event. While the
// user types or steps through a date nothing is reported; the shown value is
// taken into DateTime and OnChange raised one second after the last change,
// or at once when the drop-down calendar closes. Code that writes the value
// (fWriteValue) raises nothing.
//
// The one-second timer comes from the current cv::TimerFactory, so tests
// drive it with a ManualTimerFactory.

#include "platform/clock.h"
#include "platform/datetime.h"

#include <QDateTimeEdit>
#include <QPointer>

#include <memory>

class TCustomDateTimePicker : public QDateTimeEdit {
    Q_OBJECT

public:
    explicit TCustomDateTimePicker(QWidget *parent = nullptr);
    ~TCustomDateTimePicker() override;

    // The last value taken (not what is shown while a change is pending).
    TDateTime DateTime() const { return value_; }
    // Stores the value and shows it, without OnChange.
    void fWriteValue(TDateTime value);
    // The calendar is open.
    bool DroppedDown() const { return dropped_; }

    static constexpr int kChangeDelayMs = 1000;

Q_SIGNALS:
    void OnChange();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void DoOnChange();
    void DoOnTimer();
    void DoOnCloseUp();
    TDateTime shownValue() const;
    void applyDisplayFormat();

    std::unique_ptr<cv::ITimer> timer_;
    QPointer<QWidget> popup_;
    TDateTime value_ = 0;
    bool writing_ = false;
    bool dropped_ = false;
};
