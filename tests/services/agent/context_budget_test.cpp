/*
 * Checks the character and message limits derived for a model. The first tests give ContextBudget
 * token counts and factors directly; the later ones teach ModelContext from JSON model lists, then
 * read lengths, scales and budgets back by id. What is learned is shared by the whole process, so
 * each test learns its ids before relying on them.
 */
#include <gtest/gtest.h>

#include <limits>
#include "services/agent/loop/context_budget.h"
#include "services/agent/loop/model_context.h"
#include "platform/registry/registry.h"

using namespace qh;

namespace {

struct Expected {
    qint64 compact, keep;
    int history;
};

// One history number is compared with both historyKeep and historyStep, because the budgets
// expected here have the two equal.
void expectBudget(const ContextBudget &b, Expected e, const std::string &what) {
    EXPECT_EQ(b.compactAboveChars, e.compact) << what;
    EXPECT_EQ(b.keepRecentChars, e.keep) << what;
    EXPECT_EQ(b.historyKeep, e.history) << what;
    EXPECT_EQ(b.historyStep, e.history) << what;
}

} // namespace

TEST(ContextBudget, ForModelScalesFromTwoHundredThousandTokensWithinItsClamps) {
    // Between the clamps a token is worth 0.8 characters of compact and 0.5 of keep, and 10000
    // tokens one message, fraction dropped: 128000 gives 102400, 64000 and 12. Clamps act per
    // field: at 60000 the first two are plain products, but a history of 6 is raised to 10.
    const struct {
        std::optional<qint64> tokens;
        Expected e;
    } cases[] = {
        {std::nullopt, {160000, 100000, 20}}, {0, {160000, 100000, 20}},       {-5, {160000, 100000, 20}},
        {200000, {160000, 100000, 20}},       {128000, {102400, 64000, 12}},   {262144, {209715, 131072, 26}},
        {8000, {48000, 30000, 10}},           {32000, {48000, 30000, 10}},     {60000, {48000, 30000, 10}},
        {1000000, {800000, 500000, 100}},     {2000000, {800000, 500000, 100}},
    };
    for (const auto &c : cases)
        expectBudget(ContextBudget::forModel(c.tokens), c.e, "tokens " + std::to_string(c.tokens.value_or(-1)));
}

TEST(ContextBudget, ScaledRoundsHalvesAwayFromZeroAndKeepsAtLeastFourMessages) {
    // A quarter of 20 is 5, yet 6 is expected, which is what rounding in pairs gives: 2.5 pairs
    // become 3. At 0.1 the history would be 2 and the floor of 4 holds. 160000 times 1e300 still
    // fits a double; times 1e305 it overflows to infinity.
    const struct {
        double factor;
        Expected e;
    } cases[] = {
        {0.25, {40000, 25000, 6}},
        {0.1, {16000, 10000, 4}},
        {10, {1600000, 1000000, 200}},
        {1, {160000, 100000, 20}},
        {0, {160000, 100000, 20}},
        {-1, {160000, 100000, 20}},
        {std::numeric_limits<double>::infinity(), {160000, 100000, 20}},
        {std::numeric_limits<double>::quiet_NaN(), {160000, 100000, 20}},
        // A server's absurd scale is held at the ends, never converted out of range.
        {1e300, {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max(), 1000000000}},
        {1e305, {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max(), 1000000000}},
    };
    for (const auto &c : cases) expectBudget(ContextBudget::scaled(c.factor), c.e, "factor " + std::to_string(c.factor));
}

