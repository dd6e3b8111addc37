// Tokenizes arbitrary bytes, growing the token array from one token on, and
// checks that every finished token lies inside the text. Up to a size the
// tokenizer must also give exactly what the plain form of its rules gives
// (below: every closing bracket and comma searches back through the tokens
// made, so it is quadratic and would turn any large input into a time-out),
// for the whole text at once and when the array grows token by token.
#include "main/settings/jsontok.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// ---- the plain form: the same rules with searches back ----

JsonToken *refMakeToken(JsonParser &p, JsonToken *tokens, uint32_t capacity)
{
    // A full array leaves the parser untouched, so the caller can report JsonNoMemory and be
    // resumed later. A start of -1 marks a token not yet placed; a start with an end of -1 marks a
    // container still open, which the searches back rely on.
    if (p.nextToken >= capacity)
        return nullptr;
    JsonToken *t = &tokens[p.nextToken++];
    t->start = -1;
    t->end = -1;
    t->size = 0;
    return t;
}

bool refIsHex(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Called with the position on the opening quote. Every failure puts the position back there, so a
// resumed parse reads the whole string again. On success it stays on the closing quote, which the
// caller's loop steps over. For "ab" at offset 0 the token runs from 1 to 3, without the quotes.
int refReadString(JsonParser &p, const unsigned char *js, uint32_t len, JsonToken *tokens, uint32_t capacity)
{
    const uint32_t s = p.position;
    for (++p.position; p.position < len; ++p.position) {
        const unsigned char c = js[p.position];
        if (c == '"') {
            JsonToken *t = refMakeToken(p, tokens, capacity);
            if (!t) {
                p.position = s;
                return JsonNoMemory;
            }
            t->kind = JsonKind::String;
            t->start = static_cast<int32_t>(s + 1);
            t->end = static_cast<int32_t>(p.position);
            return 0;
        }
        // A backslash as the last byte is no escape here: the loop simply ends and the string is
        // reported as partial.
        if (c == '\\' && p.position + 1 < len) {
            ++p.position;
            switch (js[p.position]) {
            case '"': case '/': case '\\': case 'b': case 'f': case 'r': case 'n': case 't':
                break;
            case 'u':
                ++p.position;
                for (int i = 0; i < 4 && p.position < len; ++i, ++p.position) {
                    if (!refIsHex(js[p.position])) {
                        p.position = s;
                        return JsonInvalid;
                    }
                }
                // The digit loop stops one past the last digit, and the outer loop advances once
                // more, so without this step the character after the escape, perhaps the closing
                // quote, would be skipped.
                --p.position;
                break;
            default:
                p.position = s;
                return JsonInvalid;
            }
        }
    }
    p.position = s;
    return JsonPartial;
}

// The caller has already handled the delimiters, so at least one character is consumed. The end of
// the text also finishes a primitive.
int refReadPrimitive(JsonParser &p, const unsigned char *js, uint32_t len, JsonToken *tokens, uint32_t capacity)
{
    const uint32_t s = p.position;
    for (; p.position < len; ++p.position) {
        const unsigned char c = js[p.position];
        if (c == '\t' || c == '\r' || c == '\n' || c == ' ' || c == ',' || c == ':' || c == ']' || c == '}')
            break;
        if (c < 0x20 || c >= 0x7F) {
            p.position = s;
            return JsonInvalid;
        }
    }
    JsonToken *t = refMakeToken(p, tokens, capacity);
    if (!t) {
        p.position = s;
        return JsonNoMemory;
    }
    t->kind = JsonKind::Primitive;
    t->start = static_cast<int32_t>(s);
    t->end = static_cast<int32_t>(p.position);
    // Back to the last character of the primitive, so that the caller's loop lands on the
    // delimiter and handles it. For 12, at offset 0 the token is 0 to 2 and the position becomes
    // 1.
    --p.position;
    return 0;
}



int ReferenceParse(JsonParser &p, const char *text, size_t length, JsonToken *tokens, uint32_t capacity)
{
    // The text ends at the length or at the first zero byte; offsets are
    // signed 32-bit, so longer texts are cut there.
    const size_t limit = length > 0x7FFFFFFEu ? 0x7FFFFFFEu : length;
    const void *zero = text ? std::memchr(text, 0, limit) : nullptr;
    // Null text counts as empty, and memchr is never given a null pointer.
    const uint32_t len = !text ? 0 : static_cast<uint32_t>(zero ? static_cast<const char *>(zero) - text : limit);
    const auto *js = reinterpret_cast<const unsigned char *>(text);
    if (!tokens)
        capacity = 0;
    // A resumed parse must be given at least the tokens it already made.
    if (p.nextToken > capacity)
        return JsonNoMemory;
    // The parent is -1 for none or the index of a token already made; anything else would index
    // outside the tokens.
    if (p.parent < -1 || p.parent >= static_cast<int64_t>(p.nextToken))
        return JsonInvalid;

    // Starts from the tokens of earlier calls, so a resumed parse returns the total and not just
    // its own share.
    int count = static_cast<int>(p.nextToken);
    for (; p.position < len; ++p.position) {
        const unsigned char c = js[p.position];
        switch (c) {
        case '{':
        case '[': {
            JsonToken *t = refMakeToken(p, tokens, capacity);
            if (!t)
                return JsonNoMemory;
            // Counted only once the token exists; counting before a JsonNoMemory return would
            // count the same child twice after resuming.
            if (p.parent != -1)
                tokens[p.parent].size++;
            t->kind = c == '{' ? JsonKind::Object : JsonKind::Array;
            t->start = static_cast<int32_t>(p.position);
            p.parent = static_cast<int32_t>(p.nextToken - 1);
            ++count;
            break;
        }
        case '}':
        case ']': {
            const JsonKind kind = c == '}' ? JsonKind::Object : JsonKind::Array;
            int64_t i = static_cast<int64_t>(p.nextToken) - 1;
            for (; i >= 0; --i) {
                JsonToken &t = tokens[i];
                if (t.start != -1 && t.end == -1) {
                    // The innermost open container must be of the closing bracket's kind, so [} is
                    // invalid.
                    if (t.kind != kind)
                        return JsonInvalid;
                    p.parent = -1;
                    t.end = static_cast<int32_t>(p.position + 1);
                    break;
                }
            }
            if (i < 0)
                return JsonInvalid;
            // The next open container further back becomes the parent, even if the closed one was
            // the value of a key. After the ] in {"a":[1],"b":2} the parent is the object, not
            // "a".
            for (--i; i >= 0; --i) {
                if (tokens[i].start != -1 && tokens[i].end == -1) {
                    p.parent = static_cast<int32_t>(i);
                    break;
                }
            }
            break;
        }
        case '"': {
            const int r = refReadString(p, js, len, tokens, capacity);
            if (r < 0)
                return r;
            ++count;
            if (p.parent != -1)
                tokens[p.parent].size++;
            break;
        }
        case '\t':
        case '\r':
        case '\n':
        case ' ':
            break;
        case ':':
            // The token just made becomes the parent, so a value is counted on its key. {"a":1}
            // gives three tokens: the object with size 1, "a" with size 1 and the primitive with
            // size 0.
            p.parent = static_cast<int32_t>(p.nextToken) - 1;
            break;
        case ',':
            // After a key's value the parent is still the key and must return to the enclosing
            // container. In {"a":1,"b":2} the comma moves it from token 1 to token 0, so "b"
            // raises the object's size to 2. Between array elements the parent is already the
            // array.
            if (p.parent != -1 && tokens[p.parent].kind != JsonKind::Object &&
                tokens[p.parent].kind != JsonKind::Array) {
                for (int64_t i = static_cast<int64_t>(p.nextToken) - 1; i >= 0; --i) {
                    const JsonToken &t = tokens[i];
                    if ((t.kind == JsonKind::Object || t.kind == JsonKind::Array) && t.start != -1 && t.end == -1) {
                        p.parent = static_cast<int32_t>(i);
                        break;
                    }
                }
            }
            break;
        default: {
            const int r = refReadPrimitive(p, js, len, tokens, capacity);
            if (r < 0)
                return r;
            ++count;
            if (p.parent != -1)
                tokens[p.parent].size++;
            break;
        }
        }
    }
    // The text ended with a container still open.
    for (uint32_t i = 0; i < p.nextToken; ++i)
        if (tokens[i].start != -1 && tokens[i].end == -1)
            return JsonPartial;
    return count;
}

using Parse = int (*)(JsonParser &, const char *, size_t, JsonToken *, uint32_t);

// Parses with an array that starts at `first` tokens and grows by `step`
// (doubling when step is 0); the result and the tokens made.
int parseGrowing(Parse parse, const char *text, size_t size, uint32_t first, uint32_t step,
                 std::vector<JsonToken> &toks, uint32_t &made)
{
    // One parser lives across all calls, so each continues where the last ran out; links between
    // tokens are indexes, which survive the resize. With step 0, first must not be 0, since
    // doubling would never grow it. Five tokens from first 1 take arrays of 1, 2, 4 and 8.
    toks.assign(first, JsonToken{});
    JsonParser p;
    JsonStart(p);
    int r;
    while ((r = parse(p, text, size, toks.data(), static_cast<uint32_t>(toks.size()))) == JsonNoMemory)
        toks.resize(step ? toks.size() + step : toks.size() * 2);
    // Set on errors too, so the tokens made before a failure can be compared as well.
    made = p.nextToken;
    return r;
}

// Both arrays must hold at least n tokens; the callers compare the made counts first.
bool sameTokens(const std::vector<JsonToken> &a, const std::vector<JsonToken> &b, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        if (a[i].kind != b[i].kind || a[i].start != b[i].start || a[i].end != b[i].end || a[i].size != b[i].size)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    std::vector<JsonToken> toks, ref;
    uint32_t made = 0, refMade = 0;
    const int r = parseGrowing(JsonParse, text, size, 1, 0, toks, made);
    if (size <= 16384) {
        const int want = parseGrowing(ReferenceParse, text, size, 1, 0, ref, refMade);
        if (r != want || made != refMade || !sameTokens(toks, ref, made))
            std::abort();
    }
    // Resumed at every token, with the containers open across the calls.
    if (size <= 4096) {
        std::vector<JsonToken> step;
        uint32_t stepMade = 0;
        // The call must stay leftmost: it fills stepMade and step, which the later conditions
        // read.
        if (parseGrowing(JsonParse, text, size, 1, 1, step, stepMade) != r || stepMade != made ||
            !sameTokens(step, toks, made))
            std::abort();
    }
    if (r < 0)
        return 0;
    // The spare token keeps the array from being empty when r is 0, as for a text of blanks.
    std::vector<JsonToken> once(static_cast<size_t>(r) + 1);
    JsonParser q;
    JsonStart(q);
    if (JsonParse(q, text, size, once.data(), static_cast<uint32_t>(once.size())) != r)
        std::abort();
    for (int i = 0; i < r; ++i) {
        const JsonToken &t = toks[i];
        // The end is exclusive and may equal size, and an empty string has its start equal to its
        // end. A token left open, with end -1, fails here.
        if (t.start < 0 || t.end < t.start || static_cast<size_t>(t.end) > size || t.size < 0)
            std::abort();
        if (t.start != once[i].start || t.end != once[i].end || t.size != once[i].size)
            std::abort();
    }
    return 0;
}
