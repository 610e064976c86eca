/*
 * Checks the approval of a social post, from single rules up to the whole sheet. The first tests
 * feed tables of values to static functions for media, titles, caption limits, blockers, button
 * labels, answers and the choice of sheet. The later ones open a controller on the embedded
 * database, where the item, its draft, its event and its generation processes fill the sheet.
 * Decisions leave through hooks that the fixture records. In those tests settle() has to follow a
 * write or a decision before its effect is checked, and advance() moves the time that autosave and
 * the armed button depend on.
 */
#include <gtest/gtest.h>

#include "features/main/view/search_agent/widgets/approval_sheet_routing.h"
#include "features/main/view/search_agent/widgets/post_caption_limit.h"
#include "features/main/view/search_agent/widgets/social_post_media.h"
#include "features/main/view/search_agent/widgets/social_post_sheet_controller.h"
#include "features/requests/action_required_item.h"
#include "platform/cloud/db/cloud_json.h"
#include "signed_in_cloud.h"

using namespace qh;
using qh::test::runTask;

namespace {

ActionRequiredItem itemOf(Json m) {
    // The fallback id matters to the database tests, which store their events under
    // action_required_events/ev1. The parameter is a copy, so the caller's JSON stays unchanged.
    if (!m.contains("eventId")) m["eventId"] = "ev1";
    return ActionRequiredItem::fromJson(m);
}

// ---- media, content type and titles

TEST(SocialPostMediaRules, ContentTypeIsInferredFromTheConfiguration) {
    struct Case {
        Json item;
        const char *type;
    };
    // An interaction widget is judged by its interaction_type, lower-cased, or called
    // "interaction" without one. Otherwise content_type wins over media_type, so an image marked
    // "text" stays "text". An address counts only for a media_preview: the same kind of link
    // without that widget type gives "text".
    const Case cases[] = {
        {Json{{"widgetType", "interaction_approval"}, {"widgetConfig", {{"interaction_type", "Comment"}}}}, "comment"},
        {Json{{"widgetType", "interaction_approval"}}, "interaction"},
        {Json{{"widgetConfig", {{"content_type", "carousel"}}}}, "carousel"},
        {Json{{"widgetConfig", {{"media_type", "audio"}}}}, "music"},
        {Json{{"widgetConfig", {{"media_type", "image"}, {"content_type", "text"}}}}, "text"},
        {Json{{"widgetConfig", {{"media_type", "image"}}}}, "image"},
        {Json{{"widgetConfig", {{"media_url", "https://h/a.mp4"}}}}, "text"},
        {Json{{"widgetType", "media_preview"}, {"widgetConfig", {{"media_url", "https://h/a.MP4"}}}}, "image"},
        {Json{{"widgetType", "media_preview"}, {"widgetConfig", {{"media_url", "https://h/a.webm"}}}}, "video"},
        {Json{{"widgetType", "media_preview"}, {"widgetConfig", {{"media_url", "https://h/a.m4a"}}}}, "music"},
    };
    for (const Case &c : cases) EXPECT_EQ(SocialPostMedia::inferContentType(itemOf(c.item)), c.type) << c.item.dump();
}

TEST(SocialPostMediaRules, AudioAddressesAndNetworkAddresses) {
    struct Case {
        const char *url;
        bool audio;
    };
    // The extension is compared without regard to case and taken from the path, so "?x=1" does not
    // hide .flac and "?f=.mp3" does not turn a picture into audio. A folder named music is enough
    // on its own.
    const Case audio[] = {{"https://h/x/song.MP3", true},  {"https://h/music/cover.png", true},
                          {"https://h/a.flac?x=1", true},  {"https://h/a.png?f=.mp3", false},
                          {"song.ogg", true},              {"https://h/v.mp4", false},
                          // A storage object named "music/cover.png" keeps its encoded slash.
                          {"http://127.0.0.1:9/v0/b/p/o/music%2Fcover.png?alt=media", false}};
    for (const Case &c : audio) EXPECT_EQ(SocialPostMedia::isAudioUrl(c.url), c.audio) << c.url;
    for (const char *bad : {"", "  ", "file:///etc/passwd", "javascript:alert(1)", "https://", "ftp://h/x", "mailto:a@b"})
        EXPECT_FALSE(SocialPostMedia::isValidNetworkUrl(bad)) << bad;
    EXPECT_TRUE(SocialPostMedia::isValidNetworkUrl(" https://h/x "));
    EXPECT_TRUE(SocialPostMedia::isValidNetworkUrl("HTTP://h"));
}

TEST(SocialPostMediaRules, GenericTitlesAndCaptionOpeningsStartEmpty) {
    // The match has to survive both the ellipsis of the cut title and the repeated spaces in the
    // caption. A title that merely repeats the caption's opening is not worth keeping.
    const ActionRequiredItem cut = itemOf(Json{{"title", "Our spring launch is…"},
                                               {"description", "Our   spring launch is here, come by!"}});
    EXPECT_EQ(SocialPostSheetController::startTitle(cut), "");
    // Generic titles are found by how they begin, without regard to case or outer spaces, so
    // "VIDEO BY Nova" counts too.
    for (const char *generic : {"Review post", " VIDEO BY Nova", "Approval required: post", "Action Required"})
        EXPECT_EQ(SocialPostSheetController::startTitle(itemOf(Json{{"title", generic}, {"body", "x"}})), "") << generic;
    // Shorter than 12 characters: a real title even when the caption starts with it.
    EXPECT_EQ(SocialPostSheetController::startTitle(itemOf(Json{{"title", "Spring sale"}, {"body", "Spring sale today"}})),
              "Spring sale");
    EXPECT_EQ(SocialPostSheetController::startTitle(itemOf(Json{{"title", " Weekly recap "}, {"body", "Hello"}})), "Weekly recap");
}

TEST(SocialPostMediaRules, ArtworkSearchStopsAtSixLevels) {
    Json deep{{"cover_url", "https://h/c.png"}};
    // The outermost object is level 0, so five wraps place the cover at level 5, the last one
    // searched. One more wrap puts it out of reach.
    for (int i = 0; i < 5; ++i) deep = Json{{"result", deep}};
    EXPECT_EQ(SocialPostMedia::extractArtworkUrl(deep), "https://h/c.png");  // level 5
    EXPECT_EQ(SocialPostMedia::extractArtworkUrl(Json{{"result", deep}}), "");  // level 6
    // An audio address is no artwork; containers go before other keys; lists are searched.
    EXPECT_EQ(SocialPostMedia::extractArtworkUrl(Json{{"image_url", "https://h/a.mp3"},
                                                      {"zzz", {{"image", "https://h/late.png"}}},
                                                      {"media", {{"image", "https://h/early.png"}}}}),
              "https://h/early.png");
    EXPECT_EQ(SocialPostMedia::extractArtworkUrl(Json{{"songs", Json::array({Json{{"albumArtUrl", " https://h/s.png "}}})}}),
              "https://h/s.png");
}

TEST(SocialPostMediaRules, ResolvedMediaOfAGenerationProcess) {
    using R = SocialPostMedia::Resolved;
    // The process id and the content type are hints for addresses whose key and extension tell
    // nothing.
    struct Case {
        Json data;
        const char *process;
        const char *content;
        R media;
    };
    // An .mp3 under result_url is music even though the post asks for a video. For a bare "url"
    // without an extension the process id decides first, so "agent_video_1" gives video; then a
    // /video/ folder in the path does; image is what remains. A process without an address gives
    // an empty result.
    const Case cases[] = {
        {Json{{"result", {{"video_url", "https://h/v.mp4"}}}}, "p", "video", {"https://h/v.mp4", "video"}},
        {Json{{"result_url", "https://h/a.mp3"}}, "p", "video", {"https://h/a.mp3", "music"}},
        {Json{{"audio_url", "https://h/track"}}, "p", "music", {"https://h/track", "video"}},
        {Json{{"output", {{"generated_image_url", "https://h/i.png"}}}}, "p", "image", {"https://h/i.png", "image"}},
        {Json{{"url", "https://h/x"}}, "agent_video_1", "text", {"https://h/x", "video"}},
        {Json{{"url", "https://h/x"}}, "agent_music_1", "text", {"https://h/x", "music"}},
        {Json{{"url", "https://h/x"}}, "p", "text", {"https://h/x", "image"}},
        {Json{{"url", "https://h/video/x"}}, "p", "text", {"https://h/video/x", "video"}},
        {Json{{"status", "pending"}}, "p", "video", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SocialPostMedia::extractResolvedMedia(c.data, c.process, c.content), c.media) << c.data.dump();

    // A video post takes no audio address; a music post only audio.
    EXPECT_FALSE(SocialPostMedia::shouldAcceptResolvedMedia("video", "music", "https://h/a.mp3", "p"));
    EXPECT_TRUE(SocialPostMedia::shouldAcceptResolvedMedia("video", "image", "https://h/a.png", "agent_video_2"));
    // For a music post the address decides, not the resolved type: both calls say "video", but the
    // .mp4 is refused and the .wav is taken.
    EXPECT_FALSE(SocialPostMedia::shouldAcceptResolvedMedia("music", "video", "https://h/v.mp4", "agent_music_2"));
    EXPECT_TRUE(SocialPostMedia::shouldAcceptResolvedMedia("music", "video", "https://h/a.wav", "agent_music_2"));
    // A still image post refuses a video, while a carousel accepts one.
    EXPECT_FALSE(SocialPostMedia::shouldAcceptResolvedMedia("image", "video", "https://h/v.mp4", "p"));
    EXPECT_TRUE(SocialPostMedia::shouldAcceptResolvedMedia("carousel", "video", "https://h/v.mp4", "p"));
}

TEST(SocialPostMediaRules, DraftDocumentsNameTheirMedia) {
    using D = SocialPostMedia::DraftMedia;
    // The extension outweighs both the key video_url and the content type "text".
    const D asMusic = SocialPostMedia::draftMedia(Json{{"video_url", "https://h/x.mp3"}}, "", "text");
    EXPECT_EQ(asMusic.url, "https://h/x.mp3");
    EXPECT_EQ(asMusic.type, "music");
    // A song post with only a picture: the picture is its artwork, not its media.
    const D song = SocialPostMedia::draftMedia(Json{{"content_type", "music"}, {"image_url", "https://h/c.png"}}, "", "music");
    EXPECT_EQ(song.url, "");
    EXPECT_EQ(song.artwork, "https://h/c.png");
    // The single image_url is the media, and the list becomes the slides in its own order, with
    // null entries skipped.
    const D picture = SocialPostMedia::draftMedia(
        Json{{"image_url", "https://h/p.png"}, {"imageUrls", Json::array({"https://h/1.png", nullptr, "https://h/2.png"})}}, "", "image");
    EXPECT_EQ(picture.url, "https://h/p.png");
    EXPECT_EQ(picture.type, "image");
    EXPECT_EQ(picture.slides, (QStringList{"https://h/1.png", "https://h/2.png"}));
}

// ---- caption limits

TEST(PostCaptionLimitRules, GraphemesLimitsAndTheMeter) {
    // The family is several code points joined into one grapheme, and the flag is two code points
    // forming one. With the accented letter and two spaces that makes five.
    EXPECT_EQ(PostCaptionLimit::graphemeCount(QString::fromUtf8("👨‍👩‍👧 á 🇩🇪")), 5);
    EXPECT_EQ(PostCaptionLimit::graphemeCount(""), 0);

    using A = PostCaptionLimit::Active;
    // The strictest of the selected platforms sets the limit, so Bluesky's 300 applies although
    // Instagram allows more.
    EXPECT_EQ(PostCaptionLimit::activeLimit({"instagram", "bluesky"}), (A{"bluesky", 300}));
    // Names are matched without regard to case and come back in lower case.
    EXPECT_EQ(PostCaptionLimit::activeLimit({"TikTok", "instagram"}), (A{"tiktok", 2200}));
    // None of these four brings a limit, so the result is empty, and a meter without a limit stays
    // hidden.
    EXPECT_EQ(PostCaptionLimit::activeLimit({"x", "facebook", "reddit", "quarnhold"}), std::nullopt);
    EXPECT_TRUE(PostCaptionLimit::usesTitle({"x", "Reddit"}));
    EXPECT_FALSE(PostCaptionLimit::usesTitle({"x", "instagram"}));

    struct Case {
        int length;
        const char *level;
        const char *warning;
        const char *count;
        const char *name;
    };
    // 1980 is exactly 90 percent of 2200 and still "fine"; the limit itself is "near", not "over".
    // One character too many uses the singular. Once over, the separate platform name is empty
    // because the warning already names it.
    const Case cases[] = {
        {2150, "near", "", "2150 of 2,200 · ", "Instagram"},
        {1980, "fine", "", "1980 of 2,200 · ", "Instagram"},
        {2200, "near", "", "2200 of 2,200 · ", "Instagram"},
        {2201, "over", "1 character over the Instagram limit — trim to publish", "2201 of 2,200 · ", ""},
        {2210, "over", "10 characters over the Instagram limit — trim to publish", "2210 of 2,200 · ", ""},
    };
    for (const Case &c : cases) {
        // Each "a" is one grapheme, so the string's length equals the count that is shown.
        const auto m = PostCaptionLimit::meter(QString(c.length, QLatin1Char('a')), A{"instagram", 2200});
        EXPECT_TRUE(m.visible);
        EXPECT_EQ(m.level, c.level) << c.length;
        EXPECT_EQ(m.warning, QString::fromUtf8(c.warning)) << c.length;
        EXPECT_EQ(m.count, QString::fromUtf8(c.count)) << c.length;
        EXPECT_EQ(m.platformName, c.name) << c.length;
    }
    EXPECT_FALSE(PostCaptionLimit::meter("abc", std::nullopt).visible);
}

TEST(PostCaptionLimitRules, TheOverLimitRunStartsAtAGraphemeBoundary) {
    // Each flag takes four UTF-16 units. With three graphemes allowed, a, b and the first flag
    // fill units 0 to 5, and the run starts at 6. Starting inside a flag would split it.
    const QString flags = QString::fromUtf8("ab🇩🇪🇫🇷");
    EXPECT_EQ(CaptionLimitHighlighter::overStart(flags, 3), 6);  // after the first flag's two code points
    // Four graphemes fit a limit of four, so there is no run, which -1 stands for. A limit of 0
    // gives -1 as well instead of marking the whole text.
    EXPECT_EQ(CaptionLimitHighlighter::overStart(flags, 4), -1);
    EXPECT_EQ(CaptionLimitHighlighter::overStart(flags, 0), -1);
}

// ---- decisions, labels and the chips

TEST(SocialPostSheetRules, WhatBlocksAnApproval) {
    using In = SocialPostSheetController::BlockerInput;
    // These lookups stand in for the stored accounts: a value means the platform has one, nullopt
    // that it has none.
    const auto none = [](const QString &) -> std::optional<QString> { return std::nullopt; };
    const auto onlyFacebook = [](const QString &p) -> std::optional<QString> {
        return p == "facebook" ? std::optional<QString>("Page") : std::nullopt;
    };
    const auto all = [](const QString &) -> std::optional<QString> { return QString("ok"); };
    struct Case {
        In in;
        const char *blocker;
    };
    // The first rule that fails supplies the text. Accounts matter only when the second field,
    // posting through the browser, is true, which is why X without one passes in the last row.
    // Missing platforms are listed together, here "Instagram, X" although X was selected first,
    // and quarnhold needs no account. For Reddit a missing account is reported before a blank
    // subreddit.
    const Case cases[] = {
        {In{{}, false, "", "", all}, "Pick at least one place to post."},
        {In{{"x", "instagram", "quarnhold"}, true, "", "", none},
         "Instagram, X: Set up which account posts here first, or turn it off."},
        {In{{"instagram"}, true, "story", "", none}, "Instagram: Set up which account posts here first, or turn it off."},
        {In{{"instagram"}, true, "story", "", [](const QString &p) -> std::optional<QString> {
                 // Instagram has its account here and Facebook has none, so the extra rule for
                 // stories is the one that fails.
                 return p == "instagram" ? std::optional<QString>("@a") : std::nullopt;
             }},
         "Instagram Stories go out through Meta Business Suite: set up the Facebook page this Instagram is linked to first."},
        {In{{"facebook", "reddit"}, true, "", "  ", onlyFacebook}, "Reddit: Set up which account posts here first, or turn it off."},
        {In{{"reddit"}, false, "", " ", none}, "Reddit needs a subreddit."},
        {In{{"reddit"}, false, "", "pics", none}, ""},
        {In{{"x"}, false, "", "", none}, ""},
    };
    for (const Case &c : cases) EXPECT_EQ(SocialPostSheetController::blockerFor(c.in), c.blocker) << c.in.selected.join(",").toStdString();
}

TEST(SocialPostSheetRules, ButtonsHeaderLineAndChips) {
    using B = SocialPostSheetController::Buttons;
    struct Case {
        bool draft, future, armed, video;
        B buttons;
    };
    // A draft with a future time approves for that time and offers posting as the second button;
    // without a time, posting moves to the first. Arming changes whichever button posts, and its
    // text wins over the video wording. An item that is no draft offers "Schedule" second and says
    // "Publish" for a video.
    const Case cases[] = {
        {true, true, false, false, {"Approve for Tue 3 Mar, 9:00 AM", "Post now"}},
        {true, true, true, false, {"Approve for Tue 3 Mar, 9:00 AM", "Tap again to post now"}},
        {true, false, false, false, {"Post now", "Pick a time"}},
        {true, false, true, true, {"Tap again to post now", "Pick a time"}},
        {false, false, false, true, {"Publish", "Schedule"}},
        {false, true, false, false, {"Post now", "Schedule"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SocialPostSheetController::buttonsFor(c.draft, c.future, c.armed, c.video, "Tue 3 Mar, 9:00 AM"), c.buttons);

    // The time is shown only when the third argument says there is one: the next check passes the
    // same text and still gets "no time set".
    EXPECT_EQ(SocialPostSheetController::headerLineFor("Nova", true, true, "Tue 3 Mar, 9:00 AM"), "Nova · story · Tue 3 Mar, 9:00 AM");
    EXPECT_EQ(SocialPostSheetController::headerLineFor("Nova", false, false, "Tue 3 Mar, 9:00 AM"), "Nova · no time set");
    // "x" is in both lists but gets one chip, at its place in the second list. Entries found only
    // in the first list come before that, with their case kept.
    EXPECT_EQ(SocialPostSheetController::chipsOf({"x", "quarnhold", "Reddit"}, {"instagram", "x"}),
              (QStringList{"quarnhold", "Reddit", "instagram", "x"}));
    // "pending" and "new" still await an answer, so there is no closed line for them.
    EXPECT_EQ(SocialPostSheetController::closedLineFor(" pending "), "");
    EXPECT_EQ(SocialPostSheetController::closedLineFor("new"), "");
}

TEST(SocialPostSheetRules, TheAnswerOfEachDecision) {
    const ActionRequiredItem item =
        itemOf(Json{{"reviewId", "draft-1"}, {"description", "Stored"}, {"selectedPlatforms", Json::array({"x"})}});
    // The empty description makes the answer fall back on the item's stored text, while the outer
    // spaces show that title and subreddit are trimmed.
    const SocialPostSheetController::Edits edits{" T ", "", " pics "};
    const QDateTime picked(QDate(2031, 1, 2), QTime(9, 30));

    // The time is passed in as well, yet a rejection must not carry it, just as it must not carry
    // the platforms chosen on the sheet.
    const auto reject = SocialPostSheetController::answerFor("reject", edits, {"instagram"}, " 42 ", false, picked, item);
    EXPECT_EQ(reject.approve, false);
    EXPECT_EQ(reject.selectedPlatforms, QStringList{"x"});  // the item's own, not the sheet's choice
    EXPECT_EQ(reject.subreddit, "pics");
    EXPECT_EQ(reject.facebookPageId, "42");
    EXPECT_EQ(reject.title, "T");
    EXPECT_EQ(reject.description, "Stored");
    EXPECT_EQ(reject.scheduledTime, std::nullopt);

    const auto schedule = SocialPostSheetController::answerFor("schedule", edits, {"instagram"}, "42", true, std::nullopt, item);
    EXPECT_EQ(schedule.approve, true);
    EXPECT_EQ(schedule.selectedPlatforms, QStringList{"instagram"});
    EXPECT_EQ(schedule.facebookPageId, std::nullopt);  // the browser posts without a page id
    EXPECT_EQ(schedule.scheduledTime, std::nullopt);   // the draft keeps its stored time
    // Of the decisions tried here only "schedule" hands on the picked time; "approve" with the
    // same arguments drops it.
    EXPECT_EQ(SocialPostSheetController::answerFor("schedule", edits, {}, "", false, picked, item).scheduledTime, picked);
    EXPECT_EQ(SocialPostSheetController::answerFor("approve", edits, {}, "", false, picked, item).scheduledTime, std::nullopt);
}

TEST(ApprovalSheetRoutingRules, TheFirstRuleThatHoldsPicksTheSheet) {
    using S = ApprovalSheetRouting::Sheet;
    struct Case {
        Json item;
        S sheet;
    };
    // Order matters where two rules fit: a GATE id leads to the decision sheet even though the
    // widget type alone would open the interaction sheet. The format is compared without regard to
    // case, the stage as written, so "Review" gives the idea sheet. "Story-7" is a journal entry,
    // but "story-reminder-7" falls through to the social post.
    const Case cases[] = {
        {Json{{"widgetType", "content_suggestion"}, {"widgetConfig", {{"stage", "review"}, {"format", "Music"}}}}, S::music},
        {Json{{"widgetType", "content_suggestion"}, {"widgetConfig", {{"stage", "Review"}, {"format", "music"}}}}, S::idea},
        {Json{{"widgetType", "interaction_approval"}, {"reviewId", "GATE-1"}}, S::decision},
        {Json{{"widgetType", "approval"}, {"widgetConfig", {{"approval_kind", "tool"}}}}, S::decision},
        {Json{{"widgetType", "interaction_approval"}}, S::interaction},
        {Json{{"reviewId", "Story-7"}}, S::journalEntry},
        {Json{{"reviewId", "story-reminder-7"}}, S::socialPost},
        {Json{{"reviewId", "draft-1"}}, S::socialPost},
    };
    for (const Case &c : cases) EXPECT_EQ(ApprovalSheetRouting::sheetFor(itemOf(c.item)), c.sheet) << c.item.dump();
}

// ---- the sheet against the embedded database

class SocialPostSheetTest : public test::SignedInCloudTest {
protected:
    // The tests store their documents below users/ada, so this user must be signed in before a
    // sheet opens.
    void SetUp() override { signIn("ada"); }

    // Opens a sheet as the app would and returns once its first loads are done, so a test must
    // store its documents before calling this. The hooks point into the fixture, so the sheet must
    // not outlive it.
    std::unique_ptr<SocialPostSheetController> open(Json item) {
        SocialPostSheetController::Hooks hooks;
        // Records the decision and answers with whatever reply holds when the coroutine runs, so a
        // test sets reply before it decides. The parameters are taken by value because a coroutine
        // may resume after the caller's own objects are gone.
        hooks.respond = [this](QString id, ActionRequiredService::RespondArgs args) -> QCoro::Task<ActionRequiredResponse> {
            sentIds << id;
            sent = args;
            co_return reply;
        };
        // Joins title and text with "|" so that one comparison covers both; the other two
        // arguments are ignored.
        hooks.snack = [this](QString title, QString text, QString, int) { snacks << title + "|" + text; };
        hooks.close = [this] { ++closes; };
        hooks.talk = [this](const ActionRequiredItem &item) { talked << item.eventId; };
        auto sheet = std::make_unique<SocialPostSheetController>(itemOf(std::move(item)), hooks);
        sheet->start();
        settle();
        return sheet;
    }
    // Reads through admin, so a check sees what was stored rather than what the sheet believes. A
    // missing draft gives a null Json.
    Json draftDoc(const QString &id) {
        const auto stored = admin.read("users/ada/social_post_drafts/" + id);
        return stored ? platform::cloud::toJson(*stored, platform::cloud::CloudJsonForm{.plain = true}) : Json();
    }

    QStringList sentIds;
    // Holds only the latest arguments, while sentIds grows with each call and so shows whether
    // anything was sent at all.
    ActionRequiredService::RespondArgs sent;
    ActionRequiredResponse reply{true, "Post approved."};
    QStringList snacks;
    QStringList talked;
    int closes = 0;
};

TEST_F(SocialPostSheetTest, OpensWithTheDraftsSavedEditsAndWritesNewOnesAfterAPause) {
    admin.set("users/ada/social_post_drafts/draft-1",
              platform::cloud::CloudMap::fromJson(Json{{"platforms", {"reddit", "x"}},
                                                       {"subreddit", "r/pics"},
                                                       {"review_edits", {{"title", "Kept"}, {"description", "Edited caption"}}}}));
    // The draft's saved edits take precedence over the item's own body, "Original".
    auto sheet = open(Json{{"reviewId", "draft-1"}, {"body", "Original"}});
    EXPECT_EQ(sheet->title(), "Kept");
    EXPECT_EQ(sheet->caption(), "Edited caption");
    // The "r/" prefix of the stored name is removed, so the field holds the bare subreddit.
    EXPECT_EQ(sheet->subreddit(), "pics");
    EXPECT_EQ(sheet->selectedPlatforms(), (QStringList{"reddit", "x"}));
    ASSERT_TRUE(sheet->autosaveOn());

    sheet->setCaption("Edited again");
    // At 700 ms nothing has been written, and at 900 ms the edit is stored, so the pause ends
    // somewhere between the two.
    advance(std::chrono::milliseconds(700));
    EXPECT_EQ(draftDoc("draft-1")["review_edits"]["description"], "Edited caption");
    advance(std::chrono::milliseconds(200));
    EXPECT_EQ(draftDoc("draft-1")["review_edits"]["description"], "Edited again");
    // A save writes the other fields along with the changed one: the subreddit was never typed
    // here but now stands among the edits.
    EXPECT_EQ(draftDoc("draft-1")["review_edits"]["subreddit"], "pics");
    EXPECT_EQ(sheet->saveStatus(), "Saved");

    // Typed and closed at once: the edit is still written.
    sheet->setTitle("Last words");
    // Closing must not lose an edit whose pause is still running. No time is advanced here, so the
    // write can come only from dispose().
    sheet->dispose();
    settle();
    EXPECT_EQ(draftDoc("draft-1")["review_edits"]["title"], "Last words");
}

TEST_F(SocialPostSheetTest, AnItemWithoutADraftNeverAutosaves) {
    auto sheet = open(Json{{"reviewId", "rev-9"}, {"body", "Hi"}, {"selectedPlatforms", Json::array({"x"})}});
    EXPECT_FALSE(sheet->autosaveOn());
    sheet->setCaption("Changed");
    // Two seconds lie well beyond the pause after which a draft would have been saved.
    advance(std::chrono::seconds(2));
    EXPECT_FALSE(admin.read("users/ada/social_post_drafts/rev-9").has_value());
    EXPECT_EQ(sheet->saveStatus(), "");
}

TEST_F(SocialPostSheetTest, ADecisionClosesOnlyOnSuccess) {
    admin.set("users/ada/social_post_drafts/draft-2", platform::cloud::CloudMap::fromJson(Json{{"platforms", {"x"}}}));
    auto sheet = open(Json{{"reviewId", "draft-2"}, {"body", "Hello"}});
    // A failure without a text of its own, so the sheet has to supply the general message.
    reply = {false, ""};
    // The first tap only arms the button and nothing is sent; the second one sends "approve".
    sheet->postNow();
    EXPECT_TRUE(sheet->postNowArmed());
    EXPECT_TRUE(sentIds.isEmpty());
    sheet->postNow();
    settle();
    ASSERT_EQ(sentIds, QStringList{"ev1"});
    EXPECT_EQ(sent.decision, "approve");
    EXPECT_EQ(sent.selectedPlatforms, QStringList{"x"});
    // After a failure the sheet stays open with its caption and is no longer submitting, so the
    // user can try again or decide otherwise.
    EXPECT_EQ(closes, 0);
    EXPECT_FALSE(sheet->submitting());
    EXPECT_EQ(snacks.last(), "Publishing failed|Something went wrong. Please try again.");
    EXPECT_EQ(sheet->caption(), "Hello");
    // Talking about it instead decides nothing.
    sheet->discuss();
    EXPECT_EQ(talked, QStringList{"ev1"});
    EXPECT_EQ(closes, 0);

    reply = {true, "Post rejected."};
    // The same sheet accepts a new decision after the failed one, and only this success closes it.
    runTask(sheet->handleDecision("reject"));
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(snacks.last(), "Post rejected|Post rejected.");
    EXPECT_TRUE(sheet->decided());
    // After the decision nothing more is written, not even on close.
    sheet->setCaption("Typed after the answer");
    sheet->dispose();
    settle();
    // The draft was stored with platforms alone, so a review_edits field could only have come from
    // a late save by the sheet.
    EXPECT_FALSE(draftDoc("draft-2").contains("review_edits"));
}

TEST_F(SocialPostSheetTest, PostNowDisarmsAndTimesMustLieAhead) {
    admin.set("users/ada/social_post_drafts/draft-3", platform::cloud::CloudMap::fromJson(Json{{"platforms", {"x"}}}));
    auto sheet = open(Json{{"reviewId", "draft-3"}, {"body", "Hello"}});
    EXPECT_EQ(sheet->primaryLabel(), "Post now");
    sheet->postNow();
    EXPECT_EQ(sheet->primaryLabel(), "Tap again to post now");
    // Four seconds without a second tap are enough to disarm, so a later tap starts over instead
    // of posting.
    advance(std::chrono::seconds(4));
    EXPECT_FALSE(sheet->postNowArmed());
    EXPECT_TRUE(sentIds.isEmpty());

    // Read after the advance above, so the offsets below count from the test's present moment.
    const QDateTime now = platform::now().toDateTime().toLocalTime();
    // One minute ahead is refused although it has not passed yet, while three minutes are
    // accepted: a picked time needs some margin.
    EXPECT_FALSE(sheet->pickTime(now.addSecs(60)));
    EXPECT_EQ(snacks.last(), "Pick a later time|That time has already passed.");
    EXPECT_FALSE(sheet->hasFutureTime());
    ASSERT_TRUE(sheet->pickTime(now.addSecs(180)));
    EXPECT_TRUE(sheet->hasFutureTime());
    EXPECT_TRUE(sheet->primaryLabel().startsWith("Approve for "));
    EXPECT_EQ(sheet->secondaryLabel(), "Post now");
    // With a future time the first button schedules at a single tap; arming belongs to posting at
    // once.
    sheet->primary();
    settle();
    EXPECT_EQ(sent.decision, "schedule");
    ASSERT_TRUE(sent.scheduledTime.has_value());
    // Seconds are cut to zero. Three minutes ahead can lose less than one minute by that, so the
    // time still lies at least two minutes ahead.
    EXPECT_EQ(sent.scheduledTime->time().second(), 0);
}

TEST_F(SocialPostSheetTest, BrowserDraftsNeedAnAccountForEveryPlatform) {
    // The avatar has an account for X only, and the draft below refers to this avatar by
    // avatar_id, which leaves Instagram as the one platform without an account.
    admin.set("users/ada/avatars/av1", platform::cloud::CloudMap::fromJson(Json{{"socialHandles", {{"x", {{"account", "@nova"}}}}}}));
    admin.set("users/ada/social_post_drafts/draft-4",
              platform::cloud::CloudMap::fromJson(Json{{"platforms", {"x", "instagram"}}, {"publish_via", "browser"}, {"avatar_id", "av1"}}));
    auto sheet = open(Json{{"reviewId", "draft-4"}, {"body", "Hello"}});
    EXPECT_TRUE(sheet->viaBrowser());
    EXPECT_EQ(sheet->blocker(), "Instagram: Set up which account posts here first, or turn it off.");
    EXPECT_TRUE(sheet->showWhen());
    EXPECT_EQ(sheet->whenText(), "No time set");
    // Deciding directly, without the buttons, still meets the blocker: the respond hook is not
    // reached and the reason goes to the user.
    runTask(sheet->handleDecision("approve"));
    EXPECT_TRUE(sentIds.isEmpty());
    EXPECT_TRUE(snacks.last().startsWith("Not ready yet|Instagram:"));
    // Turning Instagram off leaves only X, which has its account, so the blocker clears without
    // setting anything up.
    sheet->togglePlatform("instagram");
    EXPECT_EQ(sheet->blocker(), "");
}

TEST_F(SocialPostSheetTest, GenerationProcessesFillTheMediaAndStopWhenDone) {
    // The ids are trimmed and the empty one is dropped, so " p2 " is listened to as "p2" and two
    // listeners remain.
    const Json config{{"content_type", "video"}, {"pending_execution_ids", {"p1", " p2 ", ""}}};
    admin.set("users/ada/action_required_events/ev1", platform::cloud::CloudMap::fromJson(Json{{"widgetConfig", config}}));
    auto sheet = open(Json{{"reviewId", "rev-5"}, {"widgetConfig", config}});
    EXPECT_EQ(sheet->listenedProcessIds().size(), 2);
    // A failed process with no media stops only its own listener.
    admin.set("generation_processes/p1", platform::cloud::CloudMap::fromJson(Json{{"status", "failed"}}));
    settle();
    EXPECT_EQ(sheet->listenedProcessIds(), QStringList{"p2"});
    // An audio address under result_url is no video.
    admin.set("generation_processes/p2", platform::cloud::CloudMap::fromJson(Json{{"status", "running"}, {"result_url", "https://h/a.mp3"}}));
    settle();
    // The post is a video, so the resolved music is refused and the field stays empty until a
    // fitting address arrives.
    EXPECT_EQ(sheet->mediaUrlField(), "");
    admin.set("generation_processes/p2",
              platform::cloud::CloudMap::fromJson(Json{{"status", "completed"}, {"result", {{"video_url", "https://h/v.mp4"}}}}));
    settle();
    EXPECT_EQ(sheet->effectiveMediaUrl(), "https://h/v.mp4");
    EXPECT_EQ(sheet->effectiveMediaType(), "video");
    // The process is complete and its media taken, so no listener is left running.
    EXPECT_TRUE(sheet->listenedProcessIds().isEmpty());
    // The item is no draft, and the media is now a video, which turns "Post now" into "Publish".
    EXPECT_EQ(sheet->primaryLabel(), "Publish");
}

TEST_F(SocialPostSheetTest, CarouselSlidesChangeOnlyWithTheirCount) {
    auto sheet = open(Json{{"reviewId", "rev-6"}, {"widgetConfig", {{"media_urls", {"https://h/1.png", "https://h/2.png"}}}}});
    admin.set("users/ada/action_required_events/ev1",
              platform::cloud::CloudMap::fromJson(Json{{"widgetConfig", {{"media_urls", {"https://h/a.png", "https://h/b.png"}}}}}));
    settle();
    // Two addresses replaced by two others leave the shown slides alone; only a different number
    // makes the sheet take the new list.
    EXPECT_EQ(sheet->mediaUrls(), (QStringList{"https://h/1.png", "https://h/2.png"}));
    admin.set("users/ada/action_required_events/ev1",
              platform::cloud::CloudMap::fromJson(Json{{"widgetConfig", {{"media_urls", {"https://h/a.png", "https://h/b.png", "https://h/c.png"}}}}}));
    settle();
    EXPECT_EQ(sheet->mediaUrls().size(), 3);
}

}  // namespace
