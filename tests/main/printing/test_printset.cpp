// The print settings form and its schedule: the slots of a day, the minute
// ticks that output the AutoPrint pages, the form's checks, and the printer
// choice applied to a document.
#include "printfixture.h"

#include "main/controls/cspinedit.h"
#include "main/printing/memoprint.h"
#include "main/printing/printersetup.h"
#include "main/printing/printset.h"
#include "platform/usermessages.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPrinter>
#include <QTabWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

struct SlotCase {
    int start, perDay, now, next;
};

TEST(Schedule, NextSlotOverTheDay)
{
    const SlotCase cases[] = {
        // 3 a day from 08:00: 00:00, 08:00, 16:00
        {480, 3, 0, 480}, {480, 3, 479, 480}, {480, 3, 480, 960}, {480, 3, 959, 960}, {480, 3, 1000, 0},
        // 7 a day from 0: 0, 206, 411, 617, 823, 1029, 1234; a slot rounded
        // down (411.4, 617.1) is not the next one during its own minute
        {0, 7, 0, 206}, {0, 7, 205, 206}, {0, 7, 206, 411}, {0, 7, 410, 411}, {0, 7, 411, 617},
        {0, 7, 617, 823}, {0, 7, 823, 1029}, {0, 7, 1029, 1234}, {0, 7, 1234, 0}, {0, 7, 1439, 0},
        // every minute a slot, across midnight
        {0, 1440, 0, 1}, {0, 1440, 700, 701}, {0, 1440, 1439, 0}, {17, 1440, 1439, 0},
        // one a day: only the start, the same minute the next day
        {480, 1, 100, 480}, {480, 1, 480, 480}, {480, 1, 1439, 480},
        // none a day counts as one
        {600, 0, 0, 600},
        // 960 a day (1.5 minutes): halves go to the even minute: 0, 2, 3, 4, 6, 8
        {0, 960, 0, 2}, {0, 960, 2, 3}, {0, 960, 3, 4}, {0, 960, 4, 6}, {0, 960, 5, 6}, {0, 960, 6, 8},
        // a start late in the day: slots 23:50 and 11:50, across midnight
        {1430, 2, 1435, 710}, {1430, 2, 5, 710}, {1430, 2, 710, 1430},
        // values a form never gives (a hand-edited file) are taken in range
        {2000, 3, 0, 80}, {-60, 1, 0, 1380}, {0, 5000, 10, 11}, {0, -3, 10, 0},
    };
    for (const SlotCase &c : cases)
        EXPECT_EQ(ComputeNextSlot(c.start, c.perDay, c.now), c.next)
            << "start " << c.start << " per day " << c.perDay << " now " << c.now;
}

// Records what the schedule hands out.
class FakeTarget : public TAutoOutputTarget {
public:
    void QueuePrint(const QString &file) override { log << QStringLiteral("print ") + name(file); }
    void OpenPage(const QString &file, bool email, bool exportPage, bool minimised) override
    {
        log << QStringLiteral("open %1 mail=%2 export=%3 %4")
                   .arg(name(file))
                   .arg(int(email))
                   .arg(int(exportPage))
                   .arg(minimised ? QStringLiteral("minimised") : QStringLiteral("zero-sized"));
    }
    bool Busy() override { return busy; }
    static QString name(const QString &f) { return f.mid(f.lastIndexOf(u'/') + 1); }
    QStringList log;
    bool busy = false;
};

class ScheduleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + QStringLiteral("/");
        QDir().mkpath(folder + QStringLiteral("UserPage"));
        for (const char *f : {"AutoPrint1.upf", "autoprintB.UPF", "Other.upf", "AutoPrint.txt"}) {
            QFile file(folder + QStringLiteral("UserPage/") + QString::fromLatin1(f));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        schedule.UserFolder = folder;
        schedule.ShowLabels = [this](const QString &f, const QString &t) { labels = f + u'|' + t; };
    }
    QTemporaryDir dir;
    QString folder;
    TPrintSetSettings s;
    FakeTarget target;
    TOutputSchedule schedule{s, target};
    QString labels;
};

