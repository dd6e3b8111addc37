#include "main/devicedesc/adfparser.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <memory>
#include <string_view>
#include <vector>

// The reader works on the UTF-8 bytes of each line. Words are ASCII by rule,
// so only the texts that are kept (and the tokens of messages) are decoded,
// and columns (UTF-16 characters) are counted only for a message.

namespace {

enum Kind {
    kNone = 0,    // nothing more on the line
    kSection = 1, // keyword in column 1
    kLabel = 2,   // word in column 1
    kQuoted = 3,  // quoted text
    kRef = 4,     // word not in column 1
    kOption = 5,  // keyword not in column 1
    kInvalid = 6,
};

struct Token {
    Kind kind = kNone;
    int start = 0; // byte offset of the token (for a quoted text: of its opening quote)
    int end = 0;   // byte offset behind the token: where the tokenizer stopped
    int len = 0;   // words: length of word
    char word[AdfMaxLineBytes + 2];

    std::string_view Word() const { return {word, static_cast<size_t>(len)}; }
    bool Is(std::string_view s) const { return Word() == s; }
};

// Strict UTF-8 check of one line: no overlong forms, no surrogates, nothing
// above U+10FFFF, no cut sequences. Sets ascii when every byte is below 0x80.
bool ValidUtf8(const unsigned char *p, int n, bool &ascii)
{
    int i = 0;
    ascii = true;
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
        ascii = false;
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

// Bytes that need a look inside a quoted text.
struct QuoteTable {
    bool special[256] = {};
    constexpr QuoteTable()
    {
        special[static_cast<unsigned char>('\'')] = true;
        special[static_cast<unsigned char>('\\')] = true;
        special[static_cast<unsigned char>('[')] = true;
        special[static_cast<unsigned char>(']')] = true;
    }
};
constexpr QuoteTable kQuote;

// Walks a quoted text from its first byte after the opening quote. Writes
// the text as UTF-16 to out when out is given. Returns the byte offset where
// the text ended; bracket tells whether a bracket was left open.
int WalkQuoted(const unsigned char *line, int pos, int len, bool &bracketOpen, char16_t *out, int *outLen)
{
    int bracket = 0; // 0 none yet, 1 open, 2 closed
    char16_t *o = out;
    while (pos < len) {
#if defined(__SSE2__)
        // Plain bytes sixteen at a time: skipped when the text is not kept,
        // else widened when they are ASCII.
        {
            const __m128i q = _mm_set1_epi8('\''), b = _mm_set1_epi8('\\'), l = _mm_set1_epi8('['),
                          r = _mm_set1_epi8(']'), zero = _mm_setzero_si128();
            while (pos + 16 <= len) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + pos));
                const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, q), _mm_cmpeq_epi8(v, b)),
                                                 _mm_or_si128(_mm_cmpeq_epi8(v, l), _mm_cmpeq_epi8(v, r)));
                const int mask = _mm_movemask_epi8(hit) | (out ? _mm_movemask_epi8(v) : 0);
                if (mask) {
                    const int plain = __builtin_ctz(static_cast<unsigned>(mask));
                    if (out)
                        for (int k = 0; k < plain; ++k)
                            *o++ = line[pos + k];
                    pos += plain;
                    break;
                }
                if (out) {
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_unpacklo_epi8(v, zero));
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 8), _mm_unpackhi_epi8(v, zero));
                    o += 16;
                }
                pos += 16;
            }
            if (pos >= len)
                break;
        }
