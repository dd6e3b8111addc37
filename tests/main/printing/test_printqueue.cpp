#include "printfixture.h"
#include "tests/common/cuttexts.h"

#include <QListWidget>
#include <QPushButton>

namespace {

// A job the test drives: ready and finished when the test says so.
class FakeJob : public TPrintJobForm {
public:
    FakeJob(TfPrintManager *owner, const QString &name, HWND *slot, QStringList *log)
        : TPrintJobForm(owner, slot), name_(name), log_(log)
    {
    }
    void Prepare() override {}
    void PrintJob() override
    {
        log_->append(QStringLiteral("print ") + name_);
        ASSERT_TRUE(cv::Printer().BeginDoc(name_));
        printing_ = true;
    }
    void AbortJob() override
    {
        log_->append(QStringLiteral("abort ") + name_);
        if (printing_) {
            RemoveFromQueue();
            left_ = true;
            return;
        }
        noNext_ = true;
        Close();
    }
    bool HasWindow() const override { return true; }
    bool IsPrinting() const override { return printing_; }
    void Close() override
    {
        if (printing_)
            return;
        if (!left_)
            RemoveFromQueue();
        if (!noNext_)
            PostNext();
        noNext_ = true;
        Release();
    }
    void Ready() { PostReady(); }
    void Finish()
    {
        cv::Printer().EndDoc();
        printing_ = false;
        log_->append(QStringLiteral("done ") + name_);
        Close();
    }

private:
    QString name_;
    QStringList *log_;
    bool printing_ = false, left_ = false, noNext_ = false;
};

class PrintQueueTest : public PrintTest {
protected:
    void SetUp() override
    {
        PrintTest::SetUp();
        SetUserPageJobFactory([this](TfPrintManager *owner, const QString &file, HWND *slot) {
            auto *j = new FakeJob(owner, file, slot, &log);
            jobs.append(j);
            return j;
        });
    }
    FakeJob *add(const QString &name)
    {
        manager->AddJob(nullptr, name, PrintJobUserPage);
        return jobs.back();
    }
    QStringList listed() const
    {
        QStringList out;
        for (int i = 0; i < manager->ListBox1->count(); ++i)
            out << manager->ListBox1->item(i)->text();
        return out;
    }
    QStringList log;
    QList<QPointer<FakeJob>> jobs;
};

} // namespace

TEST_F(PrintQueueTest, ReadyJobsPrintOneAtATimeNearestTheHeadFirst)
{
    FakeJob *a = add(QStringLiteral("a"));
    FakeJob *b = add(QStringLiteral("b"));
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // The second is ready first: it prints, and the first waits although
    // it becomes ready meanwhile.
    b->Ready();
    cvtest::processEventsFor(10);
    EXPECT_EQ(log, QStringList{QStringLiteral("print b")});
    a->Ready();
    cvtest::processEventsFor(10);
    EXPECT_EQ(log, QStringList{QStringLiteral("print b")});
    // A job added while b prints stays queued too.
    FakeJob *c = add(QStringLiteral("c"));
    c->Ready();
    cvtest::processEventsFor(10);
    EXPECT_EQ(log.size(), 1);
    // b closes and asks for the next job: a, then c.
    b->Finish();
    cvtest::processEventsFor(10);
    EXPECT_EQ(log.last(), QStringLiteral("print a"));
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    a->Finish();
    cvtest::processEventsFor(10);
    EXPECT_EQ(log.last(), QStringLiteral("print c"));
    c->Finish();
    EXPECT_TRUE(drain());
    EXPECT_EQ(pdfs().size(), 3);
}

TEST_F(PrintQueueTest, ReadyAndRemovalOfUnknownHandlesAreIgnored)
{
    add(QStringLiteral("a"));
    manager->UMPrintJobReady(WPARAM(12345));
    manager->RemoveJob(HWND(12345));
    EXPECT_EQ(manager->JobCount(), 1);
    EXPECT_TRUE(log.isEmpty());
    // Kinds without a job form, and a terminal job without data, add nothing.
    manager->AddJob(nullptr, QStringLiteral("x"), 1);
    manager->AddJob(nullptr, QStringLiteral("Terminal-010203"), PrintJobTerminal);
    EXPECT_EQ(manager->JobCount(), 1);
}

