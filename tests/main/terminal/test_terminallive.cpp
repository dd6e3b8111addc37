// A terminal window on a live session: the set-up form's link and queues
// talk over loopback TCP to the controller simulator, which serves the
// sample description's pages.
#include "main/session/setupsession.h"
#include "main/terminal/terminal.h"
#include "platform/msgservice.h"
#include "termfixture.h"
#include "tools/ctrlsim/adfpages.h"
#include "tools/ctrlsim/simbuffers.h"
#include "tools/ctrlsim/simtransport.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QtEndian>
#include <QImage>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

using namespace cv;

// Drives a terminal window from end to end: what the window queues passes through a session's
// stacks and link to a controller simulated in the same process, and the replies come back as text
// in its list. The tests first prepare the simulator and start it listening, then run the
// session's set-up, and install the terminal host before a window is created. They check the
// window's text against the simulator's own line values. At the end the window goes first, then
// the host, then the connection.
struct Ui : SetupSessionUi {
    // -1 until the set-up reports, then 1 for success or 0 for failure. The tests wait for 1, so a
    // failed set-up shows only when the wait runs out.
    int finished = -1;
    void SetupFinished(bool ok) override { finished = ok ? 1 : 0; }
};

// Gives the window the addresses of the session's own stacks, so the window and the session work
// on the same queues. It holds a reference only: the session must outlive it, which the order of
// the locals in the tests ensures.
class LiveHost : public TerminalHost {
public:
    explicit LiveHost(SetupSession &s) : s_(s) {}
    TRWStack *DataReadStack() override { return &s_.DataReadStack(); }
    TRWStack *DataWriteStack() override { return &s_.DataWriteStack(); }
    uint8_t ControllerModel() override { return s_.State.ControllerModel; }

private:
    SetupSession &s_;
};

// Returns an empty string for a missing row as well as for a blank value, so a wait can poll it
// before the page has filled its rows.
QString ValueOf(TfTerminal &t, int row)
{
    QTreeWidgetItem *it = t.Lv2->topLevelItem(row);
    return it ? it->text(1).trimmed() : QString();
}

TEST(TerminalLive, APageOfTheSimulatorIsReadWrittenAndKeptCurrent)
{
    // The time source and the message service are declared ahead of the session. Locals are
    // destroyed in reverse order, so they are still there while the session is torn down.
    ManualTimerFactory time;
    ScopedTime scoped{&time};
    ScriptedMessageService msgs;
    ScopedMessageService msgGuard{&msgs};
    sim::Controller ctl{cv71};
    ctl.setHandler("XB", cv::sim::NoBuffersReply);
    std::unique_ptr<TAfd> boiler = LoadSample(QStringLiteral("boiler.adf8"), 5, 3);
    sim::AddDescribedLines(ctl, *boiler);
    sim::TcpServer tcp(&ctl);
    ASSERT_TRUE(tcp.listen());

    TMainWindowState main;
    SetupSession s(main);
    s.Settings().Main.SkipStartDelay = true;
    s.Settings().Main.ComMode = 2;
    Ui ui;
    s.SetUi(&ui);
    s.Link().setWsAddress(QStringLiteral("127.0.0.1"));
    // The port is known only once the server listens, so it is read here. Address, port, settings
    // and Ui must be in place before FormShow starts the set-up.
    s.Link().setWsPort(QString::number(tcp.port()));
    s.FormShow();
    ASSERT_TRUE(cvtest::waitFor([&] { return ui.finished == 1; }, 10000));

    LiveHost host(s);
    SetTerminalHost(&host);
    {
        QMdiArea area;
        area.resize(800, 360);
        // The subwindow takes the widget over and the area owns the subwindow, so there is no
        // delete here.
        auto *t = new TfTerminal;
        QMdiSubWindow *sub = area.addSubWindow(t);
        sub->resize(760, 320);
        area.show();
        // The settings page: a writable number, a number and a choice.
        t->Page.Rows.RowToSelect = 1;
        t->OpenPage(boiler.get(), PageOf(boiler.get(), 1), 1);
        ASSERT_TRUE(cvtest::waitFor([&] { return !ValueOf(*t, 2).isEmpty(); }, 5000));
        EXPECT_EQ(ValueOf(*t, 2), QStringLiteral("Off"));
        EXPECT_TRUE(t->Caption().contains(QStringLiteral("<Settings>"))) << t->Caption().toStdString();

        // A write goes to the controller and comes back on the page.
        t->WriteValue(230, t->Page.LineList()->Next);
        ASSERT_TRUE(cvtest::waitFor([&] { return ValueOf(*t, 1) == QStringLiteral("23.0"); }, 5000));
        EXPECT_EQ(ctl.lines.value(sim::Controller::lineKey(5, 3, 1, 2)).value, 230);

        // The status page: measured values drift and the page follows.
        t->OpenPage(boiler.get(), PageOf(boiler.get(), 0), 1);
        ASSERT_TRUE(cvtest::waitFor([&] { return !ValueOf(*t, 1).isEmpty(); }, 5000));
        // Taken before the first drift step. The wait below asks only for a different text, not
        // for a particular value.
        const QString flow = ValueOf(*t, 1);
        sim::ValueDrift drift(ctl, 7);
        for (int i = 0; i < 5; ++i)
            drift.step();
        ASSERT_TRUE(cvtest::waitFor([&] { return ValueOf(*t, 1) != flow; }, 5000));

        // A filled caption ends at the column's edge: shown whole, not cut
        // with "...".
        for (int row = 0; row < t->Lv2->topLevelItemCount(); ++row) {
            QTreeWidgetItem *it = t->Lv2->topLevelItem(row);
            if (it->text(0).isEmpty())
                continue;
            // The option is filled in by hand so that the style can tell how much width it leaves
            // for the text. The icon's size and the decoration flag matter: without them the space
            // the icon takes would count as room for the caption.
            QStyleOptionViewItem opt;
            opt.initFrom(t->Lv2->viewport());
            opt.font = t->Lv2->font();
            opt.fontMetrics = QFontMetrics(opt.font);
            opt.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
            opt.decorationSize = t->Lv2->iconSize();
            opt.text = it->text(0);
            opt.rect = t->Lv2->visualItemRect(it);
            // visualItemRect spans all columns, so the width is cut down to the caption's column.
            opt.rect.setWidth(t->Lv2->columnWidth(0));
            const int room = t->Lv2->style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, t->Lv2).width();
            EXPECT_LE(opt.fontMetrics.horizontalAdvance(it->text(0)), room) << qPrintable(it->text(0));
        }
        const QImage shot = t->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        if (qEnvironmentVariableIsSet("CV_TERMINAL_LIVE_SHOT"))
            shot.save(qEnvironmentVariable("CV_TERMINAL_LIVE_SHOT"));
        // Events posted by the close are delivered here, while the host and the session still
        // exist.
        sub->close();
        QCoreApplication::sendPostedEvents();
    }
    // The host is a local, so its pointer is withdrawn before it goes out of scope, and after the
    // area with the window is gone.
    SetTerminalHost(nullptr);
    s.Disconnect();
}

