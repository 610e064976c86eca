/*
 * Pins what each JSON field reader makes of every kind of value, mostly through tables over one
 * constant map. Lookups such as member, present and path give a pointer into the map or nullptr,
 * and the readers take that pointer and return a value, nullopt or a fallback. The lenient readers
 * treat a wrong kind as nothing, while the strict ones call a failure function handed in by the
 * caller. The map is never changed, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include "platform/json_fields.h"

namespace json = qh::json;
using qh::Json;

namespace {

// The kinds matter as much as the values: "d" is whole but stored as a floating number, "u" is
// 2^64-1 and fits only an unsigned integer, and "big" and "small" lie outside the qint64 range.
// The keys at the end come in snake and camel spelling, as a pair or with one of them missing.
const Json kMap = Json::parse(R"({
    "s": "text", "empty": "", "i": 3, "u": 18446744073709551615, "neg": -7, "d": 3.0, "frac": -2.75,
    "big": 1e19, "small": -1e19, "t": true, "f": false, "n": null, "o": {"a": 1, "b": [true, "x"]}, "l": [1, "two"],
    "only_snake": "snake", "both_key": "from snake", "bothKey": "from camel",
    "null_key": null, "nullKey": "camel after null", "camelOnly": "camel"
})");

// One column for each reader, filled by position, so the order of the fields must match the rows
// below.
struct TextCase {
    const char *key;
    QString string, scalarText, text, jsonText, jsonTextWithNull;
    std::optional<QString> optText;
};

} // namespace

// Each reader's idea of "text", across every kind of value.
TEST(JsonFields, TextFormsOfEachKind) {
    // string takes real text only. scalarText adds numbers but not booleans. text writes every
    // kind, with containers in a loose form without quotes, and jsonText writes containers as
    // compact JSON. Null is "" in all of these, but "null" in jsonTextWithNull, which still gives
    // "" for an absent key. A floating 3.0 keeps its ".0".
    const TextCase cases[] = {
        {"s", "text", "text", "text", "text", "text", "text"},
        {"empty", "", "", "", "", "", ""},
        {"i", "", "3", "3", "3", "3", "3"},
        {"u", "", "18446744073709551615", "18446744073709551615", "18446744073709551615", "18446744073709551615",
         "18446744073709551615"},
        {"d", "", "3.0", "3.0", "3.0", "3.0", "3.0"},
        {"frac", "", "-2.75", "-2.75", "-2.75", "-2.75", "-2.75"},
        {"t", "", "", "true", "true", "true", "true"},
        {"n", "", "", "", "", "null", std::nullopt},
        {"o", "", "", "{a: 1, b: [true, x]}", R"({"a":1,"b":[true,"x"]})", R"({"a":1,"b":[true,"x"]})",
         "{a: 1, b: [true, x]}"},
        {"l", "", "", "[1, two]", R"([1,"two"])", R"([1,"two"])", "[1, two]"},
        {"absent", "", "", "", "", "", std::nullopt},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(json::string(kMap, c.key), c.string);
        EXPECT_EQ(json::scalarText(kMap, c.key), c.scalarText);
        EXPECT_EQ(json::text(kMap, c.key), c.text);
        EXPECT_EQ(json::jsonText(kMap, c.key), c.jsonText);
        EXPECT_EQ(json::jsonTextWithNull(json::member(kMap, c.key)), c.jsonTextWithNull);
        EXPECT_EQ(json::optText(json::member(kMap, c.key)), c.optText);
    }
    // An empty text is a value, not a missing one. A number is no text here, unlike in optText.
    EXPECT_EQ(json::optString(json::member(kMap, "empty")), QString(""));
    EXPECT_EQ(json::optString(json::member(kMap, "i")), std::nullopt);
    EXPECT_EQ(json::optString(nullptr), std::nullopt);
}

TEST(JsonFields, LookupsTellNullFromAbsentAndNoMap) {
    // Asserted, because the next line follows the pointer.
    ASSERT_NE(json::member(kMap, "n"), nullptr);
    EXPECT_TRUE(json::member(kMap, "n")->is_null());
    // present treats null like an absent key; member tells the two apart.
    EXPECT_EQ(json::present(kMap, "n"), nullptr);
    EXPECT_EQ(json::member(kMap, "absent"), nullptr);
    // Down a path: a missing step or a step that is no map ends it; a null at the end is there.
    EXPECT_EQ(json::intOr(json::path(kMap, {"o", "a"}), 0), 1);
    EXPECT_TRUE(json::path(kMap, {"n"})->is_null());
    EXPECT_EQ(json::path(kMap, {"absent", "a"}), nullptr);
    // A list, a null and a number cannot be stepped into, so each of these paths ends in nullptr
    // without throwing.
    EXPECT_EQ(json::path(kMap, {"l", "a"}), nullptr);
    EXPECT_EQ(json::path(kMap, {"n", "a"}), nullptr);
    EXPECT_EQ(json::path(kMap, {"o", "a", "b"}), nullptr);
    // Lookups on a null, a text, a list or a number find nothing, and the readers built on them
    // give their empty result.
    for (const Json &notMap : {Json(), Json("s"), Json::array({1}), Json(3)}) {
        EXPECT_EQ(json::member(notMap, "s"), nullptr);
        EXPECT_EQ(json::present(notMap, "s", "t"), nullptr);
        EXPECT_FALSE(json::isTrue(notMap, "t"));
        EXPECT_EQ(json::text(notMap, "s"), "");
    }
}

// snake_case first; camelCase when the snake key is absent or null; neither gives nullptr.
TEST(JsonFields, SnakeThenCamel) {
    struct Case {
        const char *snake, *camel;
        std::optional<QString> expected;
    } cases[] = {
        {"both_key", "bothKey", "from snake"},
        {"only_snake", "onlySnake", "snake"},
        {"camel_only", "camelOnly", "camel"},
        {"null_key", "nullKey", "camel after null"},
        {"no_key", "noKey", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.snake);
        EXPECT_EQ(json::optString(json::present(kMap, c.snake, c.camel)), c.expected);
    }
    // "absent" is missing and "n" is null, so "s" is the first key with a value, and "i" after it
    // is not reached.
    EXPECT_EQ(json::string(json::firstPresent(kMap, {"absent", "n", "s", "i"})), "text");
    // firstMember accepts a null, so it stops at "n" where firstPresent goes on to "s".
    EXPECT_TRUE(json::firstMember(kMap, {"absent", "n", "s"})->is_null());
    EXPECT_EQ(json::firstPresent(kMap, {"absent", "n"}), nullptr);
}

TEST(JsonFields, FlagsAreBooleansOnly) {
    // Texts that spell a boolean and the numbers 1 and 0 are not converted. Such a value is
    // neither true nor false, so isFalse is not the opposite of isTrue.
    const Json strings = Json::parse(R"({"t": "true", "f": "false", "one": 1, "zero": 0})");
    EXPECT_TRUE(json::isTrue(kMap, "t"));
    EXPECT_FALSE(json::isFalse(kMap, "t"));
    EXPECT_TRUE(json::isFalse(kMap, "f"));
    EXPECT_FALSE(json::isTrue(kMap, "f"));
    for (const char *key : {"t", "f", "one", "zero", "absent"}) {
        EXPECT_FALSE(json::isTrue(strings, key)) << key;
        EXPECT_FALSE(json::isFalse(strings, key)) << key;
        EXPECT_EQ(json::optBool(json::member(strings, key)), std::nullopt) << key;
    }
    EXPECT_EQ(json::optBool(json::member(kMap, "f")), false);
}

TEST(JsonFields, Numbers) {
    // kMax has no exact double: it rounds up to 2^63, one past the range. A range check made in
    // doubles must therefore refuse 2^63 itself, while -2^63 is exactly kMin and fits.
    constexpr qint64 kMax = std::numeric_limits<qint64>::max(), kMin = std::numeric_limits<qint64>::min();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const std::optional<qint64> none;
    // Numbers from outside reach every reader: past the qint64 range they are held at its ends,
    // never converted directly (that is undefined and gave any value at all).
    struct Case {
        const char *name;
        Json value;
        // integer takes only numbers stored as integers, so 3.0 gives none, and 2^64-1 is held at
        // kMax. truncated drops the fraction, so -2.75 gives -2. rounded sends halves away from
        // zero: 2.5 gives 3 and -0.5 gives -1. clamped truncates as well, but also holds the
        // infinities at the ends, where the other readers give none. NaN gives none everywhere.
        std::optional<qint64> integer, truncated, rounded, clamped;
    } cases[] = {
        {"3", kMap["i"], 3, 3, 3, 3},
        {"-7", kMap["neg"], -7, -7, -7, -7},
        {"3.0", kMap["d"], none, 3, 3, 3},
        {"-2.75", kMap["frac"], none, -2, -3, -2},
        {"2.5", Json(2.5), none, 2, 3, 2},
        {"-0.5", Json(-0.5), none, 0, -1, 0},
        {"2^64-1", kMap["u"], kMax, kMax, kMax, kMax},
        {"1e19", kMap["big"], none, kMax, kMax, kMax},
        {"-1e19", kMap["small"], none, kMin, kMin, kMin},
        {"1e300", Json::parse("1e300"), none, kMax, kMax, kMax},
        {"-1e300", Json::parse("-1e300"), none, kMin, kMin, kMin},
        {"inf", Json(kInf), none, none, none, kMax},
        {"-inf", Json(-kInf), none, none, none, kMin},
        {"NaN", Json(std::numeric_limits<double>::quiet_NaN()), none, none, none, none},
        // Just inside and just outside the range at the top, where double steps are 1024 apart.
        {"below 2^63", Json(9223372036854774784.0), none, 9223372036854774784, 9223372036854774784, 9223372036854774784},
        {"2^63", Json(9223372036854775808.0), none, kMax, kMax, kMax},
        {"-2^63", Json(-9223372036854775808.0), none, kMin, kMin, kMin},
        {"text", kMap["s"], none, none, none, none},
        {"bool", kMap["t"], none, none, none, none},
        {"null", kMap["n"], none, none, none, none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json::optInt(&c.value), c.integer);
        EXPECT_EQ(json::truncatedInt(&c.value), c.truncated);
        EXPECT_EQ(json::roundedInt(&c.value), c.rounded);
        EXPECT_EQ(json::clampedInt(&c.value), c.clamped);
        // The overloads that take a plain double must agree with those that take a JSON value.
        // Only floating rows can be compared this way; a text or null row has no double to pass.
        if (c.value.is_number_float()) {
            EXPECT_EQ(json::truncatedInt(c.value.get<double>()), c.truncated);
            EXPECT_EQ(json::roundedInt(c.value.get<double>()), c.rounded);
        }
    }
    EXPECT_EQ(json::optNumber(json::member(kMap, "frac")), -2.75);
    // optNumber widens integers, so 3 reads as 3.0.
    EXPECT_EQ(json::optNumber(json::member(kMap, "i")), 3.0);
    EXPECT_EQ(json::optNumber(json::member(kMap, "s")), std::nullopt);
    // 3.0 is not stored as an integer, so the fallback of 42 is returned rather than 3.
    EXPECT_EQ(json::intOr(json::member(kMap, "d"), 42), 42);
}

TEST(JsonFields, Containers) {
    // The pointers themselves are compared: the reader hands back the value it was given, not a
    // copy, so the result lives only as long as the map.
    EXPECT_EQ(json::object(json::member(kMap, "o")), json::member(kMap, "o"));
    EXPECT_EQ(json::object(json::member(kMap, "l")), nullptr);
    EXPECT_EQ(json::array(json::member(kMap, "l")), json::member(kMap, "l"));
    EXPECT_EQ(json::array(json::member(kMap, "o")), nullptr);
    EXPECT_EQ(json::array(nullptr), nullptr);
}

// A strict reader lets missing through as nullopt and calls the caller's failure for a
// wrong kind, whatever the kind asked for.
TEST(JsonFields, StrictReadsFailOnTheWrongKind) {
    // Throwing is how this failure leaves the reader. In the checks for valid or missing values a
    // call to it would end the test with an exception, so they also show that it was not called.
    const auto fail = [] { throw std::invalid_argument("wrong kind"); };
    EXPECT_EQ(json::strictString(json::present(kMap, "absent"), fail), std::nullopt);
    EXPECT_EQ(json::strictString(json::present(kMap, "s"), fail), QString("text"));
    EXPECT_EQ(json::strictInt(json::present(kMap, "neg"), fail), qint64(-7));
    EXPECT_EQ(json::strictBool(json::present(kMap, "f"), fail), false);
    EXPECT_NE(json::strictObject(json::present(kMap, "o"), fail), nullptr);
    EXPECT_NE(json::strictArray(json::present(kMap, "l"), fail), nullptr);
    EXPECT_EQ(json::strictArray(nullptr, fail), nullptr);

    // This reader takes floating numbers: -2.75 is cut to -2, and 1e19 is held at the top of the
    // range instead of failing.
    EXPECT_EQ(json::strictClampedInt(json::present(kMap, "frac"), fail), qint64(-2));
    EXPECT_EQ(json::strictClampedInt(json::present(kMap, "big"), fail), std::numeric_limits<qint64>::max());
    EXPECT_EQ(json::strictClampedInt(nullptr, fail), std::nullopt);
    const Json nan = Json(std::numeric_limits<double>::quiet_NaN());
    // NaN is a number by kind but has no place in the range, so it counts as a failure, just as a
    // text or a boolean does.
    EXPECT_THROW(json::strictClampedInt(&nan, fail), std::invalid_argument);
    EXPECT_THROW(json::strictClampedInt(json::present(kMap, "s"), fail), std::invalid_argument);
    EXPECT_THROW(json::strictClampedInt(json::present(kMap, "t"), fail), std::invalid_argument);

    EXPECT_THROW(json::strictString(json::present(kMap, "i"), fail), std::invalid_argument);
    // strictInt refuses even a whole 3.0, which strictClampedInt would accept.
    EXPECT_THROW(json::strictInt(json::present(kMap, "d"), fail), std::invalid_argument);
    EXPECT_THROW(json::strictInt(json::present(kMap, "s"), fail), std::invalid_argument);
    EXPECT_THROW(json::strictBool(json::present(kMap, "s"), fail), std::invalid_argument);
    EXPECT_THROW(json::strictObject(json::present(kMap, "l"), fail), std::invalid_argument);
    EXPECT_THROW(json::strictArray(json::present(kMap, "o"), fail), std::invalid_argument);

    try {
        // throwWrongKind makes the failure function from an exception type, the key and the words
        // for the expected kind, which together form the message checked below.
        json::strictInt(json::present(kMap, "s"), json::throwWrongKind<std::range_error>("s", "an integer"));
        // Reached only if nothing was thrown; without it the test would pass when the wrong kind
        // is let through.
        ADD_FAILURE() << "a text read as an integer";
    } catch (const std::range_error &e) {
        EXPECT_STREQ(e.what(), "\"s\" is not an integer");
    }
}
