#include "main/devicedesc/adfparser.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

// The reader works on the UTF-8 bytes of each line. Words are ASCII by rule,
// so only the texts that are kept (and the tokens of messages) are decoded,
// and columns (UTF-16 characters) are counted only for a message.
//
// Lines are scanned a block of 32 bytes at a time (two SSE2 halves): most
// lines take a few blocks, most words and texts one. A line is only ever
// read through a pointer with at least a block of readable bytes behind its
// end (in place in the file, or copied into a padded buffer when it lies at
// the very end of the file), so a block may run past the line end; the
// scanners mask off what lies behind it.

namespace {

constexpr int Block = 32;

inline int Lowest(uint32_t bits) { return __builtin_ctz(bits); }

#if defined(__SSE2__)
inline __m128i Load(const unsigned char *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline __m128i Equal(__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }
// The two halves' byte masks as one block mask.
inline uint32_t Bits(__m128i lo, __m128i hi)
{
    return static_cast<uint32_t>(_mm_movemask_epi8(lo)) | static_cast<uint32_t>(_mm_movemask_epi8(hi)) << 16;
}
inline __m128i LineEnd(__m128i v) { return _mm_or_si128(Equal(v, '\n'), Equal(v, 26)); }
// Inside a quoted text: the bytes other than the quote that need a look.
inline __m128i QuoteOther(__m128i v) { return _mm_or_si128(Equal(v, '\\'), _mm_or_si128(Equal(v, '['), Equal(v, ']'))); }
inline __m128i QuoteSpecial(__m128i v) { return _mm_or_si128(Equal(v, '\''), QuoteOther(v)); }
// Signed compares: the bytes from 0x80 up are negative, so below 34.
inline __m128i WordEnd(__m128i v) { return _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(34)), Equal(v, 127)); }
inline __m128i Blank(__m128i v) { return _mm_or_si128(Equal(v, ' '), Equal(v, '\t')); }
inline __m128i Upper(__m128i v)
{
    const __m128i lower = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('z' + 1)));
    return _mm_sub_epi8(v, _mm_and_si128(lower, _mm_set1_epi8(32)));
}
#endif

// Bytes that need a look inside a quoted text.
inline bool IsQuoteSpecial(unsigned c) { return c == '\'' || c == '\\' || c == '[' || c == ']'; }

// Line feeds and Ctrl-Z in the block at p; nonAscii gets the bytes from 0x80 up.
inline uint32_t LineEndBits(const unsigned char *p, uint32_t &nonAscii)
{
#if defined(__SSE2__)
    const __m128i lo = Load(p), hi = Load(p + 16);
    nonAscii = Bits(lo, hi);
    return Bits(LineEnd(lo), LineEnd(hi));
#else
    uint32_t ends = 0, high = 0;
    for (int i = 0; i < Block; ++i) {
        ends |= uint32_t(p[i] == '\n' || p[i] == 26) << i;
        high |= uint32_t(p[i] >= 0x80) << i;
    }
    nonAscii = high;
    return ends;
#endif
}

// The quotes in the block at p; others gets the other bytes that need a look
// inside a quoted text.
inline uint32_t QuoteBits(const unsigned char *p, uint32_t &others)
{
#if defined(__SSE2__)
    const __m128i lo = Load(p), hi = Load(p + 16);
    others = Bits(QuoteOther(lo), QuoteOther(hi));
    return Bits(Equal(lo, '\''), Equal(hi, '\''));
#else
    uint32_t quotes = 0;
    others = 0;
    for (int i = 0; i < Block; ++i) {
        quotes |= uint32_t(p[i] == '\'') << i;
        others |= uint32_t(p[i] != '\'' && IsQuoteSpecial(p[i])) << i;
    }
    return quotes;
#endif
}

// The block at p widened to UTF-16 at out; returns where a plain copy must
// stop: the bytes that need a look and those from 0x80 up.
inline uint32_t CopyBits(const unsigned char *p, char16_t *out)
{
#if defined(__SSE2__)
    const __m128i lo = Load(p), hi = Load(p + 16);
    const __m128i zero = _mm_setzero_si128();
    __m128i *o = reinterpret_cast<__m128i *>(out);
    _mm_storeu_si128(o, _mm_unpacklo_epi8(lo, zero));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi8(lo, zero));
    _mm_storeu_si128(o + 2, _mm_unpacklo_epi8(hi, zero));
    _mm_storeu_si128(o + 3, _mm_unpackhi_epi8(hi, zero));
    return Bits(_mm_or_si128(QuoteSpecial(lo), lo), _mm_or_si128(QuoteSpecial(hi), hi));
#else
    uint32_t bits = 0;
    for (int i = 0; i < Block; ++i) {
        out[i] = p[i];
        bits |= uint32_t(IsQuoteSpecial(p[i]) || p[i] >= 0x80) << i;
    }
    return bits;
#endif
}

// The block at p upper-cased at out; returns the bytes that end a word:
// blank, tab and every byte outside 34..126. Of these, invalid gets those
// that make the word invalid (all but blank and tab).
inline uint32_t WordEndBits(const unsigned char *p, char *out, uint32_t &invalid)
{
#if defined(__SSE2__)
    const __m128i lo = Load(p), hi = Load(p + 16);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), Upper(lo));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), Upper(hi));
    const uint32_t ends = Bits(WordEnd(lo), WordEnd(hi));
    invalid = ends & ~Bits(Blank(lo), Blank(hi));
    return ends;
