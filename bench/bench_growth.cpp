// Growth of the readers of outside input with the size of what they read.
// Each reader gets a generated input of the shape that used to make it slow,
// at a small size and at sixteen times that size; the cost per input byte at
// both sizes is printed per reader. A linear reader costs the same per byte
// at both sizes (1), a quadratic one sixteen times more at the larger (1/16).
// The last line, "ratio X", is the smallest of the readers' (cost per byte
// small / cost per byte large); the goal is at least 0.5.
#include "main/devicedesc/adfparser.h"
#include "main/printing/memoprint.h"
#include "main/settings/jsontok.h"
#include "main/settings/sitesync.h"
#include "main/settings/tree.h"
#include "main/userpages/upffile.h"
#include "platform/bytes.h"
#include "platform/inifile.h"
#include "platform/rtf.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// ---- inputs ---------------------------------------------------------------

// Page data: one department holding n pages, every page key distinct.
QByteArray PageData(int n)
{
    cv::LeWriter w;
    w.u16(0xFEFF);
    auto line = [&](const QString &s) {
        for (QChar c : s)
            w.u16(c.unicode());
        w.u16('\r');
        w.u16('\n');
    };
    auto record = [&](int level, const QString &key, int number) {
        line(QString::number(level));
        line(key);
        line({});
        line({});
        line({});
        line(QStringLiteral("0"));
        line({});
        line(QString::number(number));
    };
    record(0, QStringLiteral("01.00 - Stable"), -1);
    for (int i = 0; i < n; ++i)
        record(1, QStringLiteral("%1 - Page").arg(i, 2, 10, QLatin1Char('0')), i);
    return w.take();
}

// A JSON array of n empty objects.
QByteArray EmptyObjects(int n)
{
    QByteArray out("[");
    out.reserve(3 * n + 2);
    for (int i = 0; i < n; ++i)
        out += i ? ",{}" : "{}";
    out += ']';
    return out;
}

// A site document with n department names, 10,000 to a site.
QByteArray SiteNames(int n)
{
    QByteArray out("{\"name\":\"Plant\",\"nodes\":[");
    char buf[128];
    for (int i = 0; i < n; ++i) {
        if (i % 10000 == 0) {
            if (i)
                out += "]},";
            std::snprintf(buf, sizeof buf, "{\"key\":\"%02d\",\"name\":\"Site %d\",\"nodes\":[", i / 10000 + 1,
                          i / 10000 + 1);
            out += buf;
        } else {
            out += ',';
        }
        std::snprintf(buf, sizeof buf, "{\"key\":\"%02d.%02d\",\"name\":\"Hall %d\",\"nodes\":[]}", (i % 10000) / 100,
                      i % 100, i);
        out += buf;
    }
    if (n)
        out += "]}";
    out += "]}";
    return out;
}

// A description with `texts` text labels in three languages, arrays of four
// texts, formats over the arrays, and a page of 99 items per 150 texts (at
// most 99 pages).
QByteArray Description(int texts)
{
    QByteArray out("\xEF\xBB\xBF! generated\n#TXT\t#TGB\t#TNL\t#TDE\n");
    char line[256];
    for (int i = 0; i < texts; ++i) {
        std::snprintf(line, sizeof line, "T%d\t'Measured value %d [v%d]'\t'Meetwaarde %d'\t'Messwert %d'\n", i, i,
                      i % 100, i, i);
        out += line;
    }
    const int arrays = texts / 4;
    out += "#ARY\n";
    for (int a = 0; a < arrays; ++a) {
        std::snprintf(line, sizeof line, "A%d\tT%d T%d T%d T%d\n", a, 4 * a, 4 * a + 1, 4 * a + 2, 4 * a + 3);
        out += line;
    }
    const int per = (arrays + 8999) / 9000 + 1;
    const int formats = (arrays + per - 1) / per;
    out += "#FRM\n";
    for (int f = 0; f < formats; ++f) {
        out += "F" + QByteArray::number(f);
        for (int a = f * per; a < std::min(arrays, (f + 1) * per); ++a)
            out += " A" + QByteArray::number(a);
        out += '\n';
    }
    out += "#DEP A0 #D2\n";
    const int pages = std::clamp(texts / 150, 1, 99); // page numbers stop at 99
    for (int p = 0; p < pages; ++p) {
        std::snprintf(line, sizeof line, "#P%d\tA%d\n", p, p % arrays);
        out += line;
        for (int c = 1; c <= 99; ++c) {
            const int k = p * 99 + c;
            std::snprintf(line, sizeof line, "#C%d\tA%d\tF%d\t%s\n", c, k % arrays, k % formats,
                          c % 3 == 0 ? "#R" : "#U");
            out += line;
        }
    }
    return out;
}

// A user page of n rows of two cells that hold attributes.
QByteArray UserPage(int rows)
{
    UserPageModel page;
    page.setRowCount(rows + 1);
    page.setColCount(3);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= 2; ++c) {
            page.setText(c, r, QStringLiteral("Cell %1.%2").arg(r).arg(c));
            page.ensureStatus(c, r);
        }
    return upf::Encode(page, {0, 0});
}