// The maps live for the process, so every test uses ids of its own.
TEST(ModelContext, LearnsLengthsAndScalesFromTheModelList) {
    ModelContext::learn(Json::parse(R"([
        {"id": " ctx-a ", "context_length": 128000},
        {"id": "ctx-b", "contextLength": "262144"},
        {"id": "ctx-c", "context_window": 32000.9},
        {"id": "ctx-d", "context_length": "128k"},
        {"id": "ctx-e", "context_length": 0},
        {"id": "", "context_length": 64000},
        {"context_length": 64000},
        {"id": "ctx-f", "context_length": 1000000, "window_scale": 0.25},
        {"id": "ctx-g", "windowScale": "2.5"}
    ])"));
    EXPECT_EQ(ModelContext::of("ctx-a"), 128000);
    EXPECT_EQ(ModelContext::of("  ctx-a"), 128000) << "ids are compared trimmed";
    EXPECT_EQ(ModelContext::of("ctx-b"), 262144) << "digit text counts like the number";
    EXPECT_EQ(ModelContext::of("ctx-c"), 32000) << "a real number is truncated";
    EXPECT_EQ(ModelContext::of("ctx-d"), std::nullopt) << "a unit letter makes the text unreadable";
    EXPECT_EQ(ModelContext::of("ctx-e"), std::nullopt);
    EXPECT_EQ(ModelContext::of(""), std::nullopt);
    EXPECT_EQ(ModelContext::scaleOf("ctx-g"), 2.5);

    expectBudget(ModelContext::budgetFor(" ctx-a"), {102400, 64000, 12}, "learned length");
    // By its length alone ctx-f would get 800000, 500000 and 100.
    expectBudget(ModelContext::budgetFor("ctx-f "), {40000, 25000, 6}, "the scale wins over the length");
    expectBudget(ModelContext::budgetFor("never-heard-of"), {160000, 100000, 20}, "unknown model");
}

TEST(ModelContext, BadScalesLeaveTheLearnedOneAndEntriesAreNeverRemoved) {
    ModelContext::learn(Json::parse(R"([{"id": "ctx-h", "window_scale": 0.5, "context_length": 100000}])"));
    ModelContext::learn(Json::parse(R"([
        {"id": "ctx-h", "window_scale": 0},
        {"id": "ctx-h", "window_scale": -2},
        {"id": "ctx-h", "window_scale": "wide"},
        {"id": "ctx-h", "context_length": "none"}
    ])"));
    EXPECT_EQ(ModelContext::scaleOf("ctx-h"), 0.5);
    EXPECT_EQ(ModelContext::of("ctx-h"), 100000);
    ModelContext::learn(Json::array());
    EXPECT_EQ(ModelContext::scaleOf("ctx-h"), 0.5);
}

// The loop keeps its model's budget across rounds: whatever is learnt meanwhile, and a
// cleared table, must reach it.
TEST(ModelContext, AKeptBudgetFollowsEveryChangeOfWhatWasLearnt) {
    ModelContext::KeptBudget kept;
    // Agreement with a direct lookup would also pass if both were wrong together, so the
    // expectBudget calls pin the real numbers.
    const auto expectFresh = [&](const QString &model, const std::string &what) {
        EXPECT_EQ(kept.of(model), ModelContext::budgetFor(model)) << what;
    };
    expectFresh("ctx-k", "nothing learnt");
    expectBudget(kept.of("ctx-k"), {160000, 100000, 20}, "the default");
    ModelContext::learn(Json::parse(R"([{"id": "ctx-k", "context_length": 128000}])"));
    expectFresh("ctx-k", "a length learnt");
    expectBudget(kept.of("ctx-k"), {102400, 64000, 12}, "the length's budget");
    ModelContext::learn(Json::parse(R"([{"id": "ctx-k", "window_scale": 0.25}])"));
    expectFresh("ctx-k", "a scale learnt over the length");
    // An answer kept for one id must not be handed out for another.
    expectFresh("ctx-k2", "another model");
    expectFresh("ctx-k", "back to the first");
    // The learned lengths and scales go with the registry's contents, while kept is a local object
    // that outlives the clearing and must still notice it.
    platform::Registry::instance().clear();
    expectFresh("ctx-k", "the table dropped");
    expectBudget(kept.of("ctx-k"), {160000, 100000, 20}, "the default again");
}
