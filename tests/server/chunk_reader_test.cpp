/*
 * Holds the fast chunk scanner to the answers of the full JSON parser. ChunkReader::readAny serves
 * as the reference, ChunkReader::read must give the same result for every text, and
 * ChunkReader::readCommonShape may decline a text but must agree whenever it returns a value.
 * Results are compared through typedDump. A hand-written table covers the known edges, then random
 * and damaged texts look for the ones nobody listed.
 */
#include <gtest/gtest.h>

#include <random>
#include "server/model/chunk_reader.h"
#include "support/json_fixtures.h"

using namespace qh;
using qh::server::ChunkReader;
using qh::test::randomJson;
using qh::test::typedDump;

namespace {

// Wraps inner in depth lists: nested(2, "1") gives [[1]], and an empty inner leaves an empty list
// at the centre.
std::string nested(int depth, const std::string &inner) { return std::string(depth, '[') + inner + std::string(depth, ']'); }

} // namespace

TEST(ChunkReader, ReadsEveryTextAsTheFullParserDoesAndTheCommonShapeWithoutIt) {
    struct Case {
        const char *name;
        std::string text;
        bool common;  // the scanner reads it alone
    };
    // 600 lists inside the object are more than even the full parser accepts here, as the
    // "discarded" check after the loop confirms.
    const std::string deep = "{\"choices\":" + nested(600, "") + "}";
    // False in the last column does not mean the text is bad JSON, only that the scanner must
    // decline it: 1.5e3 is valid and still false. Integers count as common up to 18 digits, while
    // 19 are left to the full parser even where they fit. The outer object counts as a level, so
    // nested(63) makes 64 levels and is read, and nested(64) makes 65 and is not. The NUL case
    // passes its length, since the text would otherwise end before the NUL.
    const Case cases[] = {
        {"a provider's text chunk",
         R"({"id":"chatcmpl-1","object":"chat.completion.chunk","created":1700000000,"model":"m","system_fingerprint":"fp",)"
         R"("choices":[{"index":0,"delta":{"role":"assistant","content":"token "},"logprobs":null,"finish_reason":null}]})",
         true},
        {"a finish and the usage", R"({"choices":[],"usage":{"prompt_tokens":10,"completion_tokens":1,"total_tokens":11}})", true},
        {"an error object", R"({"error":{"message":"busy","code":429,"retry":true}})", true},
        {"space everywhere", " \t\r\n{ \"choices\" : [ { \"delta\" : { } } , [ ] ] , \"x\" : { } } \n", true},
        {"empty object", "{}", true},
        {"literals kept and skipped", R"({"x":[true,false,null],"usage":{"a":true,"b":false,"c":null}})", true},
        {"integers at the edges",
         R"({"usage":{"a":0,"b":-0,"c":-12,"d":999999999999999999,"e":-999999999999999999}})", true},
        {"short decimals", R"({"usage":{"a":1.5,"b":-0.0,"c":0.1,"d":3.14159265358979},"f":2.25})", true},
        {"an exponent", R"({"usage":{"a":1.5e3}})", false},
        {"an exponent skipped", R"({"f":1E-2,"choices":[]})", false},
        {"19 digits fit 64 bits", R"({"usage":{"a":9223372036854775807,"b":-9223372036854775808}})", false},
        {"past 64 bits become floats", R"({"usage":{"a":18446744073709551616,"b":-9223372036854775809}})", false},
        {"a long decimal", R"({"usage":{"a":0.1000000000000000055511151231257827}})", false},
        {"the last of repeated keys, in the first one's place",
         R"({"choices":[1],"usage":{"a":1,"b":2,"a":3},"choices":[{"delta":{"content":"a","content":"b"}}]})", true},
        {"skipped members named like kept ones inside", R"({"meta":{"choices":[1],"usage":2}})", true},
        {"plain escapes", R"({"choices":["\"\\\/\b\f\n\r\t"]})", true},
        {"unicode escapes", R"({"choices":["\u00e9\u20AC\ud83d\ude00\u0000x"],"k\u00e9y":"\u0041"})", true},
        {"a lone high surrogate", R"({"choices":["\ud83d"]})", false},
        {"a high surrogate and no low one", R"({"choices":["\ud83d\u0041"]})", false},
        {"a lone low surrogate", R"({"choices":["\ude00"]})", false},
        {"a bad hex digit", R"({"choices":["\u12g4"]})", false},
        {"an unknown escape", R"({"choices":["\x41"]})", false},
        {"a cut escape", "{\"choices\":[\"\\u12", false},
        {"raw UTF-8", "{\"choices\":[\"é€😀\x7f\"],\"é\":\"😀\"}", true},
        {"a bad byte", "{\"choices\":[\"a\xff\"]}", false},
        {"an overlong form", "{\"choices\":[\"\xc0\xaf\"]}", false},
        {"an encoded surrogate", "{\"choices\":[\"\xed\xa0\x80\"]}", false},
        {"past U+10FFFF", "{\"choices\":[\"\xf4\x90\x80\x80\"]}", false},
        {"a cut sequence", "{\"choices\":[\"\xe2\x82\"]}", false},
        {"a bad byte in a skipped member", "{\"id\":\"\xff\",\"choices\":[]}", false},
        {"a control character", "{\"choices\":[\"a\x01\"]}", false},
        {"a tab inside a string", "{\"choices\":[\"a\tb\"]}", false},
        {"a trailing comma in an object", R"({"choices":[],})", false},
        {"a trailing comma in a list", R"({"choices":[1,]})", false},
        {"no colon", R"({"choices" []})", false},
        {"a leading zero", R"({"usage":{"a":01}})", false},
        {"a bare point", R"({"usage":{"a":1.}})", false},
        {"a point first", R"({"usage":{"a":.5}})", false},
        {"a lone minus", R"({"usage":{"a":-}})", false},
        {"a plus sign", R"({"usage":{"a":+1}})", false},
        {"a cut literal", R"({"usage":{"a":tru}})", false},
        {"a literal with more", R"({"usage":{"a":nulls}})", false},
        {"a key that is no string", R"({choices:[]})", false},
        {"unclosed", R"({"choices":[{"delta":{})", false},
        {"text after the object", R"({"choices":[]} {})", false},
        {"a NUL after the object", std::string("{}\0", 3), false},
        {"empty", "", false},
        {"only space", "  ", false},
        {"a list at the top", R"([{"choices":[]}])", false},
        {"a string at the top", R"("choices")", false},
        {"a byte order mark", "\xef\xbb\xbf{\"choices\":[]}", false},
        {"nesting within the scanner's bound", "{\"choices\":" + nested(63, "1") + ",\"x\":" + nested(63, "") + "}", true},
        {"nesting past the scanner's bound", "{\"choices\":" + nested(64, "1") + "}", false},
        {"nesting past the bound", deep, false},
        {"nesting past the bound in a skipped member", "{\"x\":" + nested(600, "") + "}", false},
    };
    for (const Case &c : cases) {
        const std::string full = typedDump(ChunkReader::readAny(c.text));
        // Agreement is required for refused texts too, so read() may not accept something that the
        // full parser discards.
        EXPECT_EQ(typedDump(ChunkReader::read(c.text)), full) << c.name;
        const std::optional<Json> common = ChunkReader::readCommonShape(c.text);
        // Checked in both directions: a scanner that starts declining common texts fails here even
        // though read() would still give the right answer.
        EXPECT_EQ(common.has_value(), c.common) << c.name;
        if (common) EXPECT_EQ(typedDump(*common), full) << c.name;
    }
    // The table reaches both ends: values the full parser builds and texts it refuses.
    EXPECT_EQ(typedDump(ChunkReader::readAny(deep)), "discarded");
    // The dump writes each key after its length, as in 5:usage. The id is missing because the
    // reader drops that member, and the number is 2 to the power 64, one more than an unsigned
    // 64-bit integer can hold, so it becomes a float.
    EXPECT_EQ(typedDump(ChunkReader::readAny(R"({"id":1,"usage":{"a":18446744073709551616}})")).substr(0, 14), "{5:usage={1:a=");
    EXPECT_EQ(ChunkReader::readAny(R"({"id":1,"usage":{"a":18446744073709551616}})")["usage"]["a"].type(),
              Json::value_t::number_float);
    EXPECT_FALSE(ChunkReader::readAny(R"({"id":1})").contains("id"));
}

