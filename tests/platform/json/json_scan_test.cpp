/*
 * Holds scanJson to the result of the full parser. scanJson returns an empty optional for text it
 * does not take on, and whatever it does return must equal the full parse. parseJson is checked on
 * the same texts and has to match in each case, refused input included. Comparisons go through
 * typedDump, which renders a failed parse as "discarded".
 */
#include <gtest/gtest.h>

#include "platform/json_scan.h"
#include "support/json_fixtures.h"

using namespace qh;
using qh::test::randomJson;
using qh::test::typedDump;

namespace {

std::string fullParse(const std::string &text) { return typedDump(Json::parse(text, nullptr, false)); }

} // namespace

TEST(JsonScan, EveryKindOfTopValueReadsAsTheFullParserReadsIt) {
    struct Case {
        std::string text;
        // False does not mean invalid: 1e5 and 18446744073709551615 are proper JSON that scanJson
        // leaves alone, while [1,] is broken.
        bool scanned;
    };
    const Case cases[] = {
        {"12", true}, {"-3", true}, {" 0 ", true}, {"1.25", true}, {"\"s\\u00e9\"", true}, {"true", true}, {"null", true},
        {"[]", true}, {"[1,\"a\",[{}]]", true}, {" {\"a\":1,\"a\":[2]} ", true},
        {"18446744073709551615", false}, {"1e5", false}, {"", false}, {"01", false}, {"[1]x", false}, {"\"\\ud800\"", false},
        {"nul", false}, {"[1,]", false}, {"\"a\tb\"", false},
    };
    for (const Case &c : cases) {
        const std::optional<Json> scanned = scanJson(c.text);
        EXPECT_EQ(scanned.has_value(), c.scanned) << c.text;
        if (scanned) EXPECT_EQ(typedDump(*scanned), fullParse(c.text)) << c.text;
        EXPECT_EQ(typedDump(parseJson(c.text)), fullParse(c.text)) << c.text;
    }
}

// Random values dumped both ways (raw UTF-8 and \u escapes), whole and with random bytes
// changed, cut or added.
TEST(JsonScan, RandomAndDamagedTextsReadAsTheFullParserReadsThem) {
    // The fixed seed lets a failing round be run again.
    std::mt19937_64 random(7);
    auto pick = [&](std::uint64_t n) { return random() % n; };
    const char bytes[] = "{}[]\",:\\u0123456789.-+eEtrufalsn \t\n\x01\x7f\x80\xbf\xc3\xe2\xed\xf0\xff";
    int scanned = 0;
    for (int round = 0; round < 6000; ++round) {
        std::string text = randomJson(random, 0).dump(pick(3) == 0 ? 1 : -1, ' ', pick(2) == 0);
        // Even rounds keep the dumped text whole; odd rounds get one to three edits. The loop
        // stops once the text is empty, since pick(0) would divide by zero.
        if (round % 2) {
            for (std::uint64_t edits = pick(3) + 1; edits > 0 && !text.empty(); --edits) {
                const std::size_t at = pick(text.size());
                switch (pick(3)) {
                // The 1 taken off sizeof leaves out the literal's closing NUL.
                case 0: text[at] = bytes[pick(sizeof bytes - 1)]; break;
                case 1: text.insert(text.begin() + std::ptrdiff_t(at), bytes[pick(sizeof bytes - 1)]); break;
                default: text.erase(at, pick(4) + 1); break;
                }
            }
        }
        const std::string full = fullParse(text);
        // Only whole texts must parse. A damaged one may still be valid by chance, so it is merely
        // compared.
        if (round % 2 == 0) ASSERT_NE(full, "discarded") << text;
        if (const std::optional<Json> value = scanJson(text)) {
            ++scanned;
            ASSERT_EQ(typedDump(*value), full) << text;
        }
        ASSERT_EQ(typedDump(parseJson(text)), full) << text;
    }
    // Without this floor, a scanJson that declined everything would pass the loop.
    EXPECT_GT(scanned, 2000);
}