class CountingMessages : public DescriptionMessages {
public:
    int count = 0;
    bool ShowTranslateError(uint8_t code, const WSmallString &, const WSmallString &, int, int) override
    {
        ++count;
        return !adf::IsWarning(code) && code != 0;
    }
};

// A rich-text note of one paragraph of n words.
QByteArray OneParagraphNote(int n)
{
    QByteArray out("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard ");
    out.reserve(9 * n + 64);
    for (int i = 0; i < n; ++i)
        out += "word" + QByteArray::number(i % 10000) + ' ';
    out += "\\par}";
    return out;
}

// ---- readers --------------------------------------------------------------

// A reader returns how much it read (nodes, tokens, keys, pages, records),
// printed beside the times so that a reader that stops early shows.
struct Reader {
    const char *name;
    int small; // size parameter of the small input; the large one is 16 times it
    std::function<QByteArray(int)> make;
    std::function<long(const QByteArray &)> read;
};

const Reader readers[] = {
    {"page data load (siblings)", 250, PageData,
     [](const QByteArray &b) -> long {
         CTree root;
         root.SetLevel(-1);
         CTree::LoadFromBytes(&root, b);
         long n = 0;
         if (const CTree *d = root.FirstChild())
             for (const CTree *c = d->FirstChild(); c; c = d->NextChild(c))
                 ++n;
         return n;
     }},
    {"JSON tokenizer (empty objects)", 10000, EmptyObjects,
     [](const QByteArray &b) -> long {
         std::vector<JsonToken> tokens(static_cast<size_t>(b.size()) / 2 + 1);
         JsonParser p;
         JsonStart(p);
         return JsonParse(p, b.constData(), static_cast<size_t>(b.size()), tokens.data(),
                          static_cast<uint32_t>(tokens.size()));
     }},
    {"site names merge", 2250, SiteNames,
     [](const QByteArray &b) -> long {
         cv::IniFile ini{QString()};
         if (ApplySiteJson(b, ini) < 0)
             return -1;
         long n = 0;
         for (const QString &s : ini.ReadSections())
             n += ini.ReadSection(s).size();
         return n;
     }},
    {"description parser (.adf8)", 1000, Description,
     [](const QByteArray &b) -> long {
         CountingMessages msgs;
         TAfd afd;
         ParseDescription(b, WideToWSmall(u"bench.adf8"), &afd, {QStringLiteral("NL"), {}, {}}, msgs);
         long pages = 0; // the pages form a ring
         for (const TPagE *p = afd.Pages; p && (pages == 0 || p != afd.Pages); p = p->Next)
             ++pages;
         return msgs.count ? -msgs.count : pages;
     }},
    {"memo print (one long paragraph)", 4000, OneParagraphNote,
     [](const QByteArray &b) -> long {
         // Lines of 100 characters, as a page of the header font holds.
         const auto chars = [](const QString &s) { return int(s.size()); };
         long lines = 0;
         for (const QString &paragraph : cv::RtfToPlainLines(b))
             lines += long(TfMemoPrint::WrapParagraph(paragraph, 100, chars).size());
         return lines;
     }},
    {"user page file reader", 64, UserPage,
     [](const QByteArray &b) -> long {
         const upf::DecodeResult d = upf::Decode(b);
         UserPageModel page;
         upf::Apply(page, d.records, {}, [](const QString &) { return false; });
         return static_cast<long>(d.records.size());
     }},
};

// Seconds for one read: the best of several timed batches, each long enough
// to rise above the clock's resolution.
double SecondsPerRead(const Reader &r, const QByteArray &input, long &items)
{
    using clock = std::chrono::steady_clock;
    int reps = 1;
    double best = 1e30;
    for (int batch = 0; batch < 7; ++batch) {
        const auto t0 = clock::now();
        for (int i = 0; i < reps; ++i)
            items = r.read(input);
        const double s = std::chrono::duration<double>(clock::now() - t0).count();
        best = std::min(best, s / reps);
        if (s < 0.02 && batch < 3)
            reps *= 4;
    }
    return best;
}

} // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    double worst = 1e30;
    for (const Reader &r : readers) {
        const QByteArray small = r.make(r.small);
        const QByteArray large = r.make(16 * r.small);
        long itemsSmall = 0, itemsLarge = 0;
        const double ts = SecondsPerRead(r, small, itemsSmall);
        const double tl = SecondsPerRead(r, large, itemsLarge);
        const double nsSmall = ts * 1e9 / double(small.size());
        const double nsLarge = tl * 1e9 / double(large.size());
        const double ratio = nsSmall / nsLarge;
        worst = std::min(worst, ratio);
        std::printf("%-31s %8lld B %6ld read %6.1f ns/B | %8lld B %7ld read %6.1f ns/B %.3f s | ratio %.2f\n",
                    r.name, static_cast<long long>(small.size()), itemsSmall, nsSmall,
                    static_cast<long long>(large.size()), itemsLarge, nsLarge, tl, ratio);
    }
    std::printf("ratio %.2f\n", worst);
    return 0;
}
