/*
 * Checks the JSON tokenizer, which turns text into a flat array of tokens with offsets into that
 * text. The table test runs whole texts through parseAll and compares the result with
 * expectTokens; the others call JsonParse directly, because they depend on the parser state kept
 * between calls. JsonStart resets that state and must come before each new text.
 */
#include "main/settings/jsontok.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using K = JsonKind;
// end is one past the last character, and a string's range leaves out its quotes. size counts
// direct children: elements of an array, keys of an object, and 1 for a key that has its value.
struct Tok {
    JsonKind kind;
    int start, end, size;
};

// Returns the token count or one of the parser's result codes. toks keeps its full capacity, so
// entries past the count are unused.
int parseAll(const std::string &text, std::vector<JsonToken> &toks, uint32_t capacity = 64)
{
    toks.assign(capacity, JsonToken{});
    JsonParser p;
    JsonStart(p);
    return JsonParse(p, text.data(), text.size(), toks.data(), capacity);
}

// Compares just the wanted tokens; that there are no more of them follows from the count the
// caller has checked.
void expectTokens(const std::vector<JsonToken> &toks, std::initializer_list<Tok> want, const std::string &ctx)
{
    size_t i = 0;
    for (const Tok &w : want) {
        ASSERT_LT(i, toks.size()) << ctx;
        EXPECT_EQ(toks[i].kind, w.kind) << ctx << " token " << i;
        EXPECT_EQ(toks[i].start, w.start) << ctx << " token " << i;
        EXPECT_EQ(toks[i].end, w.end) << ctx << " token " << i;
        EXPECT_EQ(toks[i].size, w.size) << ctx << " token " << i;
        ++i;
    }
}

} // namespace

TEST(JsonTokenizer, TableOfCases)
{
    struct Case {
        std::string text;
        int result;
        std::initializer_list<Tok> tokens;
    };
    // In the first text the object spans 0 to 22 and has two keys; "b" at 8 has size 1 for its
    // value, the array 11 to 21, whose two elements follow it. A parent thus stands before its
    // children. Escapes are checked but not decoded: eight of two characters and one of six make
    // the range 1 to 23. Text that stops too early is partial, text that no continuation could
    // mend is invalid.
    const Case cases[] = {
        {R"({"a":1,"b":[true,"x"]})", 7,
         {{K::Object, 0, 22, 2}, {K::String, 2, 3, 1}, {K::Primitive, 5, 6, 0}, {K::String, 8, 9, 1},
          {K::Array, 11, 21, 2}, {K::Primitive, 12, 16, 0}, {K::String, 18, 19, 0}}},
        {"", 0, {}},
        {"  \t\r\n", 0, {}},
        {R"({"a":1)", JsonPartial, {}},
        {R"({"a":1])", JsonInvalid, {}},
        {"}", JsonInvalid, {}},
        {"[}", JsonInvalid, {}},
        {R"("x\q")", JsonInvalid, {}},
        {R"("x\u12)", JsonPartial, {}},
        {R"("x\u12G4")", JsonInvalid, {}},
        {R"("\"\\\/\b\f\r\n\t\u00e9")", 1, {{K::String, 1, 23, 0}}},
        {"\"open", JsonPartial, {}},
        {"\"ends in a backslash\\", JsonPartial, {}},
        {"\"caf\xC3\xA9\"", 1, {{K::String, 1, 6, 0}}},
        {"caf\xC3\xA9", JsonInvalid, {}},
        {"ab\x01", JsonInvalid, {}},
        {"ab\x7F", JsonInvalid, {}},
        // Lenient: any printable run is a primitive, a colon ends a value.
        {"[abc, -1.5e3 ,null]", 4,
         {{K::Array, 0, 19, 3}, {K::Primitive, 1, 4, 0}, {K::Primitive, 6, 12, 0}, {K::Primitive, 14, 18, 0}}},
        {"a:b", 2, {{K::Primitive, 0, 1, 1}, {K::Primitive, 2, 3, 0}}},
        {"42", 1, {{K::Primitive, 0, 2, 0}}},
        {R"({"o":{"p":[1,{}]},"q":2})", 9,
         {{K::Object, 0, 24, 2}, {K::String, 2, 3, 1}, {K::Object, 5, 17, 1}, {K::String, 7, 8, 1},
          {K::Array, 10, 16, 2}, {K::Primitive, 11, 12, 0}, {K::Object, 13, 15, 0}, {K::String, 19, 20, 1},
          {K::Primitive, 22, 23, 0}}},
        {"[[],[]]", 3, {{K::Array, 0, 7, 2}, {K::Array, 1, 3, 0}, {K::Array, 4, 6, 0}}},
    };
    for (const Case &c : cases) {
        std::vector<JsonToken> toks;
        EXPECT_EQ(parseAll(c.text, toks), c.result) << c.text;
        // For an error only the code is compared, not the tokens found before it.
        if (c.result >= 0)
            expectTokens(toks, c.tokens, c.text);
    }
}

