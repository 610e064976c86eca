/*
 * Runs percentDecoded over a table of inputs and expects either the whole decoded text or nullopt,
 * with no partial result when an escape is malformed or the decoded bytes are not UTF-8.
 */
#include <gtest/gtest.h>

#include "platform/text/percent_decoding.h"

using qh::platform::text::percentDecoded;

TEST(PercentDecoding, DecodesOnlyWellFormedComponents) {
    const struct {
        QString in;
        // nullopt marks a refused input and differs from the empty text that an empty input gives.
        std::optional<QString> out;
    } cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a+b", "a+b"},
        {"a%2fb%2F", "a/b/"},
        {"%E2%80%94%20x", QString::fromUtf8("\xE2\x80\x94 x")},
        {"%F0%9F%98%80", QString::fromUtf8("\xF0\x9F\x98\x80")},
        {QString::fromUtf8("caf\xC3\xA9%21"), QString::fromUtf8("caf\xC3\xA9!")},  // non-ASCII text around an escape
        {"100%", std::nullopt},
        {"%4", std::nullopt},
        {"%4g", std::nullopt},
        {"%%41", std::nullopt},
        {"%C3", std::nullopt},       // a UTF-8 sequence cut short
        {"%FF%FE", std::nullopt},    // bytes that are no UTF-8
        {"%C0%AF", std::nullopt},    // an overlong form
    };
    for (const auto &c : cases) EXPECT_EQ(percentDecoded(c.in), c.out) << c.in.toStdString();
}
