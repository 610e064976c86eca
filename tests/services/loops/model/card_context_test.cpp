/*
 * Pins how loosely shaped card maps become one context map with fixed snake_case keys, and how
 * that map becomes the lines shown on a card. The first tests pass literal maps, strongest first,
 * to CardContext::read and mostly compare the whole result, so a stray key fails as surely as a
 * missing one. The later tests skip read and hand finished context maps to planLine and lines,
 * with _shortDay checked alone on the date text that planLine prints. The tests share no state.
 */
#include <gtest/gtest.h>

#include "services/loops/model/card_context.h"

using namespace qh;

TEST(CardContextRead, EarlierSourcesWinOverLaterKeys) {
    // The two maps are separate sources, so source order decides before spelling does: the
    // camelCase key of the first map beats the canonical key of the second. The value also loses
    // its outer blanks.
    const Json ctx = CardContext::read({Json{{"contentTitle", " First "}}, Json{{"content_title", "Second"}}});
    // The extra parentheses are needed because the preprocessor splits macro arguments at commas
    // inside braces.
    EXPECT_EQ(ctx, (Json{{"content_title", "First"}}));
    // Within one map the first spelling wins wherever it stands in the map.
    EXPECT_EQ(CardContext::read({Json{{"seriesName", "Later spelling"}, {"series_title", "First spelling"}}}),
              (Json{{"series_title", "First spelling"}}));
    // Within one map, its context comes before the map itself, then widgetConfig, run, agent_task.
    const Json nested = CardContext::read({Json{{"series_name", "Own"},
                                                {"context", {{"collectionTitle", "From context"}}},
                                                {"agent_task", {{"plan_title", "Plan"}, {"agentId", "main"}}}}});
    // Traced: "From context" beats "Own", agentId "main" is rewritten to "primary", and plan_title
    // is taken from agent_task because no earlier place has one.
    EXPECT_EQ(nested, (Json{{"series_title", "From context"}, {"sender_agent_id", "primary"}, {"plan_title", "Plan"}}));
    // Nothing usable still gives an empty object, not null; a source or a nested context that is
    // not a map is passed over without an error.
    EXPECT_EQ(CardContext::read({}), Json::object());
    EXPECT_EQ(CardContext::read({Json("not a map"), Json{{"context", 3}}}), Json::object());
}

TEST(CardContextRead, Numbers) {
    struct Row {
        Json value;
        // Empty means the key must be missing from the result, not present as null or 0.
        std::optional<int> season;
    };
    // A season must be a whole number above zero that fits: 2.5 and 0 are dropped, the text " 3.0
    // " is trimmed and read as 3, and the last value is whole but far beyond int, so it is dropped
    // rather than wrapped.
    const std::vector<Row> rows = {{"2", 2}, {2.5, std::nullopt}, {0, std::nullopt}, {"two", std::nullopt},
                                   {" 3.0 ", 3}, {3.0, 3}, {9007199254740992.0, std::nullopt}};
    for (const Row &r : rows) {
        const Json ctx = CardContext::read({Json{{"seasonNumber", r.value}}});
        // value() gives a null Json for a missing key, so a wrongly dropped number shows up as a
        // failed comparison instead of an exception.
        if (r.season)
            EXPECT_EQ(ctx.value("season_number", Json()), *r.season) << r.value.dump();
        else
            EXPECT_FALSE(ctx.contains("season_number")) << r.value.dump();
    }
    // A later key of the same source still counts when the first is no number.
    EXPECT_EQ(CardContext::read({Json{{"episode_number", "x"}, {"itemNumber", 4}}})["episode_number"], 4);
}

TEST(CardContextRead, PersonsCardsHaveNoSendingAgent) {
    // The manual origin suppresses the sender even though the run names an agent.
    const Json ctx = CardContext::read({Json{{"origin", "manual"}, {"run", {{"agent_id", "image"}}}}});
    EXPECT_FALSE(ctx.contains("sender_agent_id"));
    // Only the given maps' own origin counts, not a nested one.
    EXPECT_EQ(CardContext::read({Json{{"run", {{"agent_id", "image"}, {"origin", "manual"}}}}})["sender_agent_id"], "image");
}