TEST(JsonTokenizer, ZeroByteEndsTheText)
{
    const char text[] = "[1,2]\0[3";
    std::vector<JsonToken> toks(8);
    JsonParser p;
    JsonStart(p);
    // The length passed is 8 and includes "[3" behind the zero byte. Reading on would meet an
    // array that is never closed; stopping gives the array and its two numbers.
    EXPECT_EQ(JsonParse(p, text, sizeof text - 1, toks.data(), 8), 3);
    // Inside a string too: the text ends before the closing quote.
    const char str[] = "\"ab\0\"";
    JsonStart(p);
    EXPECT_EQ(JsonParse(p, str, sizeof str - 1, toks.data(), 8), JsonPartial);
    const char esc[] = "\"ab\\\0n\"";
    JsonStart(p);
    // The zero byte follows a backslash: this counts as text that ended early, not as a bad
    // escape.
    EXPECT_EQ(JsonParse(p, esc, sizeof esc - 1, toks.data(), 8), JsonPartial);
}

TEST(JsonTokenizer, ResumesAfterTheArrayGrows)
{
    const std::string text = R"({"a":1,"b":[true,"x"]})";
    std::vector<JsonToken> toks(4);
    JsonParser p;
    JsonStart(p);
    // The object, "a", 1 and "b" fill the four places, so the array has none.
    EXPECT_EQ(JsonParse(p, text.data(), text.size(), toks.data(), 4), JsonNoMemory);
    EXPECT_EQ(p.nextToken, 4u);
    // The position stays on the item that did not fit, so the next call reads it again.
    EXPECT_EQ(text[p.position], '[');
    toks.resize(8);
    // The result counts the tokens of both calls. The resize kept the first four, which the parser
    // still has to update, such as the object's end.
    EXPECT_EQ(JsonParse(p, text.data(), text.size(), toks.data(), 8), 7);
    std::vector<JsonToken> whole;
    parseAll(text, whole);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(toks[i].kind, whole[i].kind) << i;
        EXPECT_EQ(toks[i].start, whole[i].start) << i;
        EXPECT_EQ(toks[i].end, whole[i].end) << i;
        EXPECT_EQ(toks[i].size, whole[i].size) << i;
    }

    // Growing one token at a time gives the same result, whatever kind of item
    // did not fit (object, string, primitive).
    for (const std::string &t : {text, std::string(R"([{"k":"v"},"s",12,[null]])")}) {
        std::vector<JsonToken> grown(1), ref;
        const int want = parseAll(t, ref);
        JsonStart(p);
        int r;
        uint32_t cap = 1;
        // The second text has eight tokens, so seven calls run out of room before the eighth
        // succeeds. Sizes are compared too, as a retried item could be counted twice in its
        // parent.
        while ((r = JsonParse(p, t.data(), t.size(), grown.data(), cap)) == JsonNoMemory)
            grown.resize(++cap);
        EXPECT_EQ(r, want) << t;
        for (int i = 0; i < want; ++i) {
            EXPECT_EQ(grown[i].start, ref[i].start) << t << " " << i;
            EXPECT_EQ(grown[i].end, ref[i].end) << t << " " << i;
            EXPECT_EQ(grown[i].size, ref[i].size) << t << " " << i;
        }
    }

    // A state that claims more tokens than the array holds is refused.
    JsonStart(p);
    p.nextToken = 5;
    // Without this check the parser would write past the end of the array.
    EXPECT_EQ(JsonParse(p, text.data(), text.size(), toks.data(), 2), JsonNoMemory);
}