TEST_F(ScheduleTest, EachSlotOutputsEveryAutoPrintPageOnce)
{
    s.ScheduleStart = 480;
    s.PrintsPerDay = 3;
    s.AutoPrintEnabled = true;
    s.AutoExportEnabled = true;
    s.AutoEmailEnabled = true; // no server: no e-mail
    schedule.Start(470);
    struct Tick {
        int minute;
        int outputs; // lines handed out by this tick
    };
    // 480 and 960 are slots; a repeated tick never outputs twice; a skipped
    // minute (1439 -> 1 over midnight) skips the slot 0.
    const Tick ticks[] = {{478, 0}, {479, 0}, {480, 4}, {480, 0}, {481, 0}, {959, 0},
                          {960, 4}, {961, 0}, {1439, 0}, {1, 0},  {479, 0}, {480, 4}};
    for (const Tick &t : ticks) {
        const qsizetype before = target.log.size();
        schedule.MinuteTick(t.minute);
        EXPECT_EQ(target.log.size() - before, t.outputs) << "minute " << t.minute;
    }
    EXPECT_EQ(target.log.mid(0, 4), (QStringList{QStringLiteral("print AutoPrint1.upf"),
                                                 QStringLiteral("open AutoPrint1.upf mail=0 export=1 zero-sized"),
                                                 QStringLiteral("print autoprintB.UPF"),
                                                 QStringLiteral("open autoprintB.UPF mail=0 export=1 zero-sized")}));
    EXPECT_EQ(labels, QStringLiteral("AutoPrint*.upf|16:00 hour"));

    // With a server and a sender, the page is opened to mail it too.
    s.HostServer = QStringLiteral("127.0.0.1");
    s.SenderAddress = QStringLiteral("plant@example.invalid");
    target.log.clear();
    schedule.MinuteTick(959);
    schedule.MinuteTick(960);
    EXPECT_TRUE(target.log.contains(QStringLiteral("open AutoPrint1.upf mail=1 export=1 zero-sized")));
}

TEST_F(ScheduleTest, ADayOfTicksOutputsOncePerSlot)
{
    s.AutoPrintEnabled = true;
    for (const int perDay : {7, 960, 1439, 1440}) {
        s.PrintsPerDay = perDay;
        s.ScheduleStart = 7;
        schedule.Start(0);
        target.log.clear();
        // A whole day from 00:01, and the first minute of the next day: as
        // many outputs as slots, also where slots lie closer than two minutes.
        for (int m = 1; m <= 1440; ++m)
            schedule.MinuteTick(m % 1440);
        EXPECT_EQ(target.log.size(), 2 * perDay) << perDay << " a day";
    }
}

TEST_F(ScheduleTest, NothingIsDueWithoutCountFilesOrKinds)
{
    s.ScheduleStart = 0;
    s.PrintsPerDay = 0;
    s.AutoPrintEnabled = true;
    schedule.Start(0);
    for (int m = 1; m < 5; ++m)
        schedule.MinuteTick(m);
    EXPECT_TRUE(target.log.isEmpty());
    EXPECT_EQ(labels, QStringLiteral("-|-"));

    // Mail on without a server, nothing else: labels "-".
    s.PrintsPerDay = 1440;
    s.AutoPrintEnabled = false;
    s.AutoEmailEnabled = true;
    schedule.MinuteTick(6);
    EXPECT_EQ(labels, QStringLiteral("-|-"));

    // No UserPage folder: no output.
    s.AutoPrintEnabled = true;
    QDir(folder + QStringLiteral("UserPage")).removeRecursively();
    schedule.MinuteTick(7);
    schedule.MinuteTick(8);
    EXPECT_TRUE(target.log.isEmpty());
    EXPECT_EQ(labels, QStringLiteral("-|-"));
}