#else
    uint32_t ends = 0;
    invalid = 0;
    for (int i = 0; i < Block; ++i) {
        const unsigned c = p[i];
        out[i] = static_cast<char>(c - 'a' < 26u ? c - 32 : c);
        ends |= uint32_t(c - 34u > 126u - 34u) << i;
        invalid |= uint32_t(c - 34u > 126u - 34u && c != ' ' && c != '\t') << i;
    }
    return ends;
#endif
}

enum Kind {
    kNone = 0,    // nothing more on the line
    kSection = 1, // keyword in column 1
    kLabel = 2,   // word in column 1
    kQuoted = 3,  // quoted text
    kRef = 4,     // word not in column 1
    kOption = 5,  // keyword not in column 1
    kInvalid = 6,
};

// Room for a line plus the block that a scan may store or read behind it.
constexpr int PaddedLine = AdfMaxLineBytes + 2 * Block;

struct Token {
    Kind kind = kNone;
    int start = 0; // byte offset of the token (for a quoted text: of its opening quote)
    int end = 0;   // byte offset behind the token: where the tokenizer stopped
    int len = 0;   // words: length of word
    // Words, upper-cased. The bytes behind a word are readable (hashing reads
    // the name eight bytes at a time).
    char word[PaddedLine] = {};

    std::string_view Word() const { return {word, static_cast<size_t>(len)}; }
    bool Is(std::string_view s) const { return Word() == s; }
};

// Strict UTF-8 check of a line that holds a byte from 0x80 up: no overlong
// forms, no surrogates, nothing above U+10FFFF, no cut sequences.
bool ValidUtf8(const unsigned char *p, int n)
{
    int i = 0;
    for (;;) {
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            if (w & 0x8080808080808080ull)
                break;
        }
        while (i < n && p[i] < 0x80)
            ++i;
        if (i >= n)
            return true;
        const unsigned b = p[i];
        if (b < 0xC2)
            return false;
        int more = b < 0xE0 ? 1 : b < 0xF0 ? 2 : b < 0xF5 ? 3 : -1;
        if (more < 0 || i + more >= n)
            return false;
        const unsigned b1 = p[i + 1];
        if ((b1 & 0xC0) != 0x80 || (b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 >= 0xA0) ||
            (b == 0xF0 && b1 < 0x90) || (b == 0xF4 && b1 >= 0x90))
            return false;
        for (int k = 2; k <= more; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        i += more + 1;
    }
}

