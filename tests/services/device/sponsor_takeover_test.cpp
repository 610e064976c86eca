/*
 * Feeds a SponsorTakeover hand-made tool results and checks how it limits browser work once a
 * sponsoring step reports itself stuck. Calls go in through note(), which updates the campaign,
 * the last error and the count of tries; refusal() then tells whether the next call may run. A
 * stuck result opens the takeover, six browser calls use it up, and a successful sponsor step or a
 * confirm_personal_post ends it. The give-up text is pinned word for word, as the refusal embeds
 * it.
 */
#include <gtest/gtest.h>

#include "services/device/browser/linkedin_sponsor_browser.h"
#include "services/device/browser/sponsor_takeover.h"

using namespace qh;

namespace {

// The campaign is given as a URN, so tests that expect "777" also cover cutting it down to the
// digits.
const Json kStuckArgs{{"step", "attach"}, {"campaign_id", "urn:li:sponsoredCampaign:777"}};
// The error is padded with spaces, and lastError() is expected without them.
const Json kStuck{{"ok", false}, {"stuck", true}, {"error", "  The Add button never showed up  "}};
const Json kRan{{"ok", true}};

void browse(SponsorTakeover &t, int times, const QString &tool = QStringLiteral("mcp_call")) {
    for (int i = 0; i < times; ++i) t.note(tool, Json::object(), kRan);
}

TEST(LinkedInSponsorWordsTest, DigitsOfIds) {
    // The whole text, or the whole part after the last colon, has to be digits: "urn:li:x:12a"
    // gives nothing rather than 12, and "12345:" leaves an empty part. Spaces around the id and a
    // JSON number are accepted.
    const std::pair<Json, QString> cases[] = {
        {Json("12345"), "12345"},
        {Json(" 12345 "), "12345"},
        {Json(12345), "12345"},
        {Json("urn:li:sponsoredCampaign:12345"), "12345"},
        {Json("12a"), ""},
        {Json("urn:li:x:12a"), ""},
        {Json("12345:"), ""},
        {Json(), ""},
        {Json(""), ""},
        {Json("١٢٣"), ""},  // only ASCII digits make an id
    };
    for (const auto &[value, expected] : cases) EXPECT_EQ(LinkedInSponsorBrowser::digits(value), expected) << value.dump();
}

TEST(LinkedInSponsorWordsTest, GiveUpWords) {
    EXPECT_EQ(LinkedInSponsorBrowser::giveUpWords("42", " LinkedIn showed an error "),
              QStringLiteral("call ads_management confirm_personal_post {\"campaign_id\": \"42\", \"give_up\": true} (the empty "
                             "paused campaign is removed, nothing was spent). Then tell the person in at most two short "
                             "sentences, in plain words, close to: \"LinkedIn showed an error. So I couldn't add your post to "
                             "the ad; I removed the empty campaign, and nothing was spent.\" Nothing else: no ids, no links, "
                             "no code, no guesses about why."));
    // Without an id the campaign_id argument is left out rather than sent empty, and a stock
    // sentence replaces the missing error.
    EXPECT_EQ(LinkedInSponsorBrowser::giveUpWords("", ""),
              QStringLiteral("call ads_management confirm_personal_post {\"give_up\": true} (the empty paused campaign is "
                             "removed, nothing was spent). Then tell the person in at most two short sentences, in plain "
                             "words, close to: \"LinkedIn's page didn't show what was needed, so I couldn't add your post to "
                             "the ad. I removed the empty campaign, so nothing was spent.\" Nothing else: no ids, no links, no "
                             "code, no guesses about why."));
    // An error that already ends a sentence gets no second stop.
    for (const char *error : {"It broke!", "Was it gone?", "Gone."})
        EXPECT_TRUE(LinkedInSponsorBrowser::giveUpWords("", error).contains(QString::fromUtf8(error) + " So I couldn't"))
            << error;
}

TEST(SponsorTakeoverTest, StuckStepAllowsSixBrowserCallsThenRefusesWithTheGiveUpWords) {
    SponsorTakeover t;
    EXPECT_FALSE(t.refusal("mcp_call"));
    t.note("linkedin_sponsor_browser", kStuckArgs, kStuck);
    EXPECT_TRUE(t.engaged());
    EXPECT_EQ(t.campaignId(), "777");
    EXPECT_EQ(t.lastError(), "The Add button never showed up");

    // Different browser tools share one count: 2 + 2 + 1 makes 5, so a sixth call is still
    // allowed.
    browse(t, 2, "mcp_call");
    browse(t, 2, "browser_use");
    browse(t, 1, "browse");
    t.note("read_file", Json::object(), kRan);  // not a browser call
    EXPECT_EQ(t.tries(), 5);
    EXPECT_FALSE(t.refusal("mcp_call"));
    browse(t, 1);
    EXPECT_EQ(t.tries(), 6);

    // With six tries noted, the next browser call is refused, whichever browser tool it names.
    const auto refusal = t.refusal("browse");
    ASSERT_TRUE(refusal);
    EXPECT_EQ(*refusal, (Json{{"success", false},
                              {"not_run", true},
                              {"error", toStd("Not run: the stuck LinkedIn step has had its tries on the page. Now "
                                              + LinkedInSponsorBrowser::giveUpWords("777", "The Add button never showed up"))}}));
    EXPECT_FALSE(t.refusal("shell")) << "only browser tools are held back";

    // The refused call did not run, so it uses nothing more.
    t.note("browse", Json::object(), *refusal);
    EXPECT_EQ(t.tries(), 6);
}

TEST(SponsorTakeoverTest, AnotherStuckCampaignStartsTheCountAgainTheSameOneKeepsIt) {
    SponsorTakeover t;
    t.note("linkedin_sponsor_browser", kStuckArgs, kStuck);
    browse(t, 4);
    // "777" is the same campaign as the URN noted first, so the four tries stay and repeating a
    // stuck step buys no new ones. The error does follow the latest result, and this one has none.
    t.note("linkedin_sponsor_browser", Json{{"campaign_id", "777"}}, Json{{"stuck", true}});
    EXPECT_EQ(t.tries(), 4);
    EXPECT_EQ(t.lastError(), "");
    t.note("linkedin_sponsor_browser", Json{{"campaign_id", "888"}}, Json{{"stuck", true}, {"error", "x"}});
    EXPECT_EQ(t.tries(), 0);
    EXPECT_EQ(t.campaignId(), "888");
}

TEST(SponsorTakeoverTest, WhatEndsTheTakeover) {
    // A confirm_personal_post ends the takeover even when its result is a failure.
    const std::pair<QString, std::pair<Json, Json>> enders[] = {
        {"linkedin_sponsor_browser", {kStuckArgs, Json{{"ok", true}}}},
        {"ads_management", {Json{{"action", "confirm_personal_post"}}, Json{{"success", false}}}},
    };
    for (const auto &[tool, call] : enders) {
        SponsorTakeover t;
        t.note("linkedin_sponsor_browser", kStuckArgs, kStuck);
        // Using up all six tries first shows that the refusal is lifted by the ending call, not by
        // tries left over.
        browse(t, 6);
        t.note(tool, call.first, call.second);
        EXPECT_FALSE(t.engaged()) << tool.toStdString();
        EXPECT_FALSE(t.refusal("mcp_call")) << tool.toStdString();
        browse(t, 3);
        EXPECT_EQ(t.tries(), 6) << "calls after the end are not counted";
    }

    // Neither stuck nor ok, or another ads action, changes nothing.
    SponsorTakeover t;
    t.note("linkedin_sponsor_browser", kStuckArgs, kStuck);
    // A plain failure carries no stuck mark, so it neither ends the takeover nor replaces the
    // stored error.
    t.note("linkedin_sponsor_browser", kStuckArgs, Json{{"ok", false}, {"error", "sign in"}});
    t.note("ads_management", Json{{"action", "promote_media"}}, kRan);
    EXPECT_TRUE(t.engaged());
    EXPECT_EQ(t.lastError(), "The Add button never showed up");
}

TEST(SponsorTakeoverTest, BrowserCallsOutsideATakeoverDoNotCount) {
    SponsorTakeover t;
    // Ten is more than the limit of six: if these calls counted, the first browser call after the
    // stuck step would be refused.
    browse(t, 10);
    t.note("linkedin_sponsor_browser", kStuckArgs, kStuck);
    EXPECT_EQ(t.tries(), 0);
    EXPECT_FALSE(t.refusal("mcp_call"));
}

} // namespace
