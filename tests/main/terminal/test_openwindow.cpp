// The open-window dialog's walk over the loaded descriptions: department
// names from the names file or the description's texts chosen by the status
// value, site headings, the choice at the end and the copy into the saved
// page data.
#include "main/terminal/openwindow.h"

#include "main/devicedesc/afd.h"
#include "main/link/rwstack.h"
#include "main/settings/tree.h"
#include "main/terminal/dirview.h"
#include "platform/bytes.h"
#include "platform/inifile.h"
#include "tests/main/terminal/simwalk.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>

namespace {

using navtest::Dept;

// Stands in for the main window around the walk: it records each request and sends no answer by
// itself, so a walk that has asked for a status value stays pending until the test calls
// StatusReply. The trees are handed out as pointers to its own members, which is why the fixture
// declares the host ahead of the walk that refers to it.
class FakeOpenHost : public TOpenWindowHost {
public:
    struct Sent {
        QByteArray request;
        uint16_t runId;
    };
    std::vector<Sent> sent;
    QString namesFile;
    uint8_t model = 4;
    CTree deptTree, pageData;
    int syncs = 0;

    FakeOpenHost()
    {
        deptTree.SetLevel(-1);
        pageData.SetLevel(-1);
    }
    void SendName(cv::CVTxString &r, cv::TTranslateOptions, HWND, uint16_t runId) override
    {
        sent.push_back({cv::TxBytes(r), runId});
    }
    QString DeviceIniName() override { return namesFile; }
    uint8_t ControllerModel() override { return model; }
    CTree *DeptTree() override { return &deptTree; }
    CTree *PageDataTree() override { return &pageData; }
    void SynchroniseSites() override { ++syncs; }
};

struct OpenWalk : ::testing::Test {
    QTemporaryDir dir;
    FakeOpenHost host;
    TPlainDirView view;
    TOpenWindowWalk walk{host};
    QList<bool> showRoot;

    // Prepares everything the walk needs before start(): the ring of descriptions, the view and
    // the callback. With statusPoints false, page and line are both set to 255, which makes the
    // walk list a department without asking for its status.
    void load(std::initializer_list<Dept> depts, bool statusPoints)
    {
        navtest::LoadRing(depts);
        ASSERT_NE(GetAfdList(), nullptr);
        if (!statusPoints)
            for (TAfd *a = GetAfdList(); a;) {
                a->StatusPage = a->StatusLine = 255;
                // The descriptions form a ring whose last Next leads back to the head, so the loop
                // has to stop there; waiting for null alone would never end it.
                a = a->Next;
                if (a == GetAfdList())
                    break;
            }
        walk.View = &view;
        walk.SetShowRoot = [this](bool on) { showRoot << on; };
    }
    // Writes section, key and value triples and points the host at the file, so call it before
    // start(). A failing ASSERT leaves only this helper, not the test that called it.
    void names(const QList<std::tuple<QString, QString, QString>> &entries)
    {
        host.namesFile = dir.filePath(QStringLiteral("names.ini"));
        cv::IniFile ini(host.namesFile);
        for (const auto &[section, key, value] : entries)
            ASSERT_TRUE(ini.WriteString(section, key, value));
        ASSERT_TRUE(ini.UpdateFile());
    }
    void start()
    {
        // The view lives as long as the fixture, so it is emptied first and items() then shows the
        // rows of this run alone.
        view.Clear();
        walk.Start();
    }
    QStringList items() const
    {
        QStringList r;
        for (int i = 0; i < view.TopCount(); ++i)
            r << view.Text(view.Top(i));
        return r;
    }
    // Builds a ten-byte reply: "rs", the four bytes that echo department, subdepartment, page and
    // line, then the value as a big-endian float. For 1.0 the last four bytes are 3F 80 00 00.
    static cv::CVRxString statusReply(const TAfd *a, float value)
    {
        QByteArray b("rs");
        b += char(a->DeptNr);
        b += char(a->SubDeptNr);
        b += char(a->StatusPage);
        b += char(a->StatusLine);
        uint8_t v[4];
        cv::putBeF32(v, value);
        b += QByteArray(reinterpret_cast<const char *>(v), 4);
        cv::CVRxString rx;
        cv::SetRx(rx, b);
        return rx;
    }
    // An error reply carries 0x18, the request's letters in upper case and a code, with no echo of
    // the department. The code decides what follows: 3 settles on the first text, 0xFF makes the
    // walk ask again.
    static cv::CVRxString errorReply(uint8_t code)
    {
        cv::CVRxString rx;
        cv::SetRx(rx, QByteArray("\x18RS", 3) + char(code));
        return rx;
    }
    // The list is global, so it must be emptied or the next test would start with these
    // departments. ChosenAfd points into it and must not be followed afterwards.
    void TearDown() override { FreeAfdList(); }
};

} // namespace

