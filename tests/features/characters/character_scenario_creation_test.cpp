/*
 * Fixes how journal entries and stored preferences are turned into input for scenario ideas, and
 * how themes and descriptions are read back from the answers. Most tests pass literal JSON to
 * static functions, so they need neither a network nor a signed-in person. The last one reads the
 * preferences from a document in the test cloud and expects the same kind of line as the pure
 * function gives.
 */
#include <gtest/gtest.h>

#include "features/characters/character_scenario_creation.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using Creation = CharacterScenarioCreation;

namespace {

TEST(JournalIdeas, TheExcerptHoldsTheTenNewestWithExactlyThreeKeys) {
    // Holds the time still, so the date filled in for an undated entry equals the later
    // platform::now() exactly.
    platform::ScopedManualClock clock;
    QList<Json> entries;
    // Newest first: i = 0 to 9 gives days 19 down to 10. The last two entries lie beyond the ten
    // that are kept.
    for (int i = 0; i < 12; ++i)
        entries << Json{{"date", "2026-12-" + std::to_string(19 - i) + "T09:00:00.000"}, {"entry", "E" + std::to_string(i)},
                        {"title", "T"}, {"avatar_id", "a1"}, {"analysis", "long"}};
    entries[1] = Json{{"entry", "undated"}};
    entries[2] = Json{{"date", "someday"}, {"entry", "bad"}};
    const Json excerpt = Creation::journalExcerpt(entries);
    ASSERT_EQ(excerpt.size(), 9u) << "the ten newest, less the unreadable one";
    // Comparing the whole object shows that avatar_id and analysis were dropped.
    EXPECT_EQ(excerpt[0], Json({{"date", "2026-12-19T09:00:00.000"}, {"entry", "E0"}, {"title", "T"}}));
    EXPECT_EQ(excerpt[1]["date"], platform::text::isoLocal(platform::now()).toStdString()) << "no date: now";
    EXPECT_EQ(excerpt[1]["title"], "");
    // The cut to ten comes before the unreadable entry is dropped: E0 to E9 less E2 leaves nine,
    // and E10 does not move up.
    EXPECT_EQ(excerpt[8]["entry"], "E9");
}

TEST(JournalIdeas, ThePreferenceLine) {
    // Coordinates are rounded to two decimals. A blank answer, an unknown question and an item
    // that is not an object are each passed over.
    EXPECT_EQ(Creation::preferenceLine(Json::parse(R"({"last_location": {"latitude": 48.8566, "longitude": 2.3522},
        "prefs": [{"question": "How old are you?", "selectedAnswer": ""}, {"question": "Favourite colour?", "selectedAnswer": "Blue"}, "odd"]})")),
              "Location: ~48.86,2.35");
    EXPECT_EQ(Creation::preferenceLine(Json::parse(R"({"last_location": {"latitude": 1.0},
        "prefs": [{"question": "How old are you? What do you identify as?", "selectedAnswer": "31"},
                  {"question": "What kind of vibe do you like?", "selectedAnswer": "calm"}]})")),
              "Age: 31, Vibe: calm")
        << "a location needs both numbers; the upper row wins";
    EXPECT_EQ(Creation::preferenceLine(Json::object()), "");
}

TEST(JournalIdeas, ThemesAndDescriptionsFromTheAnswer) {
    // A text becomes an object with that name, and the number is skipped, so three items give two
    // themes.
    const QList<Json> themes = Creation::themesOf(Json::parse(R"({"suggestions": ["Rivals", {"name": "Mentor"}, 3]})"));
    ASSERT_EQ(themes.size(), 2);
    EXPECT_EQ(Creation::themeTitle(themes[0]), "Rivals");
    EXPECT_EQ(Creation::themeDescription(themes[0]), "") << "a text theme has an empty description";
    EXPECT_EQ(Creation::themeDescription(themes[1]), "A personalized theme based on your story entries.");
    EXPECT_EQ(Creation::themeTitle(Json::object()), "Untitled Theme");
    // "topics" comes before "suggestions", but only when it is a list; the text "none" in the next
    // check falls through.
    EXPECT_EQ(Creation::themesOf(Json::parse(R"({"topics": [{"name": "A"}], "suggestions": ["B"]})")).size(), 1);
    EXPECT_EQ(Creation::themesOf(Json::parse(R"({"topics": "none", "suggestions": ["B"]})")).first()["name"], "B");
    EXPECT_TRUE(Creation::themesOf(Json::object()).isEmpty());

    EXPECT_EQ(Creation::descriptionOf(Json::parse(R"({"content": "From content"})")), "From content");
    EXPECT_EQ(Creation::descriptionOf(Json::parse(R"({"description": "D", "content": "C"})")), "D");
    EXPECT_EQ(Creation::descriptionOf(Json::parse(R"({"generated_text": "G"})")), "G");
    EXPECT_EQ(Creation::descriptionOf(Json::parse(R"({"text": "no"})")), "");

    // Longer texts are cut after 20 characters and get dots; shorter ones stay whole.
    EXPECT_EQ(Creation::basedOnText("The lighthouse keeper's daughter"), "Based on \"The lighthouse keepe\"...");
    EXPECT_EQ(Creation::basedOnText("Short"), "Based on \"Short\"");
    EXPECT_EQ(Creation::positionText(0, 3), "1 of 3");
    // A theme without a name is passed on as its compact JSON.
    EXPECT_EQ(Creation::themeText(Json::parse(R"({"description": "x"})")), R"({"description":"x"})");
}

// A suite of its own, because GoogleTest does not allow TEST and TEST_F to share a suite name.
class JournalIdeasCloud : public SignedInCloudTest {};

TEST_F(JournalIdeasCloud, ThePreferenceLineIsReadFromThePersonsDocument) {
    EXPECT_EQ(runTask(Creation::_getUserPreferencesString()), "") << "signed out";
    signIn("u1");
    EXPECT_EQ(runTask(Creation::_getUserPreferencesString()), "") << "no document";
    // Only the document is new compared with the step before, so the line must come from it.
    admin.set("users/u1", {{"prefs", platform::cloud::CloudValue(platform::cloud::CloudArray{platform::cloud::CloudValue(
                              platform::cloud::CloudMap{{"question", "How old are you?"}, {"selectedAnswer", "40"}})})}});
    EXPECT_EQ(runTask(Creation::_getUserPreferencesString()), "Age: 40");
}

} // namespace
