// Live values of user pages against the controller simulator's reply table:
// the decoding of a value reply, the ring of requests of a page window, a
// refused line, a page closed or cleared while its request is out.
#include "simqueue.h"

#include "main/devicedesc/lookups.h"
#include "main/userpages/livevalues.h"
#include "main/userpages/ui/printpage.h"
#include "platform/msgservice.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using pagetest::SimHost;

namespace {

// The order of the members matters: host keeps working on ctl, and scope on msgs, so the objects
// they use are built before them and destroyed after them.
struct Values : ::testing::Test {
    cv::sim::Controller ctl{cv::cv71};
    SimHost host{ctl};
    cv::ScriptedMessageService msgs;
    cv::ScopedMessageService scope{&msgs};

    void SetUp() override
    {
        pagetest::LoadBoilerAndPump();
        SetUserPageHost(&host);
    }
    void TearDown() override
    {
        // The host was registered by its address, so it is taken out here, before the fixture
        // destroys it. The device list filled in SetUp is freed for the next test.
        SetUserPageHost(nullptr);
        FreeAfdList();
    }
    cv::CVRxString Reply(uint8_t dept, uint8_t sub, uint8_t page, uint8_t line)
    {
        // Asks the simulator directly, without the request queue, and converts the answer to the
        // form that DecodeValueReply takes. The length 6 must be given, because department, page
        // or line bytes may be 0 and would otherwise end the string.
        const char req[] = {'R', 'E', char(dept), char(sub), char(page), char(line)};
        cv::CVRxString rx;
        cv::SetRx(rx, ctl.answer(QByteArray(req, 6)));
        cv::ConvertReply(rx, cv::cv71, {}, cv::ConvertContext{ctl.model, false});
        return rx;
    }
    static TCellStatus Cell(uint8_t dept, uint8_t page, uint8_t line)
    {
        // The cell as it stands before its first reply. The sub-department is not set here and
        // keeps its default, so the tests use it for lines with sub-department 0.
        TCellStatus s;
        s.Source = csController;
        s.Kind = ckWaiting;
        s.Department = dept;
        s.Page = page;
        s.Line = line;
        return s;
    }
    static void AddCell(UserPageModel &p, int col, int row, uint8_t dept, uint8_t page, uint8_t line)
    {
        *p.ensureStatus(col, row) = Cell(dept, page, line);
        // The point is what a waiting cell shows, and it must still be there when a line is
        // refused.
        p.setText(col, row, QStringLiteral("."));
    }
};

cv::sim::Controller::Line L(int32_t v, uint8_t dec, uint16_t flags, uint8_t format = 0, uint8_t text = 0)
{
    // The value is a whole number with its decimals counted apart: 215 with 1 decimal is 21.5. The
    // last two arguments select a text by list and index and do not matter for plain numbers.
    cv::sim::Controller::Line l;
    l.value = v;
    l.decimals = dec;
    l.flags = flags;
    l.format = format;
    l.formatText = text;
    return l;
}

} // namespace