TEST_F(OpenWalk, DepartmentsWithoutStatusPointsAreListedAtOnce)
{
    load({{1, 0, "BOILER"}, {2, 0, "PUMP"}, {3, 0, "MIXER"}}, false);
    // Keys are "t_" plus department and subdepartment in two digits each. Only department 2 has an
    // entry, so 1 and 3 fall back to the texts of their descriptions.
    names({{QStringLiteral("ROOT"), QStringLiteral("t_02.00"), QStringLiteral("Main pump")}});
    start();
    EXPECT_TRUE(host.sent.empty());
    EXPECT_TRUE(walk.WalkDone);
    EXPECT_EQ(host.syncs, 1);
    EXPECT_EQ(items(), QStringList({QStringLiteral("01.00 - Boiler house"), QStringLiteral("02.00 - Main pump"),
                                    QStringLiteral("03.00 - Mixing valve")}));
    // The names file's name is kept with the description; a text of the
    // description is not.
    EXPECT_EQ(WSmallToWide(GetAfdList()->Next->DeptName), QStringLiteral("Main pump"));
    EXPECT_TRUE(WSmallToWide(GetAfdList()->DeptName).isEmpty());
    // Department nodes: the caption, the short name as extra, level 0.
    CTree *first = host.deptTree.FirstChild();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetKey(), QStringLiteral("01.00 - Boiler house"));
    EXPECT_EQ(first->GetExtra(), WSmallToWide(GetAfdList()->ShortName));
    EXPECT_EQ(first->GetNumber(), -1);
    EXPECT_EQ(view.Data(view.Top(0)), first);

    // Nothing was selected by the test, and Finish then settles on the first description and its
    // first page.
    ASSERT_TRUE(walk.Finish());
    EXPECT_EQ(walk.ChosenAfd, GetAfdList());
    EXPECT_EQ(walk.ChosenPage, GetAfdList()->Pages);
    walk.Close();
    int saved = 0;
    for (CTree *c = host.pageData.FirstChild(); c; c = host.pageData.NextChild(c))
        ++saved;
    EXPECT_EQ(saved, 3);

    // A second showing rebuilds the department tree from scratch and copies
    // nothing twice.
    const uint16_t run = walk.RunId;
    walk.ChosenAfd = nullptr;
    start();
    // Each Start takes a new run number, which is how replies to an earlier showing are told apart
    // from current ones.
    EXPECT_EQ(walk.RunId, run + 1);
    int depts = 0;
    for (CTree *c = host.deptTree.FirstChild(); c; c = host.deptTree.NextChild(c))
        ++depts;
    EXPECT_EQ(depts, 3);
    walk.Close();
    saved = 0;
    for (CTree *c = host.pageData.FirstChild(); c; c = host.pageData.NextChild(c))
        ++saved;
    EXPECT_EQ(saved, 3);
}

TEST_F(OpenWalk, NothingLoadedEndsWithCancel)
{
    FreeAfdList();
    // load() is skipped here, so the view has to be set by hand.
    walk.View = &view;
    start();
    EXPECT_TRUE(walk.WalkDone);
    EXPECT_FALSE(walk.Finish());
    EXPECT_EQ(walk.ChosenAfd, nullptr);
}

TEST_F(OpenWalk, StatusValueChoosesTheDepartmentText)
{
    load({{1, 0, "BOILER"}}, true);
    TAfd *boiler = GetAfdList();
    ASSERT_NE(boiler->StatusPage, 255);
    struct Case {
        const char *what;
        cv::CVRxString reply;
        QString name; // empty: asked again
    };
    const QString normal = QStringLiteral("01.00 - Boiler house");
    const QString alarm = QStringLiteral("01.00 - Boiler house - ALARM");
    // The value is rounded and picks a text by number: 0.4 and 0.5 give 0, the normal text, and
    // 1.0 gives 1, the alarm text. 2.5 gives 2, past the end, and is held at the last text. NaN
    // counts as 0, while -2 picks no text and leads to another request.
    const std::vector<Case> cases = {
        {"0.4", statusReply(boiler, 0.4f), normal},
        {"0.5 rounds to even", statusReply(boiler, 0.5f), normal},
        {"1.0", statusReply(boiler, 1.0f), alarm},
        {"2.5 beyond the last text", statusReply(boiler, 2.5f), alarm},
        {"-0.4", statusReply(boiler, -0.4f), normal},
        {"controller error 3", errorReply(3), normal},
        {"link failure", errorReply(0xFF), {}},
        {"value -2", statusReply(boiler, -2.0f), {}},
        {"NaN", statusReply(boiler, std::nanf("")), normal},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        host.sent.clear();
        start();
        ASSERT_EQ(host.sent.size(), 1u);
        // The request is "RS" and the same four address bytes that a good reply echoes behind
        // "rs".
        EXPECT_EQ(host.sent[0].request, QByteArray("RS") + char(1) + char(0) + char(boiler->StatusPage) +
                                            char(boiler->StatusLine));
        EXPECT_EQ(host.sent[0].runId, walk.RunId);
        EXPECT_FALSE(walk.WalkDone);
        // True means the reply belonged to this run, not that its value was usable: link failure
        // and -2 also return true, but lead to a second request.
        ASSERT_TRUE(walk.StatusReply(walk.RunId, &c.reply));
        if (c.name.isEmpty()) {
            EXPECT_EQ(host.sent.size(), 2u); // the same request again
            EXPECT_FALSE(walk.WalkDone);
            EXPECT_EQ(view.TopCount(), 0);
        } else {
            EXPECT_TRUE(walk.WalkDone);
            EXPECT_EQ(items(), QStringList{c.name});
        }
    }
}