#endif
        const unsigned c = line[pos];
        if (!kQuote.special[c]) {
            if (!out)
                ++pos;
            else if (c < 0x80)
                *o++ = static_cast<char16_t>(line[pos++]);
            else
                pos += DecodeChar(line + pos, o);
            continue;
        }
        if (c == '\'') {
            ++pos;
            break;
        }
        if (c == '\\') { // the next character is taken as it is
            ++pos;
            if (pos < len) {
                if (out) {
                    pos += DecodeChar(line + pos, o);
                } else {
                    ++pos; // continuation bytes are never special
                }
            }
            continue;
        }
        if (c == '[') {
            if (bracket != 0)
                break; // a second bracket starts the next token
            if (out)
                *o++ = 17;
            bracket = 1;
            ++pos;
            continue;
        }
        if (out)
            *o++ = bracket == 1 ? char16_t(18) : char16_t(u']');
        if (bracket == 1)
            bracket = 2;
        ++pos;
    }
    bracketOpen = bracket == 1;
    if (outLen)
        *outLen = static_cast<int>(o - out);
    return pos;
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

// Storage for label names, in large blocks.
class NamePool {
public:
    std::string_view Add(std::string_view name)
    {
        if (blocks_.empty() || used_ + name.size() > BlockSize) {
            blocks_.push_back(std::make_unique<char[]>(BlockSize));
            used_ = 0;
        }
        char *p = blocks_.back().get() + used_;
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
// with an open-addressing index by name. Slots are 8 bytes, so the index of
// a large file stays small in the cache.
template <typename Rec> class Labels {
public:
    Rec *Find(std::string_view name) const
    {
        if (slots_.empty())
            return nullptr;
        const uint32_t tag = Hash(name);
        for (size_t i = tag & mask_;; i = (i + 1) & mask_) {
            const Slot &s = slots_[i];
            if (!s.ref)
                return nullptr;
            if (s.tag == tag) {
                Rec *r = At(s.ref);
                if (r->Label == name)
                    return r;
            }
        }
    }
    // A new record of that name at the end of the list; null when the name exists.
    Rec *Add(std::string_view name, NamePool &names)
    {
        if ((count_ + 1) * 2 > slots_.size())
            Grow(slots_.empty() ? 64 : slots_.size() * 2);
        const uint32_t tag = Hash(name);
        size_t i = tag & mask_;
        for (; slots_[i].ref; i = (i + 1) & mask_)
            if (slots_[i].tag == tag && At(slots_[i].ref)->Label == name)
                return nullptr;
        if (used_ == ChunkSize) {
            chunks_.push_back(std::make_unique<Rec[]>(ChunkSize));
            used_ = 0;
        }
        Rec *r = &chunks_.back()[used_++];
        r->Label = names.Add(name);
        if (last_)
            last_->Next = r;
        else
            first_ = r;
        last_ = r;
        slots_[i] = {tag, static_cast<uint32_t>(++count_)};
        return r;
    }
    Rec *First() const { return first_; }
    Rec *Last() const { return last_; }
    // Room for about n labels without growing.
    void Reserve(size_t n)
    {
        size_t want = 64;
        while (want < 2 * n)
            want *= 2;
        if (want > slots_.size())
            Grow(want);
    }

private:
    // The tag is the hash; its low bits are the home slot, so growing never
    // needs the records.
    struct Slot {
        uint32_t tag = 0;
        uint32_t ref = 0; // record number + 1; 0 = empty
    };
    static constexpr size_t ChunkSize = 1024;

    Rec *At(uint32_t ref) const
    {
        const size_t n = ref - 1;
        return &chunks_[n / ChunkSize][n % ChunkSize];
    }
    // Labels that differ only in their last character (T1, T2 ...) land in
    // neighbouring slots, so the usual numbered labels stay in few cache
    // lines; groups of sixteen are spread by a mixing step.
    static uint32_t Hash(std::string_view name)
    {
        uint64_t p = 0;
        for (char c : name)
            p = p * 131 + static_cast<unsigned char>(c);
        uint64_t g = p >> 4;
        g ^= g >> 33;
        g *= 0xff51afd7ed558ccdull;
        g ^= g >> 33;
        g *= 0xc4ceb9fe1a85ec53ull;
        g ^= g >> 33;
        return static_cast<uint32_t>((g << 4) | (p & 15));
    }
    void Grow(size_t size)
    {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(size, Slot());
        mask_ = size - 1;
        for (const Slot &s : old)
            if (s.ref) {
                size_t i = s.tag & mask_;
                while (slots_[i].ref)
                    i = (i + 1) & mask_;
                slots_[i] = s;
            }
    }

    std::vector<Slot> slots_;
    size_t mask_ = 0;
    size_t count_ = 0;
    std::vector<std::unique_ptr<Rec[]>> chunks_;
    size_t used_ = ChunkSize;
    Rec *first_ = nullptr;
    Rec *last_ = nullptr;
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
    uint8_t LanguageHeader();
    uint8_t PageHeader();
    uint8_t CodeHeader();
    uint8_t PageOption();
    uint8_t ItemOption();
    bool Report(uint8_t code);
    void EndCheck();
    void StoreText(WSmallString *s) const;
    WSmallString TokenText(int *chars) const;

    const WSmallString &path_;
    TAfd *afd_;
    const TLanguageCodes &languages_;
    DescriptionMessages &messages_;
    TAfdStore *store_ = nullptr;

    // The current line (valid UTF-8, or empty) and token.
    const unsigned char *line_ = nullptr;
    int lineLen_ = 0;
    bool ascii_ = true;
    int pos_ = 0;
    int lineNr_ = 0;
    Token tok_;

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
    textLabels_.Reserve(static_cast<size_t>(file.size() / 256));
    arrayLabels_.Reserve(static_cast<size_t>(file.size() / 1024));
    formatLabels_.Reserve(static_cast<size_t>(file.size() / 4096));

    // The byte-order mark is skipped unseen; a Ctrl-Z ends the file.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(file.data());
    qsizetype size = file.size();
    qsizetype off = size < 3 ? size : 3;
    if (const void *eof = size > off ? std::memchr(p + off, 26, static_cast<size_t>(size - off)) : nullptr)
        size = static_cast<const unsigned char *>(eof) - p;

    bool repeat = false;
    while (off < size) {
        const void *nl = std::memchr(p + off, '\n', static_cast<size_t>(size - off));
        const qsizetype end = nl ? static_cast<const unsigned char *>(nl) - p : size;
        const unsigned char *lp = p + off;
        qsizetype n = end - off;
        off = nl ? end + 1 : size;
        if (nl && n > 0 && lp[n - 1] == '\r')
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
        lineLen_ = ValidUtf8(lp, static_cast<int>(n), ascii_) ? static_cast<int>(n) : 0;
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
        bool open = false;
        pos = WalkQuoted(line, pos + 1, len, open, nullptr, nullptr);
        pos_ = t.end = pos;
        t.kind = open ? kInvalid : kQuoted;
        return;
    }
    char *out = t.word;
    while (pos < len) {
        unsigned c = line[pos];
        if (c == ' ' || c == '\t')
            break;
        if (c - 34u > 126u - 34u) { // also every byte of a non-ASCII character
            t.len = static_cast<int>(out - t.word);
            pos_ = t.end = pos;
            t.kind = kInvalid;
            return;
        }
        if (c - 'a' < 26u)
            c -= 32;
        *out++ = static_cast<char>(c);
        ++pos;
    }
    t.len = static_cast<int>(out - t.word);
    pos_ = t.end = pos;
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

// The current quoted text, as it is kept.
void Parser::StoreText(WSmallString *s) const
{
    bool open = false;
    int n = 0;
    WalkQuoted(line_, tok_.start + 1, lineLen_, open, &s->el[1], &n);
    s->SetLength(n);
}

// The current token as messages show it, and its length in characters.
WSmallString Parser::TokenText(int *chars) const
{
    if (tok_.kind == kQuoted) {
        char16_t buf[AdfMaxLineBytes + 2];
        bool open = false;
        int n = 0;
        WalkQuoted(line_, tok_.start + 1, lineLen_, open, buf, &n);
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
    case 2: {
        if (k != kLabel)
            return adf::UnexpectedToken;
        if (!textLabels_.Add(tok_.Word(), names_))
            return adf::LabelExists;
        textNr_ = -1;
        state_ = 3;
        return 0;
    }
    case 3:
        if (k != kQuoted)
            return adf::UnexpectedToken;
        ++textNr_;
        if (textNr_ == chosen_) {
            WSmallString *s = store_->NewString();
            StoreText(s);
            textLabels_.Last()->Text = s;
        }
        if (textNr_ >= columns_)
            state_ = 4;
        return 0;
    case 4:
        if (k == kSection && tok_.Is("#ARY")) {
            state_ = 5;
            return 0;
        }
        return Step(2);
    case 5: {
        if (k != kLabel)
            return adf::UnexpectedToken;
        if (!arrayLabels_.Add(tok_.Word(), names_))
            return adf::LabelExists;
        arrayTail_ = nullptr;
        state_ = 6;
        return 0;
    }
    case 6: {
        if (k != kRef)
            return adf::UnexpectedToken;
        TTextlist *label = textLabels_.Find(tok_.Word());
        if (!label)
            return adf::LabelNotFound;
        if (!label->Text) { // cannot happen once a label's texts are complete; keep entries valid anyway
            label->Text = store_->NewString();
        }
        TText *t = store_->NewText();
        t->Text = label->Text;
        if (arrayTail_)
            arrayTail_->Next = t;
        else
            arrayLabels_.Last()->Texts = t;
        arrayTail_ = t;
        label->Used = true;
        state_ = 7;
        return 0;
    }
    case 7:
        if (k == kSection && tok_.Is("#FRM")) {
            state_ = 8;
            return 0;
        }
        return Step(k == kLabel ? 5 : 6);
    case 8: {
        if (k != kLabel)
            return adf::UnexpectedToken;
        if (!formatLabels_.Add(tok_.Word(), names_))
            return adf::LabelExists;
        formatTail_ = nullptr;
        state_ = 9;
        return 0;
    }
    case 9: {
        if (k != kRef)
            return adf::UnexpectedToken;
        auto *found = arrayLabels_.Find(tok_.Word());
        if (!found)
            return adf::LabelNotFound;
        TForma *f = store_->NewForma();
        f->Texts = found->Texts;
        if (formatTail_)
            formatTail_->Next = f;
        else
            formatLabels_.Last()->Formats = f;
        formatTail_ = f;
        found->Used = true;
        state_ = 10;
        return 0;
    }
    case 10:
        if (k == kSection && tok_.Is("#DEP")) {
            state_ = 11;
            return 0;
        }
        return Step(k == kLabel ? 8 : 9);
    case 11: {
        if (k != kRef)
            return adf::UnexpectedToken;
        auto *found = arrayLabels_.Find(tok_.Word());
        if (!found)
            return adf::LabelNotFound;
        afd_->DeptTexts = found->Texts;
        found->Used = true;
        state_ = 12;
        return 0;
    }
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
    case 14: {
        if (k != kRef)
            return state == 13 ? adf::UnexpectedToken : Step(15);
        auto *found = arrayLabels_.Find(tok_.Word());
        if (!found)
            return adf::LabelNotFound;
        (state == 13 ? curPage_->Titles : curPage_->SubTitles) = found->Texts;
        found->Used = true;
        state_ = state + 1;
        return 0;
    }
    case 15:
        return k == kOption ? PageOption() : CodeHeader();
    case 16: {
        if (k != kRef)
            return adf::UnexpectedToken;
        auto *found = arrayLabels_.Find(tok_.Word());
        if (!found)
            return adf::LabelNotFound;
        curItem_->Texts = found->Texts;
        found->Used = true;
        state_ = 17;
        return 0;
    }
    case 17: {
        if (k != kRef)
            return adf::UnexpectedToken;
        auto *found = formatLabels_.Find(tok_.Word());
        if (!found)
            return adf::LabelNotFound;
        curItem_->Formats = found->Formats;
        found->Used = true;
        state_ = 18;
        return 0;
    }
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