TEST_F(PrintQueueTest, AbortAsksOnlyWithJobsAndRemovesThemAll)
{
    manager->TntBitBtn2Click();
    EXPECT_TRUE(msgs.shown().isEmpty());

    FakeJob *a = add(QStringLiteral("a"));
    add(QStringLiteral("b"));
    a->Ready();
    cvtest::processEventsFor(10);
    ASSERT_TRUE(cv::Printer().Printing());
    msgs.queueAnswer(cv::Btn::No);
    manager->TntBitBtn2Click();
    EXPECT_EQ(manager->JobCount(), 2);
    msgs.queueAnswer(cv::Btn::Yes);
    manager->TntBitBtn2Click();
    ASSERT_EQ(msgs.shown().size(), 2);
    EXPECT_EQ(msgs.shown()[1].text, QStringLiteral("Abort all printjobs?"));
    EXPECT_EQ(msgs.shown()[1].caption, QStringLiteral("Confirmation"));
    // Both left the list at once; the printing one still holds the printer.
    EXPECT_EQ(manager->JobCount(), 0);
    EXPECT_EQ(manager->ListBox1->count(), 0);
    EXPECT_EQ(log, (QStringList{QStringLiteral("print a"), QStringLiteral("abort a"), QStringLiteral("abort b")}));
    a->Finish();
    EXPECT_TRUE(drain());
}

TEST_F(PrintQueueTest, ClosingOnlyMinimisesAndClickingShowsOnlyWindowedJobs)
{
    manager->show();
    FakeJob *a = add(QStringLiteral("a"));
    a->Ready();
    cvtest::processEventsFor(10); // a holds the printer
    manager->AddJob(nullptr, file(QStringLiteral("notes.txt")), PrintJobNotes);
    add(QStringLiteral("b"));
    ASSERT_EQ(manager->JobCount(), 3);

    manager->close();
    EXPECT_TRUE(manager->isMinimized() || manager->windowState() & Qt::WindowMinimized);
    EXPECT_EQ(manager->JobCount(), 3);
    ShowPrintManager();
    EXPECT_FALSE(manager->windowState() & Qt::WindowMinimized);

    // The memo job has no window to show; a user page job has.
    manager->ListBox1->setCurrentRow(1);
    manager->ListBox1Click();
    auto it = manager->Jobs().begin();
    ++it;
    EXPECT_FALSE(it->Form->isVisible());
    manager->ListBox1->setCurrentRow(2);
    manager->ListBox1Click();
    EXPECT_TRUE(jobs.back()->isVisible());
    manager->ListBox1->setCurrentRow(-1);
    manager->ListBox1Click();

    a->Finish();
    // The memo prints next (it was ready); b never reports ready.
    ASSERT_TRUE(cvtest::waitFor([&] { return manager->JobCount() == 1; }, 5000));
    EXPECT_EQ(manager->Jobs().front().Window, jobs.back()->Handle());
}

TEST_F(PrintQueueTest, DestroyingTheQueueAbortsEveryJob)
{
    FakeJob *a = add(QStringLiteral("a"));
    add(QStringLiteral("b"));
    a->Ready();
    cvtest::processEventsFor(10);
    delete manager;
    manager = nullptr;
    EXPECT_EQ(log, (QStringList{QStringLiteral("print a"), QStringLiteral("abort a"), QStringLiteral("abort b")}));
    // The printing job outlives the queue and ends on its own.
    ASSERT_TRUE(a);
    a->Finish();
    cvtest::processEventsFor(10);
    EXPECT_FALSE(cv::Printer().Printing());
    manager = CreatePrintManager(nullptr);
}

// The queue window shows its texts whole, with a job listed.
TEST_F(PrintQueueTest, ShowsItsTextsWhole)
{
    manager->show();
    add(QStringLiteral("a"));
    cvtest::processEventsFor(10);
    manager->grab().save(cvtest::binaryDir() + QStringLiteral("/printqueue.png"));
    EXPECT_EQ(cvtest::TextsCutOff(manager).join(QStringLiteral(" | ")).toStdString(), "");
}
