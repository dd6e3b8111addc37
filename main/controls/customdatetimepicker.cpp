#include "main/controls/customdatetimepicker.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QLocale>

namespace {

// The locale's short date with the year in four digits: a two-digit year
// would be read back into the wrong century.
QString shortDateFormat(const QLocale &locale)
{
    QString f = locale.dateFormat(QLocale::ShortFormat);
    if (!f.contains(QStringLiteral("yyyy")))
        f.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    return f;
}

} // namespace

TCustomDateTimePicker::TCustomDateTimePicker(QWidget *parent) : QDateTimeEdit(parent)
{
    setCalendarPopup(true);
    applyDisplayFormat();
    timer_ = cv::MakeTimer([this] { DoOnTimer(); });

    // The calendar popup exists from here on; its showing and hiding tell
    // when the calendar is dropped down and when it closes up.
    popup_ = calendarWidget()->window();
    if (popup_ && popup_ != this)
        popup_->installEventFilter(this);

    connect(this, &QDateTimeEdit::dateTimeChanged, this, [this] { DoOnChange(); });
    fWriteValue(cv::CurrentClock().now());
}

TCustomDateTimePicker::~TCustomDateTimePicker()
{
    if (popup_ && popup_ != this)
        popup_->removeEventFilter(this);
}

void TCustomDateTimePicker::applyDisplayFormat()
{
    const bool was = writing_;
    writing_ = true;
    setDisplayFormat(shortDateFormat(locale()));
    writing_ = was;
}

TDateTime TCustomDateTimePicker::shownValue() const
{
    return cv::fromQDateTime(dateTime());
}

void TCustomDateTimePicker::fWriteValue(TDateTime value)
{
    value_ = value;
    const bool was = writing_;
    writing_ = true;
    setDateTime(cv::toQDateTime(value));
    writing_ = was;
}

void TCustomDateTimePicker::DoOnChange()
{
    // While the calendar is open the user is still choosing; its close-up
    // takes the value.
    if (writing_ || dropped_)
        return;
    timer_->stop();
    timer_->start(kChangeDelayMs);
}

void TCustomDateTimePicker::DoOnTimer()
{
    value_ = shownValue();
    timer_->stop();
    Q_EMIT OnChange();
}

void TCustomDateTimePicker::DoOnCloseUp()
{
    timer_->stop();
    value_ = shownValue();
    Q_EMIT OnChange();
}

bool TCustomDateTimePicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == popup_) {
        if (event->type() == QEvent::Show) {
            dropped_ = true;
        } else if (event->type() == QEvent::Hide && dropped_) {
            dropped_ = false;
            DoOnCloseUp();
        }
    }
    return QDateTimeEdit::eventFilter(watched, event);
}

void TCustomDateTimePicker::changeEvent(QEvent *event)
{
    QDateTimeEdit::changeEvent(event);
    if (event->type() == QEvent::LocaleChange)
        applyDisplayFormat();
}
