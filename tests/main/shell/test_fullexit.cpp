// Exit on a full disk: runs of the program through its entry point against
// the controller simulator on 127.0.0.1, over a profile with good settings,
// desktop, page data, modem and graph definition files. Right before Exit no
// byte can be written any more (a file-size limit of 0, under which the
// program lets a write fail with EFBIG, as on a full file system, instead of
// being ended by SIGXFSZ). Each of those files
// keeps its bytes, nothing is left beside them, and the user is told once of
// each file that could not be written, in the program's real boxes. The next
// start, with room again, brings back the windows of the desktop before.
//
// Rows: nothing open at Exit; and two terminal windows and a saved page
// brought back from the desktop before, the page changed, and a new page
// made and changed, whose save the user asks for with a name.
#include "programrun.h"
#include "realboxes.h"

#include "main/devicedesc/afd.h"
#include "main/graphs/graphdeffile.h"
#include "main/graphs/regstore.h"
#include "main/settings/sidefiles.h"
#include "main/settings/tree.h"
#include "main/shell/mainwindow.h"
#include "main/shell/program.h"
#include "main/terminal/terminal.h"
#include "main/userpages/ui/printpage.h"
#include "main/userpages/upffile.h"
#include "platform/folders.h"
#include "tests/common/filesizelimit.h"
#include "tests/common/testutil.h"
#include "tests/main/terminal/simwalk.h"
#include "tools/ctrlsim/adfpages.h"
#include "tools/ctrlsim/ctrlsim.h"
#include "tools/ctrlsim/simbuffers.h"
#include "tools/ctrlsim/simtransport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMap>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>