// A choice line of the settings page, changed through the window as a user
// does: Enter and the keyboard in the list, then a double click and the
// mouse. Each pick is written with its index and shown on the page.
TEST(TerminalLive, AChoiceIsPickedFromItsListAndWritten)
{
    ScriptedMessageService msgs;
    ScopedMessageService msgGuard{&msgs};
    sim::Controller ctl{cv71};
    ctl.setHandler("XB", cv::sim::NoBuffersReply);
    std::unique_ptr<TAfd> boiler = LoadSample(QStringLiteral("boiler.adf8"), 5, 3);
    sim::AddDescribedLines(ctl, *boiler);
    QList<QByteArray> writes;
    // Connected before the session starts, so that no write is missed. Requests other than "WE"
    // are not kept.
    QObject::connect(&ctl, &sim::Controller::requestSeen, &ctl, [&](const QByteArray &r) {
        if (r.startsWith("WE"))
            writes.append(r);
    });
    sim::TcpServer tcp(&ctl);
    ASSERT_TRUE(tcp.listen());

    TMainWindowState main;
    SetupSession s(main);
    s.Settings().Main.SkipStartDelay = true;
    s.Settings().Main.ComMode = 2;
    Ui ui;
    s.SetUi(&ui);
    s.Link().setWsAddress(QStringLiteral("127.0.0.1"));
    s.Link().setWsPort(QString::number(tcp.port()));
    s.FormShow();
    ASSERT_TRUE(cvtest::waitFor([&] { return ui.finished == 1; }, 10000));

    LiveHost host(s);
    SetTerminalHost(&host);
    {
        QMdiArea area;
        area.resize(800, 360);
        auto *t = new TfTerminal;
        QMdiSubWindow *sub = area.addSubWindow(t);
        sub->resize(760, 320);
        area.show();
        t->OpenPage(boiler.get(), PageOf(boiler.get(), 1), 1);
        // Row 2: "Operating mode", Off / Auto / Manual.
        ASSERT_TRUE(cvtest::waitFor([&] { return ValueOf(*t, 2) == QStringLiteral("Off"); }, 5000));
        const quint32 key = sim::Controller::lineKey(5, 3, 1, 3);
        // The written value is a big-endian 32-bit number in bytes 6 to 9, hence the minimum size
        // of 10; index 1 is 00 00 00 01 there. It looks through all writes so far and not at their
        // line, which the check on the simulator's value covers.
        auto written = [&](int index) {
            for (const QByteArray &w : writes)
                if (w.size() >= 10 && qFromBigEndian<qint32>(w.constData() + 6) == index)
                    return true;
            return false;
        };

        t->Lv2->setFocus();
        // Row 2 is selected in Page.Rows and then synced to the list before Enter is sent, so that
        // the key falls on the choice line.
        t->Page.Rows.Select(2);
        t->SyncRows();
        QTest::keyClick(t->Lv2, Qt::Key_Return);
        ASSERT_TRUE(t->Combo->isVisible());
        ASSERT_TRUE(t->Combo->view()->isVisible()) << "the list drops down";
        EXPECT_EQ(t->Combo->currentText(), QStringLiteral("Off"));
        {
            // The current entry stands out from the list's cream.
            const QImage list = t->Combo->view()->grab().toImage();
            list.save(cvtest::binaryDir() + QStringLiteral("/terminal_choice_list.png"));
            const QRect cur = t->Combo->view()->visualRect(t->Combo->view()->currentIndex());
            ASSERT_TRUE(cur.isValid());
            // Sampled two pixels in from the left edge at mid-height, for the current entry "Off"
            // and for "Manual", which is not current. The difference is taken without sign, so the
            // current entry may be darker or lighter: 90 against 230 gives 140 and passes.
            const QColor back = list.pixelColor(cur.left() + 2, cur.center().y());
            const QColor cream = list.pixelColor(t->Combo->view()->visualRect(t->Combo->model()->index(2, 0)).left() + 2,
                                                 t->Combo->view()->visualRect(t->Combo->model()->index(2, 0)).center().y());
            EXPECT_GT(std::abs(back.lightness() - cream.lightness()), 60) << qPrintable(back.name()) << " "
                                                                          << qPrintable(cream.name());
        }
        // The keys go to the drop-down's view, not to the combo box. One step down from "Off",
        // index 0, is "Auto", index 1.
        QTest::keyClick(t->Combo->view(), Qt::Key_Down);
        QTest::keyClick(t->Combo->view(), Qt::Key_Return);
        ASSERT_TRUE(cvtest::waitFor([&] { return ValueOf(*t, 2) == QStringLiteral("Auto"); }, 5000));
        EXPECT_TRUE(written(1));
        EXPECT_EQ(ctl.lines.value(key).value, 1);
        EXPECT_FALSE(t->Combo->isVisible());

        // Escape closes the list and writes nothing.
        const qsizetype before = writes.size();
        QTest::keyClick(t->Lv2, Qt::Key_Return);
        ASSERT_TRUE(t->Combo->view()->isVisible());
        // Moves off the current entry first, so that a pick wrongly taken on Escape would be a
        // real change and not the old value again.
        QTest::keyClick(t->Combo->view(), Qt::Key_Down);
        QTest::keyClick(t->Combo->view(), Qt::Key_Escape);
        // A write that must not happen gives nothing to wait for, so events run for a fixed time
        // before the count is compared.
        cvtest::processEventsFor(200);
        EXPECT_EQ(writes.size(), before);
        EXPECT_FALSE(t->Combo->isVisible());

        // A double click on the value opens the list, which stays open. As
        // from the window system: press, release, press, release.
        QTreeWidgetItem *item = t->Lv2->topLevelItem(2);
        const QRect r = t->Lv2->visualItemRect(item);
        // The middle of the value column: with columns 300 and 100 wide, x is 350.
        const QPoint onValue(t->Lv2->columnWidth(0) + t->Lv2->columnWidth(1) / 2, r.center().y());
        QWidget *top = t->Lv2->window();
        // Sent to the native window rather than to the list, so that Qt finds the target widget
        // itself as for real input. The point is therefore mapped from the viewport to the
        // top-level window.
        QTest::mouseDClick(top->windowHandle(), Qt::LeftButton, {}, t->Lv2->viewport()->mapTo(top, onValue));
        // Lets the events left by the double click run, since a late one could still close the
        // list.
        cvtest::processEventsFor(50);
        ASSERT_TRUE(t->Combo->isVisible());
        ASSERT_TRUE(t->Combo->view()->isVisible()) << "the double click's release closed the list";
        QAbstractItemView *v = t->Combo->view();
        // visualRect is in viewport coordinates, so the click goes to the viewport and not to the
        // view.
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(v->model()->index(2, 0)).center());
        ASSERT_TRUE(cvtest::waitFor([&] { return ValueOf(*t, 2) == QStringLiteral("Manual"); }, 5000));
        EXPECT_TRUE(written(2));
        EXPECT_EQ(ctl.lines.value(key).value, 2);
        sub->close();
        QCoreApplication::sendPostedEvents();
    }
    SetTerminalHost(nullptr);
    s.Disconnect();
}

} // namespace
