/*
 * Pins down how JSON text is accepted or refused, and how an object is picked out of free text.
 * parseJson reports failure with a discarded value and parseJsonOrThrow with Json::parse_error, so
 * the refusal tests run both on the same input. jsonObjectIn differs again and answers a null Json
 * when it finds no object. The nesting tests build their input from kMaxJsonDepth, so they follow
 * the limit if it changes.
 */
#include <gtest/gtest.h>
#include "platform/json_in_text.h"

#include <string>
#include "platform/json.h"

using qh::Json;

namespace {

// A document whose innermost value sits under `levels` opened lists (or maps).
std::string nestedLists(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }
// Each level adds one map under the key "a", with 1 in the innermost: two levels give
// {"a":{"a":1}}. No spaces are written, so the text equals its own compact dump.
std::string nestedMaps(int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += R"({"a":)";
    s += "1";
    s += std::string(levels, '}');
    return s;
}

} // namespace

TEST(JsonParse, NestingIsBoundedAtTheLimit) {
    const int limit = qh::kMaxJsonDepth;
    // The limit is inclusive: a depth of kMaxJsonDepth parses and one more is refused. The
    // 100,000-level texts are far past it, and must come back as an ordinary refusal instead of
    // exhausting the stack.
    for (const auto &[name, text, parses] : {
             std::tuple{"lists at the limit", nestedLists(limit), true},
             std::tuple{"maps at the limit", nestedMaps(limit), true},
             std::tuple{"lists one past", nestedLists(limit + 1), false},
             std::tuple{"maps one past", nestedMaps(limit + 1), false},
             std::tuple{"100,000 lists", nestedLists(100000), false},
             std::tuple{"deep but unclosed", std::string(100000, '['), false},
         }) {
        SCOPED_TRACE(name);
        const Json value = qh::parseJson(QByteArray::fromStdString(text));
        EXPECT_EQ(value.is_discarded(), !parses);
        if (parses) EXPECT_EQ(value.dump(), text);
        if (parses)
            EXPECT_NO_THROW(qh::parseJsonOrThrow(text.c_str()));
        else
            EXPECT_THROW(qh::parseJsonOrThrow(text.c_str()), Json::parse_error);
    }
}

TEST(JsonParse, BracketsInsideStringsDoNotCount) {
    // Escaped quotes and backslashes must not end the string early.
    const std::string inside = std::string(2000, '[') + R"(\"{\\)" + std::string(2000, '{');
    const std::string text = R"({"t":")" + inside + R"(","l":[1,"]"]})";
    const Json value = qh::parseJson(text);
    ASSERT_FALSE(value.is_discarded());
    EXPECT_EQ(value["t"].get<std::string>().size(), 4003u);
    EXPECT_EQ(value["l"].size(), 2u);
}

TEST(JsonParse, MalformedTextIsRefusedLikeBefore) {
    for (const char *bad : {"", "{", "[1,]", R"({"a" 1})", "]]][[[", "nul", R"("open)"}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(qh::parseJson(bad).is_discarded());
        EXPECT_THROW(qh::parseJsonOrThrow(bad), Json::parse_error);
    }
    // Surrounding blanks are accepted, b stays ahead of a, and 1.0 stays a floating-point number
    // instead of turning into 1.
    EXPECT_EQ(qh::parseJson(QByteArrayLiteral(R"( {"b":2,"a":1.0} )")).dump(), R"({"b":2,"a":1.0})");
}

TEST(JsonObjectIn, TheObjectAModelWroteWhateverWrapsIt) {
    const struct {
        const char *reply;
        const char *object;  // null: none
    } cases[] = {
        {R"({"a":1})", R"({"a":1})"},
        {"  ```json\n{\"a\":{\"b\":2}}\n```  ", R"({"a":{"b":2}})"},
        {"```\n{\"a\":1}\n```", R"({"a":1})"},
        {"Here it is: {\"a\":1} - hope that helps", R"({"a":1})"},
        {"[1,2]", nullptr},
        {"no object at all", nullptr},
        {"{broken", nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        // Both sides are compared as parsed values, so spacing in the reply is irrelevant. A valid
        // list such as [1,2] still gives null, because only an object counts.
        const qh::Json got = qh::jsonObjectIn(QString::fromUtf8(c.reply));
        if (c.object) EXPECT_EQ(got, qh::parseJson(c.object)) << c.reply;
        else EXPECT_TRUE(got.is_null()) << c.reply;
    }
}
