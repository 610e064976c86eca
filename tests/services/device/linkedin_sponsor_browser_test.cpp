#include <gtest/gtest.h>
#include "platform/json_fields.h"
#include "services/device/browser/linkedin_sponsor_browser.h"

using namespace qh;
using L = LinkedInSponsorBrowser;

namespace {

const Json kArgs{{"account_id", "urn:li:sponsoredAccount:501"},
                 {"campaign_id", "9001"},
                 {"post_url", "https://www.linkedin.com/posts/ada_launch-day-activity-1-abc?utm=x#top"},
                 {"avatar_id", "av1"}};

TEST(LinkedInSponsorLinks, PostLinksTakeTheirOwnFormOrNone) {
    const struct {
        const char *link;
        const char *normal;  // nullptr: none
    } cases[] = {
        {" https://www.linkedin.com/posts/Ada_post-1?utm_source=share#x ", "https://www.linkedin.com/posts/Ada_post-1"},
        {"https://uk.linkedin.com/posts/ada_post-1/", "https://www.linkedin.com/posts/ada_post-1"},
        {"HTTPS://LinkedIn.com/posts/ada_post-1", "https://www.linkedin.com/posts/ada_post-1"},
        {"lnkd.in/p/AbC_d-9", "https://lnkd.in/p/AbC_d-9"},
        {"linkedin.com/posts/x", "https://www.linkedin.com/posts/x"},
        {"https://www.linkedin.com/feed/update/urn:li:activity:1/", nullptr},
        {"https://www.linkedin.com/posts/x%3Aurn%3Ali%3Aactivity%3A7", nullptr},
        {"https://www.linkedin.com/posts/a/b", nullptr},
        {"https://evil.example/posts/x", nullptr},
        {"https://abc.linkedin.com/posts/x", nullptr},
    };
    for (const auto &c : cases) {
        const std::optional<QString> got = L::normalizePostUrl(c.link);
        if (c.normal) EXPECT_EQ(got, QString(c.normal)) << c.link;
        else EXPECT_EQ(got, std::nullopt) << c.link;
    }
    EXPECT_TRUE(L::isConsentUrl(" https://www.linkedin.com/sponsorship-permissions?consentId=123 "));
    for (const char *bad : {"https://www.linkedin.com/sponsorship-permissions?consentId=123&x=1",
                            "https://linkedin.com/sponsorship-permissions?consentId=123",
                            "https://www.linkedin.com/sponsorship-permissions?consentId=123/",
                            "https://www.linkedin.com/Sponsorship-permissions?consentId=123"})
        EXPECT_FALSE(L::isConsentUrl(bad)) << bad;
}

TEST(LinkedInSponsorChecks, ArgumentsAndTheApprovedCard) {
    EXPECT_EQ(L::checkArgs("launch", kArgs), "step must be one of: find, request, approve, attach.");
    Json noDigits = kArgs;
    noDigits["account_id"] = "urn:li:sponsoredAccount:50a";
    EXPECT_TRUE(L::checkArgs("find", noDigits)->startsWith("account_id and campaign_id are needed"));
    Json feed = kArgs;
    feed["post_url"] = "https://www.linkedin.com/feed/update/urn:li:activity:1/";
    EXPECT_TRUE(L::checkArgs("find", feed)->endsWith("A feed/update link does not work."));
    Json noAvatar = kArgs;
    noAvatar.erase("avatar_id");
    EXPECT_EQ(L::checkArgs("find", noAvatar), std::nullopt);  // find changes nothing
    EXPECT_TRUE(L::checkArgs("attach", noAvatar)->startsWith("avatar_id is needed for this step"));
    EXPECT_EQ(L::checkArgs("approve", kArgs),
              "approve needs consent_url: the link the \"request\" step returned "
              "(https://www.linkedin.com/sponsorship-permissions?consentId=...).");
    Json consent = kArgs;
    consent["consent_url"] = "https://www.linkedin.com/sponsorship-permissions?consentId=77";
    consent["author_name"] = "  Ada  ";
    EXPECT_EQ(L::checkArgs("approve", consent), std::nullopt);
    EXPECT_EQ(L::routineArgs(consent),
              (Json{{"account", "501"}, {"campaign", "9001"}, {"postUrl", "https://www.linkedin.com/posts/ada_launch-day-activity-1-abc"},
                    {"consentUrl", "https://www.linkedin.com/sponsorship-permissions?consentId=77"}, {"authorName", "Ada"}}));
    EXPECT_EQ(L::routineFor(" Attach "), "linkedin_sponsor_attach");
    EXPECT_FALSE(L::changesSomething(" FIND "));

    Json card{{"approved", true}, {"account_id", "501"}, {"campaign_id", "urn:li:campaign:9001"},
              {"post_url", "https://uk.linkedin.com/posts/ada_launch-day-activity-1-abc/"}};
    EXPECT_EQ(L::grantRefusal(card, kArgs), std::nullopt);
    card["post_url"] = "https://www.linkedin.com/posts/other";
    EXPECT_EQ(L::grantRefusal(card, kArgs),
              "Nothing was done on LinkedIn: the approved card is for the post https://www.linkedin.com/posts/other, not this one.");
    card["campaign_id"] = "urn:li:campaign:9002";
    EXPECT_EQ(L::grantRefusal(card, kArgs),
              "Nothing was done on LinkedIn: the approved card is for ad account 501, campaign urn:li:campaign:9002, not this one.");
    const QString closing = ". Make the ad with ads_management promote_media first; its card is the yes.";
    EXPECT_EQ(L::grantRefusal(Json{{"approved", false}, {"error", " Not approved here "}}, kArgs),
              "Nothing was done on LinkedIn: no approved card names this campaign for your own post (Not approved here)" + closing);
    EXPECT_EQ(L::grantRefusal(Json{{"detail", "501"}}, kArgs),
              "Nothing was done on LinkedIn: no approved card names this campaign for your own post" + closing);

    EXPECT_EQ(L::stepWords("add"), "Adding your post to the campaign");
    EXPECT_EQ(L::stepWords("Add"), "Working in LinkedIn");
    EXPECT_EQ(L::stepSubject(" Request "), "asking LinkedIn to sponsor your post");
    EXPECT_EQ(L::stepSubject("launch"), "");
}

TEST(LinkedInSponsorAnswers, EachStepSaysWhatComesNext) {
    const Json signedOut = L::answer("find", Json{{"ok", false}, {"needsUser", true}, {"signIn", "linkedin"}, {"error", "Signed out."}}, kArgs);
    EXPECT_EQ(signedOut, (Json{{"ok", false}, {"step", "find"}, {"error", "Signed out."}, {"needs_user", true}, {"sign_in", "linkedin"}}));

    const Json failed = L::answer("attach", Json{{"ok", false}, {"error", "no row"}, {"steps", {"select: no row"}}}, kArgs);
    EXPECT_EQ(failed.at("steps"), Json({"select: no row"}));
    EXPECT_EQ(json::text(failed, "if_it_cannot_be_finished"),
              "If it cannot be finished: " + L::giveUpWords("9001", "no row"));

    EXPECT_EQ(L::answer("find", Json{{"ok", true}, {"found", true}, {"approved", true}, {"rows", 2}}, kArgs),
              (Json{{"ok", true}, {"step", "find"}, {"found", true}, {"approved", true}, {"rows", 2},
                    {"next", "It is approved: run step \"attach\"."}}));
    const Json requested = L::answer("request", Json{{"ok", true}, {"consentUrl", "https://c/1"}}, kArgs);
    EXPECT_EQ(requested.at("requested"), true);
    EXPECT_EQ(requested.at("already_requested"), false);
    EXPECT_EQ(requested.at("next"), "Run step \"approve\" with consent_url \"https://c/1\".");
    const Json notAuthor = L::answer("approve", Json{{"ok", true}, {"notAuthor", true}, {"signedInAs", "Bo"}}, kArgs);
    EXPECT_EQ(notAuthor.at("approved"), false);
    EXPECT_EQ(notAuthor.at("signed_in_as"), "Bo");
    EXPECT_TRUE(json::text(L::answer("attach", Json{{"ok", true}, {"attached", true}}, kArgs), "next")
                    .startsWith("Now call ads_management confirm_personal_post {\"campaign_id\": \"9001\"}"));

    // A stuck step hands the agent the open page and the rules for finishing it by hand.
    Json stuck{{"ok", false}, {"stuck", true}, {"step", "consent"}, {"error", "no button"},
               {"url", "https://www.linkedin.com/sponsorship-permissions?consentId=1"}, {"pageId", 42}};
    const Json held = L::answer("approve", stuck, kArgs);
    EXPECT_EQ(held.at("stopped_at"), "consent");
    EXPECT_EQ(held.at("page_id"), 42);
    const QStringList lines = json::text(held, "takeover").split('\n');
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], "The \"approve\" step stopped at \"consent\": no button");
    EXPECT_TRUE(lines[1].endsWith(" (BrowserOS page 42)."));
    EXPECT_TRUE(lines[2].startsWith("Finish only this step yourself") && lines[2].contains("(\"Approve request\", then \"Approve\")"));
    EXPECT_TRUE(lines[2].endsWith("step \"approve\" again with the same arguments to check it (it does not repeat what is done)."));
    EXPECT_TRUE(lines[3].startsWith("Your browseros-neo calls reach that page as they are: start with snapshot on page 42."));
    EXPECT_TRUE(lines[7].startsWith("Limits: only campaign 9001 in ad account 501, only the post "
                                    "https://www.linkedin.com/posts/ada_launch-day-activity-1-abc."));
    stuck.erase("pageId");
    stuck["saw"] = "an empty list";
    const QStringList without = json::text(L::answer("approve", stuck, kArgs), "takeover").split('\n');
    EXPECT_EQ(without.size(), 8);  // no page line, a saw line instead
    EXPECT_EQ(without[2], "It saw: an empty list.");
    EXPECT_FALSE(json::text(L::answer("approve", stuck, kArgs), "takeover").contains("snapshot on page"));
}