// One character of valid UTF-8 at p, as UTF-16 into out; returns the bytes used.
inline int DecodeChar(const unsigned char *p, char16_t *&out)
{
    const unsigned b = p[0];
    if (b < 0x80) {
        *out++ = static_cast<char16_t>(b);
        return 1;
    }
    if (b < 0xE0) {
        *out++ = static_cast<char16_t>(((b & 0x1F) << 6) | (p[1] & 0x3F));
        return 2;
    }
    if (b < 0xF0) {
        *out++ = static_cast<char16_t>(((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
        return 3;
    }
    const unsigned cp = ((b & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    *out++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
    *out++ = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    return 4;
}

// Column of a byte offset: UTF-16 characters before it, plus 1.
int ColumnAt(const unsigned char *p, int bytes)
{
    int col = 1;
    for (int i = 0; i < bytes; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            ++col;
        if (p[i] >= 0xF0)
            ++col;
    }
    return col;
}

// A quoted text as read: where it ended (behind its closing quote, at a
// second bracket, which starts the next token, or at the line end), whether
// a bracket was left open, and when it was decoded, its length.
struct QuotedText {
    int end = 0;
    bool bracketOpen = false;
    int chars = 0;
};

// Finds the end of a quoted text, from its first byte after the opening
// quote, without decoding it.
QuotedText SkipQuoted(const unsigned char *line, int pos, int len)
{
    int bracket = 0;      // 0 none yet, 1 open, 2 closed
    uint32_t literal = 0; // bit 0: a backslash ended the last block
    for (; pos < len; pos += Block) {
        uint32_t others = 0;
        uint32_t quotes = QuoteBits(line + pos, others) & ~literal;
        others &= ~literal;
        if (len - pos < Block) {
            quotes &= (1u << (len - pos)) - 1;
            others &= (1u << (len - pos)) - 1;
        }
        literal = 0;
        // The usual text: nothing that needs a look before its closing quote.
        if (quotes && !(others & ((quotes & -quotes) - 1)))
            return {pos + Lowest(quotes) + 1, bracket == 1};
        uint32_t bits = quotes | others;
        while (bits) {
            const int k = Lowest(bits);
            bits &= bits - 1;
            const unsigned c = line[pos + k];
            if (c == '\'')
                return {pos + k + 1, bracket == 1};
            if (c == '\\') { // the next byte is taken as it is (continuation bytes are never special)
                if (k + 1 < Block)
                    bits &= ~(1u << (k + 1));
                else
                    literal = 1;
            } else if (c == '[') {
                if (bracket != 0)
                    return {pos + k, bracket == 1};
                bracket = 1;
            } else if (bracket == 1) { // ']'
                bracket = 2;
            }
        }
    }
    return {len, bracket == 1};
}

// Reads a quoted text of a valid line like SkipQuoted and decodes it as it
// is kept: UTF-16, the bracket as characters 17 and 18. A text has no more
// characters than bytes, but out needs room for a block more.
QuotedText DecodeQuoted(const unsigned char *line, int pos, int len, char16_t *out)
{
    char16_t *o = out;
    int bracket = 0; // 0 none yet, 1 open, 2 closed
    while (pos < len) {
        // Plain ASCII is copied a block at a time.
        uint32_t stop = CopyBits(line + pos, o);
        if (len - pos < Block)
            stop |= ~0u << (len - pos);
        if (!stop) {
            o += Block;
            pos += Block;
            continue;
        }
        const int k = Lowest(stop);
        o += k;
        pos += k;
        if (pos >= len)
            break;
        const unsigned c = line[pos];
        if (c >= 0x80) {
            pos += DecodeChar(line + pos, o);
        } else if (c == '\'') {
            ++pos;
            break;
        } else if (c == '\\') { // the next character is taken as it is
            ++pos;
            if (pos < len)
                pos += DecodeChar(line + pos, o);
        } else if (c == '[') {
            if (bracket != 0)
                break;
            *o++ = 17;
            bracket = 1;
            ++pos;
        } else { // ']'
            *o++ = bracket == 1 ? char16_t(18) : char16_t(u']');
            if (bracket == 1)
                bracket = 2;
            ++pos;
        }
    }
    return {pos, bracket == 1, static_cast<int>(o - out)};
}

WSmallString ToWSmall(std::u16string_view v)
{
    WSmallString s;
    const int n = v.size() > WSmallString::Capacity ? WSmallString::Capacity : static_cast<int>(v.size());
    std::memcpy(&s.el[1], v.data(), static_cast<size_t>(n) * sizeof(char16_t));
    s.SetLength(n);
    return s;
}

WSmallString ToWSmall(std::string_view ascii)
{
    WSmallString s;
    const int n = ascii.size() > WSmallString::Capacity ? WSmallString::Capacity : static_cast<int>(ascii.size());
    for (int i = 0; i < n; ++i)
        s.el[1 + i] = static_cast<unsigned char>(ascii[static_cast<size_t>(i)]);
    s.SetLength(n);
    return s;
}

// Label names are compared and copied eight bytes at a time; every name
// (a token's word, or a name in the pool below) has at least a block of
// readable bytes behind it.
inline bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const size_t n = a.size();
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y)
            return false;
    }
    if (i == n)
        return true;
    uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    return ((x ^ y) & ((uint64_t(1) << (8 * (n - i))) - 1)) == 0;
#else
    return a == b;
#endif
}

// Storage for label names, in large blocks.
class NamePool {
public:
    std::string_view Add(std::string_view name)
    {
        if (blocks_.empty() || used_ + name.size() > BlockSize) {
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(BlockSize + Block));
            used_ = 0;
        }
        char *p = blocks_.back().get() + used_;
        if (name.size() <= Block) // the usual short name: one fixed-size copy
            std::memcpy(p, name.data(), Block);
        else
            std::memcpy(p, name.data(), name.size());
        used_ += name.size();
        return {p, name.size()};
    }

private:
    static constexpr size_t BlockSize = 65536; // far more than a line
    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t used_ = 0;
};

// Label records in file order (linked by Next, in chunks that never move)
// with an index by name. The index is a table of groups of sixteen slots;
// each slot holds a 32-bit tag of the name and the record's number. A name
// belongs to the group that the characters before its last one choose, so
// labels that differ only in their last character (T1, T2 ...) share a
// group, and the usual numbered labels are found in few cache lines. A group
// is searched all at once; a full group spills into the next.
template <typename Rec> class Labels {
public:
    Rec *Find(std::string_view name)
    {
        // References mostly name labels in the order they were defined, so
        // the label after the one found last is tried first; that saves a
        // look into the index, which is large and seldom in the cache.
        if (Rec *next = found_ ? found_->Next : first_; next && SameName(next->Label, name))
            return found_ = next;
        if (groups_.empty())
            return nullptr;
        const uint32_t tag = Tag(name);
        for (size_t g = Home(tag);; g = (g + 1) & groupMask_) {
            const Group &group = groups_[g];
            for (uint32_t hit = Match(group, tag); hit; hit &= hit - 1) {
                Rec *r = At(group.refs[Lowest(hit)]);
                if (SameName(r->Label, name))
                    return found_ = r;
            }
            if (Match(group, 0))
                return nullptr;
        }
    }
    // A new record of that name at the end of the list; null when the name exists.
    Rec *Add(std::string_view name, NamePool &names)
    {
        if ((count_ + 1) * 2 > groups_.size() * GroupSize)
            Grow(groups_.empty() ? 4 : groups_.size() * 2);
        const uint32_t tag = Tag(name);
        Group *group = nullptr;
        int slot = 0;
        for (size_t g = Home(tag);; g = (g + 1) & groupMask_) {
            group = &groups_[g];
            for (uint32_t hit = Match(*group, tag); hit; hit &= hit - 1)
                if (SameName(At(group->refs[Lowest(hit)])->Label, name))
                    return nullptr;
            if (const uint32_t empty = Match(*group, 0)) {
                slot = Lowest(empty);
                break;
            }
        }
        if (used_ == ChunkSize) {
            std::unique_ptr<Rec, Release> chunk(static_cast<Rec *>(::operator new(sizeof(Rec) * ChunkSize)));
            chunks_.push_back(std::move(chunk));
            used_ = 0;
        }
        Rec *r = new (chunks_.back().get() + used_++) Rec();
        r->Label = names.Add(name);
        if (last_)
            last_->Next = r;
        else
            first_ = r;
        last_ = r;
        group->tags[slot] = tag;
        group->refs[slot] = static_cast<uint32_t>(++count_);
        return r;
    }
    Rec *First() const { return first_; }
    Rec *Last() const { return last_; }
    size_t Count() const { return count_; }
    // Room for about n labels without growing.
    void Reserve(size_t n)
    {
        size_t want = 4;
        while (want * GroupSize < 2 * n)
            want *= 2;
        if (want > groups_.size())
            Grow(want);
    }

private:
    static constexpr int GroupSize = 16;
    static constexpr size_t ChunkSize = 1024;
    // Tags first, so that a group's search reads one cache line; 0 = empty.
    struct alignas(64) Group {
        uint32_t tags[GroupSize] = {};
        uint32_t refs[GroupSize] = {}; // record number + 1
    };

    Rec *At(uint32_t ref) const
    {
        const size_t n = ref - 1;
        return chunks_[n / ChunkSize].get() + n % ChunkSize;
    }
    // The tag: 24 bits that mix the characters before the last one, eight
    // at a time, above the last character (never 0: words are printable).
    // The name is a token's word, so the bytes behind it are readable.
    static uint32_t Tag(std::string_view name)
    {
        const size_t n = name.size() - 1; // words are never empty
        uint64_t g = n * 0x9e3779b97f4a7c15ull;
        for (size_t i = 0; i < n; i += 8) {
            uint64_t w;
            std::memcpy(&w, name.data() + i, 8);
            if (n - i < 8)
                w &= (uint64_t(1) << (8 * (n - i))) - 1;
            g = (g ^ w) * 0xff51afd7ed558ccdull;
            g ^= g >> 32;
        }
        g *= 0xc4ceb9fe1a85ec53ull;
        return static_cast<uint32_t>(g >> 40) << 8 | static_cast<unsigned char>(name[n]);
    }
    size_t Home(uint32_t tag) const { return (tag >> 8) & groupMask_; }
    // The slots of a group whose tag equals tag.
    static uint32_t Match(const Group &group, uint32_t tag)
    {
#if defined(__SSE2__)
        const __m128i t = _mm_set1_epi32(static_cast<int>(tag));
        const __m128i *p = reinterpret_cast<const __m128i *>(group.tags);
        const __m128i lo = _mm_packs_epi32(_mm_cmpeq_epi32(_mm_load_si128(p), t), _mm_cmpeq_epi32(_mm_load_si128(p + 1), t));
        const __m128i hi = _mm_packs_epi32(_mm_cmpeq_epi32(_mm_load_si128(p + 2), t), _mm_cmpeq_epi32(_mm_load_si128(p + 3), t));
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(lo, hi)));
#else
        uint32_t bits = 0;
        for (int i = 0; i < GroupSize; ++i)
            bits |= uint32_t(group.tags[i] == tag) << i;
        return bits;
#endif
    }
    void Grow(size_t groups)
    {
        std::vector<Group> old = std::move(groups_);
        groups_ = std::vector<Group>(groups);
        groupMask_ = groups - 1;
        for (const Group &from : old)
            for (int i = 0; i < GroupSize; ++i)
                if (const uint32_t tag = from.tags[i]) {
                    size_t g = Home(tag);
                    uint32_t empty;
                    while (!(empty = Match(groups_[g], 0)))
                        g = (g + 1) & groupMask_;
                    groups_[g].tags[Lowest(empty)] = tag;
                    groups_[g].refs[Lowest(empty)] = from.refs[i];
                }
    }

    std::vector<Group> groups_;
    size_t groupMask_ = 0;
    size_t count_ = 0;
    // Records are built one by one in plain storage, so that each is written
    // once.
    static_assert(std::is_trivially_destructible_v<Rec>);
    struct Release {
        void operator()(Rec *p) const { ::operator delete(p); }
    };
    std::vector<std::unique_ptr<Rec, Release>> chunks_;
    size_t used_ = ChunkSize;
    Rec *first_ = nullptr;
    Rec *last_ = nullptr;
    Rec *found_ = nullptr; // the label found last
};

