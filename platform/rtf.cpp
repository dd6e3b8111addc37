/*
 * Converts between RTF bytes and text or a QTextDocument, in both directions. Reading is one pass
 * over the bytes: a stack of group states decides where each character goes, and the result is a
 * list of paragraphs made of equally formatted runs plus the font and colour tables. The
 * plain-text functions join the runs; the document function resolves the table numbers into Qt
 * formats. Writing walks the document's blocks and collects fonts and colours on the way, so the
 * body is built before the header that lists them. The writer's numbering and escapes match what
 * the parser reads back.
 */
#include "platform/rtf.h"

#include "platform/ansi.h"

#include <QColor>
#include <QHash>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include <optional>
#include <vector>

namespace cv {

namespace {

// Deeper groups are read in the state of the deepest kept one.
constexpr size_t kMaxDepth = 256;
// Font and colour tables beyond these sizes are ignored.
constexpr int kMaxTableEntries = 1024;
constexpr int kMaxFontName = 256;
// RTF's own default size, 12 points, in half points.
constexpr int kDefaultHalfPoints = 24;
constexpr int kMaxHalfPoints = 3276;

// The defaults are also what \plain restores. Equality decides whether a character joins the
// current run or starts a new one, so a new field takes part in that split by itself.
struct CharState {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int font = -1; // -1: the document's default font
    int halfPoints = kDefaultHalfPoints;
    int colour = 0; // 0: automatic
    bool operator==(const CharState &) const = default;
};

enum class Dest { Body, FontTable, ColourTable, Skip };

// Copied for each "{" and dropped at its "}", which is how a format or destination set inside a
// group ends with that group.
struct GroupState {
    Dest dest = Dest::Body;
    int uc = 1; // characters that stand in for a \u character
    int align = 0; // 0 left, 1 centre, 2 right, 3 justified
    CharState chr;
};

struct Run {
    QString text;
    CharState chr;
};

struct Paragraph {
    int align = 0;
    CharState mark; // the format of the paragraph mark
    std::vector<Run> runs;
    bool hasText() const
    {
        for (const Run &r : runs)
            if (!r.text.isEmpty())
                return true;
        return false;
    }
};

struct Parsed {
    std::vector<Paragraph> paragraphs;
    QHash<int, QString> fonts;
    // The index is the \cf number. An entry without a value is the automatic colour, such as the
    // empty first one in "{\colortbl ;\red255...;}".
    std::vector<std::optional<QColor>> colours;
    int defaultFont = 0;
};

bool isSkippedDestination(const QByteArray &word)
{
    static const QSet<QByteArray> kSkipped = {
        "stylesheet", "info",       "pict",         "object",       "header",     "headerl",
        "headerr",    "headerf",    "footer",       "footerl",      "footerr",    "footerf",
        "footnote",   "listtable",  "listoverridetable", "rsidtbl", "generator",  "xmlnstbl",
        "themedata",  "colorschememapping", "latentstyles", "datastore", "fldinst", "filetbl",
        "revtbl",     "pgdsctbl",   "template",     "nonshppict",   "bkmkstart",  "bkmkend",
    };
    return kSkipped.contains(word);
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

class Parser {
public:
    // Only a reference to the bytes is kept, so they must outlive the parser.
    explicit Parser(const QByteArray &rtf) : rtf_(rtf), n_(int(rtf.size())) {}

    // Starts with one paragraph and one base state, so back() and top() are valid throughout. Text
    // after the last \par lands in the final paragraph; a stream ending in \par therefore leaves
    // an empty one, which callers handle. The result is moved out, so a parser serves for one
    // call.
    Parsed parse()
    {
        out_.paragraphs.emplace_back();
        stack_.push_back(GroupState{});
        while (i_ < n_)
            step();
        commitFontName();
        out_.paragraphs.back().align = top().align;
        out_.paragraphs.back().mark = top().chr;
        return std::move(out_);
    }

private:
    GroupState &top() { return stack_.back(); }

    void step()
    {
        const char ch = rtf_[i_];
        if (ch == '{') {
            // The base state counts towards the limit, so 255 nested groups are kept. With 300
            // open braces 45 are only counted, and the first 45 closing ones lower that count
            // before any state is popped; without it the outer groups would end too early.
            if (stack_.size() < kMaxDepth)
                stack_.push_back(top());
            else
                ++overflow_;
            groupStart_ = true;
            ++i_;
            return;
        }
        if (ch == '}') {
            if (overflow_ > 0) {
                --overflow_;
            } else if (stack_.size() > 1) {
                // Catches a last font entry that was not closed by ";".
                if (top().dest == Dest::FontTable)
                    commitFontName();
                stack_.pop_back();
                // The document ends with its outermost group: a rich edit
                // stream may carry a closing NUL or line ends after it.
                if (stack_.size() == 1)
                    i_ = n_ - 1;
            }
            pendingSkip_ = 0;
            groupStart_ = false;
            ++i_;
            return;
        }
        // Raw line ends carry no meaning in RTF. groupStart_ is left as it is, so a destination
        // word on the line after its "{" is still taken as the first.
        if (ch == '\r' || ch == '\n') {
            ++i_;
            return;
        }
        if (ch != '\\') {
            if (static_cast<unsigned char>(ch) < 0x20 && ch != '\t') {
                ++i_;
                return;
            }
            character(ansiToUnicode(static_cast<unsigned char>(ch)));
            groupStart_ = false;
            ++i_;
            return;
        }
        ++i_;
        if (i_ >= n_)
            return;
        // Read before it is cleared: destination words and \* count only directly after the "{".
        const bool first = groupStart_;
        groupStart_ = false;
        if (isLetter(rtf_[i_]))
            controlWord(first);
        else
            controlSymbol(first);
    }

    void controlWord(bool first)
    {
        const int start = i_;
        while (i_ < n_ && isLetter(rtf_[i_]) && i_ - start < 32)
            ++i_;
        const QByteArray word = rtf_.mid(start, i_ - start);
        bool hasParam = false;
        bool negative = false;
        long long param = 0;
        if (i_ < n_ && rtf_[i_] == '-') {
            negative = true;
            ++i_;
        }
        int digits = 0;
        // Digits after the tenth are consumed but not added, so a long number cannot overflow
        // param and does not leak into the text.
        while (i_ < n_ && rtf_[i_] >= '0' && rtf_[i_] <= '9') {
            if (digits < 10)
                param = param * 10 + (rtf_[i_] - '0');
            ++digits;
            hasParam = true;
            ++i_;
        }
        if (negative)
            param = -param;
        if (i_ < n_ && rtf_[i_] == ' ')
            ++i_; // the delimiter belongs to the word
        const int p = int(std::clamp<long long>(param, -1000000, 1000000));
        GroupState &g = top();
        if (word == "bin") {
            // Binary data of the given length; it may hold braces.
            const long long len = hasParam && param > 0 ? param : 0;
            i_ = int(std::min<long long>(n_, i_ + len));
            return;
        }
        // Groups nested inside inherit Skip, so the whole destination disappears up to its
        // matching "}".
        if (first && isSkippedDestination(word)) {
            g.dest = Dest::Skip;
            return;
        }
        if (first && word == "fonttbl") {
            // A table inside a skipped group stays skipped; otherwise its entries would mix with
            // the document's own.
            g.dest = g.dest == Dest::Skip ? Dest::Skip : Dest::FontTable;
            return;
        }
        if (first && word == "colortbl") {
            g.dest = g.dest == Dest::Skip ? Dest::Skip : Dest::ColourTable;
            return;
        }
        if (word == "uc") {
            g.uc = hasParam && param >= 0 && param < 16 ? p : 1;
            return;
        }
        if (word == "u" && hasParam) {
            // Codes above 32767 are written as negative 16-bit numbers: -4064 + 65536 gives 61472,
            // or 0xF020. Anything still out of range becomes "?".
            long long code = param < 0 ? param + 65536 : param;
            if (code < 0 || code > 0xFFFF)
                code = '?';
            character(QChar(char16_t(code)));
            pendingSkip_ = g.dest == Dest::Skip ? 0 : g.uc;
            return;
        }
        if (g.dest == Dest::FontTable) {
            // A new \f number closes the entry before it. Other words in the table, such as \fnil
            // or \fcharset, are ignored, and the plain characters that follow form the name.
            if (word == "f" && hasParam) {
                commitFontName();
                fontNum_ = p;
                fontName_.clear();
                fontOpen_ = true;
            }
            return;
        }
        if (g.dest == Dest::ColourTable) {
            const int v = std::clamp(p, 0, 255);
            if (word == "red")
                red_ = v, colourSet_ = true;
            else if (word == "green")
                green_ = v, colourSet_ = true;
            else if (word == "blue")
                blue_ = v, colourSet_ = true;
            return;
        }
        // A toggle without a number switches on: "\b" and "\b1" set bold, "\b0" clears it.
        const bool on = !hasParam || param != 0;
        // Table rows are flattened: each \row ends a paragraph and each \cell becomes a tab.
        if (word == "par" || word == "sect" || word == "page" || word == "row")
            paragraph();
        else if (word == "line")
            character(QChar(QChar::LineSeparator));
        else if (word == "tab" || word == "cell")
            character(u'\t');
        else if (word == "deff" && hasParam)
            out_.defaultFont = p;
        else if (word == "pard")
            g.align = 0;
        else if (word == "ql")
            g.align = 0;
        else if (word == "qc")
            g.align = 1;
        else if (word == "qr")
            g.align = 2;
        else if (word == "qj")
            g.align = 3;
        else if (word == "plain")
            g.chr = CharState{};
        else if (word == "b")
            g.chr.bold = on;
        else if (word == "i")
            g.chr.italic = on;
        else if (word == "ul")
            g.chr.underline = on;
        else if (word == "ulnone")
            g.chr.underline = false;
        else if (word == "strike")
            g.chr.strike = on;
        else if (word == "f" && hasParam)
            g.chr.font = p;
        else if (word == "fs" && hasParam)
            g.chr.halfPoints = p > 0 ? std::min(p, kMaxHalfPoints) : kDefaultHalfPoints;
        else if (word == "cf" && hasParam)
            g.chr.colour = std::max(p, 0);
        else if (word == "emdash")
            character(QChar(0x2014));
        else if (word == "endash")
            character(QChar(0x2013));
        else if (word == "bullet")
            character(QChar(0x2022));
        else if (word == "lquote")
            character(QChar(0x2018));
        else if (word == "rquote")
            character(QChar(0x2019));
        else if (word == "ldblquote")
            character(QChar(0x201C));
        else if (word == "rdblquote")
            character(QChar(0x201D));
    }

    void controlSymbol(bool first)
    {
        const char c = rtf_[i_];
        ++i_;
        switch (c) {
        case '\\':
        case '{':
        case '}':
            character(QLatin1Char(c));
            break;
        case '~':
            character(QChar(0x00A0));
            break;
        case '_':
            character(u'-');
            break;
        // Marks a destination that a reader may ignore. The group is dropped whatever word
        // follows, even one this parser would know.
        case '*':
            if (first)
                top().dest = Dest::Skip;
            break;
        case '\'':
            // Two hex digits give one ANSI byte, so "\'e9" is 0xE9. Both places are consumed even
            // when they are not hex; a sequence cut off by the end of the data ends the parse.
            if (i_ + 1 < n_) {
                bool ok = false;
                const int v = rtf_.mid(i_, 2).toInt(&ok, 16);
                if (ok)
                    character(ansiToUnicode(static_cast<unsigned char>(v)));
                i_ += 2;
            } else {
                i_ = n_;
            }
            break;
        case '\r':
        case '\n':
            // A backslash before a line end means \par. For CR LF the CR makes the paragraph and
            // the LF is then passed over as a raw line end.
            if (top().dest == Dest::Body)
                paragraph();
            break;
        default:
            break; // \- (optional hyphen) and unknown symbols add nothing
        }
    }

    void character(QChar c)
    {
        GroupState &g = top();
        if (g.dest == Dest::Skip)
            return;
        if (pendingSkip_ > 0) {
            --pendingSkip_;
            return;
        }
        if (g.dest == Dest::FontTable) {
            if (c == u';')
                commitFontName();
            else if (fontOpen_ && fontName_.size() < kMaxFontName && c >= u' ')
                fontName_.append(c); // a family name holds no tabs or line ends
            return;
        }
        if (g.dest == Dest::ColourTable) {
            // "\red255\green0\blue0;" stores pure red, a bare ";" stores no value. The components
            // go back to 0 so that one left out of the next entry is not inherited from this one.
            if (c == u';') {
                if (int(out_.colours.size()) < kMaxTableEntries)
                    out_.colours.push_back(colourSet_ ? std::optional<QColor>(QColor(red_, green_, blue_))
                                                      : std::nullopt);
                red_ = green_ = blue_ = 0;
                colourSet_ = false;
            }
            return;
        }
        Paragraph &para = out_.paragraphs.back();
        // Characters of equal format share a run: "{\b a}bc" gives a bold run "a" and a normal run
        // "bc".
        if (para.runs.empty() || !(para.runs.back().chr == g.chr))
            para.runs.push_back(Run{QString(), g.chr});
        para.runs.back().text.append(c);
    }

    void paragraph()
    {
        if (top().dest != Dest::Body)
            return;
        Paragraph &para = out_.paragraphs.back();
        // Alignment and mark are taken at the paragraph's end, so a \qc that comes after some of
        // the text still centres all of it. The group state is not reset; the next paragraph goes
        // on with the same format.
        para.align = top().align;
        para.mark = top().chr;
        out_.paragraphs.emplace_back();
    }

    // Reached from ";", the closing brace, the next \f and the end of the data. fontOpen_ makes
    // the second and later calls for one entry do nothing.
    void commitFontName()
    {
        if (!fontOpen_)
            return;
        fontOpen_ = false;
        // A full table still takes a new name for a number it already holds.
        if (out_.fonts.size() < kMaxTableEntries || out_.fonts.contains(fontNum_))
            out_.fonts.insert(fontNum_, fontName_.trimmed());
        fontName_.clear();
    }

    const QByteArray &rtf_;
    const int n_;
    int i_ = 0;
    Parsed out_;
    std::vector<GroupState> stack_;
    int overflow_ = 0;
    int pendingSkip_ = 0; // characters still to drop after a \u
    bool groupStart_ = false; // the next control word is the first of its group
    int fontNum_ = 0;
    QString fontName_;
    bool fontOpen_ = false;
    int red_ = 0, green_ = 0, blue_ = 0;
    bool colourSet_ = false;
};

// Turns table numbers into a Qt format. A font without a name or a colour outside the table leaves
// that property unset, so the document's default applies. Sizes are halved: 21 half points become
// 10.5 points.
QTextCharFormat toCharFormat(const Parsed &doc, const CharState &chr)
{
    QTextCharFormat f;
    f.setFontWeight(chr.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(chr.italic);
    f.setFontUnderline(chr.underline);
    f.setFontStrikeOut(chr.strike);
    const int font = chr.font >= 0 ? chr.font : doc.defaultFont;
    const QString family = doc.fonts.value(font);
    if (!family.isEmpty())
        f.setFontFamilies({family});
    f.setFontPointSize(chr.halfPoints / 2.0);
    if (chr.colour > 0 && chr.colour < int(doc.colours.size()) && doc.colours[size_t(chr.colour)])
        f.setForeground(*doc.colours[size_t(chr.colour)]);
    return f;
}

Qt::Alignment toAlignment(int align)
{
    switch (align) {
    case 1:
        return Qt::AlignHCenter;
    case 2:
        return Qt::AlignRight;
    case 3:
        return Qt::AlignJustify;
    default:
        return Qt::AlignLeft;
    }
}

// Characters a paragraph of the document can hold: no control characters
// but the tab, no paragraph separators, no object placeholders.
QString documentText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        // QTextCursor would start an extra block at a paragraph separator, and the blocks must
        // stay in step with the parsed paragraphs.
        if ((c.unicode() < 0x20 && c != u'\t') || c == QChar::ParagraphSeparator || c == QChar::ObjectReplacementCharacter)
            continue;
        out.append(c);
    }
    return out;
}

} // namespace

bool LooksLikeRtf(const QByteArray &bytes)
{
    // Only these five bytes at the very start count; leading blanks make the answer false.
    return bytes.startsWith("{\\rtf");
}

// Line ends go between paragraphs, not after them: "a\par b" gives "a\nb". A final \par still
// leaves a trailing "\n", because the parser opened an empty paragraph after it.
QString RtfToPlainText(const QByteArray &rtf)
{
    const Parsed parsed = Parser(rtf).parse();
    QString out;
    bool first = true;
    for (const Paragraph &para : parsed.paragraphs) {
        if (!first)
            out.append(u'\n');
        first = false;
        for (const Run &run : para.runs)
            out.append(run.text);
    }
    out.replace(QChar(QChar::LineSeparator), u'\n');
    return out;
}

QStringList RtfToPlainLines(const QByteArray &rtf)
{
    QString text = RtfToPlainText(rtf);
    // Drops just the line end left by the final \par; further empty lines are kept, so "a\n\n"
    // gives "a" and "". Empty text gives an empty list, where split would return one empty string.
    if (text.endsWith(u'\n'))
        text.chop(1);
    if (text.isEmpty())
        return {};
    return text.split(u'\n');
}

void RtfToDocument(const QByteArray &rtf, QTextDocument *doc)
{
    Parsed parsed = Parser(rtf).parse();
    // The writer ends every block with \par, so without this each round trip would add an empty
    // block. A sole paragraph stays even when it is empty.
    if (parsed.paragraphs.size() > 1 && !parsed.paragraphs.back().hasText())
        parsed.paragraphs.pop_back();
    doc->clear();
    QTextCursor cur(doc);
    cur.beginEditBlock();
    bool first = true;
    for (const Paragraph &para : parsed.paragraphs) {
        QTextBlockFormat bf;
        bf.setAlignment(toAlignment(para.align));
        // The mark's format gives an empty paragraph its font and height.
        const QTextCharFormat mark = toCharFormat(parsed, para.mark);
        // A cleared document already has one block; the first paragraph reuses it, as inserting
        // there would leave a blank line on top.
        if (first)
            cur.setBlockFormat(bf), cur.setBlockCharFormat(mark);
        else
            cur.insertBlock(bf, mark);
        first = false;
        for (const Run &run : para.runs) {
            const QString text = documentText(run.text);
            if (!text.isEmpty())
                cur.insertText(text, toCharFormat(parsed, run.chr));
        }
    }
    cur.endEditBlock();
}

namespace {

// Builds RTF from a document it only refers to, which must outlive the writer. format() adds to
// the font and colour lists while the body is written, so write() can put the header together only
// afterwards.
class Writer {
public:
    explicit Writer(const QTextDocument &doc) : doc_(doc)
    {
        defaultFamily_ = doc.defaultFont().family();
        // A font set in pixels reports no positive point size; 12 points stand in for it.
        defaultPoints_ = doc.defaultFont().pointSizeF() > 0 ? doc.defaultFont().pointSizeF() : 12.0;
        fonts_.append(defaultFamily_);
    }

