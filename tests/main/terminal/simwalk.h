#pragma once
// Test helpers for the get-data walk and the navigation: the sample
// descriptions loaded into the ring as a set-up would, and a get-data host
// that answers through the controller simulator's reply table with the
// program's own reply conversion, one message at a time.

#include "main/devicedesc/afd.h"
#include "main/devicedesc/loader.h"
#include "main/devicedesc/lookups.h"
#include "main/link/codecs.h"
#include "main/link/convert.h"
#include "main/settings/tree.h"
#include "main/terminal/getdata.h"
#include "tests/common/testutil.h"
#include "tools/ctrlsim/adfpages.h"
#include "tools/ctrlsim/ctrlsim.h"

#include <QList>
#include <deque>
#include <memory>

namespace navtest {

class QuietMessages : public DescriptionMessages {
public:
    bool ShowTranslateError(uint8_t code, const WSmallString &, const WSmallString &, int, int) override
    {
        ++shown;
        return code != 0;
    }
    int shown = 0;
};

struct Dept {
    uint8_t nr, sub;
    const char *name;
};

// Loads the sample descriptions of the departments as the set-up does
// (departments whose names give the same short name share their pages).
inline void LoadRing(std::initializer_list<Dept> depts)
{
    FreeAfdList();
    QuietMessages msgs;
    TDescriptionLoader loader(DescriptionFolders{QStringLiteral("/nonexistent/Adf/"),
                                                 cvtest::dataPath(QStringLiteral("adf/"))},
                              TLanguageCodes{QStringLiteral("GB"), QString(), QString()}, msgs);
    for (const Dept &d : depts) {
        SmallString shortName, fullName;
        DescriptionNames(QByteArrayView(d.name), shortName, fullName);
        loader.LoadDescription(shortName, fullName, d.nr, d.sub);
    }
}

// The simulator serves the lines of the departments' sample descriptions,
// so that a running program's windows see their pages; the ring is loaded
// for this only and freed again (the program loads its own).
inline void ServeDescribedLines(cv::sim::Controller &ctl, std::initializer_list<Dept> depts)
{
    LoadRing(depts);
    for (TAfd *a = GetAfdList(); a;) {
        cv::sim::AddDescribedLines(ctl, *a);
        a = a->Next;
        if (a == GetAfdList())
            break;
    }
    FreeAfdList();
}

inline TPagE *PageNr(TAfd *afd, int nr)
{
    if (!afd || !afd->Pages)
        return nullptr;
    TPagE *p = afd->Pages;
    do {
        if (p->PageNr == nr)
            return p;
        p = p->Next;
    } while (p != afd->Pages);
    return nullptr;
}

// Every page of every department of the ring in the simulator's table, with
// the given status (a page without lines answers "GR" from this table).
inline void AllPages(cv::sim::Controller &ctl, uint16_t status)
{
    TAfd *head = GetAfdList();
    if (!head)
        return;
    TAfd *a = head;
    do {
        if (TPagE *p = a->Pages) {
            do {
                cv::sim::Controller::Page pg;
                pg.status = status;
                ctl.pages.insert(cv::sim::Controller::lineKey(a->DeptNr, a->SubDeptNr, p->PageNr, 0), pg);
                p = p->Next;
            } while (p != a->Pages);
        }
        a = a->Next;
    } while (a != head);
}

inline void SetPage(cv::sim::Controller &ctl, int dept, int sub, int page, uint16_t status, uint8_t title = 0,
                    uint8_t subTitle = 0)
{
    cv::sim::Controller::Page pg;
    pg.status = status;
    pg.title = title;
    pg.subTitle = subTitle;
    ctl.pages.insert(cv::sim::Controller::lineKey(uint8_t(dept), uint8_t(sub), uint8_t(page), 0), pg);
}

// The get-data host over the simulator's reply table. Requests are
// answered at once (converted as the link's receive event does) and queued
// like the reply messages; Pump hands the queued messages to the walk in
// order until it ends.
class SimWalkHost : public TGetDataHost {
public:
    struct Msg {
        uint16_t runId = 0;
        const cv::CVRxString *reply = nullptr;
        std::shared_ptr<cv::CVRxString> own;
    };

    explicit SimWalkHost(cv::sim::Controller &ctl) : ctl_(ctl), walk(*this) {}

    void SendInit(cv::CVTxString &request, cv::TTranslateOptions options, uint16_t runId) override
    {
        const QByteArray bytes(reinterpret_cast<const char *>(request.Data), request.Length);
        sent << bytes;
        auto rx = std::make_shared<cv::CVRxString>();
        cv::SetRx(*rx, ctl_.answer(bytes));
        cv::ConvertReply(*rx, cv::cv71, options, cv::ConvertContext{ctl_.model, factoryMode});
        Msg m{runId, rx.get(), rx};
        if (holdReplies)
            held.push_back(m);
        else
            queue.push_back(m);
    }
    void PostStep(uint16_t runId, const cv::CVRxString *reply) override { queue.push_back(Msg{runId, reply, {}}); }
    int PageAccess(cv::TTranslateOptions o) override { return cv::PageAccess(o, ctl_.model, installer); }
    bool FactoryMode() override { return factoryMode; }
    CTree *PageDataTree() override { return pageData; }
    int OpenTerminalCount() override { return terminals; }
    void ShowProgress(int position, int maximum) override
    {
        progress = position;
        progressMax = maximum;
    }
    void ShowTitles(const QString &t, const QString &t2, bool) override
    {
        title = t;
        title2 = t2;
    }

    // Hands queued messages to the walk until it ends or nothing is left.
    TGetDataWalk::Outcome Pump(int limit = 10000)
    {
        while (!queue.empty() && limit-- > 0) {
            Msg m = queue.front();
            queue.pop_front();
            const auto o = walk.WalkReply(m.runId, m.reply);
            outcomes << o;
            if (o == TGetDataWalk::Ok || o == TGetDataWalk::Cancel)
                return o;
        }
        return TGetDataWalk::Wait;
    }
    // A run as the dialog makes it: the caller's fields, a show, the replies.
    TGetDataWalk::Outcome Run(uint8_t mode, TAfd *afd, TPagE *page, TDirView *tree = nullptr)
    {
        walk.FetchMode = mode;
        walk.ResultAfd = afd;
        walk.ResultPage = page;
        walk.FetchTree = tree;
        sent.clear();
        outcomes.clear();
        walk.Start();
        return Pump();
    }
    // The letters (and page byte for "GR") of the requests sent.
    QStringList SentTexts() const
    {
        QStringList r;
        for (const QByteArray &b : sent) {
            QString t = QString::fromLatin1(b.left(2));
            if (b.size() >= 4)
                t += QStringLiteral(" %1.%2").arg(int(uint8_t(b[2]))).arg(int(uint8_t(b[3])));
            if (b.startsWith("GR") && b.size() >= 5)
                t += QStringLiteral(" p%1").arg(int(uint8_t(b[4])));
            r << t;
        }
        return r;
    }

    cv::sim::Controller &ctl_;
    TGetDataWalk walk;
    std::deque<Msg> queue;
    std::deque<Msg> held;
    bool holdReplies = false;
    QList<QByteArray> sent;
    QList<TGetDataWalk::Outcome> outcomes;
    bool factoryMode = false;
    int installer = 0;
    CTree *pageData = nullptr;
    int terminals = 1;
    int progress = 0, progressMax = 0;
    QString title, title2;
};

} // namespace navtest
