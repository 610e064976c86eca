/*
 * Checks how the standing page turns the server's judgement about a person into texts, cards and
 * ticks. The first tests feed JSON straight into the readers and text rules, without a server. The
 * later ones run a StandingController against a FakeServer: _load asks for reach and moderation,
 * and _turnOff changes the sharing preference and loads again. What was loaded before survives a
 * failed reload, and the replies set on the server before each call decide which path is taken.
 */
#include <gtest/gtest.h>

#include "base/config/env_config.h"
#include "fake_server.h"
#include "features/settings/standing_controller.h"
#include "run_task.h"

using namespace qh;
using namespace qh::test;

namespace {

using Moderation = StandingController::Moderation;

TEST(StandingRules, ReadersNeverFailAndCoerceAsTheyMust) {
    // Every odd value here has a set fallback. The bare 3 among the phones is dropped, 12.9 days
    // are cut to 12, the text "7" counts as 0 days, " Trusted " is trimmed and lowered, the
    // unknown level "gold" becomes "new", and markers that are no list give an empty one.
    const auto s = StandingController::Standing::fromJson(Json::parse(R"({
        "real_person":"not an object",
        "phones":[{"platform":"ios","status":"confirmed","lived_days_30":12.9,"markers":{"a":true,"b":"yes"}}, 3],
        "avatars":[{"avatar_id":"av1","journal_days_30":"7","level":" Trusted ","limited":true},{"level":"gold"}],
        "markers":{"id":"x"}})"));
    EXPECT_EQ(s.status, "not_yet");
    EXPECT_EQ(s.sharing, "off");
    ASSERT_EQ(s.phones.size(), 1);
    EXPECT_EQ(s.phones[0].livedDays, 12);
    EXPECT_EQ(s.phones[0].markers.value("a"), std::optional<bool>(true));
    EXPECT_EQ(s.phones[0].markers.value("b"), std::nullopt) << "a text is no result";
    ASSERT_EQ(s.avatars.size(), 2);
    EXPECT_EQ(s.avatars[0].journalDays, 0);
    EXPECT_EQ(s.avatars[0].level, "trusted");
    EXPECT_EQ(s.avatars[1].level, "new");
    EXPECT_TRUE(s.markers.isEmpty());
}

TEST(StandingRules, RestrictionAndAllowanceTexts) {
    // The state is trimmed and lowered before it is compared. A reason is put in brackets after
    // the standard sentence, but a message from the server replaces the whole text, reason
    // included.
    Moderation banned = Moderation::fromJson(Json::parse(R"({"state":" BANNED ","reason_text":"spam"})"));
    EXPECT_TRUE(banned.restricted());
    EXPECT_EQ(StandingController::restrictionTextOf(banned), "This account can no longer publish. (spam)");
    banned.message = "Read the rules";
    EXPECT_EQ(StandingController::restrictionTextOf(banned), "Read the rules") << "the message stands alone";
    EXPECT_EQ(StandingController::restrictionTextOf(Moderation::fromJson(Json::parse(R"({"state":"suspended"})"))),
              "This account is suspended. Until it's lifted you can't post, comment or publish.");
    EXPECT_FALSE(Moderation::fromJson(Json::object()).restricted());

    // Entries without a limit, or that are no object, are left out: "story" and "poll" vanish from
    // the line. The noun follows the limit, so a limit of 1 gives "post" and 5 gives "comments".
    const Moderation m = Moderation::fromJson(Json::parse(
        R"({"level":"verified","allowance":{"post":{"used":1,"limit":1},"comment":{"used":0,"limit":5},"story":{"used":0},"poll":"x"}})"));
    EXPECT_EQ(StandingController::allowanceLineOf(m), "1 of 1 post · 0 of 5 comments");
    EXPECT_EQ(StandingController::allowanceNoteOf(m), "It grows again as you keep growing.");
    // A kind without wording of its own still counts as an allowance but adds nothing to the line,
    // so the line can be empty while hasAllowance is true.
    const Moderation other = Moderation::fromJson(Json::parse(R"({"limited":true,"allowance":{"reel":{"used":2,"limit":3}}})"));
    EXPECT_TRUE(other.hasAllowance());
    EXPECT_EQ(StandingController::allowanceLineOf(other), "");
    EXPECT_EQ(StandingController::allowanceNoteOf(other), "You're on the starting allowance while your reach is limited.");
    // At level "trusted" the line remains but the note about growing is empty.
    const Moderation stories = Moderation::fromJson(Json::parse(R"({"level":"trusted","allowance":{"story":{"used":0,"limit":2}}})"));
    EXPECT_EQ(StandingController::allowanceLineOf(stories), "0 of 2 public stories");
    EXPECT_EQ(StandingController::allowanceNoteOf(stories), "");
}

// Fixture that sends the controller's requests to a local server; the override reads the server's
// address, so it has to be declared after it.
class StandingTest : public ::testing::Test {
protected:
    FakeServer server;
    EnvConfig::ScopedOverride origins{server.baseUrl().toString(), QStringLiteral("https://site.example")};
};

// Loads a full answer, checks each card, then lets the second load fail.
TEST_F(StandingTest, ThePageShowsTheServersJudgementAndAFailedReloadKeepsIt) {
    server.on("GET", "/api/v1/reach/me").reply(200, R"({"real_person":{"status":"building","location_sharing":"OFF"},
        "phones":[{"platform":"android","status":"simulated","markers":{"m1":false}}],
        "avatars":[{"avatar_id":"av1","level":"verified"}],
        "markers":[{"id":"m1","label":"Moves","detail":""},{"id":"m2","label":"Sleeps","detail":"At home"}]})");
    server.on("GET", "/api/v1/moderation/me").reply(200, R"({"state":"suspended","allowance":{"post":{"used":0,"limit":1}}})");
    StandingController page;
    // One load asks both routes, so both replies must be set beforehand.
    runTask(page._load());
    ASSERT_TRUE(page.hasStanding());
    EXPECT_FALSE(page.sharingOff()) << "only exactly \"off\" is off";
    EXPECT_FALSE(page.restrictionText().isEmpty());
    EXPECT_TRUE(page.showAllowance());
    const auto moderation = server.requestsTo("GET", "/api/v1/moderation/me");
    ASSERT_EQ(moderation.size(), 1);
    // The parameter is sent even when it has no value, so its presence and its emptiness are
    // checked separately.
    EXPECT_TRUE(moderation[0].query.hasQueryItem("avatar_id"));
    EXPECT_EQ(moderation[0].query.queryItemValue("avatar_id"), "") << "no current avatar";

