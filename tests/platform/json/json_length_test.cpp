/*
 * Checks two functions that predict the length of a QString without building it, by comparing each
 * count with the size of the QString that Qt decodes. utf16Length takes raw UTF-8 bytes, while
 * dumpedUtf16Length takes a Json value and has to match the text dumpJson gives for it. The
 * expected numbers are computed at run time, so Qt's decoder decides what a malformed byte counts
 * for.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include "platform/json_length.h"

using qh::Json;

// The counts stand in for building the string and measuring it: they must agree with the
// decoder on every input, malformed ones included.
TEST(Utf16Length, AgreesWithTheDecoder) {
    // Units are UTF-16, not bytes or characters: the five bytes of "caf\xc3\xa9" count 4, and the
    // ten bytes of the "smile" case count 8 because the emoji takes two. The explicit 10 keeps the
    // text after the embedded NUL, which a plain literal would lose.
    const std::string cases[] = {
        "",
        "plain ascii",
        "a run of plain ascii longer than a word, then caf\xc3\xa9 and \xf0\x9f\x98\x80",
        "caf\xc3\xa9",                      // two-byte
        "\xe2\x82\xac and \xe4\xb8\xad",    // three-byte
        "\xf0\x9f\x98\x80 smile",           // four-byte: a surrogate pair
        "\xef\xbb\xbf" "after a BOM",
        std::string("nul\0inside", 10),
        "\xc3",                             // cut sequence at the end
        "\xe2\x82",                         // cut three-byte
        "\x80 lone continuation",
        "\xc0\xaf overlong",
        "\xe0\x80\xaf overlong three",
        "\xed\xa0\x80 surrogate",
        "\xf4\x90\x80\x80 past U+10FFFF",
        "\xf5\x80\x80\x80 no such lead",
        "mixed \xf0\x9f\x98\x80 then \xff bad",
    };
    for (const std::string &s : cases) {
        const qsizetype decoded = QString::fromUtf8(s.data(), qsizetype(s.size())).size();
        EXPECT_EQ(qh::utf16Length(s), decoded) << testing::PrintToString(s);
    }
}

TEST(Utf16Length, DumpCountMatchesTheDumpedText) {
    const Json values[] = {
        Json::array(),
        Json{{"id", "c1"}, {"type", "function"}, {"function", {{"name", "edit"}, {"arguments", "{\"path\":\"f\"}"}}}},
        Json::array({Json{{"text", "caf\xc3\xa9 \xf0\x9f\x98\x80"}}, 1, 2.5, true, nullptr}),
        Json{{"control", std::string("tab\there\nnew\x01line")}, {"quote", "say \"hi\""}},
        Json{{"broken", std::string("bad \xff byte \xc3")}},  // replaced while dumping
        Json{{std::string("key \"with\"\tescapes"), 1}, {std::string("bad key \xff"), "v"}, {"", Json::object()}},
        Json::array({-1, 0, 9, 10, -10, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                     std::numeric_limits<std::uint64_t>::max(), 0.1, -0.0, 1e300, 3.0, false}),
        Json::array({std::string("del \x7f / slash \\ back \x1f unit \b\f\r"), Json::array({Json::array()}), Json(nullptr)}),
    };
    for (const Json &v : values) {
        const qsizetype dumped = QString::fromUtf8(qh::dumpJson(v)).size();
        EXPECT_EQ(qh::dumpedUtf16Length(v), dumped) << qh::dumpJson(v).toStdString();
    }
}
