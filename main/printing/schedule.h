#pragma once
// The output schedule of the AutoPrint user pages on the controller's clock,
// without widgets. A day holds PrintsPerDay slots, the first at
// ScheduleStart (minute of the day), the others spread evenly over the day
// and rounded to whole minutes (halves to even). At every new controller
// minute the scheduler outputs each AutoPrint page when the slot computed
// at the previous tick is this minute; a minute the clock skips skips its
// slot, and a tick repeated within a minute never outputs twice.
//
// Values that cannot come from the form but may stand in a hand-edited
// settings file are taken in range: the start modulo 1440, the count
// limited to 0..1440.

#include "main/settings/settings.h"

#include <QString>
#include <QStringList>
#include <functional>

// The first slot strictly after the minute of day now, in minutes of the
// day 0..1439. The slots of a day are start + j * 1440 / perDay (single
// precision, rounded half to even), j = 0 .. perDay - 1, modulo 1440.
int ComputeNextSlot(int scheduleStart, int printsPerDay, int now);

// Minute of the day (0..1439) of a date-time.
int MinuteOfDay(double dateTime);

// The AutoPrint pages of a profile: files "AutoPrint*.upf" (letter case
// ignored) in userFolder + "UserPage/", in name order.
QStringList FindAutoPrintFiles(const QString &userFolder);
// The mask the print queue shows: "AutoPrint*" + ".upf".
QString AutoPrintMask();

// What the scheduler asks of the page side: print, e-mail, export.
class TAutoOutputTarget {
public:
    virtual ~TAutoOutputTarget() = default;
    // Queues a print job (kind 0) of the page file.
    virtual void QueuePrint(const QString &file) = 0;
    // Opens the page so that it e-mails and/or exports itself and closes;
    // minimised (the automatic run at start) or zero-sized (the schedule).
    virtual void OpenPage(const QString &file, bool email, bool exportPage, bool minimised) = 0;
    // A user page window or a user page print job is still open.
    virtual bool Busy() = 0;
};

// The scheduler's state and decisions (TfPrintSet::MinuteTick,
// StartAutoOutput, AutoOutputDone). A page that is to be e-mailed while the
// mail settings lack a server or a sender is not opened for e-mail; its
// e-mail is reported as failed, naming what is missing.
class TOutputSchedule {
public:
    TOutputSchedule(const TPrintSetSettings &settings, TAutoOutputTarget &target)
        : s_(settings), target_(target)
    {
    }

    QString UserFolder;
    // The print queue's labels PaBestand ("File:") and PaTijd ("Time:").
    std::function<void(const QString &file, const QString &time)> ShowLabels;

    // At creation: the minute and slot of the clock now.
    void Start(int now);
    // One controller minute (the clock's minute of the day).
    void MinuteTick(int now);
    // The automatic run at start: every AutoPrint page once, whatever the
    // schedule says. Returns the number of pages handed out.
    int StartAutoOutput();
    bool AutoOutputDone() { return !target_.Busy(); }

    bool OutputRunning() const { return running_; }
    int LastTickMinute() const { return lastTick_; }
    int NextSlot() const { return nextSlot_; }
    // Pages handed out by the schedule since the start (not the automatic run).
    int SlotsOutput() const { return slotsOutput_; }
    // E-mail needs a server and a sender; blanks alone count as not set.
    bool EmailPossible() const;
    // What keeps e-mail from being possible, named as the print settings
    // name it; empty when it is possible.
    QString MissingMailSettings() const;

private:
    void outputFiles(const QStringList &files, bool minimised);

    const TPrintSetSettings &s_;
    TAutoOutputTarget &target_;
    bool running_ = false;
    int lastTick_ = -1;
    int nextSlot_ = -1;
    int slotsOutput_ = 0;
};
