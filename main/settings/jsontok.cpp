/*
 * Splits JSON text into a flat token array in one pass, with the caller's parser state telling
 * where to go on. JsonParse handles brackets, colons and commas itself and hands strings and
 * primitives to two readers, which leave the position on the last character they used because the
 * main loop then steps forward. Two indices steer the nesting: open is the innermost unclosed
 * container, while parent is the token that counts the next child and may also be a key. For
 * {"a":1} the result is 3: an object from 0 to 7, a string from 2 to 3 and a primitive from 5 to
 * 6, with sizes 1, 1 and 0.
 */
#include "main/settings/jsontok.h"

#include <cstring>

namespace {

// Resets the offsets and links because the array may hold leftovers of an earlier parse; the
// caller sets kind. When the array is full, the parser stays unchanged.
JsonToken *makeToken(JsonParser &p, JsonToken *tokens, uint32_t capacity)
{
    if (p.nextToken >= capacity)
        return nullptr;
    JsonToken *t = &tokens[p.nextToken++];
    t->start = -1;
    t->end = -1;
    t->size = 0;
    t->up = -1;
    return t;
}

bool isOpen(const JsonToken &t) { return t.start != -1 && t.end == -1; }

// The last open token before index `before`: what a search back finds. Used
// only when a link does not hold (a state or tokens not made by this parser).
int32_t searchOpen(const JsonToken *tokens, int64_t before)
{
    for (int64_t i = before - 1; i >= 0; --i)
        if (isOpen(tokens[i]))
            return static_cast<int32_t>(i);
    return -1;
}

// The open container around token i once i is closed.
int32_t enclosing(const JsonToken *tokens, int32_t i)
{
    // The link is followed only when it points to an earlier token that is still open, so a
    // damaged one cannot lead out of the array or forward.
    const int32_t up = tokens[i].up;
    if (up == -1 || (up >= 0 && up < i && isOpen(tokens[up])))
        return up;
    return searchOpen(tokens, i);
}

bool isHex(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Entered on the opening quote and left on the closing one. Every failure puts the position back
// on the opening quote, so a resumed parse reads the whole string again. The token leaves the
// quotes out: "ab" at offset 0 gives start 1 and end 3.
int readString(JsonParser &p, const unsigned char *js, uint32_t len, JsonToken *tokens, uint32_t capacity)
{
    const uint32_t s = p.position;
    for (++p.position; p.position < len; ++p.position) {
        const unsigned char c = js[p.position];
        if (c == '"') {
            JsonToken *t = makeToken(p, tokens, capacity);
            if (!t) {
                p.position = s;
                return JsonNoMemory;
            }
            t->kind = JsonKind::String;
            t->start = static_cast<int32_t>(s + 1);
            t->end = static_cast<int32_t>(p.position);
            return 0;
        }
        // The escaped character is consumed here, so an escaped quote does not end the string. A
        // backslash at the very end of the text falls through to JsonPartial.
        if (c == '\\' && p.position + 1 < len) {
            ++p.position;
            switch (js[p.position]) {
            case '"': case '/': case '\\': case 'b': case 'f': case 'r': case 'n': case 't':
                break;
            case 'u':
                ++p.position;
                for (int i = 0; i < 4 && p.position < len; ++i, ++p.position) {
                    if (!isHex(js[p.position])) {
                        p.position = s;
                        return JsonInvalid;
                    }
                }
                // The digit loop stops one past the last digit and the outer loop steps on again,
                // so without this a character would be skipped, possibly the closing quote.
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

int readPrimitive(JsonParser &p, const unsigned char *js, uint32_t len, JsonToken *tokens, uint32_t capacity)
{
    const uint32_t s = p.position;
    // The end of the text ends a primitive too: a number cut off there counts as complete, not as
    // JsonPartial.
    for (; p.position < len; ++p.position) {
        const unsigned char c = js[p.position];
        if (c == '\t' || c == '\r' || c == '\n' || c == ' ' || c == ',' || c == ':' || c == ']' || c == '}')
            break;
        if (c < 0x20 || c >= 0x7F) {
            p.position = s;
            return JsonInvalid;
        }
    }
    JsonToken *t = makeToken(p, tokens, capacity);
    if (!t) {
        p.position = s;
        return JsonNoMemory;
    }
    t->kind = JsonKind::Primitive;
    t->start = static_cast<int32_t>(s);
    t->end = static_cast<int32_t>(p.position);
    // Back to the last character, so the main loop meets the delimiter itself; a "]" or "," passed
    // over here would go unhandled. At least one character was read, so this cannot go below the
    // start.
    --p.position;
    return 0;
}

} // namespace

void JsonStart(JsonParser &parser)
{
    parser.position = 0;
    parser.nextToken = 0;
    parser.parent = -1;
    parser.open = -1;
}

int JsonParse(JsonParser &p, const char *text, size_t length, JsonToken *tokens, uint32_t capacity)
{
    // The text ends at the length or at the first zero byte; offsets are
    // signed 32-bit, so longer texts are cut there.
    const size_t limit = length > 0x7FFFFFFEu ? 0x7FFFFFFEu : length;
    const void *zero = text ? std::memchr(text, 0, limit) : nullptr;
    const uint32_t len = !text ? 0 : static_cast<uint32_t>(zero ? static_cast<const char *>(zero) - text : limit);
    const auto *js = reinterpret_cast<const unsigned char *>(text);
    // Without an array the first item that needs a token gives JsonNoMemory; blank text still
    // gives 0.
    if (!tokens)
        capacity = 0;
    // A resumed parse must be given at least the tokens it already made.
    if (p.nextToken > capacity)
        return JsonNoMemory;
    if (p.parent < -1 || p.parent >= static_cast<int64_t>(p.nextToken))
        return JsonInvalid;
    // A wrong open index can be rebuilt from the tokens, whereas a parent out of range cannot and
    // is refused above.
    if (p.open < -1 || p.open >= static_cast<int64_t>(p.nextToken) || (p.open >= 0 && !isOpen(tokens[p.open])))
        p.open = searchOpen(tokens, p.nextToken);

    int count = static_cast<int>(p.nextToken);
    for (; p.position < len; ++p.position) {
        const unsigned char c = js[p.position];
        switch (c) {
        case '{':
        case '[': {
            JsonToken *t = makeToken(p, tokens, capacity);
            if (!t)
                return JsonNoMemory;
            // Counted only once the token exists, so an item retried after JsonNoMemory is not
            // counted twice.
            if (p.parent != -1)
                tokens[p.parent].size++;
            t->kind = c == '{' ? JsonKind::Object : JsonKind::Array;
            t->start = static_cast<int32_t>(p.position);
            t->up = p.open;
            p.parent = static_cast<int32_t>(p.nextToken - 1);
            p.open = p.parent;
            ++count;
            break;
        }
        case '}':
        case ']': {
            // The innermost open token; only objects and arrays stay open.
            if (p.open < 0)
                return JsonInvalid;
            JsonToken &t = tokens[p.open];
            if (t.kind != (c == '}' ? JsonKind::Object : JsonKind::Array))
                return JsonInvalid;
            t.end = static_cast<int32_t>(p.position + 1);
            p.open = enclosing(tokens, p.open);
            // The container around takes over from the key whose value just ended, so the next
            // item counts as its child.
            p.parent = p.open;
            break;
        }
        case '"': {
            const int r = readString(p, js, len, tokens, capacity);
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
            // The token made last is taken as the key, and what follows becomes its child.
            p.parent = static_cast<int32_t>(p.nextToken) - 1;
            break;
        case ',':
            // A key whose value has just ended hands the parent back to
            // the container around it.
            if (p.parent != -1 && tokens[p.parent].kind != JsonKind::Object &&
                tokens[p.parent].kind != JsonKind::Array && p.open != -1)
                p.parent = p.open;
            break;
        default: {
            const int r = readPrimitive(p, js, len, tokens, capacity);
            if (r < 0)
                return r;
            ++count;
            if (p.parent != -1)
                tokens[p.parent].size++;
            break;
        }
        }
    }
    // The position stays at the end of the text, so a container left open can still be closed by a
    // later call with the text extended.
    for (uint32_t i = 0; i < p.nextToken; ++i)
        if (tokens[i].start != -1 && tokens[i].end == -1)
            return JsonPartial;
    return count;
}