TEST(LinkedInSponsorGuards, NoLaunchNoBudgetAndNoScriptsWhileFinishingByHand) {
    const QString manager = "https://www.linkedin.com/campaignmanager/accounts/501/campaigns/9001";
    EXPECT_TRUE(L::spendControlRefusal("click", Json{{"ref", "e5"}}, manager, "button \"Review & Launch\""));
    EXPECT_TRUE(L::spendControlRefusal("act", Json::object(), manager, "link \"Docs\" | button \"Edit daily budget\""));
    EXPECT_FALSE(L::spendControlRefusal("click", Json::object(), "https://shop.example/", "button \"Launch\""));
    EXPECT_FALSE(L::spendControlRefusal("snapshot", Json::object(), manager, "button \"Launch\""));
    EXPECT_FALSE(L::spendControlRefusal("click", Json::object(), manager, "button \"Next\""));
    // Scripts are read for the words; the words of an address do not count.
    EXPECT_TRUE(L::spendControlRefusal("run", Json{{"code", "campaign.budget = 5"}}, manager, ""));
    EXPECT_TRUE(L::spendControlRefusal("evaluate_js", Json{{"x", "press(' Launch campaign ')"}}, manager, ""));
    EXPECT_FALSE(L::spendControlRefusal(
        "run", Json{{"code", "location.href = 'https://www.linkedin.com/campaignmanager/launch/budget'"}}, "", ""));
    EXPECT_FALSE(L::spendControlRefusal("type", Json{{"text", "budget"}}, manager, "textbox \"Name\""));

    EXPECT_TRUE(L::takeoverScriptRefusal("BrowserOS", "evaluate", true));
    EXPECT_TRUE(L::takeoverScriptRefusal("browseros-neo", " Run ", true));
    EXPECT_FALSE(L::takeoverScriptRefusal("browseros-neo", "evaluate", false));
    EXPECT_FALSE(L::takeoverScriptRefusal("other", "evaluate", true));
    EXPECT_FALSE(L::takeoverScriptRefusal("browseros", "snapshot", true));
    EXPECT_EQ(L::_snake("needsUser"), "needs_user");
}

} // namespace
