/*
 * Checks how story data in loose JSON becomes energies, moves, settings and messages, and how a
 * message is written back for the cache. The readers take maps whose values may be missing,
 * misspelt or of the wrong type, so each test mixes readable values with unreadable ones. Energies
 * come first because moves, results and messages depend on their normalised names. The last test
 * joins both directions by writing a message to its cache form and reading that form back.
 */
#include <gtest/gtest.h>

#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/story/story_energy.h"
#include "services/story/story_message.h"
#include "services/story/story_settings.h"

using namespace qh;

TEST(StoryModel, EnergiesNormaliseFromEveryWrittenForm) {
    // Case, underscores, outer spaces and a chakra suffix do not matter, and some synonyms map to
    // the same name. Empty text, the bare suffix and an unknown word give no energy at all instead
    // of a default.
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {"Heart_Chakra", "heart"}, {"  heart chakra  ", "heart"}, {"heartchakra", "heart"}, {"HEART center", "heart"},
        {"love", "heart"},         {"Love Frequency", "heart"},   {"Solar Plexus Chakra", "solar"},
        {"Third Eye", "mind"},     {"Primal", "root"},            {"crown", "crown"},
        {"", std::nullopt},        {"chakra", std::nullopt},      {"violet", std::nullopt},
    };
    for (const auto &[input, want] : cases) EXPECT_EQ(StoryEnergy::normalize(input), want) << input.toStdString();
    // The overload taking a Json pointer must cope with values that are not text, so a number
    // gives no energy.
    const Json number = 3;
    EXPECT_EQ(StoryEnergy::normalize(&number), std::nullopt);
    EXPECT_EQ(StoryEnergy::label("mind"), "Perception");
    EXPECT_EQ(StoryEnergy::label("violet"), "");
    EXPECT_EQ(StoryEnergy::tint("throat"), 0xFF2196F3u);
    // Unlike normalize, label and tint have no empty optional to return: an unknown energy gets an
    // empty label and a fallback colour.
    EXPECT_EQ(StoryEnergy::tint("violet"), 0xFFE040FBu);
}

TEST(StoryModel, MovesAndResultsNeedTextAndAKnownEnergy) {
    EXPECT_EQ(StoryMove::fromMap(Json{{"chakra", "Throat Chakra"}, {"text", " Speak up "}}), (StoryMove{"throat", "Speak up"}));
    // An unreadable "energy" does not end the search: "chakra" is tried next and supplies root.
    // Two lines down there is no "chakra" to fall back on, so the move is refused.
    EXPECT_EQ(StoryMove::fromMap(Json{{"energy", "nonsense"}, {"chakra", "root"}, {"text", "Run"}}), (StoryMove{"root", "Run"}));
    EXPECT_FALSE(StoryMove::fromMap(Json{{"energy", "heart"}, {"text", "   "}}));
    EXPECT_FALSE(StoryMove::fromMap(Json{{"energy", "violet"}, {"text", "Hug"}}));
    EXPECT_FALSE(StoryMove::fromMap(Json::array()));

    EXPECT_FALSE(StoryMoveResult::fromMap(Json{{"energy", "heart"}, {"score", "0.8"}})) << "a score in quotes is no score";
    // A whole number is accepted as a score and read as a double, and the energy goes through the
    // same synonyms as in moves, so "Love" is stored as heart.
    const auto one = StoryMoveResult::fromMap(Json{{"energy", "Love"}, {"score", 1}});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->energy, "heart");
    EXPECT_DOUBLE_EQ(one->score, 1.0);
}

TEST(StoryModel, SettingsFallBackMemberByMember) {
    EXPECT_EQ(StorySettings::fromMap(Json()), StorySettings());
    // Each member is judged alone. "Gentle" with a capital is not a known intensity and falls back
    // to honest, while the valid direction beside it is kept.
    const StorySettings s = StorySettings::fromMap(Json{{"life", "false"}, {"intensity", "Gentle"}, {"direction", "Rain"}});
    EXPECT_TRUE(s.life) << "the text false is not a boolean";
    EXPECT_EQ(s.intensity, "honest");
    EXPECT_EQ(s.direction, "Rain");
    // toMap writes all three members, so a direction that was never given comes out as empty text.
    EXPECT_EQ(StorySettings::fromMap(Json{{"life", false}, {"intensity", "unfiltered"}}).toMap(),
              (Json{{"life", false}, {"intensity", "unfiltered"}, {"direction", ""}}));
}