TEST_F(ScheduleTest, AutomaticRunOutputsEveryPageOnceWhateverTheSchedule)
{
    s.PrintsPerDay = 0;
    s.AutoPrintEnabled = true;
    s.AutoExportEnabled = true;
    EXPECT_EQ(schedule.StartAutoOutput(), 2);
    EXPECT_EQ(target.log, (QStringList{QStringLiteral("print AutoPrint1.upf"),
                                       QStringLiteral("open AutoPrint1.upf mail=0 export=1 minimised"),
                                       QStringLiteral("print autoprintB.UPF"),
                                       QStringLiteral("open autoprintB.UPF mail=0 export=1 minimised")}));
    target.busy = true;
    EXPECT_FALSE(schedule.AutoOutputDone());
    target.busy = false;
    EXPECT_TRUE(schedule.AutoOutputDone());
}

class PrintSetForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        s.PrintsPerDay = 4;
        s.ScheduleStart = 6 * 60 + 5;
        s.MailPassword = QStringLiteral("s3cret");
        form = std::make_unique<TfPrintSet>(nullptr, s, varTextLeft, target, [this] { return clock; });
        form->TntFormShow();
    }
    TPrintSetSettings s;
    bool varTextLeft = false;
    FakeTarget target;
    TDateTime clock = 45000.0 + 10.0 / 24;
    std::unique_ptr<TfPrintSet> form;
};

TEST_F(PrintSetForm, InvalidFieldsKeepTheDialogOpenWithTheFocusThere)
{
    EXPECT_EQ(form->EbTijdMin->text(), QStringLiteral("05"));
    // The stored password is never shown.
    EXPECT_TRUE(form->EdtPassword->text().isEmpty());
    // A picture of each page on request, to look at the form as a user does.
    if (const QString shot = qEnvironmentVariable("CV_PRINTSET_SHOT"); !shot.isEmpty()) {
        form->show();
        for (int i = 0; i < form->Notebook1->count(); ++i) {
            form->Notebook1->setCurrentIndex(i);
            form->grab().save(shot + QString::number(i) + QStringLiteral(".png"));
        }
    }
    EXPECT_EQ(form->EdtPassword->echoMode(), QLineEdit::Password);
    form->show();
    const TPrintSetSettings before = s;
    struct Bad {
        TCSpinEdit *TfPrintSet::*field;
        const char *text;
    };
    const Bad bad[] = {{&TfPrintSet::EbAantal, "1441"}, {&TfPrintSet::EbAantal, "x"},  {&TfPrintSet::EbAantal, "-1"},
                       {&TfPrintSet::EbTijdUur, "24"},  {&TfPrintSet::EbTijdUur, ""},  {&TfPrintSet::EbTijdMin, "60"},
                       {&TfPrintSet::EbTijdMin, "5.5"}};
    for (const Bad &b : bad) {
        form->TntFormShow();
        form->Notebook1->setCurrentIndex(2);
        form->ChbxAutoPrint->setChecked(true);
        (form.get()->*b.field)->setText(QString::fromLatin1(b.text));
        form->TntBitBtn1Click();
        EXPECT_TRUE(form->isVisible()) << b.text;
        EXPECT_EQ(s, before) << b.text;
        EXPECT_EQ(form->Notebook1->currentIndex(), 0) << b.text;
        EXPECT_TRUE((form.get()->*b.field)->hasFocus() || !QApplication::activeWindow()) << b.text;
    }
}

