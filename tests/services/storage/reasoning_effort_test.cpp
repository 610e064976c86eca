/*
 * Checks how a reasoning effort is read from JSON, offered, sent and shown, and how a person's
 * choices are kept in a preferences store. The first two tests call pure functions, and the third
 * covers the store's decoding and changing of its map without a store. The last runs save and load
 * on an in-memory store, where each step builds on what the one before it left behind.
 */
#include <gtest/gtest.h>
#include "platform/prefs/key_value_store.h"
#include "run_task.h"
#include "services/storage/reasoning_effort.h"
#include "services/storage/reasoning_effort_store.h"

using namespace qh;

namespace {

// The absent level: no valid effort was given, and its label is "Default".
const std::optional<QString> none;

TEST(ReasoningEffort, Levels) {
    struct Case { Json value; ReasoningEffort level; const char *label; };
    // Case and outer blanks are ignored, so " HIGH " reads as "high". "Extra high" is a label and
    // not a level, so it is not accepted as input.
    const Case cases[] = {{" HIGH ", "high", "High"}, {"xhigh", "xhigh", "Extra high"}, {"Extra high", none, "Default"},
                          {3, none, "Default"},      {nullptr, none, "Default"},     {"max", "max", "Max"}};
    for (const Case &c : cases) {
        EXPECT_EQ(reasoningEffortLevel(c.value), c.level) << c.value.dump();
        EXPECT_EQ(reasoningEffortLabel(c.value), c.label) << c.value.dump();
    }
}

TEST(ReasoningEffort, OfferedDefaultSendAndShown) {
    // "low" and "LOW" merge, "huge" and 4 are dropped, and the result runs from low to max instead
    // of in the list's order. The default "high" is not among the offered levels, so it reads as
    // none.
    const Json entry = {{"id", "m"}, {"reasoning_efforts", {"max", "low", "LOW", "huge", 4}}, {"default_reasoning_effort", "high"}};
    EXPECT_EQ(reasoningEffortsOf(&entry), QList<QString>({"low", "max"}));
    EXPECT_EQ(defaultReasoningEffortOf(&entry), none);
    EXPECT_TRUE(reasoningEffortsOf(nullptr).isEmpty());
    const Json noList = {{"reasoning_efforts", "low"}};
    EXPECT_TRUE(reasoningEffortsOf(&noList).isEmpty());

    const QList<QString> offered = {"low", "medium", "high"};
    struct Case { Json chosen; Json def; ReasoningEffort send; ReasoningEffort shown; };
    // A choice equal to the default is shown but not sent. "xhigh" is not offered here, so nothing
    // is sent and the default "medium" is shown instead.
    const Case cases[] = {
        {"high", "high", none, "high"},
        {"xhigh", "medium", none, "medium"},
        {"Low", "medium", "low", "low"},
        {nullptr, nullptr, none, none},
        {"low", nullptr, "low", "low"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(reasoningEffortToSend(c.chosen, c.def, offered), c.send) << c.chosen.dump();
        EXPECT_EQ(reasoningEffortShown(c.chosen, c.def, offered), c.shown) << c.chosen.dump();
    }
    EXPECT_EQ(reasoningEffortChoices("high", offered), QList<ReasoningEffort>({"low", "medium", "high"}));
    // A default outside the offered levels gets a leading `none` entry, since no offered level can
    // stand for it.
    EXPECT_EQ(reasoningEffortChoices("max", offered), QList<ReasoningEffort>({none, "low", "medium", "high"}));
}

TEST(ReasoningEffortStore, DecodeAndChoices) {
    struct Case { std::optional<QString> stored; const char *map; };
    // Text that is missing, blank, not JSON or not an object decodes to an empty map. Inside an
    // object, the blank key, the unknown level and the number are dropped, while the other entries
    // are kept with trimmed keys.
    const Case cases[] = {{std::nullopt, "{}"}, {"  ", "{}"}, {"[1]", "{}"}, {"not json", "{}"},
                          {R"({" m1 ":" High ","":"low","m2":"huge","m3":3,"m4":"max"})", R"({"m1":"high","m4":"max"})"}};
    for (const Case &c : cases) EXPECT_EQ(ReasoningEffortStore::decode(c.stored).dump(), c.map);
    const Json map = {{"a", "low"}};
    EXPECT_EQ(ReasoningEffortStore::withChoice(map, " b ", "MAX").dump(), R"({"a":"low","b":"max"})");
    // A null choice removes the entry, whereas a blank id below leaves the map as it was.
    EXPECT_EQ(ReasoningEffortStore::withChoice(map, "a", nullptr).dump(), "{}");
    EXPECT_EQ(ReasoningEffortStore::withChoice(map, "  ", "max"), map);
    EXPECT_EQ(ReasoningEffortStore::keyFor("u1"), "selectedAiReasoningEffort_u1");
}

TEST(ReasoningEffortStore, SaveWritesPerPersonAndRemovesAnEmptyMap) {
    platform::prefs::KeyValueStore prefs(QStringLiteral(":memory:"), QStringLiteral("test"));
    Json saved = qh::test::runTask(ReasoningEffortStore::save(prefs, "u1", "m1", "high"));
    EXPECT_EQ(saved.dump(), R"({"m1":"high"})");
    EXPECT_EQ(prefs.getString("selectedAiReasoningEffort_u1"), R"({"m1":"high"})");
    EXPECT_EQ(qh::test::runTask(ReasoningEffortStore::load(prefs, "u2")).dump(), "{}");
    EXPECT_EQ(qh::test::runTask(ReasoningEffortStore::save(prefs, "u1", " ", "low")).dump(), R"({"m1":"high"})");
    // Removing the last choice deletes the key itself instead of storing "{}".
    EXPECT_EQ(qh::test::runTask(ReasoningEffortStore::save(prefs, "u1", "m1", nullptr)).dump(), "{}");
    EXPECT_FALSE(prefs.containsKey("selectedAiReasoningEffort_u1"));
}

} // namespace
