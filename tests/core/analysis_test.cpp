/*
 * Checks how a stored journal entry is read, written back and shown. Analysis::fromJson accepts
 * several key spellings and toJson writes one fixed form, so reading that form again must change
 * nothing. Some fields fail the whole read on a wrong type, while others fall back to a default or
 * to absent. EntryDate keeps the difference between UTC and local times, and the last tests cover
 * what is derived from the fields: the title shown, the pending state and the text describing next
 * moves.
 */
#include <gtest/gtest.h>
#include <QTimeZone>
#include <cstdlib>
#include "core/analysis.h"
#include "core/entry_date.h"
#include "scoped_time_zone.h"

using qh::Analysis;
using qh::AnalysisFormatError;
using qh::EntryDate;
using qh::Json;

TEST(EntryDate, ZoneDecidesDayKeyAndText) {
    // A zone far from UTC makes any mix-up of local and UTC days visible in the day key.
    qh::test::ScopedTimeZone tz("Pacific/Auckland");  // UTC+12 in May
    struct Case { const char *text; bool utc; const char *day; const char *iso; };
    // A text with an offset is converted to UTC, which can move its day: 23:30 at -03:00 is 02:30
    // on May 2. Without a zone it stays local and is written without the "Z", and microseconds
    // appear only when there are some.
    const Case cases[] = {
        {"2024-05-01T21:30:07.000Z", true, "2024-05-01", "2024-05-01T21:30:07.000Z"},
        {"2024-05-01T21:30:07+02:00", true, "2024-05-01", "2024-05-01T19:30:07.000Z"},
        {"2024-05-01T23:30:00-03:00", true, "2024-05-02", "2024-05-02T02:30:00.000Z"},
        {"2024-05-01T09:00:00", false, "2024-05-01", "2024-05-01T09:00:00.000"},
        {"2024-05-01T09:00:00.123456", false, "2024-05-01", "2024-05-01T09:00:00.123456"},
        {"2024-05-01", false, "2024-05-01", "2024-05-01T00:00:00.000"},
    };
    for (const Case &c : cases) {
        const auto d = EntryDate::parse(QString::fromLatin1(c.text));
        ASSERT_TRUE(d) << c.text;
        EXPECT_EQ(d->isUtc(), c.utc) << c.text;
        EXPECT_EQ(d->dayKey(), QString::fromLatin1(c.day)) << c.text;
        EXPECT_EQ(d->toIso(), QString::fromLatin1(c.iso)) << c.text;
    }
    // A local evening in Auckland is the same morning in UTC: the normalised form says so.
    const auto local = EntryDate::parse(u"2024-05-01T09:15:42.987654");
    // 09:15 minus 12 hours falls on the evening before, and normalized() also drops the fraction
    // of the second.
    EXPECT_EQ(local->normalized().toIso(), "2024-04-30T21:15:42.000Z");
    EXPECT_EQ(local->normalized().dayKey(), "2024-04-30");
    EXPECT_FALSE(EntryDate::parse(u"01/05/2024"));
    EXPECT_FALSE(EntryDate::parse(u"2024-05-01T25:00:00Z"));
}