TEST_F(OpenWalk, RepliesOfOtherRunsOrOtherDepartmentsAreNotTaken)
{
    load({{1, 0, "BOILER"}, {2, 0, "PUMP"}}, true);
    TAfd *boiler = GetAfdList();
    // The pump needs no status, so one accepted reply for the boiler finishes the walk and lists
    // both departments.
    boiler->Next->StatusPage = boiler->Next->StatusLine = 255;
    start();
    ASSERT_EQ(host.sent.size(), 1u);
    const cv::CVRxString ok = statusReply(boiler, 1.0f);
    // A reply with the previous run number is refused without a new request; the count of 2
    // further down includes only the resend for the wrong echo.
    EXPECT_FALSE(walk.StatusReply(uint16_t(walk.RunId - 1), &ok));
    EXPECT_EQ(view.TopCount(), 0);
    // The echo names another department: the request goes out again.
    TAfd other;
    // Page and line equal the boiler's, so the walk cannot tell this reply apart by them and must
    // compare the department as well.
    other.DeptNr = 2;
    other.StatusPage = boiler->StatusPage;
    other.StatusLine = boiler->StatusLine;
    const cv::CVRxString wrong = statusReply(&other, 1.0f);
    EXPECT_TRUE(walk.StatusReply(walk.RunId, &wrong));
    EXPECT_EQ(host.sent.size(), 2u);
    EXPECT_EQ(view.TopCount(), 0);
    // A short reply is not read past its end.
    cv::CVRxString cut;
    // Eight of the ten bytes: the echo is complete and matches, but only half of the float is
    // there.
    cv::SetRx(cut, cv::RxBytes(ok).left(8));
    EXPECT_TRUE(walk.StatusReply(walk.RunId, &cut));
    EXPECT_EQ(host.sent.size(), 3u);
    EXPECT_TRUE(walk.StatusReply(walk.RunId, &ok));
    EXPECT_TRUE(walk.WalkDone);
    EXPECT_EQ(view.TopCount(), 2);
    // Once done, late replies change nothing.
    EXPECT_FALSE(walk.StatusReply(walk.RunId, &ok));
    EXPECT_EQ(view.TopCount(), 2);
}

TEST_F(OpenWalk, SitesOfASiteSystemGetHeadings)
{
    load({{1, 0, "BOILER"}, {1, 1, "PUMP"}, {2, 0, "PUMP.B"}, {3, 0, "MIXER"}}, false);
    host.model = SiteSystemModel;
    names({{QStringLiteral("SITE01"), QStringLiteral("t_name"), QStringLiteral("North")},
           {QStringLiteral("SITE02"), QStringLiteral("t_name"), QStringLiteral("South")},
           {QStringLiteral("SITE02"), QStringLiteral("t_02.00"), QStringLiteral("Well pump")},
           {QStringLiteral("ROOT"), QStringLiteral("t_03.00"), QStringLiteral("not read on a site system")}});
    start();
    ASSERT_TRUE(walk.WalkDone);
    const QStringList texts = items();
    // Two departments of site 1, then a blank row, a heading and one department for each of sites
    // 2 and 3: 2 + 3 + 3 rows. The first site gets no heading, although the file names it.
    ASSERT_EQ(texts.size(), 8) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(texts[0].left(8), QStringLiteral("01.00 - "));
    EXPECT_EQ(texts[1].left(8), QStringLiteral("01.01 - "));
    EXPECT_EQ(texts[2], QString());
    EXPECT_EQ(texts[3], QStringLiteral("South"));
    EXPECT_EQ(texts[4], QStringLiteral("02.00 - Well pump"));
    EXPECT_EQ(texts[5], QString());
    EXPECT_EQ(texts[6], QString()); // site 3 has no name
    EXPECT_EQ(texts[7], QStringLiteral("03.00 - Mixing valve"));
    EXPECT_EQ(view.ImageIndex(view.Top(2)), -1);
    EXPECT_EQ(view.ImageIndex(view.Top(3)), SiteImage);
    EXPECT_EQ(view.Data(view.Top(3))->GetKey(), QStringLiteral("S"));
    EXPECT_EQ(showRoot, QList<bool>({false, false}));
    // Site nodes are saved once, under their common key.
    walk.Close();
    QStringList saved;
    for (CTree *c = host.pageData.FirstChild(); c; c = host.pageData.NextChild(c))
        saved << c->GetKey();
    EXPECT_EQ(saved.count(QStringLiteral("S")), 1);
    // The four departments plus one site node: both headings have the key "S", so the second is
    // not added again.
    EXPECT_EQ(saved.size(), 5);
}