    QByteArray write()
    {
        QByteArray body;
        for (QTextBlock b = doc_.begin(); b.isValid(); b = b.next()) {
            body += "\\pard";
            const Qt::Alignment a = b.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
            if (a & Qt::AlignHCenter)
                body += "\\qc";
            else if (a & Qt::AlignJustify)
                body += "\\qj";
            else if (a & (Qt::AlignRight))
                body += "\\qr";
            else
                body += "\\ql";
            // The block's format is written outside the fragment groups, so it is in force again
            // at \par and is read back as the paragraph mark. The space ends the last control word
            // and is not text.
            body += format(b.charFormat()) + ' ';
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment fr = it.fragment();
                if (!fr.isValid())
                    continue;
                body += '{' + format(fr.charFormat()) + ' ' + escape(fr.text()) + '}';
            }
            body += "\\par\n";
        }
        QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl";
        for (int k = 0; k < fonts_.size(); ++k)
            out += "{\\f" + QByteArray::number(k) + "\\fnil\\fcharset0 " + escapeFontName(fonts_[k]) + ";}";
        // The leading ";" is entry 0, the automatic colour, which is why format() writes the list
        // index plus 1.
        out += "}\n{\\colortbl ;";
        for (const QColor &c : colours_)
            out += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green()) + "\\blue"
                + QByteArray::number(c.blue()) + ';';
        out += "}\n\\viewkind4\n";
        out += body;
        out += "}\n";
        return out;
    }

private:
    // Starts with \plain and then states everything that differs from it, so no attribute carries
    // over from the text before.
    QByteArray format(const QTextCharFormat &f)
    {
        QString family;
        const QStringList families = f.fontFamilies().toStringList();
        // A format may hold its family only under the older single-name property, so that is tried
        // before the default.
        if (!families.isEmpty())
            family = families.first();
        else if (f.hasProperty(QTextFormat::OldFontFamily))
            family = f.property(QTextFormat::OldFontFamily).toString();
        if (family.isEmpty())
            family = defaultFamily_;
        int font = int(fonts_.indexOf(family));
        if (font < 0) {
            fonts_.append(family);
            font = int(fonts_.size() - 1);
        }
        const double points = f.fontPointSize() > 0 ? f.fontPointSize() : defaultPoints_;
        // RTF sizes are half points: 10.5 points become \fs21.
        QByteArray s = "\\plain\\f" + QByteArray::number(font) + "\\fs"
            + QByteArray::number(std::clamp(qRound(points * 2), 1, kMaxHalfPoints));
        // Without a brush no \cf is written, and the \plain above has already set the automatic
        // colour.
        if (f.foreground().style() != Qt::NoBrush) {
            const QColor c = f.foreground().color();
            int idx = int(colours_.indexOf(c));
            if (idx < 0) {
                colours_.append(c);
                idx = int(colours_.size() - 1);
            }
            s += "\\cf" + QByteArray::number(idx + 1);
        }
        // RTF knows only bold or not, so a demi-bold weight comes back as bold.
        if (f.fontWeight() >= QFont::DemiBold)
            s += "\\b";
        if (f.fontItalic())
            s += "\\i";
        if (f.fontUnderline())
            s += "\\ul";
        if (f.fontStrikeOut())
            s += "\\strike";
        return s;
    }

