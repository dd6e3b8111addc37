#pragma once
// Small allocation-free JSON tokenizer: splits UTF-8 text into a flat array
// of tokens that point into the text. Nothing is copied or decoded. It is
// lenient: any run of printable ASCII outside quotes is a primitive, and a
// value may also be ended by a colon.

#include <cstddef>
#include <cstdint>

enum class JsonKind : uint8_t { Object = 1, Array = 2, String = 3, Primitive = 4 };

struct JsonToken {
    JsonKind kind = JsonKind::Primitive;
    int32_t start = -1; // first character ("{"/"[", after the opening quote, or the primitive's first)
    int32_t end = -1;   // one past "}"/"]", the closing quote, or the character that ended a primitive
    int32_t size = 0;   // direct children: keys of an object, 1 for a key, elements of an array
    int32_t up = -1;    // object or array: the open object or array it was opened in, -1 for none
};

// Kept by the caller between calls, so a parse can resume.
struct JsonParser {
    uint32_t position = 0;  // next character to read
    uint32_t nextToken = 0; // next free token
    int32_t parent = -1;    // token that receives the next child
    // The innermost open object or array, -1 for none. With the up link of
    // each open one it forms the stack of open containers, so a closing
    // bracket or a comma finds its container without a search back.
    int32_t open = -1;
};

enum JsonResult : int {
    JsonNoMemory = -1, // token array full; enlarge it (keeping its contents) and call again
    JsonInvalid = -2,  // invalid character
    JsonPartial = -3,  // the text ends inside a string, object or array
};

void JsonStart(JsonParser &parser);

// Tokenizes text (ending at length or at the first zero byte) into tokens.
// Returns the number of tokens made so far (>= 0) or a JsonResult. On
// JsonNoMemory the parser stands at the item that did not fit and the tokens
// made stay valid, so a second call with the same parser and a larger array
// resumes there.
int JsonParse(JsonParser &parser, const char *text, size_t length, JsonToken *tokens, uint32_t capacity);