// The user types into one of the three number fields of the modal form and
// confirms with Enter or with a mouse click on OK. A number in range is
// stored; one out of range keeps the form open with the focus on that
// field and what was typed still there, however OK was pressed (a click
// moves the focus out of the field first), and stores nothing.
TEST_F(PrintSetForm, OkByEnterOrMouseTakesOnlyNumbersInRange)
{
    struct Field {
        TCSpinEdit *TfPrintSet::*edit;
        const char *inRange, *outOfRange;
        int count, start; // stored for the number in range
    };
    const Field fields[] = {{&TfPrintSet::EbAantal, "1440", "1441", 1440, 6 * 60 + 5},
                            {&TfPrintSet::EbTijdUur, "23", "24", 4, 23 * 60 + 5},
                            {&TfPrintSet::EbTijdMin, "59", "60", 4, 6 * 60 + 59}};
    for (const Field &f : fields)
        for (const bool mouse : {false, true})
            for (const bool inRange : {true, false}) {
                s.PrintsPerDay = 4;
                s.ScheduleStart = 6 * 60 + 5;
                const TPrintSetSettings before = s;
                TCSpinEdit *edit = form.get()->*f.edit;
                const QString typed = QString::fromLatin1(inRange ? f.inRange : f.outOfRange);
                const std::string name =
                    edit->objectName().toStdString() + " " + typed.toStdString() + (mouse ? " click" : " Enter");
                bool stayedOpen = false, focusThere = false;
                QString shown;
                QTimer::singleShot(0, form.get(), [&] {
                    QApplication::setActiveWindow(form.get());
                    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get())) << name;
                    QTest::mouseClick(edit, Qt::LeftButton);
                    edit->selectAll();
                    QTest::keyClicks(edit, typed);
                    if (mouse)
                        QTest::mouseClick(form->TntBitBtn1, Qt::LeftButton);
                    else
                        QTest::keyClick(edit, Qt::Key_Return);
                    stayedOpen = form->isVisible();
                    focusThere = edit->hasFocus();
                    shown = edit->text();
                    if (stayedOpen)
                        form->reject();
                });
                const bool accepted = form->ShowModalCentred();
                EXPECT_EQ(accepted, inRange) << name;
                if (inRange) {
                    EXPECT_EQ(s.PrintsPerDay, f.count) << name;
                    EXPECT_EQ(s.ScheduleStart, f.start) << name;
                } else {
                    EXPECT_TRUE(stayedOpen) << name;
                    EXPECT_TRUE(focusThere) << name;
                    EXPECT_EQ(shown, typed) << name;
                    EXPECT_EQ(s, before) << name;
                }
            }
}

TEST_F(PrintSetForm, OkStoresEveryFieldAndKeepsAnUntypedPassword)
{
    form->show();
    form->EbAantal->setText(QStringLiteral("1440"));
    form->EbTijdUur->setText(QStringLiteral("23"));
    form->EbTijdMin->setText(QStringLiteral("59"));
    form->ckPrintBack->setChecked(true);
    form->ChbxAutoExport->setChecked(true);
    form->CbVarTxtLinks->setChecked(true);
    form->edtSenderAddress->setText(QStringLiteral("plant@example.invalid"));
    form->edtMailHostServer->setText(QStringLiteral("127.0.0.1"));
    form->CbbPortNumber->setCurrentIndex(1);
    form->CbbConnectSecurity->setCurrentIndex(1);
    form->CbbAuthMethod->setCurrentIndex(0);
    form->CbbAuthMethodSelect();
    EXPECT_FALSE(form->EdtUserName->isEnabled());
    EXPECT_FALSE(form->LbPassword->isEnabled());
    form->CbbAuthMethod->setCurrentIndex(1);
    form->CbbAuthMethodSelect();
    EXPECT_TRUE(form->EdtPassword->isEnabled());
    form->EdtUserName->setText(QStringLiteral("mailer"));
    form->TntBitBtn1Click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(s.PrintsPerDay, 1440);
    EXPECT_EQ(s.ScheduleStart, 23 * 60 + 59);
    EXPECT_TRUE(s.PrintBackground && s.AutoExportEnabled && !s.AutoPrintEnabled && varTextLeft);
    EXPECT_EQ(s.PortIndex, 1);
    EXPECT_EQ(s.SecurityIndex, 1);
    EXPECT_EQ(s.AuthMethodIndex, 1);
    EXPECT_EQ(s.MailUserName, QStringLiteral("mailer"));
    EXPECT_EQ(s.MailPassword, QStringLiteral("s3cret")); // nothing typed: kept

    form->show();
    form->TntFormShow();
    form->EdtPassword->setText(QStringLiteral("n3w"));
    form->TntBitBtn1Click();
    EXPECT_EQ(s.MailPassword, QStringLiteral("n3w"));
    EXPECT_TRUE(form->EdtPassword->text().isEmpty());
}