class Parser {
public:
    Parser(const WSmallString &path, TAfd *afd, const TLanguageCodes &languages, DescriptionMessages &messages)
        : path_(path), afd_(afd), languages_(languages), messages_(messages)
    {
    }

    void Run(QByteArrayView file);

private:
    void NextToken();
    bool Numbered(char letter, uint32_t &n) const;
    uint8_t Step(int state);
    // The steps that touch labels, kept out of Step so that its frequent
    // light steps stay cheap.
    [[gnu::noinline]] uint8_t TextLabel();
    [[gnu::noinline]] void KeepText();
    [[gnu::noinline]] uint8_t ArrayLabel();
    [[gnu::noinline]] uint8_t ArrayEntry();
    [[gnu::noinline]] uint8_t FormatLabel();
    [[gnu::noinline]] uint8_t FormatEntry();
    [[gnu::noinline]] uint8_t ArrayRef(TText *&field, int next);
    [[gnu::noinline]] uint8_t FormatRef();
    uint8_t LanguageHeader();
    uint8_t PageHeader();
    uint8_t CodeHeader();
    uint8_t PageOption();
    uint8_t ItemOption();
    bool Report(uint8_t code);
    template <typename Rec> void MarkUsed(Rec *label)
    {
        usedLabels_ += !label->Used;
        label->Used = true;
    }
    void EndCheck();
    WSmallString TokenText(int *chars) const;

