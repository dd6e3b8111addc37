/*
 * Fills a controller's line table from a device description and then moves the measured values.
 * The flags set by AddDescribedLines decide what ValueDrift touches later: both work on the same
 * table, which the controller answers from.
 */
#include "tools/ctrlsim/adfpages.h"

#include "main/devicedesc/afd.h"

#include <algorithm>

namespace cv::sim {

namespace {

bool IsChoice(const TData &item)
{
    return item.Formats && item.Formats->Texts && item.Formats->Texts->Next;
}

} // namespace

// Pages and items are linked as rings, so each walk ends on meeting its first element again, or on
// null. Only new number lines draw from the generator, so the same seed, description and starting
// table give the same values.
void AddDescribedLines(Controller &c, const TAfd &afd, quint32 seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> value(100, 600);
    const TPagE *page = afd.Pages;
    if (!page)
        return;
    do {
        const TData *item = page->Items;
        if (item) {
            do {
                const quint32 key = Controller::lineKey(afd.DeptNr, afd.SubDeptNr, page->PageNr, item->Code);
                if (!c.lines.contains(key)) {
                    Controller::Line l;
                    const bool readOnly = item->TransOpts.contains(toReadOnly);
                    if (IsChoice(*item)) {
                        l.value = 0;
                        l.flags = 0x0005;
                    } else {
                        // A draw of 345 with one decimal stands for 34.5.
                        l.value = value(rng);
                        l.decimals = 1;
                        l.flags = 0x0001;
                    }
                    if (!readOnly)
                        l.flags |= 0x0002;
                    // Zero decimals also keep this line out of the drift, which would otherwise
                    // change the department's name.
                    if (page->PageNr == afd.StatusPage && item->Code == afd.StatusLine) {
                        l.value = 0;
                        l.decimals = 0;
                    }
                    c.lines.insert(key, l);
                }
                item = item->Next;
            } while (item && item != page->Items);
        }
        page = page->Next;
    } while (page && page != afd.Pages);
}

ValueDrift::ValueDrift(Controller &c, quint32 seed) : c_(c), rng_(seed)
{
    timer_ = MakeTimer([this] { step(); });
}

void ValueDrift::start(int ms)
{
    timer_->start(ms);
}

void ValueDrift::stop()
{
    timer_->stop();
}

void ValueDrift::step()
{
    std::uniform_int_distribution<int> delta(-3, 3);
    for (auto it = c_.lines.begin(); it != c_.lines.end(); ++it) {
        Controller::Line &l = *it;
        // Skips writable lines, choices and whole numbers.
        if ((l.flags & 0x0002) || (l.flags & 0x0004) || l.decimals == 0)
            continue;
        l.value = std::clamp(l.value + delta(rng_), 0, 999);
    }
}

} // namespace cv::sim
