#include "main/devicedesc/adfparser.h"

#include <cstring>
#include <deque>
#include <memory>
#include <string_view>
#include <unordered_map>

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
    int len = 0;
    int endCol = 1; // column of the next character to read
    char16_t text[256];

    std::u16string_view View() const { return {text, static_cast<size_t>(len)}; }
    bool Is(std::u16string_view s) const { return View() == s; }
};

// Strict UTF-8 decode of one line; false for anything not well formed
// (overlong forms, surrogates, code points above U+10FFFF, cut sequences).
bool DecodeUtf8Line(const unsigned char *p, int n, char16_t *out, int &outLen)
{
    int m = 0;
    int i = 0;
    while (i < n) {
        const unsigned b = p[i];
        if (b < 0x80) {
            out[m++] = static_cast<char16_t>(b);
            ++i;
            continue;
        }
        if (b < 0xC2)
            return false;
        if (b < 0xE0) {
            if (i + 1 >= n || (p[i + 1] & 0xC0) != 0x80)
                return false;
            out[m++] = static_cast<char16_t>(((b & 0x1F) << 6) | (p[i + 1] & 0x3F));
            i += 2;
            continue;
        }
        if (b < 0xF0) {
            if (i + 2 >= n)
                return false;
            const unsigned b1 = p[i + 1], b2 = p[i + 2];
            if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80 || (b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 >= 0xA0))
                return false;
            out[m++] = static_cast<char16_t>(((b & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
            i += 3;
            continue;
        }
        if (b < 0xF5) {
            if (i + 3 >= n)
                return false;
            const unsigned b1 = p[i + 1], b2 = p[i + 2], b3 = p[i + 3];
            if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80 || (b3 & 0xC0) != 0x80 || (b == 0xF0 && b1 < 0x90) ||
                (b == 0xF4 && b1 >= 0x90))
                return false;
            const unsigned cp = ((b & 0x07) << 18) | ((b1 & 0x3F) << 12) | ((b2 & 0x3F) << 6) | (b3 & 0x3F);
            out[m++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out[m++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            i += 4;
            continue;
        }
        return false;
    }
    outLen = m;
    return true;
}

// Column just behind the first bytes of a line, counting UTF-16 characters.
int ColumnAfterBytes(const unsigned char *p, int bytes)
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

WSmallString ToWSmall(std::u16string_view v)
{
    WSmallString s;
    const int n = v.size() > WSmallString::Capacity ? WSmallString::Capacity : static_cast<int>(v.size());
    std::memcpy(&s.el[1], v.data(), static_cast<size_t>(n) * sizeof(char16_t));
    s.SetLength(n);
    return s;
}

std::u16string_view ViewOf(const WSmallString *s) { return {&s->el[1], static_cast<size_t>(s->Length())}; }

class Parser {
public:
    Parser(const WSmallString &path, TAfd *afd, const TLanguageCodes &languages, DescriptionMessages &messages)
        : path_(path), afd_(afd), languages_(languages), messages_(messages)
    {
    }

    void Run(QByteArrayView file);

private:
    void NextToken();
    bool Numbered(char16_t letter, uint32_t &n) const;
    uint8_t Step(int state);
    uint8_t LanguageHeader();
    uint8_t PageHeader();
    uint8_t CodeHeader();
    uint8_t PageOption();
    uint8_t ItemOption();
    bool Report(uint8_t code);
    void EndCheck();

    WSmallString *NewLabel();

    const WSmallString &path_;
    TAfd *afd_;
    const TLanguageCodes &languages_;
    DescriptionMessages &messages_;
    TAfdStore *store_ = nullptr;

    // Line and token.
    char16_t line_[AdfMaxLineBytes + 2];
    int lineLen_ = 0;
    int pos_ = 0;
    int lineNr_ = 0;
    Token tok_;

    // Machine state.
    int state_ = 0;
    int columns_ = -1; // index of the last language header
    int langColumn_[3] = {-1, -1, -1};
    int chosen_ = -1;
    int textIndex_ = -1;
    int lastPage_ = -1;
    int lastCode_ = 0;
    TPagE *curPage_ = nullptr;
    TData *curItem_ = nullptr;

    // Labels in file order, with an index by name (labels are upper case).
    TAfdStore labelStrings_;
    std::deque<TTextlist> textLabels_;
    std::deque<TArrayList> arrayLabels_;
    std::deque<TFormList> formatLabels_;
    std::unordered_map<std::u16string_view, TTextlist *> textLabelIndex_;
    std::unordered_map<std::u16string_view, TArrayList *> arrayIndex_;
    std::unordered_map<std::u16string_view, TFormList *> formatIndex_;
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
        if (n > AdfMaxLineBytes) {
            tok_.len = 0;
            tok_.endCol = ColumnAfterBytes(lp, AdfMaxLineBytes);
            Report(adf::SyntaxError);
            return;
        }
        if (!DecodeUtf8Line(lp, static_cast<int>(n), line_, lineLen_))
            lineLen_ = 0;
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
    t.len = 0;
    while (pos_ < lineLen_ && (line_[pos_] == u' ' || line_[pos_] == u'\t'))
        ++pos_;
    if (pos_ >= lineLen_) {
        t.kind = kNone;
        t.endCol = pos_ + 1;
        return;
    }
    const bool col1 = pos_ == 0;
    char16_t c = line_[pos_];
    if (col1 && c == u'!') { // comment line
        pos_ = lineLen_;
        t.kind = kNone;
        return;
    }
    if (!col1 && c == u'\'') {
        ++pos_;
        int bracket = 0; // 0 none yet, 1 open, 2 closed
        while (pos_ < lineLen_) {
            c = line_[pos_];
            if (c == u'\'') {
                ++pos_;
                break;
            }
            if (c == u'\\') {
                ++pos_;
                if (pos_ < lineLen_)
                    t.text[t.len++] = line_[pos_++];
                continue;
            }
            if (c == u'[') {
                if (bracket != 0)
                    break; // a second bracket starts the next token
                t.text[t.len++] = 17;
                bracket = 1;
                ++pos_;
                continue;
            }
            if (c == u']' && bracket == 1) {
                t.text[t.len++] = 18;
                bracket = 2;
                ++pos_;
                continue;
            }
            t.text[t.len++] = c;
            ++pos_;
        }
        t.endCol = pos_ + 1;
        t.kind = bracket == 1 ? kInvalid : kQuoted;
        return;
    }
    while (pos_ < lineLen_) {
        c = line_[pos_];
        if (c == u' ' || c == u'\t')
            break;
        if (c < 34 || c > 126) {
            t.kind = kInvalid;
            t.endCol = pos_ + 1;
            return;
        }
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - 32);
        t.text[t.len++] = c;
        ++pos_;
    }
    t.endCol = pos_ + 1;
    const bool keyword = t.text[0] == u'#';
    if (col1 && keyword) {
        uint32_t n = 0;
        if (t.Is(u"#PIC") || t.Is(u"#ALARM") || Numbered(u'B', n)) { // lines the program does not use
            pos_ = lineLen_;
            t.kind = kNone;
            return;
        }
    }
    t.kind = keyword ? (col1 ? kSection : kOption) : (col1 ? kLabel : kRef);
}

// '#', the letter, then up to seven decimal digits (none reads as 0).
bool Parser::Numbered(char16_t letter, uint32_t &n) const
{
    const Token &t = tok_;
    if (t.len < 2 || t.len > 9 || t.text[0] != u'#' || t.text[1] != letter)
        return false;
    uint32_t v = 0;
    for (int i = 2; i < t.len; ++i) {
        if (t.text[i] < u'0' || t.text[i] > u'9')
            return false;
        v = v * 10 + (t.text[i] - u'0');
    }
    n = v;
    return true;
}

WSmallString *Parser::NewLabel()
{
    WSmallString *s = labelStrings_.NewString();
    *s = ToWSmall(tok_.View());
    return s;
}

uint8_t Parser::Step(int state)
{
    const Kind k = tok_.kind;
    switch (state) {
    case 0:
        if (k == kSection && tok_.Is(u"#TXT")) {
            state_ = 1;
            return 0;
        }
        return adf::UnexpectedToken;
    case 1:
        if (k == kOption) {
            if (tok_.len >= 2 && tok_.text[1] == u'T')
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
        if (textLabelIndex_.count(tok_.View()))
            return adf::LabelExists;
        TTextlist &l = textLabels_.emplace_back();
        l.Label = NewLabel();
        if (textLabels_.size() > 1)
            textLabels_[textLabels_.size() - 2].Next = &l;
        textLabelIndex_.emplace(ViewOf(l.Label), &l);
        textIndex_ = -1;
        state_ = 3;
        return 0;
    }
    case 3:
        if (k != kQuoted)
            return adf::UnexpectedToken;
        ++textIndex_;
        if (textIndex_ == chosen_) {
            WSmallString *s = store_->NewString();
            *s = ToWSmall(tok_.View());
            textLabels_.back().Text = s;
        }
        if (textIndex_ >= columns_)
            state_ = 4;
        return 0;
    case 4:
        if (k == kSection && tok_.Is(u"#ARY")) {
            state_ = 5;
            return 0;
        }
        return Step(2);
    case 5: {
        if (k != kLabel)
            return adf::UnexpectedToken;
        if (arrayIndex_.count(tok_.View()))
            return adf::LabelExists;
        TArrayList &l = arrayLabels_.emplace_back();
        l.Label = NewLabel();
        if (arrayLabels_.size() > 1)
            arrayLabels_[arrayLabels_.size() - 2].Next = &l;
        arrayIndex_.emplace(ViewOf(l.Label), &l);
        arrayTail_ = nullptr;
        state_ = 6;
        return 0;
    }
    case 6: {
        if (k != kRef)
            return adf::UnexpectedToken;
        const auto it = textLabelIndex_.find(tok_.View());
        if (it == textLabelIndex_.end())
            return adf::LabelNotFound;
        TTextlist *label = it->second;
        if (!label->Text) { // cannot happen once a label's texts are complete; keep entries valid anyway
            label->Text = store_->NewString();
        }
        TText *t = store_->NewText();
        t->Text = label->Text;
        if (arrayTail_)
            arrayTail_->Next = t;
        else
            arrayLabels_.back().Texts = t;
        arrayTail_ = t;
        label->Used = true;
        state_ = 7;
        return 0;
    }
    case 7:
        if (k == kSection && tok_.Is(u"#FRM")) {
            state_ = 8;
            return 0;
        }
        return Step(k == kLabel ? 5 : 6);
    case 8: {
        if (k != kLabel)
            return adf::UnexpectedToken;
        if (formatIndex_.count(tok_.View()))
            return adf::LabelExists;
        TFormList &l = formatLabels_.emplace_back();
        l.Label = NewLabel();
        if (formatLabels_.size() > 1)
            formatLabels_[formatLabels_.size() - 2].Next = &l;
        formatIndex_.emplace(ViewOf(l.Label), &l);
        formatTail_ = nullptr;
        state_ = 9;
        return 0;
    }
    case 9: {
        if (k != kRef)
            return adf::UnexpectedToken;
        const auto it = arrayIndex_.find(tok_.View());
        if (it == arrayIndex_.end())
            return adf::LabelNotFound;
        TForma *f = store_->NewForma();
        f->Texts = it->second->Texts;
        if (formatTail_)
            formatTail_->Next = f;
        else
            formatLabels_.back().Formats = f;
        formatTail_ = f;
        it->second->Used = true;
        state_ = 10;
        return 0;
    }
    case 10:
        if (k == kSection && tok_.Is(u"#DEP")) {
            state_ = 11;
            return 0;
        }
        return Step(k == kLabel ? 8 : 9);
    case 11: {
        if (k != kRef)
            return adf::UnexpectedToken;
        const auto it = arrayIndex_.find(tok_.View());
        if (it == arrayIndex_.end())
            return adf::LabelNotFound;
        afd_->DeptTexts = it->second->Texts;
        it->second->Used = true;
        state_ = 12;
        return 0;
    }
    case 12:
        if (k == kOption) {
            uint32_t n = 0;
            if (!Numbered(u'D', n))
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
        const auto it = arrayIndex_.find(tok_.View());
        if (it == arrayIndex_.end())
            return adf::LabelNotFound;
        (state == 13 ? curPage_->Titles : curPage_->SubTitles) = it->second->Texts;
        it->second->Used = true;
        state_ = state + 1;
        return 0;
    }
    case 15:
        return k == kOption ? PageOption() : CodeHeader();
    case 16: {
        if (k != kRef)
            return adf::UnexpectedToken;
        const auto it = arrayIndex_.find(tok_.View());
        if (it == arrayIndex_.end())
            return adf::LabelNotFound;
        curItem_->Texts = it->second->Texts;
        it->second->Used = true;
        state_ = 17;
        return 0;
    }
    case 17: {
        if (k != kRef)
            return adf::UnexpectedToken;
        const auto it = formatIndex_.find(tok_.View());
        if (it == formatIndex_.end())
            return adf::LabelNotFound;
        curItem_->Formats = it->second->Formats;
        it->second->Used = true;
        state_ = 18;
        return 0;
    }
    case 18: {
        if (k == kOption)
            return ItemOption();
        uint32_t n = 0;
        if (k == kSection && Numbered(u'P', n))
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
    const QStringView code(tok_.text + 2, 2);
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
    if (tok_.kind != kSection || !Numbered(u'P', n))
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
    if (tok_.kind != kSection || !Numbered(u'C', n))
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
    if (Numbered(u'P', n)) { // this page equals page n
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
        if (tok_.text[1] == u'F')
            cur->TransOpts << cv::toFixedPage;
        else if (tok_.text[1] == u'I')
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
        switch (tok_.text[1]) {
        case u'I': d->TransOpts << cv::toInstallerPage; break;
        case u'R': d->TransOpts << cv::toReadOnly; break;
        case u'U': d->TransOpts << cv::toReloadOthers; break;
        case u'T': d->TransOpts << cv::toDashes; break;
        case u'V': d->TransOpts << cv::toByteValue; break;
        case u'N':
            afd_->StatusPage = curPage_->PageNr;
            afd_->StatusLine = d->Code;
            break;
        default: break; // options of later file versions
        }
        return 0;
    }
    uint32_t n = 0;
    if (Numbered(u'@', n)) {
        if (n < 1 || n > 65535)
            return adf::OptionOutOfRange;
        d->At = static_cast<uint16_t>(n);
        return 0;
    }
    if (Numbered(u'S', n)) {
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
    const int column = code == adf::SyntaxError ? tok_.endCol : tok_.endCol - tok_.len;
    const bool stop = messages_.ShowTranslateError(code, path_, ToWSmall(tok_.View()), lineNr_, column);
    return stop || !adf::IsWarning(code);
}

void Parser::EndCheck()
{
    if (!(state_ == 18 && afd_->Pages && afd_->Pages->Items)) {
        messages_.ShowTranslateError(adf::InvalidEndOfFile, path_, WSmallString(), lineNr_, 0);
        return;
    }
    // Every unused label is reported, whatever the answers.
    for (const TTextlist &l : textLabels_)
        if (!l.Used)
            messages_.ShowTranslateError(adf::UnusedTextLabel, path_, *l.Label, lineNr_, 0);
    for (const TArrayList &l : arrayLabels_)
        if (!l.Used)
            messages_.ShowTranslateError(adf::UnusedArrayLabel, path_, *l.Label, lineNr_, 0);
    for (const TFormList &l : formatLabels_)
        if (!l.Used)
            messages_.ShowTranslateError(adf::UnusedFormatLabel, path_, *l.Label, lineNr_, 0);
}

} // namespace

void ParseDescription(QByteArrayView file, const WSmallString &path, TAfd *afd, const TLanguageCodes &languages,
                      DescriptionMessages &messages)
{
    Parser parser(path, afd, languages, messages);
    parser.Run(file);
}