// Texts the table does not think of: random values dumped both ways (raw UTF-8 and \u escapes),
// and realistic chunks with random bytes changed, cut or added.
TEST(ChunkReader, RandomAndDamagedTextsReadAsTheFullParserReadsThem) {
    // The fixed seed gives the same engine sequence on every run, so a failing text can be met
    // again.
    std::mt19937_64 random(40);
    // Gives 0 to n - 1. n must not be zero, as the remainder would then be undefined.
    auto pick = [&](std::uint64_t n) { return random() % n; };
    int common = 0;
    for (int round = 0; round < 3000; ++round) {
        Json top = Json::object();
        static const char *tops[] = {"choices", "usage", "error", "id", "model"};
        // Draws one to four members. A name drawn twice overwrites the earlier value, so the
        // object can end up with fewer.
        for (std::uint64_t i = pick(4) + 1; i > 0; --i) top[tops[pick(std::size(tops))]] = randomJson(random);
        // About a third of the texts are indented and the rest compact, and about half have
        // non-ASCII characters written as escapes.
        const std::string text = top.dump(pick(3) == 0 ? 1 : -1, ' ', pick(2) == 0);
        const std::string full = typedDump(ChunkReader::readAny(text));
        // The text was just dumped from a valid value, so it must parse. Without this check, two
        // refusals would pass as agreement.
        ASSERT_NE(full, "discarded") << text;
        ASSERT_EQ(typedDump(ChunkReader::read(text)), full) << text;
        if (ChunkReader::readCommonShape(text)) ++common;
    }
    // Most of them are the shape the scanner reads on its own.
    EXPECT_GT(common, 1500);

    const std::string chunks[] = {
        R"({"id":"c","choices":[{"index":0,"delta":{"content":"h\u00e9 \"x\"","tool_calls":[{"index":0,"function":{"arguments":"{\"a\":1}"}}]},"finish_reason":null}],"usage":{"n":-3,"f":0.25}})",
        "{\"choices\":[{\"delta\":{\"content\":\"€😀\"}}],\"x\":[true,false,null,{}]}",
    };
    // Drawn mostly from bytes that mean something in JSON or UTF-8, so that an edit is likely to
    // hit a rule of the grammar. The array also holds the terminating NUL, which sizeof bytes - 1
    // keeps out of the draw.
    const char bytes[] = "{}[]\",:\\u0123456789.-+eEtrufalsn \t\n\x01\x7f\x80\xbf\xc3\xe2\xed\xf0\xff";
    for (const std::string &chunk : chunks) {
        for (int round = 0; round < 4000; ++round) {
            std::string text = chunk;
            // One to three edits. Erasing can empty the text, and the loop must then stop, because
            // pick(0) would divide by zero.
            for (std::uint64_t edits = pick(3) + 1; edits > 0 && !text.empty(); --edits) {
                const std::size_t at = pick(text.size());
                const char b = bytes[pick(sizeof bytes - 1)];
                // Replaces the byte at this place, inserts one before it, or erases one to four
                // bytes from it. An erase that reaches past the end just stops there.
                switch (pick(3)) {
                case 0: text[at] = b; break;
                case 1: text.insert(text.begin() + std::ptrdiff_t(at), b); break;
                default: text.erase(at, pick(4) + 1); break;
                }
            }
            // The damaged text may be valid or not. Only agreement is asked for, so two refusals
            // pass.
            ASSERT_EQ(typedDump(ChunkReader::read(text)), typedDump(ChunkReader::readAny(text))) << text;
        }
    }
}