TEST(StoryModel, StoredMessagesReadTheirMovesTimeAndHiddenLines) {
    // The player's hidden opening line, in any case; a beat with the same words is shown.
    EXPECT_FALSE(StoryMessage::fromStored("a", Json{{"role", "user"}, {"content", "  StArT "}}));
    EXPECT_TRUE(StoryMessage::fromStored("b", Json{{"role", "assistant"}, {"content", "start"}}));
    EXPECT_FALSE(StoryMessage::fromStored("c", Json{{"role", "assistant"}, {"content", "  "}}));

    // The second move has the unknown energy "x", so one of the two should survive the reading.
    const Json options{{"role", "assistant"}, {"content", "Fog."}, {"time", "2026-03-01T10:00:00Z"},
                       {"options", Json::array({Json{{"energy", "heart"}, {"text", "Wait"}}, Json{{"energy", "x"}, {"text", "No"}}})}};
    const auto beat = StoryMessage::fromStored("d", options);
    ASSERT_TRUE(beat);
    EXPECT_EQ(beat->choices, (QList<StoryMove>{{"heart", "Wait"}})) << "options stand in for choices; unreadable moves drop";
    EXPECT_EQ(beat->time, *platform::text::parseIso(u"2026-03-01T10:00:00Z"));

    // With both keys present "choices" wins, and the move under "options" is not merged in.
    Json both = options;
    both["choices"] = Json::array({Json{{"energy", "root"}, {"text", "Run"}}});
    EXPECT_EQ(StoryMessage::fromStored("e", both)->choices, (QList<StoryMove>{{"root", "Run"}}));

    // Two times compete here: the wrapped timestamp in microseconds and a "time" text from 2001.
    // The line also carries choices, which belong to beats and must be dropped because the role is
    // user.
    const Json line{{"role", "user"}, {"content", "Hello"}, {"timestamp", Json{{"__timestamp", 1'700'000'000'123'456}}},
                    {"time", "2001-01-01T00:00:00Z"}, {"move", Json{{"energy", "heart"}, {"score", 0.5}}},
                    {"chosen", "heart"}, {"choices", Json::array({Json{{"energy", "root"}, {"text", "Run"}}})}};
    const auto mine = StoryMessage::fromStored("f", line);
    ASSERT_TRUE(mine);
    EXPECT_TRUE(mine->isUser);
    EXPECT_TRUE(mine->choices.isEmpty()) << "a player's line keeps no moves";
    EXPECT_EQ(mine->time.micros(), 1'700'000'000'123'456) << "the cloud timestamp wins, to the microsecond";
    EXPECT_EQ(mine->result, (StoryMoveResult{"heart", 0.5}));
    EXPECT_EQ(mine->chosen, QString("heart"));
    EXPECT_EQ(mine->status, StoryMessageStatus::Sent);

    // The manual clock stands still, so the time taken inside fromStored equals the one read in
    // the expectation. "yesterday" cannot be parsed, and the message gets the current time instead
    // of being refused.
    platform::ScopedManualClock clock;
    const auto undated = StoryMessage::fromStored("g", Json{{"role", "assistant"}, {"content", "x"}, {"time", "yesterday"}});
    EXPECT_EQ(undated->time, platform::now());
}

TEST(StoryModel, TheCacheFormCarriesOnlyWhatIsSet) {
    StoryMessage beat{"b1", false, "Fog.", platform::Timestamp::fromMicros(1'000'000'000'000'001), {}, std::nullopt,
                      StoryMessageStatus::Sent, std::nullopt};
    Json form = beat.toCache();
    // Comparing the whole object also proves what is absent: no choices, result, chosen energy or
    // status is written. The time is 1,000,000,000 seconds and 1 microsecond after the epoch,
    // hence the six decimals.
    EXPECT_EQ(form, (Json{{"id", "b1"}, {"role", "assistant"}, {"content", "Fog."}, {"time", "2001-09-09T01:46:40.000001Z"}}));
    StoryMessage line = beat;
    line.isUser = true;
    line.result = StoryMoveResult{"root", 0.25};
    line.chosen = "root";
    form = line.toCache();
    EXPECT_EQ(form["move"], (Json{{"energy", "root"}, {"score", 0.25}}));
    EXPECT_EQ(form["chosen"], "root");
    // Reading goes through the same function as stored documents, so the keys written by toCache
    // must stay among those fromStored understands.
    const auto back = StoryMessage::fromStored("b1", form);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->time, line.time) << "the cache keeps the microseconds";
    EXPECT_EQ(back->result, line.result);
    EXPECT_EQ(StoryMessage::newId().size(), 32);
}