TEST_F(PrintSetForm, TheMinuteMessageReachesTheSchedule)
{
    EXPECT_EQ(form->Schedule().LastTickMinute(), 600); // the clock at creation
    clock = 45000.0 + (10.0 * 60 + 1) / 1440;
    cv::PostMessage(form->Handle(), UM_MINUTETICK, 0, 0);
    ASSERT_TRUE(cvtest::waitFor([&] { return form->Schedule().LastTickMinute() == 601; }, 2000));
}

QSizeF PdfMediaBox(const QByteArray &pdf)
{
    static const QRegularExpression re(QStringLiteral("/MediaBox\\s*\\[\\s*0\\s+0\\s+([0-9.]+)\\s+([0-9.]+)"));
    const auto m = re.match(QString::fromLatin1(pdf));
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

TEST_F(PrintTest, ThePrinterChoiceReachesEveryDocument)
{
    struct Choice {
        int16_t paper;
        int16_t orientation;
        QSizeF points; // width x height of the page in the file
    };
    const Choice choices[] = {{9, 1, {595, 842}}, {11, 2, {595, 420}}, {1, 1, {612, 792}}};
    const QString text = file(QStringLiteral("note.txt"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("one line\n");
    }
    for (const Choice &c : choices) {
        TPrinterSettings ps;
        ps.PrintToFile = true;
        ps.dmFields = 0x3;
        ps.dmPaperSize = c.paper;
        ps.dmOrientation = c.orientation;
        cv::Printer().SetTarget(cv::PrintTargetFromSettings(ps, pdfFolder));
        for (const QString &old : pdfs())
            QFile::remove(pdfFolder + old);
        manager->AddJob(nullptr, text, PrintJobNotes);
        ASSERT_TRUE(drain());
        ASSERT_EQ(pdfs().size(), 1);
        QFile f(pdfFolder + pdfs().first());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QSizeF box = PdfMediaBox(f.readAll());
        EXPECT_NEAR(box.width(), c.points.width(), 1.5) << c.paper;
        EXPECT_NEAR(box.height(), c.points.height(), 1.5) << c.paper;
    }

    // The choice of a dialog goes back into the stored form.
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A5));
    printer.setPageOrientation(QPageLayout::Landscape);
    TPrinterSettings back;
    cv::StorePrinterChoice(printer, back);
    EXPECT_TRUE(back.PrintToFile);
    EXPECT_EQ(back.dmPaperSize, 11);
    EXPECT_EQ(back.dmOrientation, 2);
    EXPECT_EQ(back.dmFields & 0x3, 0x3);
    // A printer that is not installed is kept by name; documents then go to
    // the default printer (or a file when there is none).
    TPrinterSettings gone;
    gone.PrinterName = QStringLiteral("removed-printer");
    gone.PrinterIndex = 3;
    EXPECT_EQ(cv::PrintTargetFromSettings(gone).PrinterName, QStringLiteral("removed-printer"));
    EXPECT_FALSE(cv::PaperSizeFromNumber(999, 0, 0).isValid());
    EXPECT_NEAR(cv::PaperSizeFromNumber(256, 1500, 1000).size(QPageSize::Millimeter).width(), 100, 0.01);
}

} // namespace