    static QByteArray escape(const QString &text)
    {
        QByteArray out;
        out.reserve(text.size());
        for (QChar c : text) {
            const char16_t u = c.unicode();
            if (u == '\\' || u == '{' || u == '}') {
                out += '\\';
                out += char(u);
            } else if (u == '\t') {
                out += "\\tab ";
            } else if (c == QChar::LineSeparator) {
                out += "\\line ";
            } else if (u < 0x20 || c == QChar::ParagraphSeparator || c == QChar::ObjectReplacementCharacter) {
                continue;
            } else if (u < 0x80) {
                out += char(u);
            } else if (const unsigned char b = unicodeToAnsi(c); b >= 0x80 && ansiToUnicode(b) == c) {
                // Reached only when the byte converts back to the same character, so a substitute
                // is not written in its place. 0xE9 gives "e" from the high half and "9" from the
                // low one.
                static const char kHex[] = "0123456789abcdef";
                out += "\\'";
                out += kHex[b >> 4];
                out += kHex[b & 15];
            } else {
                out += "\\u" + QByteArray::number(int(int16_t(u))) + '?';
            }
        }
        return out;
    }

    static QByteArray escapeFontName(const QString &name)
    {
        QString clean;
        // A ";" in the name would end the table entry early when it is read.
        for (const QChar c : name)
            if (c != u';' && c >= u' ')
                clean += c;
        return escape(clean);
    }

    const QTextDocument &doc_;
    QString defaultFamily_;
    double defaultPoints_ = 12.0;
    // The position in the list is the \f number, so entries are only appended.
    QStringList fonts_;
    QList<QColor> colours_;
};

} // namespace

QByteArray DocumentToRtf(const QTextDocument &doc)
{
    return Writer(doc).write();
}

} // namespace cv
