// The description reader on large generated files, next to a plain UTF-8
// decode and line split of the same bytes in the same run. Prints both rates
// for two sizes, the peak of the heap while the larger file is read (as a
// multiple of the file's size) and, as the last line, "ratio <reader/baseline
// at the larger size>", the median of interleaved rounds. Time per megabyte
// at the two sizes shows whether it grows linearly.
#include "main/devicedesc/adfparser.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <vector>

// The heap in use, counted at every allocation of the process (Qt's too):
// the C allocator's entry points pass through here to glibc's own. Not with
// a sanitizer, which brings its own allocator.
#if defined(__SANITIZE_ADDRESS__)
#define CV_COUNT_HEAP 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CV_COUNT_HEAP 0
#endif
#endif
#ifndef CV_COUNT_HEAP
#define CV_COUNT_HEAP 1
#endif

namespace {
std::atomic<int64_t> g_inUse{0};
std::atomic<int64_t> g_peak{0};
} // namespace

#if CV_COUNT_HEAP
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
void *__libc_memalign(size_t, size_t);
}

namespace {
void *counted(void *p)
{
    if (p) {
        const int64_t now = g_inUse.fetch_add(int64_t(malloc_usable_size(p))) + int64_t(malloc_usable_size(p));
        int64_t peak = g_peak.load();
        while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
        }
    }
    return p;
}
void uncount(void *p)
{
    if (p)
        g_inUse.fetch_sub(int64_t(malloc_usable_size(p)));
}
} // namespace

extern "C" {
void *malloc(size_t n) { return counted(__libc_malloc(n)); }
void *calloc(size_t n, size_t m) { return counted(__libc_calloc(n, m)); }
void free(void *p)
{
    uncount(p);
    __libc_free(p);
}
void *realloc(void *p, size_t n)
{
    uncount(p);
    void *q = __libc_realloc(p, n);
    if (!q && p && n) {
        counted(p); // the old block stays
        return nullptr;
    }
    return counted(q);
}
void *memalign(size_t a, size_t n) { return counted(__libc_memalign(a, n)); }
void *aligned_alloc(size_t a, size_t n) { return counted(__libc_memalign(a, n)); }
int posix_memalign(void **out, size_t a, size_t n)
{
    void *p = __libc_memalign(a, n);
    if (!p)
        return 12; // ENOMEM
    *out = counted(p);
    return 0;
}
}
#endif

namespace {

class CountingMessages : public DescriptionMessages {
public:
    int count = 0;
    bool ShowTranslateError(uint8_t code, const WSmallString &, const WSmallString &, int, int) override
    {
        ++count;
        return !adf::IsWarning(code) && code != 0;
    }
};

// A description with `texts` text labels in three languages, arrays of four
// texts, formats of a few arrays, and 100 pages of 99 items.
QByteArray Generate(int texts)
{
    QByteArray out("\xEF\xBB\xBF! generated\n#TXT\t#TGB\t#TNL\t#TDE\n");
    char line[256];
    for (int i = 0; i < texts; ++i) {
        std::snprintf(line, sizeof line,
                      "T%d\t'Measured value number %d [v%d]'\t'Meetwaarde nummer %d'\t'Messwert Nummer %d \xC3\xBC'\n", i,
                      i, i % 100, i, i);
        out += line;
    }
    const int arrays = texts / 4;
    out += "#ARY\n";
    for (int a = 0; a < arrays; ++a) {
        std::snprintf(line, sizeof line, "A%d\tT%d T%d T%d T%d\n", a, 4 * a, 4 * a + 1, 4 * a + 2, 4 * a + 3);
        out += line;
    }
    // Every format is used by an item, so no format is left unused.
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
    for (int p = 0; p < 100; ++p) {
        std::snprintf(line, sizeof line, "#P%d\tA%d%s\n", p, p % arrays, p > 0 && p % 10 ? "" : "\t#F");
        out += line;
        for (int c = 1; c <= 99; ++c) {
            const int k = p * 99 + c;
            std::snprintf(line, sizeof line, "#C%d\tA%d\tF%d\t%s\n", c, k % arrays, k % formats,
                          c % 3 == 0 ? "#R" : (c % 3 == 1 ? "#S1 #@12" : "#U"));
            out += line;
        }
    }
    return out;
}

template <typename F> double Seconds(F f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(t1 - t0).count();
}

// Decode each line from UTF-8 on its own, as the reader must.
qsizetype Baseline(const QByteArray &file)
{
    qsizetype chars = 0;
    const char *p = file.constData() + 3;
    const char *end = file.constData() + file.size();
    while (p < end) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char *e = nl ? nl : end;
        const QString line = QString::fromUtf8(p, e - p);
        chars += line.size();
        p = nl ? nl + 1 : end;
    }
    return chars;
}

double Run(int texts)
{
    const QByteArray file = Generate(texts);
    const double mb = double(file.size()) / (1024.0 * 1024.0);
    volatile qsizetype sink = 0;
    int messages = 0;
    int pages = 0;
    // The heap the reader adds at its peak, with what it builds still held.
    int64_t peak = 0;
    {
        const int64_t before = g_inUse.load();
        g_peak = before;
        CountingMessages msgs;
        auto afd = std::make_unique<TAfd>();
        ParseDescription(file, WideToWSmall(u"bench.adf8"), afd.get(), {QStringLiteral("NL"), {}, {}}, msgs);
        peak = g_peak.load() - before;
    }
    // Interleaved rounds, so that both see the same machine; the medians.
    std::vector<double> bases, parses, ratios;
    for (int run = 0; run < 9; ++run) {
        const double base = Seconds([&] { sink = sink + Baseline(file); });
        const double parse = Seconds([&] {
            CountingMessages msgs;
            TAfd afd;
            ParseDescription(file, WideToWSmall(u"bench.adf8"), &afd, {QStringLiteral("NL"), {}, {}}, msgs);
            messages = msgs.count;
            pages = afd.Pages ? 1 : 0;
        });
        bases.push_back(base);
        parses.push_back(parse);
        ratios.push_back(base / parse);
    }
    std::sort(bases.begin(), bases.end());
    std::sort(parses.begin(), parses.end());
    std::sort(ratios.begin(), ratios.end());
    const double base = bases[bases.size() / 2], parse = parses[parses.size() / 2];
    std::printf("size %.2f MB: baseline %.1f MB/s, reader %.1f MB/s (%.2f ms/MB), messages %d, pages %s\n", mb,
                mb / base, mb / parse, parse * 1000.0 / mb, messages, pages ? "yes" : "no");
    if (CV_COUNT_HEAP)
        std::printf("size %.2f MB: peak heap of the reader %.1f MB, %.2f times the file\n", mb,
                    double(peak) / (1024.0 * 1024.0), double(peak) / double(file.size()));
    return ratios[ratios.size() / 2];
}

} // namespace

int main()
{
    Run(15000);                       // about 1.7 MB
    const double ratio = Run(100000); // about 10 MB
    std::printf("ratio %.2f\n", ratio);
    return 0;
}