    const QVariantMap phone = page.phones().at(0).toMap();
    EXPECT_EQ(phone.value("name"), "Android phone");
    EXPECT_EQ(phone.value("statusLabel"), "Simulated location detected");
    // The ticks follow the server's list of markers, not what the phone sent: m1 was reported
    // false and gets a cross, m2 is missing from the phone and gets a dash.
    const QVariantList ticks = phone.value("ticks").toList();
    ASSERT_EQ(ticks.size(), 2);
    EXPECT_EQ(ticks[0].toMap().value("mark"), "✗");
    EXPECT_EQ(ticks[1].toMap().value("mark"), "—") << "a marker the phone did not report";
    const QVariantMap avatar = page.avatars().at(0).toMap();
    EXPECT_EQ(avatar.value("name"), "av1") << "without the avatar list the id stands for the name";
    EXPECT_EQ(avatar.value("chip"), "Verified");

    server.on("GET", "/api/v1/reach/me").reply(404, "{}");
    // The failure sets its flag beside the old data and ends the loading state, so the page can
    // show both.
    runTask(page._load());
    EXPECT_TRUE(page.failed());
    EXPECT_TRUE(page.hasStanding()) << "the earlier cards stay";
    EXPECT_FALSE(page.loading());
}

TEST_F(StandingTest, NothingLoadedShowsTheErrorView) {
    // A reply with status 200 but a list instead of an object counts as a failed load. With
    // nothing loaded earlier, there is no standing to fall back on.
    server.on("GET", "/api/v1/reach/me").reply(200, "[]");
    StandingController page;
    runTask(page._load());
    EXPECT_FALSE(page.hasStanding());
    EXPECT_TRUE(page.failed());
}

// Tries the same switch twice, first refused and then accepted, and counts the loads to see
// whether a reload followed.
TEST_F(StandingTest, TurningSharingOffReloadsOnlyWhenTheServerTookIt) {
    server.on("GET", "/api/v1/reach/me").reply(200, R"({"real_person":{"location_sharing":"balanced"}})");
    StandingController page;
    runTask(page._load());
    QStringList said;
    QObject::connect(&page, &StandingController::toast, [&](const QString &kind, const QString &m) { said << kind + ": " + m; });

    server.on("PUT", "/api/v1/life-track/prefs").reply(500, "{}");
    runTask(page._turnOff());
    EXPECT_EQ(said.takeFirst(), "error: Couldn't turn off location sharing. Please try again.");
    // Still the one load from the start: after a refusal the card is not fetched again.
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/reach/me").size(), 1);
    // Busy has to end after a failure too, or the switch could not be tried again.
    EXPECT_FALSE(page.busy());

    server.on("PUT", "/api/v1/life-track/prefs").reply(200, "{}");
    // The new state comes from this second answer, so the reply must be in place before the switch
    // is pressed.
    server.on("GET", "/api/v1/reach/me").reply(200, R"({"real_person":{"location_sharing":"off"}})");
    runTask(page._turnOff());
    EXPECT_EQ(said.takeFirst(), "success: Location sharing is off.");
    EXPECT_TRUE(page.sharingOff()) << "the card follows the server's answer";
    EXPECT_FALSE(page.busy());

    // Nobody signed in: the server is not asked.
    runTask(page._turnOn());
    // The same error text as for a refusal would give, so the missing request is what shows that
    // the attempt stopped on this side.
    EXPECT_EQ(said.takeFirst(), "error: Couldn't turn on location sharing. Please try again.");
    EXPECT_TRUE(server.requestsTo("POST", "/api/v1/life-track/enable").isEmpty());
}

} // namespace