    const WSmallString &path_;
    TAfd *afd_;
    const TLanguageCodes &languages_;
    DescriptionMessages &messages_;
    TAfdStore *store_ = nullptr;

    // The current line (valid UTF-8, or empty) and token. A line at the very
    // end of the file is read from a copy, so that a block can be read
    // behind its end.
    const unsigned char *line_ = nullptr;
    unsigned char padded_[PaddedLine] = {};
    int lineLen_ = 0;
    bool ascii_ = true;
    int pos_ = 0;
    int lineNr_ = 0;
    Token tok_;
    // The decoded text of the current token when the machine keeps it.
    char16_t kept_[PaddedLine] = {};
    int keptChars_ = 0;

    // Machine state.
    int state_ = 0;
    int columns_ = -1; // index of the last language header
    int langColumn_[3] = {-1, -1, -1};
    int chosen_ = -1;
    int textNr_ = -1; // index of the current text within a text entry
    int lastPage_ = -1;
    int lastCode_ = 0;
    TPagE *curPage_ = nullptr;
    TData *curItem_ = nullptr;

    // Labels in file order, with an index by name (labels are upper case).
    NamePool names_;
    Labels<TTextlist> textLabels_;
    Labels<TArrayList> arrayLabels_;
    Labels<TFormList> formatLabels_;
    TText *arrayTail_ = nullptr;
    TForma *formatTail_ = nullptr;
    // Labels referred to at least once; when all are, the end check has
    // nothing to report.
    size_t usedLabels_ = 0;
};

void Parser::Run(QByteArrayView file)
{
    afd_->StatusPage = 255;
    afd_->StatusLine = 255;
    afd_->ValueAlign = 3;
    afd_->Pages = nullptr;
    if (!afd_->Store)
        afd_->Store = std::make_shared<TAfdStore>();
    store_ = afd_->Store.get();
    // A label takes a line of some tens of bytes; size the indexes once.
    textLabels_.Reserve(static_cast<size_t>(file.size() / 128));
    arrayLabels_.Reserve(static_cast<size_t>(file.size() / 1024));
    formatLabels_.Reserve(static_cast<size_t>(file.size() / 4096));

    // The byte-order mark is skipped unseen; a Ctrl-Z ends the file.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(file.data());
    const qsizetype size = file.size();
    qsizetype off = size < 3 ? size : 3;

    bool repeat = false;
    while (off < size) {
        // The line runs to the next line feed or Ctrl-Z; note on the way
        // whether it holds a byte from 0x80 up.
        qsizetype end = off;
        qsizetype firstHigh = -1;
        for (;;) {
            if (end + Block > size) {
                for (; end < size && p[end] != '\n' && p[end] != 26; ++end)
                    if (p[end] >= 0x80 && firstHigh < 0)
                        firstHigh = end;
                break;
            }
            uint32_t high = 0;
            const uint32_t ends = LineEndBits(p + end, high);
            if (ends)
                high &= (1u << Lowest(ends)) - 1;
            if (high && firstHigh < 0)
                firstHigh = end + Lowest(high);
            if (ends) {
                end += Lowest(ends);
                break;
            }
            end += Block;
        }
        const bool lineFeed = end < size && p[end] == '\n';
        if (end < size && !lineFeed && end == off)
            break; // a Ctrl-Z at the start of a line: no line follows
        const unsigned char *lp = p + off;
        qsizetype n = end - off;
        off = lineFeed ? end + 1 : size;
        if (lineFeed && n > 0 && lp[n - 1] == '\r')
            --n;
        ++lineNr_;
        pos_ = 0;
        line_ = lp;
        if (n > AdfMaxLineBytes) {
            ascii_ = false;
            lineLen_ = static_cast<int>(n);
            tok_.kind = kNone;
            tok_.len = 0;
            tok_.start = tok_.end = AdfMaxLineBytes;
            Report(adf::SyntaxError);
            return;
        }
        // Only the part from the first byte of 0x80 up needs a UTF-8 check.
        ascii_ = firstHigh < 0;
        const bool valid = ascii_ || ValidUtf8(p + firstHigh, static_cast<int>(lp + n - (p + firstHigh)));
        lineLen_ = valid ? static_cast<int>(n) : 0;
        if (lp - p + n + Block > size) {
            std::memcpy(padded_, lp, static_cast<size_t>(n));
            line_ = padded_;
        }
        while (pos_ < lineLen_ || repeat) {
            if (!repeat)
                NextToken();
            repeat = false;
            if (tok_.kind == kNone)
                break;
            if (tok_.kind == kInvalid) {
                Report(adf::SyntaxError);
                return;
            }
            if (const uint8_t code = Step(state_)) {
                if (Report(code))
                    return;
                repeat = true;
            }
        }
    }
    EndCheck();
}

