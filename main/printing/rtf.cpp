/*
 * Turns RTF bytes into plain text in a single pass, without building a document tree. A stack
 * holds the state of the open groups, and text goes through one function that drops what lies in a
 * skipped group or merely stands in for a Unicode character. Unknown control words vanish, but the
 * text around them stays. RtfToPlainLines splits the result into lines.
 */
#include "main/printing/rtf.h"

#include "platform/ansi.h"

#include <QSet>
#include <vector>

namespace cv {

namespace {

// An opening brace copies this state and the closing brace brings the outer one back, so both
// settings end with their group and are inherited by inner groups.
struct GroupState {
    bool skip = false; // inside a destination without body text
    int uc = 1;        // characters that stand in for a \u character
};

// Consulted only for the first control word of a group. A destination missing from this list has
// its text read as body text, unless the group is marked with \*.
bool isSkippedDestination(const QByteArray &word)
{
    static const QSet<QByteArray> kSkipped = {
        "fonttbl",    "colortbl",   "stylesheet", "info",       "pict",         "object",
        "header",     "headerl",    "headerr",    "headerf",    "footer",       "footerl",
        "footerr",    "footerf",    "footnote",   "listtable",  "listoverridetable",
        "rsidtbl",    "generator",  "xmlnstbl",   "themedata",  "colorschememapping",
        "latentstyles", "datastore", "fldinst",   "filetbl",    "revtbl",       "pgdsctbl",
        "template",   "nonshppict", "bkmkstart",  "bkmkend",
    };
    return kSkipped.contains(word);
}

} // namespace

bool LooksLikeRtf(const QByteArray &bytes)
{
    return bytes.startsWith("{\\rtf");
}

QString RtfToPlainText(const QByteArray &rtf)
{
    // Deeply nested input is read flat beyond this depth instead of growing
    // the state stack without bound.
    constexpr size_t kMaxDepth = 256;
    QString out;
    // The bottom entry stands for text outside any group and is never popped, so surplus closing
    // braces cannot empty the stack and back() stays valid.
    std::vector<GroupState> stack{GroupState{}};
    int pendingSkip = 0; // characters still to drop after a \u
    const int n = int(rtf.size());
    int i = 0;
    // The skip test comes first, so text in a skipped group does not use up the count of
    // characters to drop.
    auto emit = [&](QChar c) {
        if (stack.back().skip)
            return;
        if (pendingSkip > 0) {
            --pendingSkip;
            return;
        }
        out.append(c);
    };
    bool groupStart = false; // the next control word is the first of its group
    while (i < n) {
        const char ch = rtf[i];
        if (ch == '{') {
            if (stack.size() < kMaxDepth)
                stack.push_back(stack.back());
            groupStart = true;
            ++i;
            continue;
        }
        if (ch == '}') {
            if (stack.size() > 1)
                stack.pop_back();
            pendingSkip = 0;
            groupStart = false;
            ++i;
            continue;
        }
        // Raw line breaks in RTF only wrap the source. Line breaks in the text come from control
        // words or an escaped line break.
        if (ch == '\r' || ch == '\n') {
            ++i;
            continue;
        }
        if (ch != '\\') {
            emit(ansiToUnicode(static_cast<unsigned char>(ch)));
            groupStart = false;
            ++i;
            continue;
        }
        // A control sequence.
        ++i;
        if (i >= n)
            break;
        const char c = rtf[i];
        const bool first = groupStart;
        groupStart = false;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            const int start = i;
            while (i < n && ((rtf[i] >= 'a' && rtf[i] <= 'z') || (rtf[i] >= 'A' && rtf[i] <= 'Z')) && i - start < 32)
                ++i;
            const QByteArray word = rtf.mid(start, i - start);
            bool hasParam = false;
            bool negative = false;
            long long param = 0;
            if (i < n && rtf[i] == '-') {
                negative = true;
                ++i;
            }
            int digits = 0;
            while (i < n && rtf[i] >= '0' && rtf[i] <= '9') {
                // Digits beyond the tenth are consumed but not counted in, which keeps the number
                // from overflowing.
                if (digits < 10)
                    param = param * 10 + (rtf[i] - '0');
                ++digits;
                hasParam = true;
                ++i;
            }
            if (negative)
                param = -param;
            if (i < n && rtf[i] == ' ')
                ++i; // the delimiter belongs to the word
            if (first && isSkippedDestination(word)) {
                stack.back().skip = true;
                continue;
            }
            if (word == "par" || word == "line" || word == "sect" || word == "page" || word == "row")
                emit(u'\n');
            else if (word == "tab" || word == "cell")
                emit(u'\t');
            else if (word == "uc")
                stack.back().uc = hasParam && param >= 0 && param < 16 ? int(param) : 1;
            else if (word == "u" && hasParam) {
                long long code = param < 0 ? param + 65536 : param;
                if (code < 0 || code > 0xFFFF)
                    code = '?';
                emit(QChar(char16_t(code)));
                pendingSkip = stack.back().skip ? 0 : stack.back().uc;
            } else if (word == "emdash")
                emit(QChar(0x2014));
            else if (word == "endash")
                emit(QChar(0x2013));
            else if (word == "bullet")
                emit(QChar(0x2022));
            else if (word == "lquote")
                emit(QChar(0x2018));
            else if (word == "rquote")
                emit(QChar(0x2019));
            else if (word == "ldblquote")
                emit(QChar(0x201C));
            else if (word == "rdblquote")
                emit(QChar(0x201D));
            continue;
        }
        // Control symbols.
        ++i;
        switch (c) {
        case '\\':
        case '{':
        case '}':
            emit(QLatin1Char(c));
            break;
        case '~':
            emit(QChar(0x00A0));
            break;
        case '_':
            emit(u'-');
            break;
        case '*':
            if (first)
                stack.back().skip = true;
            break;
        case '\'':
            // Two hex digits follow: "\'e9" gives byte 233. An invalid pair is consumed without
            // output, and a pair cut off by the end of input ends the loop.
            if (i + 1 < n) {
                bool ok = false;
                const int v = rtf.mid(i, 2).toInt(&ok, 16);
                if (ok)
                    emit(ansiToUnicode(static_cast<unsigned char>(v)));
                i += 2;
            } else {
                i = n;
            }
            break;
        case '\r':
        case '\n':
            emit(u'\n');
            break;
        default:
            break; // \- (optional hyphen) and unknown symbols add nothing
        }
    }
    return out;
}

QStringList RtfToPlainLines(const QByteArray &rtf)
{
    QString text = RtfToPlainText(rtf);
    // Only one final line break is removed, so a closing \par adds no empty line, while blank
    // lines before it are kept. Splitting an empty text would give one empty line, hence the
    // separate return.
    if (text.endsWith(u'\n'))
        text.chop(1);
    if (text.isEmpty())
        return {};
    return text.split(u'\n');
}

} // namespace cv