TEST_F(Values, DecodeValueReplyByKindOfReply)
{
    ctl.setLine(1, 0, 0, 2, L(215, 1, 0x0003));             // flow 21.5
    ctl.setLine(1, 0, 0, 1, L(0, 0, 0x0007, 0, 1));         // state: "Heating"
    ctl.setLine(1, 0, 10, 3, L(0, 0, 0x0007, 7, 9));        // pump: past the last list and text, "On"
    ctl.setLine(1, 0, 20, 1, L(0, 0, 0x0007, 0, 0));        // an empty text
    ctl.setLine(1, 0, 0, 5, L(-35, 1, 0x0002));             // no valid value
    struct Case {
        const char *name;
        TCellStatus cell;
        cv::CVRxString reply;
        bool varTextLeft;
        uint8_t kind;
        uint8_t alignment;
        QString text;
    };
    // The text is put together from the digits 215, the decimals 1, one more digit and the end
    // character. The setting for left text changes just that one digit, 0 or 2.
    const QString flowText = QStringLiteral("2151") + QChar(u'0') + QChar(char16_t(3));
    const QString flowLeft = QStringLiteral("2151") + QChar(u'2') + QChar(char16_t(3)); // the boiler shows 2 decimals
    // In the rows that must not decode, the cell keeps its waiting kind and its old text, yet the
    // alignment still becomes alRightBit. The alignment is therefore set even when the reply is
    // refused. It is alLeftBit for a text with the left setting alone.
    const Case cases[] = {
        {"number", Cell(1, 0, 2), Reply(1, 0, 0, 2), false, ckValue, alRightBit, flowText},
        {"number, text left", Cell(1, 0, 2), Reply(1, 0, 0, 2), true, ckValue, alRightBit, flowLeft},
        {"text", Cell(1, 0, 1), Reply(1, 0, 0, 1), false, ckText, alRightBit, QStringLiteral("Heating")},
        {"text left", Cell(1, 0, 1), Reply(1, 0, 0, 1), true, ckText, alLeftBit, QStringLiteral("Heating")},
        {"indexes past the end", Cell(1, 10, 3), Reply(1, 0, 10, 3), false, ckText, alRightBit, QStringLiteral("On")},
        {"empty text", Cell(1, 20, 1), Reply(1, 0, 20, 1), false, ckNothing, alRightBit, QString()},
        {"invalid value", Cell(1, 0, 5), Reply(1, 0, 0, 5), false, ckWaiting, alRightBit, QStringLiteral("old")},
        {"refused line", Cell(1, 0, 9), Reply(1, 0, 0, 9), false, ckWaiting, alRightBit, QStringLiteral("old")},
        {"reply of another line", Cell(1, 0, 3), Reply(1, 0, 0, 2), false, ckWaiting, alRightBit,
         QStringLiteral("old")},
        {"department not loaded", Cell(9, 0, 2), Reply(1, 0, 0, 2), false, ckWaiting, alRightBit,
         QStringLiteral("old")},
    };
    // Without the loaded description or a reply of the right size the rows below would fail for a
    // reason that has nothing to do with decoding.
    ASSERT_NE(FindAfd(1, 0), nullptr);
    ASSERT_EQ(cases[0].reply.Length, 16);
    for (const Case &c : cases) {
        TCellStatus cell = c.cell;
        // Starts on the left, so that a right alignment in the result was really set by the
        // decoding.
        cell.Alignment = alLeftBit;
        QString text = QStringLiteral("old");
        DecodeValueReply(c.reply, cell, text, c.varTextLeft);
        EXPECT_EQ(cell.Kind, c.kind) << c.name;
        EXPECT_EQ(cell.Alignment, c.alignment) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
}

TEST_F(Values, PageWindowReadsItsCellsInTurnAndARefusedLineKeepsWaiting)
{
    ctl.setLine(1, 0, 0, 2, L(215, 1, 0x0003));
    ctl.setLine(2, 0, 0, 1, L(42, 0, 0x0003));
    host.registered << 1000002;
    auto *page = new TfPrintPage;
    // Cells at (2, 1), (1, 3) and a refused line at (3, 3): row 1 first.
    AddCell(page->Page, 2, 1, 1, 0, 2);
    AddCell(page->Page, 1, 3, 2, 0, 1);
    AddCell(page->Page, 3, 3, 1, 0, 9);
    page->PendingValues = 3;
    page->RequestNextValue();
    ASSERT_TRUE(cvtest::waitFor([&] { return host.read.sent.size() >= 7; }, 5000));
    EXPECT_EQ(host.read.Lines().mid(0, 6), (QStringList{QStringLiteral("1.0.0.2"), QStringLiteral("2.0.0.1"),
                                                        QStringLiteral("1.0.0.9"), QStringLiteral("1.0.0.2"),
                                                        QStringLiteral("2.0.0.1"), QStringLiteral("1.0.0.9")}));
    EXPECT_EQ(page->Page.status(2, 1)->Kind, ckValue);
    EXPECT_EQ(ValueTextNumber(page->Page.text(2, 1), QLatin1Char('.')), QStringLiteral("21.5"));
    EXPECT_EQ(page->Page.status(2, 1)->MarkerIndex, 0); // its line registers
    EXPECT_EQ(ValueTextNumber(page->Page.text(1, 3), QLatin1Char('.')), QStringLiteral("42"));
    EXPECT_EQ(page->Page.status(1, 3)->MarkerIndex, -1);
    EXPECT_EQ(page->Page.status(3, 3)->Kind, ckWaiting);
    EXPECT_EQ(page->Page.text(3, 3), QStringLiteral("."));
    // The count began with three cells without a first value and has run out after two rounds.
    EXPECT_LT(page->PendingValues, 0);
    // A value that changes is shown at its next turn.
    ctl.setLine(1, 0, 0, 2, L(230, 1, 0x0003));
    ASSERT_TRUE(cvtest::waitFor(
        [&] { return ValueTextNumber(page->Page.text(2, 1), QLatin1Char('.')) == QStringLiteral("23.0"); }, 5000));
    delete page;
    // Lets the queue finish what was under way. A request of the deleted page left behind would
    // show up in the count below.
    cvtest::processEventsFor(20);
    EXPECT_EQ(host.read.stack->WaitingCount(), 0);
}

TEST_F(Values, ClosedOrClearedPageTakesNoLateReply)
{
    ctl.setLine(1, 0, 0, 2, L(215, 1, 0x0003));
    ctl.setLine(1, 0, 0, 3, L(180, 1, 0x0003));
    // A page closed while its request is out: the reply finds no window and
    // the queue goes on with the other page's request.
    auto *closing = new TfPrintPage;
    auto *other = new TfPrintPage;
    AddCell(closing->Page, 1, 1, 1, 0, 2);
    AddCell(other->Page, 1, 1, 1, 0, 3);
    host.read.hold = true;
    closing->RequestNextValue();
    other->RequestNextValue();
    // The reply is held back, so the request of the first page is running and just the request of
    // the second page still waits in the queue.
    EXPECT_EQ(host.read.stack->WaitingCount(), 1);
    // Deleted while its own request is running, which leaves a reply without a window to take it.
    delete closing;
    host.read.Release();
    ASSERT_TRUE(cvtest::waitFor([&] { return other->Page.status(1, 1)->Kind == ckValue; }, 5000));
    EXPECT_EQ(ValueTextNumber(other->Page.text(1, 1), QLatin1Char('.')), QStringLiteral("18.0"));

    // A page cleared while its request is out: the late reply (for the old
    // cell) is refused, the new cell gets its own value.
    host.read.hold = true;
    cvtest::processEventsFor(50); // the running request is now held
    other->ClearPage();
    AddCell(other->Page, 1, 1, 1, 0, 2);
    other->RequestNextValue();
    host.read.Release();
    ASSERT_TRUE(cvtest::waitFor([&] { return other->Page.status(1, 1)->Kind == ckValue; }, 5000));
    EXPECT_EQ(ValueTextNumber(other->Page.text(1, 1), QLatin1Char('.')), QStringLiteral("21.5"));
    delete other;
    cvtest::processEventsFor(20);
}

TEST_F(Values, WithoutASessionCellsKeepWaitingAndNothingIsAsked)
{
    host.session = false;
    QTemporaryDir dir;
    TfPrintPage::SetUserFolder(dir.path() + QLatin1Char('/'));
    auto *page = new TfPrintPage;
    AddCell(page->Page, 1, 1, 1, 0, 2);
    page->RequestNextValue();
    // Gives a request that should not exist the time to appear. ReadPending must be false as well,
    // or the page would seem to be waiting for a reply that cannot come.
    cvtest::processEventsFor(50);
    EXPECT_TRUE(host.read.sent.isEmpty());
    EXPECT_FALSE(page->Values().ReadPending);
    EXPECT_EQ(page->Page.status(1, 1)->Kind, ckWaiting);
    delete page;
}

TEST_F(Values, PageFileCutShortStillReadsTheValuesOfTheCellsItLoaded)
{
    ctl.setLine(1, 0, 0, 2, L(215, 1, 0x0003));
    QTemporaryDir dir;
    TfPrintPage::SetUserFolder(dir.path() + QLatin1Char('/'));
    const QString file = dir.filePath(QStringLiteral("Boiler.upf"));
    {
        // The saving page lives in a block of its own, so it is gone before the file is cut and
        // read again.
        TfPrintPage saved;
        saved.PageFile = file;
        AddCell(saved.Page, 1, 1, 1, 0, 2);
        saved.Page.ensureStatus(2, 2)->Kind = ckText;
        saved.Page.setText(2, 2, QStringLiteral("after the break"));
        ASSERT_TRUE(saved.SavePage(false));
    }
    // The last cell record loses its end, as a copy broken off would.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // The cut of 100 bytes is meant to hit the record of cell (2, 2) and leave the one of cell (1,
    // 1) whole.
    ASSERT_TRUE(f.resize(f.size() - 100));
    f.close();

    auto *page = new TfPrintPage;
    page->PageFile = file;
    // The load reports failure with one message but keeps the cells read up to the break. The
    // value then arrives without a call to RequestNextValue here, so the failed load must still
    // start the reading.
    EXPECT_FALSE(page->LoadPage(false, false, false));
    ASSERT_EQ(msgs.shown().size(), 1);
    EXPECT_EQ(msgs.shown()[0].text, QStringLiteral("Error in UserPage-File"));
    EXPECT_FALSE(page->Page.status(2, 2));
    ASSERT_TRUE(cvtest::waitFor([&] { return page->Page.status(1, 1)->Kind == ckValue; }, 5000));
    EXPECT_EQ(ValueTextNumber(page->Page.text(1, 1), QLatin1Char('.')), QStringLiteral("21.5"));
    // Neither the broken load nor an arriving value counts as an edit by the user.
    EXPECT_FALSE(page->Modified);
    delete page;
    cvtest::processEventsFor(20);
}