void Parser::NextToken()
{
    Token &t = tok_;
    const unsigned char *line = line_;
    const int len = lineLen_;
    int pos = pos_;
    t.len = 0;
    while (pos < len && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
    t.start = pos;
    if (pos >= len) {
        pos_ = t.end = pos;
        t.kind = kNone;
        return;
    }
    const bool col1 = pos == 0;
    const unsigned first = line[pos];
    if (col1 && first == '!') { // comment line
        pos_ = t.end = len;
        t.kind = kNone;
        return;
    }
    if (!col1 && first == '\'') {
        // The text that the machine keeps (the chosen language's text of a
        // text label) is decoded as it is read, so it is walked only once.
        const bool keep = state_ == 3 && textNr_ + 1 == chosen_;
        const QuotedText q = keep ? DecodeQuoted(line, pos + 1, len, kept_) : SkipQuoted(line, pos + 1, len);
        keptChars_ = q.chars;
        pos_ = t.end = q.end;
        t.kind = q.bracketOpen ? kInvalid : kQuoted;
        return;
    }
    // A word runs to the next blank or tab (or the line end); a byte outside
    // 34..126 before that makes it invalid. It is upper-cased into the token
    // a block at a time.
    int end = pos;
    bool invalid = false;
    for (;;) {
        uint32_t bad = 0;
        uint32_t stop = WordEndBits(line + end, t.word + (end - pos), bad);
        if (len - end < Block) {
            stop |= ~0u << (len - end);
            bad &= (1u << (len - end)) - 1;
        }
        if (stop) {
            const int k = Lowest(stop);
            invalid = (bad >> k) & 1;
            end += k;
            break;
        }
        end += Block;
    }
    t.len = end - pos;
    pos_ = t.end = end;
    if (invalid) { // also every byte of a non-ASCII character
        t.kind = kInvalid;
        return;
    }
    const bool keyword = t.word[0] == '#';
    if (col1 && keyword) {
        uint32_t n = 0;
        if (t.Is("#PIC") || t.Is("#ALARM") || Numbered('B', n)) { // lines the program does not use
            pos_ = len;
            t.kind = kNone;
            return;
        }
    }
    t.kind = keyword ? (col1 ? kSection : kOption) : (col1 ? kLabel : kRef);
}

// The current token as messages show it, and its length in characters.
WSmallString Parser::TokenText(int *chars) const
{
    if (tok_.kind == kQuoted) {
        char16_t buf[PaddedLine];
        const int n = DecodeQuoted(line_, tok_.start + 1, lineLen_, buf).chars;
        *chars = n;
        return ToWSmall(std::u16string_view(buf, static_cast<size_t>(n)));
    }
    *chars = tok_.len;
    return ToWSmall(tok_.Word());
}

// '#', the letter, then up to seven decimal digits (none reads as 0).
bool Parser::Numbered(char letter, uint32_t &n) const
{
    const Token &t = tok_;
    if (t.len < 2 || t.len > 9 || t.word[0] != '#' || t.word[1] != letter)
        return false;
    uint32_t v = 0;
    for (int i = 2; i < t.len; ++i) {
        if (t.word[i] < '0' || t.word[i] > '9')
            return false;
        v = v * 10 + static_cast<uint32_t>(t.word[i] - '0');
    }
    n = v;
    return true;
}

uint8_t Parser::Step(int state)
{
    const Kind k = tok_.kind;
    switch (state) {
    case 0:
        if (k == kSection && tok_.Is("#TXT")) {
            state_ = 1;
            return 0;
        }
        return adf::UnexpectedToken;
    case 1:
        if (k == kOption) {
            if (tok_.len >= 2 && tok_.word[1] == 'T')
                return tok_.len == 4 ? LanguageHeader() : adf::OptionOutOfRange;
            return adf::UnknownOption;
        }
        if (chosen_ < 0) {
            chosen_ = 0;
            state_ = 2;
            return adf::NoLanguageMatch;
        }
        return Step(2);
    case 2:
        return k == kLabel ? TextLabel() : adf::UnexpectedToken;
    case 3:
        if (k != kQuoted)
            return adf::UnexpectedToken;
        if (++textNr_ == chosen_)
            KeepText();
        if (textNr_ >= columns_)
            state_ = 4;
        return 0;
    case 4:
        if (k == kSection && tok_.Is("#ARY")) {
            state_ = 5;
            return 0;
        }
        return Step(2);
    case 5:
        return k == kLabel ? ArrayLabel() : adf::UnexpectedToken;
    case 6:
        return k == kRef ? ArrayEntry() : adf::UnexpectedToken;
    case 7:
        if (k == kSection && tok_.Is("#FRM")) {
            state_ = 8;
            return 0;
        }
        return Step(k == kLabel ? 5 : 6);
    case 8:
        return k == kLabel ? FormatLabel() : adf::UnexpectedToken;
    case 9:
        return k == kRef ? FormatEntry() : adf::UnexpectedToken;
    case 10:
        if (k == kSection && tok_.Is("#DEP")) {
            state_ = 11;
            return 0;
        }
        return Step(k == kLabel ? 8 : 9);
    case 11:
        return k == kRef ? ArrayRef(afd_->DeptTexts, 12) : adf::UnexpectedToken;
    case 12:
        if (k == kOption) {
            uint32_t n = 0;
            if (!Numbered('D', n))
                return adf::UnknownOption;
            if (n > 7)
                return adf::OptionOutOfRange;
            afd_->ValueAlign = static_cast<uint8_t>(n);
            return 0;
        }
        return PageHeader();
    case 13:
        return k == kRef ? ArrayRef(curPage_->Titles, 14) : adf::UnexpectedToken;
    case 14:
        return k == kRef ? ArrayRef(curPage_->SubTitles, 15) : Step(15);
    case 15:
        return k == kOption ? PageOption() : CodeHeader();
    case 16:
        return k == kRef ? ArrayRef(curItem_->Texts, 17) : adf::UnexpectedToken;
    case 17:
        return k == kRef ? FormatRef() : adf::UnexpectedToken;
    case 18: {
        if (k == kOption)
            return ItemOption();
        uint32_t n = 0;
        if (k == kSection && Numbered('P', n))
            return PageHeader();
        return CodeHeader();
    }
    default:
        return adf::InternalError;
    }
}

// A new text label; its texts follow.
uint8_t Parser::TextLabel()
{
    if (!textLabels_.Add(tok_.Word(), names_))
        return adf::LabelExists;
    textNr_ = -1;
    state_ = 3;
    return 0;
}

// The current quoted text is the chosen language's: it becomes the text of
// the label being read.
void Parser::KeepText()
{
    textLabels_.Last()->Text = store_->KeepText(kept_, keptChars_, PaddedLine);
}

// A new array label; its texts follow.
uint8_t Parser::ArrayLabel()
{
    if (!arrayLabels_.Add(tok_.Word(), names_))
        return adf::LabelExists;
    arrayTail_ = nullptr;
    state_ = 6;
    return 0;
}

// The referred text label's text is appended to the current array.
uint8_t Parser::ArrayEntry()
{
    TTextlist *label = textLabels_.Find(tok_.Word());
    if (!label)
        return adf::LabelNotFound;
    if (!label->Text) // cannot happen once a label's texts are complete; keep entries valid anyway
        label->Text = store_->KeepText(nullptr, 0);
    TText *t = store_->NewText();
    t->Text = label->Text;
    if (arrayTail_)
        arrayTail_->Next = t;
    else
        arrayLabels_.Last()->Texts = t;
    arrayTail_ = t;
    MarkUsed(label);
    state_ = 7;
    return 0;
}

// A new format label; its arrays follow.
uint8_t Parser::FormatLabel()
{
    if (!formatLabels_.Add(tok_.Word(), names_))
        return adf::LabelExists;
    formatTail_ = nullptr;
    state_ = 9;
    return 0;
}

// The referred array is appended to the current format.
uint8_t Parser::FormatEntry()
{
    TArrayList *found = arrayLabels_.Find(tok_.Word());
    if (!found)
        return adf::LabelNotFound;
    TForma *f = store_->NewForma();
    f->Texts = found->Texts;
    if (formatTail_)
        formatTail_->Next = f;
    else
        formatLabels_.Last()->Formats = f;
    formatTail_ = f;
    MarkUsed(found);
    state_ = 10;
    return 0;
}

// The referred array's texts go to field; the machine goes on in next.
uint8_t Parser::ArrayRef(TText *&field, int next)
{
    TArrayList *found = arrayLabels_.Find(tok_.Word());
    if (!found)
        return adf::LabelNotFound;
    field = found->Texts;
    MarkUsed(found);
    state_ = next;
    return 0;
}

// The referred format's entries go to the current item.
uint8_t Parser::FormatRef()
{
    TFormList *found = formatLabels_.Find(tok_.Word());
    if (!found)
        return adf::LabelNotFound;
    curItem_->Formats = found->Formats;
    MarkUsed(found);
    state_ = 18;
    return 0;
}

uint8_t Parser::LanguageHeader()
{
    ++columns_;
    const QString code = QString::fromLatin1(tok_.word + 2, 2);
    for (int k = 0; k < 3; ++k)
        if (languages_[k].size() == 2 && code.compare(languages_[k], Qt::CaseInsensitive) == 0)
            langColumn_[k] = columns_;
    for (int k = 0; k < 3; ++k)
        if (langColumn_[k] >= 0) {
            chosen_ = langColumn_[k];
            break;
        }
    return 0;
}

uint8_t Parser::PageHeader()
{
    uint32_t n = 0;
    if (tok_.kind != kSection || !Numbered('P', n))
        return adf::UnexpectedToken;
    if (static_cast<int64_t>(n) <= lastPage_ || n > 99)
        return adf::InvalidPageNumber;
    lastPage_ = static_cast<int>(n);
    lastCode_ = 0;
    TPagE *p = store_->NewPage();
    p->PageNr = static_cast<uint8_t>(n);
    p->NextEqual = p->PrevEqual = p;
    if (!afd_->Pages) {
        afd_->Pages = p;
        p->Next = p->Prev = p;
    } else {
        TPagE *last = afd_->Pages->Prev;
        p->Next = afd_->Pages;
        p->Prev = last;
        last->Next = p;
        afd_->Pages->Prev = p;
    }
    curPage_ = p;
    curItem_ = nullptr;
    state_ = 13;
    return 0;
}

uint8_t Parser::CodeHeader()
{
    uint32_t n = 0;
    if (tok_.kind != kSection || !Numbered('C', n))
        return adf::UnexpectedToken;
    if (static_cast<int64_t>(n) <= lastCode_ || n > 99)
        return adf::InvalidCodeNumber;
    lastCode_ = static_cast<int>(n);
    TData *d = store_->NewItem();
    d->Code = static_cast<uint8_t>(n);
    if (!curPage_->Items) {
        curPage_->Items = d;
        d->Next = d->Prev = d;
    } else {
        TData *last = curPage_->Items->Prev;
        d->Next = curPage_->Items;
        d->Prev = last;
        last->Next = d;
        curPage_->Items->Prev = d;
    }
    curItem_ = d;
    state_ = 16;
    return 0;
}

uint8_t Parser::PageOption()
{
    TPagE *cur = curPage_;
    uint32_t n = 0;
    if (Numbered('P', n)) { // this page equals page n
        if (cur->NextEqual != cur || n >= cur->PageNr)
            return adf::InvalidPageNumber;
        TPagE *found = nullptr;
        TPagE *p = afd_->Pages;
        do {
            if (p->PageNr == n) {
                found = p;
                break;
            }
            p = p->Next;
        } while (p != afd_->Pages);
        if (!found)
            return adf::PageNotFound;
        // Only a page alone or the highest page of its ring may take another.
        if (found->NextEqual->PageNr > n)
            return adf::InvalidPageNumber;
        cur->NextEqual = found->NextEqual;
        cur->PrevEqual = found;
        found->NextEqual = cur;
        cur->NextEqual->PrevEqual = cur;
        return 0;
    }
    if (tok_.len == 2) {
        if (tok_.word[1] == 'F')
            cur->TransOpts << cv::toFixedPage;
        else if (tok_.word[1] == 'I')
            cur->TransOpts << cv::toInstallerPage;
        else
            return adf::UnknownOption;
        return 0;
    }
    return adf::UnexpectedToken;
}

uint8_t Parser::ItemOption()
{
    TData *d = curItem_;
    if (tok_.len == 2) {
        switch (tok_.word[1]) {
        case 'I': d->TransOpts << cv::toInstallerPage; break;
        case 'R': d->TransOpts << cv::toReadOnly; break;
        case 'U': d->TransOpts << cv::toReloadOthers; break;
        case 'T': d->TransOpts << cv::toDashes; break;
        case 'V': d->TransOpts << cv::toByteValue; break;
        case 'N':
            afd_->StatusPage = curPage_->PageNr;
            afd_->StatusLine = d->Code;
            break;
        default: break; // options of later file versions
        }
        return 0;
    }
    uint32_t n = 0;
    if (Numbered('@', n)) {
        if (n < 1 || n > 65535)
            return adf::OptionOutOfRange;
        d->At = static_cast<uint16_t>(n);
        return 0;
    }
    if (Numbered('S', n)) {
        if (n < 1 || n > 255)
            return adf::OptionOutOfRange;
        d->ExtraRows = static_cast<uint8_t>(n);
        return 0;
    }
    return adf::UnknownOption;
}

// True when the parse must stop. Errors always stop.
bool Parser::Report(uint8_t code)
{
    // Code 8 points at where the tokenizer stopped; the others at the column
    // behind the token minus its length in characters.
    int chars = 0;
    const WSmallString token = TokenText(&chars);
    const int endCol = ascii_ ? tok_.end + 1 : ColumnAt(line_, tok_.end);
    const int column = code == adf::SyntaxError ? endCol : endCol - chars;
    const bool stop = messages_.ShowTranslateError(code, path_, token, lineNr_, column);
    return stop || !adf::IsWarning(code);
}

void Parser::EndCheck()
{
    if (!(state_ == 18 && afd_->Pages && afd_->Pages->Items)) {
        messages_.ShowTranslateError(adf::InvalidEndOfFile, path_, WSmallString(), lineNr_, 0);
        return;
    }
    // Every unused label is reported, whatever the answers.
    if (usedLabels_ == textLabels_.Count() + arrayLabels_.Count() + formatLabels_.Count())
        return;
    for (const TTextlist *l = textLabels_.First(); l; l = l->Next)
        if (!l->Used)
            messages_.ShowTranslateError(adf::UnusedTextLabel, path_, ToWSmall(l->Label), lineNr_, 0);
    for (const TArrayList *l = arrayLabels_.First(); l; l = l->Next)
        if (!l->Used)
            messages_.ShowTranslateError(adf::UnusedArrayLabel, path_, ToWSmall(l->Label), lineNr_, 0);
    for (const TFormList *l = formatLabels_.First(); l; l = l->Next)
        if (!l->Used)
            messages_.ShowTranslateError(adf::UnusedFormatLabel, path_, ToWSmall(l->Label), lineNr_, 0);
}

} // namespace

void ParseDescription(QByteArrayView file, const WSmallString &path, TAfd *afd, const TLanguageCodes &languages,
                      DescriptionMessages &messages)
{
    Parser parser(path, afd, languages, messages);
    parser.Run(file);
}
