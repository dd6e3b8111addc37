#pragma once
// Test helpers for user page values: the sample descriptions loaded into
// the ring as a set-up would, and a request queue whose link is the
// controller simulator's reply table (converted as the link's receive event
// does), answering each request on a later turn of the event loop.

#include "main/devicedesc/afd.h"
#include "main/devicedesc/loader.h"
#include "main/link/codecs.h"
#include "main/link/convert.h"
#include "main/link/rwstack.h"
#include "main/userpages/pagehost.h"
#include "tests/common/testutil.h"
#include "tools/ctrlsim/ctrlsim.h"

#include <QList>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

namespace pagetest {

class QuietMessages : public DescriptionMessages {
public:
    bool ShowTranslateError(uint8_t code, const WSmallString &, const WSmallString &, int, int) override
    {
        return code != 0;
    }
};

// The boiler (1/0) and the pump (2/0) as a set-up loads them.
inline void LoadBoilerAndPump()
{
    FreeAfdList();
    QuietMessages msgs;
    TDescriptionLoader loader(DescriptionFolders{QStringLiteral("/nonexistent/Adf/"),
                                                 cvtest::dataPath(QStringLiteral("adf/"))},
                              TLanguageCodes{QStringLiteral("GB"), QString(), QString()}, msgs);
    for (auto [nr, name] : {std::pair<uint8_t, const char *>{1, "BOILER"}, {2, "PUMP"}}) {
        SmallString shortName, fullName;
        DescriptionNames(QByteArrayView(name), shortName, fullName);
        loader.LoadDescription(shortName, fullName, nr, 0);
    }
}

// The link's slot: one request at a time, answered by the simulator.
class SimLink {
public:
    explicit SimLink(cv::sim::Controller &ctl, UINT message) : ctl_(ctl)
    {
        stack = std::make_unique<cv::TRWStack>(message, [this](cv::CVTxString &r, cv::TTranslateOptions o, HWND h,
                                                                uint16_t id) { Issue(r, o, h, id); });
    }
    void Issue(cv::CVTxString &r, cv::TTranslateOptions o, HWND h, uint16_t id)
    {
        const QByteArray bytes(reinterpret_cast<const char *>(r.Data), r.Length);
        sent << bytes;
        auto answer = [this, bytes, o, h, id] {
            auto rx = std::make_unique<cv::CVRxString>();
            cv::SetRx(*rx, ctl_.answer(bytes));
            cv::ConvertReply(*rx, cv::cv71, o, cv::ConvertContext{ctl_.model, false});
            stack->Reply(*rx, h, id);
        };
        if (hold)
            held.push_back(answer);
        else
            QTimer::singleShot(0, &context_, answer);
    }
    // Delivers the replies held back.
    void Release()
    {
        hold = false;
        auto list = std::move(held);
        held.clear();
        for (auto &a : list)
            a();
    }
    // "RE" requests sent, as "dept.sub.page.line".
    QStringList Lines() const
    {
        QStringList out;
        for (const QByteArray &b : sent)
            if (b.startsWith("RE") && b.size() >= 6)
                out << QStringLiteral("%1.%2.%3.%4")
                           .arg(uint8_t(b[2]))
                           .arg(uint8_t(b[3]))
                           .arg(uint8_t(b[4]))
                           .arg(uint8_t(b[5]));
        return out;
    }
    std::unique_ptr<cv::TRWStack> stack;
    QList<QByteArray> sent;
    bool hold = false; // replies wait for Release (a page closes meanwhile)
    std::vector<std::function<void()>> held;

private:
    cv::sim::Controller &ctl_;
    QObject context_; // replies still queued go with the link
};

// A host over the simulated queues.
class SimHost : public UserPageHost {
public:
    explicit SimHost(cv::sim::Controller &ctl) : read(ctl, UM_DATAREADREPLY), print(ctl, UM_TEXTPRINTREPLY) {}
    cv::TRWStack *DataReadStack() override { return session ? read.stack.get() : nullptr; }
    cv::TRWStack *TextPrintStack() override { return session ? print.stack.get() : nullptr; }
    bool VarTextLeft() override { return varTextLeft; }
    bool PrintBackground() override { return printBackground; }
    bool RegisteredGraph(int32_t key) override { return registered.contains(key); }
    TDateTime ControllerTime() override { return 45366.446; } // 15 March 2024, 10:42
    QString UserName() override
    {
        if (onUserName)
            onUserName(); // a print job asks while it prints its heading
        return user;
    }
    std::function<void()> onUserName;
    PageMailSettings MailSettings() override { return mail; }
    bool QueuePrint(const QString &file, uint8_t kind) override
    {
        queued << QStringLiteral("%1 %2").arg(kind).arg(file);
        return true;
    }
    void ShowGraph(QWidget *, int d, int s, int p, int l, int decimals) override
    {
        graphs << QStringLiteral("show %1.%2.%3.%4 %5").arg(d).arg(s).arg(p).arg(l).arg(decimals);
    }
    void CreateGraph(QWidget *, int d, int s, int p, int l, const QString &, const QString &) override
    {
        graphs << QStringLiteral("create %1.%2.%3.%4").arg(d).arg(s).arg(p).arg(l);
        registered << d * 1000000 + s * 10000 + p * 100 + l; // the dialog made a registering graph
    }
    void PrintAllPages() override { ++printAll; }
    SimLink read, print;
    QStringList graphs;
    int printAll = 0;
    bool session = true;
    bool varTextLeft = false;
    bool printBackground = false;
    QList<int32_t> registered;
    QString user;
    PageMailSettings mail;
    QStringList queued;
};

} // namespace pagetest