TEST(Analysis, WritesThirtyKeysInOrderAndDropsUnknownOnes) {
    // Mixes older spellings (is_edited, editedAt, nextMoves) with current ones, and adds keys such
    // as "zzz" that must not be written back.
    const Json stored = {{"zzz", 1},          {"id", "e1"},        {"date", "2024-05-01T21:30:07.000Z"},
                         {"title", "T"},      {"avatar_id", "a1"}, {"encrypted", true},
                         {"score", 0.4},      {"is_edited", true}, {"editedAt", "not a date"},
                         {"nextMoves", Json::array({{{"text", "walk"}, {"effortMin", 12.7}, {"when", "  later "}}})}};
    const Json out = Analysis::fromJson(stored).toJson();
    std::vector<std::string> keys;
    for (const auto &[k, v] : out.items()) keys.push_back(k);
    const std::vector<std::string> expected = {
        "characterName", "creatorId", "id", "date", "title", "entry", "analysis", "next_move", "next_move_status",
        "next_moves", "chakras", "character_suggestions", "scenario_suggestions", "selected", "keywords", "emotions",
        "source", "transcript", "audio", "video", "tags", "isHidden", "isError", "picture", "avatar_name", "avatar_id",
        "isPublished", "publicId", "isEdited", "edited_at"};
    // Comparing vectors checks the order as well as the set of keys.
    EXPECT_EQ(keys, expected);
    // An absent list of selections is written as an empty array, while an absent text such as the
    // entry is written as null.
    EXPECT_EQ(out["selected"], Json::array());
    EXPECT_EQ(out["title"], "T");
    EXPECT_TRUE(out["entry"].is_null());
    EXPECT_EQ(out["isEdited"], true);
    EXPECT_TRUE(out["edited_at"].is_null());
    // Missing fields of a move are filled in: the id from its position (m1), the kind, the status
    // and listed. The effort 12.7 is cut to 12 and "when" is trimmed.
    EXPECT_EQ(out["next_moves"].dump(),
              R"([{"id":"m1","text":"walk","kind":"reflect","effort_min":12,"status":"open","listed":false,"when":"later"}])");
    EXPECT_EQ(Analysis::fromJson(out).toJson(), out);  // the written form reads back unchanged
}

TEST(Analysis, FieldRules) {
    const auto read = [](Json map) { return Analysis::fromJson(map); };
    // Next moves: at most four, blank texts skipped, none left means absent.
    Json six = Json::array();
    for (int i = 0; i < 6; ++i) six.push_back({{"text", "move " + std::to_string(i)}});
    EXPECT_EQ(read({{"next_moves", six}}).nextMoves->size(), 4);
    // A blank text and an element that is not a map are both skipped, which leaves no moves, so
    // the list is absent rather than empty.
    EXPECT_FALSE(read({{"next_moves", Json::array({{{"text", "  "}}, "x"})}}).nextMoves);
    // A number written as text is not converted: the effort falls back to 15.
    EXPECT_EQ(read({{"next_moves", Json::array({{{"text", "a"}, {"effort_min", "20"}}})}}).nextMoves->first().effortMin, 15);
    // A null under the current key does not hide the value under the older spelling.
    EXPECT_EQ(read({{"next_moves", Json::array({{{"text", "a"}, {"effort_min", nullptr}, {"effortMin", 30}}})}}).nextMoves->first().effortMin, 30);
    // Chakra scores: integers become reals, text is dropped.
    const auto chakras = read({{"chakras", Json::array({{{"name", "root"}, {"score", 3}}, {{"score", "0.5"}}})}}).chakras;
    EXPECT_EQ(chakras->at(0).toJson().dump(), R"({"name":"root","attributes":null,"score":3.0,"engaged":null,"explanation":null})");
    EXPECT_FALSE(chakras->at(1).score);
    // The analysis text out of a map.
    EXPECT_EQ(*read({{"analysis", {{"analysis", "inner"}}}}).analysis, "inner");
    // A map without an inner "analysis" text is turned into text itself, with unquoted keys and
    // values.
    EXPECT_EQ(*read({{"analysis", {{"mood", "calm"}, {"n", 2}}}}).analysis, "{mood: calm, n: 2}");
    EXPECT_FALSE(read({{"isEdited", "true"}}).isEdited);
}

// One wrong element is enough to fail a list, as the 1 among the keywords does. A move that is not
// a map is skipped, but a move with a numeric id fails the read.
TEST(Analysis, WrongTypesFailTheRead) {
    const Json bad[] = {
        {{"date", "yesterday"}},          {{"date", 20240501}},
        {{"title", 5}},                   {{"keywords", Json::array({"a", 1})}},
        {{"chakras", Json::array({"x"})}}, {{"selected", Json::array({1.5})}},
        {{"isError", "no"}},              {{"next_moves", Json::array({{{"text", "a"}, {"id", 7}}})}},
    };
    for (const Json &map : bad) EXPECT_THROW(Analysis::fromJson(map), AnalysisFormatError) << map.dump();
    // Null counts as absent, and the edit time is exempt from the strict rule.
    EXPECT_NO_THROW(Analysis::fromJson({{"date", nullptr}, {"title", nullptr}, {"edited_at", 5}}));
}