namespace {

bool write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

TDesktopRecord terminalRecord(uint8_t dept, uint8_t page)
{
    TDesktopRecord rec;
    rec.Kind = DesktopTerminal;
    rec.DeptNo = dept;
    rec.PageNo = page;
    return rec;
}

QByteArray pageBytes(const QString &header)
{
    UserPageModel p;
    p.setColCount(3);
    p.setRowCount(2);
    p.headerText = header;
    p.ensureStatus(1, 1)->Kind = ckText;
    p.setText(1, 1, QStringLiteral("Flow"));
    p.windowBounds = QRect(20, 30, 400, 300);
    return upf::Encode(p, QPoint(8, 40));
}

// Every file below folder, by its path relative to folder.
QStringList filesBelow(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

// What the windows of a run show: "terminal <dept>.<page>" and "page <file>
// <header>", sorted.
QStringList openWindows()
{
    QStringList out;
    for (TfTerminal *t : TfTerminal::Terminals())
        out << QStringLiteral("terminal %1.%2")
                   .arg(t->CurAfd() ? t->CurAfd()->DeptNr : -1)
                   .arg(t->CurPage() ? t->CurPage()->PageNr : -1);
    for (TfPrintPage *p : TfPrintPage::Pages())
        out << QStringLiteral("page %1 %2").arg(QFileInfo(p->PageFile).fileName(), p->Page.headerText);
    out.sort();
    return out;
}

struct Row {
    const char *name;
    bool windows; // terminals and a saved page from the desktop before; pages changed and made at Exit
};

class FullDisk : public ::testing::TestWithParam<Row> {};

TEST_P(FullDisk, ExitKeepsEveryProfileFileAndSaysWhichCouldNotBeWritten)
{
    const Row row = GetParam();
    // As a user's shell leaves it: a write past the limit would end the
    // process, unless the program lets such writes fail.
    std::signal(SIGXFSZ, SIG_DFL);
    // The file dialog keeps its own settings: in this test's folder.
    qputenv("XDG_CONFIG_HOME", (cv::DataRoot() + QStringLiteral("config")).toLocal8Bit());
    cv::sim::Controller ctl{cv::cv71};
    ctl.setHandler("XB", cv::sim::NoBuffersReply);
    // The departments' lines, so that the open-window dialog lists them.
    navtest::ServeDescribedLines(ctl, {{1, 0, "BOILER"}, {2, 0, "PUMP"}, {2, 1, "PUMP.B"}, {3, 0, "MIXER"}});
    cv::sim::TcpServer tcp{&ctl};
    ASSERT_TRUE(tcp.listen());
    ASSERT_TRUE(cvtest::CopyDescriptions(cv::DataRoot() + QStringLiteral("Adf/")));
    const QString prof = cv::DataRoot() + QStringLiteral("FullUsers/%1/").arg(QLatin1String(row.name));
    const QString db = prof + QStringLiteral("Database/");
    const QString sys = cv::DataRoot() + QStringLiteral("FullSystem%1/").arg(QLatin1String(row.name));
    ASSERT_TRUE(QDir().mkpath(db));
    ASSERT_TRUE(QDir().mkpath(prof + QStringLiteral("Save")));
    ASSERT_TRUE(QDir().mkpath(prof + QStringLiteral("UserPage")));
    ASSERT_TRUE(QDir().mkpath(sys));

    // The profile's settings: the connection and many keys of the user's.
    QString notes = QStringLiteral("[USERPRINT]\r\nSender-Address=plant@localhost\r\n[NOTES]\r\n");
    for (int i = 0; i < 70; ++i)
        notes += QStringLiteral("Key%1=kept value %1\r\n").arg(i);
    ASSERT_TRUE(cvtest::WriteTcpProfile(prof, tcp.port(), notes));
    ASSERT_TRUE(write(sys + QStringLiteral("Corvalin.ini"),
                      QByteArray("[SYSTEM]\r\n[AUTO_UPDATE]\r\nAutoCheckEnabled=0\r\n[MODEM]\r\nDevice=\r\n")));
    TModemConfig modem;
    modem.DataSize = 1024;
    modem.Data.fill(0x5A);
    ASSERT_TRUE(WriteModemFile(sys + QStringLiteral("Modem.set"), true, modem));
    // One graph definition with its table, and an older backup.
    const TGraphData flow = RegisteredLineDef(1000101, QStringLiteral("Flow")),
                     old = RegisteredLineDef(1000101, QStringLiteral("Flow (old)"));
    ASSERT_TRUE(write(db + QStringLiteral("Graphics.def"), EncodeGraphDefFile(std::vector<const TGraphData *>{&flow})));
    ASSERT_TRUE(write(db + QStringLiteral("Graphics.bak"), EncodeGraphDefFile(std::vector<const TGraphData *>{&old})));
    ASSERT_TRUE(cv::RegTable::create(db + cv::RegTable::fileName(1000101)));
    // The page data of the run before (a run with no window to fill them
    // leaves none, as it should).
    if (row.windows) {
        CTree saved;
        saved.SetLevel(-1);
        CTree *dept = saved.AddChild(QStringLiteral("-1"), QStringLiteral("01.00 - Boiler house"), {}, {}, 0, {}, 0);
        dept->AddChild(QStringLiteral("01.00 - Boiler house"), QStringLiteral("00 - Boiler"), {}, {}, 0, {}, 0);
        ASSERT_TRUE(write(prof + QStringLiteral("Save/corvalin.dat"), CTree::SaveToBytes(&saved)));
    }
    // The desktop of the run before: nothing open, or the mixer's page 3
    // (active), the boiler's page 0 and a saved page.
    const QString boilerPage = prof + QStringLiteral("UserPage/Boiler.upf");
    QList<TDesktopRecord> desktop;
    QStringList windowsBefore;
    if (row.windows) {
        ASSERT_TRUE(write(boilerPage, pageBytes(QStringLiteral("Boiler"))));
        TDesktopRecord page;
        page.Kind = DesktopUserPage;
        page.PageFile = boilerPage;
        page.Placement.Right = 400;
        page.Placement.Bottom = 300;
        desktop = {terminalRecord(3, 3), terminalRecord(1, 0), page};
        windowsBefore = QStringList{QStringLiteral("page Boiler.upf Boiler"), QStringLiteral("terminal 1.0"),
                                    QStringLiteral("terminal 3.3")};
    }
    ASSERT_TRUE(WriteDesktopFile(prof + QStringLiteral("Desktop.set"), desktop));

    QStringList kept = {prof + QStringLiteral("Corvalin.ini"), prof + QStringLiteral("Desktop.set"),
                        db + QStringLiteral("Graphics.def"), db + QStringLiteral("Graphics.bak"),
                        sys + QStringLiteral("Corvalin.ini"), sys + QStringLiteral("Modem.set")};
    if (row.windows)
        kept << prof + QStringLiteral("Save/corvalin.dat") << boilerPage;
    QMap<QString, QByteArray> before;
    for (const QString &f : kept)
        before.insert(f, cvtest::readAll(f));

    const QString newPage = prof + QStringLiteral("UserPage/Night.upf");
    RealBoxes boxes;
    cv::ScopedMessageService scope{&boxes};
    const auto count = [&boxes](const QString &part) {
        int n = 0;
        for (const QString &t : boxes.texts)
            n += int(t.count(part));
        return n;
    };
    // The program's other dialogs, answered from inside their loops.
    QTimer dialogs;
    QObject::connect(&dialogs, &QTimer::timeout, &dialogs, [&] {
        auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!d || !d->isVisible())
            return;
        if (QByteArray(d->metaObject()->className()) == "TfPrintFormOp") {
            d->accept(); // UserPage > New: the layout as offered
        } else if (auto *save = qobject_cast<QFileDialog *>(d)) {
            save->selectFile(newPage); // "Save UserPage as": a name typed
            d->accept();
        }
    });
    dialogs.start(20);
    cvtest::FileSizeLimit limit;
    bool full = false;
    QStringList filesAtExit, windowsAtExit;
    RunWatchdog watchdog(30000);
    const QStringList args = {QStringLiteral("-#") + prof.chopped(1), QStringLiteral("-$") + sys + QStringLiteral("x")};
    RunCorvalin(args, [&](TfMain &m) {
        cvtest::When(
            &m, [&m] { return m.State.SessionStarted && !QApplication::activeModalWidget(); },
            [&] {
                windowsAtExit = openWindows();
                if (row.windows) {
                    // The saved page changed; UserPage > New, and a header typed in.
                    TfPrintPage::Pages().first()->EbKopRegel->setText(QStringLiteral("Boiler, changed"));
                    m.action(QStringLiteral("Openen1"))->trigger();
                    for (TfPrintPage *p : TfPrintPage::Pages())
                        if (p->PageFile.startsWith(QStringLiteral("Untitled")))
                            p->EbKopRegel->setText(QStringLiteral("Night shift"));
                }
                filesAtExit = filesBelow(prof) + filesBelow(sys);
                boxes.texts.clear();
                limit.set(0); // the disk is full from here on
                full = true;
                m.action(QStringLiteral("Afsluiten1"))->trigger();
            });
    });
    limit.set(limit.saved.rlim_cur);
    watchdog.stop();
    ASSERT_FALSE(watchdog.fired) << "the run did not end; boxes:\n" << boxes.texts.join(u'\n').toStdString();
    ASSERT_TRUE(full);
    EXPECT_EQ(windowsAtExit, windowsBefore);

    for (const QString &f : kept)
        EXPECT_EQ(cvtest::readAll(f), before.value(f)) << f.toStdString() << " lost its bytes";
    EXPECT_EQ(filesBelow(prof) + filesBelow(sys), filesAtExit) << "no file is left beside them";

    // Told, each file once, in the boxes the user answered.
    const QString told = boxes.texts.join(u'\n');
    QStringList once = {QStringLiteral("FullUsers/%1/Corvalin.ini").arg(QLatin1String(row.name)),
                        QStringLiteral("Graphics.bak"), QStringLiteral("Modem-File"),
                        QStringLiteral("FullSystem%1/Modem.set").arg(QLatin1String(row.name)),
                        QStringLiteral("FullSystem%1/Corvalin.ini").arg(QLatin1String(row.name))};
    if (row.windows)
        once << QStringLiteral("Desktop.set") << QStringLiteral("Save/corvalin.dat")
             << QStringLiteral("UserPage/Boiler.upf") << QStringLiteral("UserPage/Night.upf");
    for (const QString &name : once)
        EXPECT_EQ(count(name), 1) << name.toStdString() << " in:\n" << told.toStdString();
    if (row.windows) {
        // A page file never written before has no earlier content to keep.
        EXPECT_EQ(count(QStringLiteral("UserPage/Boiler.upf\" could not be written; it keeps its earlier content.")), 1)
            << told.toStdString();
        EXPECT_EQ(count(QStringLiteral("UserPage/Night.upf\" could not be written.\n")), 1) << told.toStdString();
    }
    // A page whose save failed keeps its name: nothing was written under the
    // new one, notes included.
    EXPECT_EQ(count(QStringLiteral("Memo/")), 0) << told.toStdString();
    EXPECT_EQ(count(QStringLiteral("Save changes in UserPage?")), row.windows ? 2 : 0) << told.toStdString();
    if (!row.windows) {
        EXPECT_EQ(count(QStringLiteral("Desktop")) + count(QStringLiteral("corvalin.dat")), 0)
            << told.toStdString();
    }

    // The next start, with room again, brings back the desktop before.
    boxes.texts.clear();
    QStringList windowsNext;
    watchdog.start(30000);
    RunCorvalin(args, [&](TfMain &m) {
        cvtest::When(
            &m, [&m] { return m.State.SessionStarted && !QApplication::activeModalWidget(); },
            [&] {
                windowsNext = openWindows();
                m.action(QStringLiteral("Afsluiten1"))->trigger();
            });
    });
    watchdog.stop();
    ASSERT_FALSE(watchdog.fired) << "the next run did not end";
    EXPECT_EQ(windowsNext, windowsBefore);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Exit Corvalin?")});
}

INSTANTIATE_TEST_SUITE_P(Exits, FullDisk,
                         ::testing::Values(Row{"NothingOpen", false}, Row{"TerminalsAndPages", true}),
                         [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

} // namespace
