#include "main/printing/schedule.h"

#include "main/printing/outputreport.h"
#include "platform/datetime.h"

#include <QDir>
#include <cmath>

int ComputeNextSlot(int scheduleStart, int printsPerDay, int now)
{
    const int start = ((scheduleStart % 1440) + 1440) % 1440;
    int d = now - start;
    if (d < 0)
        d += 1440;
    int n = printsPerDay;
    if (n <= 0)
        n = 1;
    if (n > 1440)
        n = 1440;
    // Single precision on purpose: the slots of a stored schedule stay
    // where they always were (960 a day: minutes 0, 2, 3, 4, 6, ...).
    const float interval = 1440.0f / float(n);
    int k = int(float(d) / interval);
    // Halves to the even minute (the default rounding mode).
    auto offset = [interval](int j) { return int(std::nearbyint(float(j + 1) * interval)); };
    // A slot rounded down onto this very minute is not the next one: the
    // tick of this minute has already come, so the slot after it is due.
    // (Taken as it falls, 1439 a day would output only half of its slots.)
    while (offset(k) <= d)
        ++k;
    int slot = start + offset(k);
    if (slot >= 1440)
        slot -= 1440;
    return slot;
}

int MinuteOfDay(double dateTime)
{
    int h = 0, m = 0, s = 0, ms = 0;
    cv::decodeTime(dateTime, h, m, s, ms);
    return h * 60 + m;
}

QString AutoPrintMask()
{
    return QStringLiteral("AutoPrint*") + QStringLiteral(".upf");
}

QStringList FindAutoPrintFiles(const QString &userFolder)
{
    QDir dir(userFolder + QStringLiteral("UserPage"));
    if (!dir.exists())
        return {};
    // Name filters ignore letter case unless asked not to.
    return dir.entryList({AutoPrintMask()}, QDir::Files, QDir::Name);
}

bool TOutputSchedule::EmailPossible() const
{
    return MissingMailSettings().isEmpty();
}

QString TOutputSchedule::MissingMailSettings() const
{
    QStringList missing;
    if (s_.HostServer.trimmed().isEmpty())
        missing << QStringLiteral("\"Outgoing mail (SMTP) server\"");
    if (s_.SenderAddress.trimmed().isEmpty())
        missing << QStringLiteral("\"Sender email address\"");
    if (missing.isEmpty())
        return {};
    return missing.join(QStringLiteral(" and ")) + QStringLiteral(" not set in the print settings");
}

void TOutputSchedule::Start(int now)
{
    lastTick_ = now;
    nextSlot_ = ComputeNextSlot(s_.ScheduleStart, s_.PrintsPerDay, now);
}

void TOutputSchedule::outputFiles(const QStringList &files, bool minimised)
{
    const bool email = s_.AutoEmailEnabled && EmailPossible();
    const QString missing = s_.AutoEmailEnabled ? MissingMailSettings() : QString();
    for (const QString &name : files) {
        const QString path = UserFolder + QStringLiteral("UserPage/") + name;
        if (s_.AutoPrintEnabled)
            target_.QueuePrint(path);
        if (!missing.isEmpty())
            ReportPageOutput(path, TPageOutputKind::Email, false, missing);
        if (email || s_.AutoExportEnabled)
            target_.OpenPage(path, email, s_.AutoExportEnabled, minimised);
    }
}

void TOutputSchedule::MinuteTick(int now)
{
    if (running_)
        return;
    const int next = ComputeNextSlot(s_.ScheduleStart, s_.PrintsPerDay, now);
    const QStringList files = FindAutoPrintFiles(UserFolder);
    if (lastTick_ != now && nextSlot_ == now && !files.isEmpty() && s_.PrintsPerDay != 0) {
        running_ = true;
        outputFiles(files, false);
        slotsOutput_ += int(files.size());
        running_ = false;
    }
    if (ShowLabels) {
        const bool anything = s_.AutoPrintEnabled || (s_.AutoEmailEnabled && EmailPossible()) || s_.AutoExportEnabled;
        if (s_.PrintsPerDay != 0 && !files.isEmpty() && anything)
            ShowLabels(AutoPrintMask(), QString::asprintf("%2d:%2.2d hour", next / 60, next % 60));
        else
            ShowLabels(QStringLiteral("-"), QStringLiteral("-"));
    }
    lastTick_ = now;
    nextSlot_ = next;
}

int TOutputSchedule::StartAutoOutput()
{
    const QStringList files = FindAutoPrintFiles(UserFolder);
    outputFiles(files, true);
    return int(files.size());
}