TEST(CardContextRead, AvatarsKeepFirstPlaceAndKnownNames) {
    // The bare "av1" in the list has no name of its own. The later avatar_id and avatar_name pair
    // supplies "Ann", but av1 keeps index 0 and is not added twice.
    const Json listThenOwn = CardContext::read({Json{{"avatars", {"av1", {{"avatarId", "av2"}, {"avatarName", "Bo"}}}},
                                                     {"avatar_id", "av1"},
                                                     {"avatar_name", "Ann"}}});
    EXPECT_EQ(listThenOwn["avatars"],
              (Json::array({Json{{"id", "av1"}, {"name", "Ann"}}, Json{{"id", "av2"}, {"name", "Bo"}}})));
    // Here the name comes first. " av1 " is trimmed and recognised as the same avatar, while the
    // empty text and the number 5 add nothing.
    const Json ownThenList = CardContext::read(
        {Json{{"context", {{"avatar_id", "av1"}, {"avatar_name", "Ann"}}}, {"avatar_ids", {" av1 ", "", 5}}}});
    EXPECT_EQ(ownThenList["avatars"], Json::array({Json{{"id", "av1"}, {"name", "Ann"}}}));
    // A single string is not treated as a list of one.
    EXPECT_FALSE(CardContext::read({Json{{"avatars", "av1"}}}).contains("avatars"));
}

TEST(CardContextTitles, PlaceholdersAndRealTitles) {
    // Case and outer blanks are ignored, but the whole remaining text has to match.
    for (const char *t : {"untitled", "  New Chat  ", "Untitled deck", "UNTITLED VIDEO", "new document"})
        EXPECT_TRUE(CardContext::placeholderTitle(QString::fromUtf8(t))) << t;
    // Each of these misses by one detail: an unlisted second word, no text, two inner blanks, or a
    // word in front.
    for (const char *t : {"Untitled thoughts", "New idea", "", "untitled  video", "My untitled"})
        EXPECT_FALSE(CardContext::placeholderTitle(QString::fromUtf8(t))) << t;
}

TEST(CardContextLines, PlanLineShortDayAndContextLines) {
    EXPECT_EQ(CardContext::planLine(Json::object()), "");
    // plan_kind "posts" selects the calendar wording; the other plan rows here fall to the season
    // plan. The colon appears only when there is a detail to follow it.
    EXPECT_EQ(CardContext::planLine({{"plan_row_id", "r"}, {"plan_kind", "posts"}, {"plan_date", "2026-03-07"}}),
              "From your posting calendar: 7 Mar");
    EXPECT_EQ(CardContext::planLine({{"plan_row_id", "r"}, {"plan_kind", "posts"}}), "From your posting calendar");
    EXPECT_EQ(CardContext::planLine({{"plan_row_id", "r"}, {"plan_episode", "3"}, {"plan_logline", "A storm"}}),
              "From your season plan: Ep 3 · A storm");
    EXPECT_EQ(CardContext::planLine({{"plan_row_id", "r"}}), "From your season plan");

    EXPECT_EQ(CardContext::_shortDay("2026-03-07"), "7 Mar");
    // Text that is not a full, real yyyy-mm-dd date comes back unchanged: month 13 has no name,
    // "3" is not padded, and "T10" is extra.
    EXPECT_EQ(CardContext::_shortDay("2026-13-07"), "2026-13-07");
    EXPECT_EQ(CardContext::_shortDay("2026-3-07"), "2026-3-07");
    EXPECT_EQ(CardContext::_shortDay("2026-03-07T10"), "2026-03-07T10");

    // A posts plan changes the prefix to "Calendar" and leaves out the season line even though
    // season_number is set.
    EXPECT_EQ(CardContext::lines({{"plan_kind", "posts"}, {"series_title", "Spring"}, {"season_number", 2}}, "t"),
              QStringList{"Calendar: Spring"});
    // The second argument is the card's own title, which is compared with the content title to
    // avoid showing it twice.
    EXPECT_EQ(CardContext::lines({{"series_title", "Tides"}, {"season_number", 2}, {"episode_number", 5}, {"content_title", "The Reef"}},
                                 "Film it"),
              (QStringList{"Series: Tides", "Season 2 · Episode 5", "The Reef"}));
    // Not repeated: equal to the series, inside the title in another case, or a placeholder.
    EXPECT_EQ(CardContext::lines({{"series_title", "Tides"}, {"content_title", "Tides"}}, "x"), QStringList{"Series: Tides"});
    EXPECT_EQ(CardContext::lines({{"content_title", "the reef"}}, "Cut The Reef trailer"), QStringList{});
    EXPECT_EQ(CardContext::lines({{"content_title", "Untitled video"}}, "x"), QStringList{});
}