TEST(Analysis, EditTimeIsReadLeniently) {
    // The edit time may come as text, as a cloud timestamp in its tagged form, or as junk.
    const struct {
        Json value;
        std::optional<QString> iso;
    } cases[] = {
        {"2024-05-01T21:30:07.250Z", QStringLiteral("2024-05-01T21:30:07.250Z")},
        {{{"__timestamp", 1714599007250000}}, QStringLiteral("2024-05-01T21:30:07.250Z")},
        {{{"__timestamp", "soon"}}, std::nullopt},
        {"yesterday", std::nullopt},
        {5, std::nullopt},
    };
    for (const auto &c : cases) {
        const Analysis a = Analysis::fromJson({{"edited_at", c.value}});
        EXPECT_EQ(a.editedAt ? std::optional<QString>(a.editedAt->toIso()) : std::nullopt, c.iso) << c.value.dump();
    }
}

// The placeholder is recognised after trimming, in any letter case, with "z" or "s", and with or
// without trailing dots or an ellipsis. It must be the whole title: "... about work" is a real
// one.
TEST(Analysis, PendingTitlesAndTheTitleShown) {
    struct Case { std::optional<QString> title; bool pending; const char *shown; };
    const Case cases[] = {
        {std::nullopt, true, "Untitled"},
        {QStringLiteral("   "), true, "Untitled"},
        {QStringLiteral("ANALYZING YOUR THOUGHTS...."), true, "Untitled"},
        {QStringLiteral("  analysing your thoughts\u2026 "), true, "Untitled"},
        {QStringLiteral("Analyzing your thoughts"), true, "Untitled"},
        {QStringLiteral("Analyzing your thoughts about work"), false, "Analyzing your thoughts about work"},
        {QStringLiteral("  A calm morning "), false, "A calm morning"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Analysis::isPendingTitleText(c.title), c.pending) << c.title.value_or("(absent)").toStdString();
        Analysis a;
        a.title = c.title;
        EXPECT_EQ(a.displayTitle(), QString::fromUtf8(c.shown));
        EXPECT_EQ(a.isAnalysisPending(), c.pending);
        // The title still looks pending here; the error flag alone ends the waiting.
        a.isError = true;
        EXPECT_FALSE(a.isAnalysisPending()) << "a failed entry waits for nothing";
    }
}

TEST(Analysis, MovesMenuFallsBackToTheSingleMoveAndTheMarkerDescribesIt) {
    // With no list of moves the single one becomes a menu of one: its text is trimmed, its status
    // comes from next_move_status and the rest are defaults.
    const Analysis single = Analysis::fromJson({{"next_move", "  Call Mia  "}, {"next_move_status", "done"}});
    ASSERT_EQ(single.movesMenu().size(), 1);
    EXPECT_EQ(single.movesMenu().front().toJson(),
              Json({{"id", "m1"}, {"text", "Call Mia"}, {"kind", "reflect"}, {"effort_min", 15}, {"status", "done"}, {"listed", false}}));
    EXPECT_EQ(single.pastMovesMarker(), " [Next Move: Call Mia (done)]");

    // Blank listed moves fall back to the older single move.
    const Analysis blanks = Analysis::fromJson({{"next_moves", Json::array({{{"text", " "}}})}, {"next_move", "Walk"}});
    EXPECT_FALSE(blanks.nextMoves);
    // No status was stored for this move, so the marker names none.
    EXPECT_EQ(blanks.pastMovesMarker(), " [Next Move: Walk]");
    EXPECT_EQ(Analysis().pastMovesMarker(), "");

    const QString longText(300, QChar('x'));
    Analysis one;
    one.nextMove = longText;
    EXPECT_EQ(one.pastMovesMarker(), " [Next Move: " + longText + "]") << "a single move is never shortened";

    const Analysis two = Analysis::fromJson({{"next_moves", Json::array({{{"text", longText.toStdString()}, {"status", "dismissed"}},
                                                                           {{"text", " Rest "}}})}});
    // Only moves in a list are shortened: the 300 characters become 100 and an ellipsis. Each is
    // quoted, and the second shows no status because none was given.
    EXPECT_EQ(two.pastMovesMarker(), " [Next Moves: \"" + QString(100, QChar('x')) + QChar(0x2026) + "\" (dismissed) | \"Rest\"]");
}
