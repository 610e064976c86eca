/*
 * Checks the review sheet for social posts, from its rules up to its drawn view. The first groups
 * call static rules directly, mostly with tables of inputs and expected results. The fixture then
 * signs in a user, stores drafts, avatars and events through the admin handle, and starts a
 * controller whose outward calls are hooks that record into the fixture's fields. Stored changes
 * and pending saves take effect with a delay, so these tests write or edit first, call settle() or
 * advance(), and then read the controller. The last two tests load the QML view on top of such a
 * controller and inspect the items it draws.
 */
#include <gtest/gtest.h>

#include "features/agent_chat/turn/sheets/approval_sheet_routing.h"
#include "features/agent_chat/turn/cards/post_caption_limit.h"
#include "features/agent_chat/turn/cards/social_post_media.h"
#include "features/agent_chat/turn/sheets/social_post_sheet_controller.h"
#include "services/requests/action_required_item.h"
#include "platform/cloud/db/cloud_json.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "signed_in_cloud.h"

#include <QColor>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>

using namespace qh;
using qh::test::runTask;

namespace {

// Fills in "ev1" when a test gives no event id. The fixture tests rely on that default: they
// rewrite action_required_events/ev1 to reach the open sheet and compare sentIds and talked with
// "ev1". The Json is taken by value, so filling it in leaves the table rows unchanged.
ActionRequiredItem itemOf(Json m) {
    if (!m.contains("eventId")) m["eventId"] = "ev1";
    return ActionRequiredItem::fromJson(m);
}

// ---- media, content type and titles

TEST(SocialPostMediaRules, ContentTypeIsInferredFromTheConfiguration) {
    struct Case {
        Json item;
        const char *type;
    };
    // The rows show the precedence. A content_type beats a media_type ("text" wins over "image"),
    // and the address is consulted for a media_preview widget: the same .mp4 host and path without
    // that widget type gives "text". The extension match is case-sensitive here, so a.MP4 falls
    // through to "image" while a.webm is "video".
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
    // Sound is recognised from the path alone, either by its extension in any case or by a /music/
    // folder, which makes even cover.png count. The query is left out on both sides: a.flac?x=1 is
    // audio, a.png?f=.mp3 is not. A bare file name without a host works too.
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

TEST(SocialPostMediaRules, ThePreviewItsFallbacksAndTheEditAction) {
    using P = SocialPostMedia::Preview;
    // The Preview is filled by position: content type, effective type, address, slides, thumbnail,
    // and a flag for media still being made. The next three members are the remaining arguments of
    // editActionFor; the last three are the expected results.
    struct Case {
        P in;
        bool videoPost;
        QString reviewId;
        bool editorAddress;
        const char *kind;
        bool shown;
        const char *edit;  // "" for none
    };
    // Shared on purpose: the same list is the input of the two-slide carousel row and the expected
    // value of the slide checks after the loop.
    const QStringList two{"https://h/1.png", "https://h/2.png"};
    // Two different conditions unlock editing. Pictures, music and a one-slide carousel need an
    // editor address. A video needs something to show, and while it is only a placeholder it also
    // needs a review id: the two pending rows differ in "draft-1" alone, and just that one offers
    // "Edit video". A carousel with two slides offers no edit even with an editor address.
    const Case cases[] = {
        // A carousel needs two slides for the strip; with one it is a picture.
        {P{"carousel", "carousel", "https://h/1.png", {"https://h/1.png"}, "", false}, false, "r", true, "image", true, "Edit slides"},
        {P{"carousel", "carousel", "https://h/1.png", two, "", false}, false, "r", true, "carousel", true, ""},
        // Songs: "audio", or a "video" whose address is a sound file.
        {P{"music", "audio", "https://h/a.wav", {}, "", false}, false, "r", false, "music", true, ""},
        {P{"video", "video", "https://h/x/song.mp3", {}, "", false}, true, "", false, "music", true, "Edit video"},
        {P{"video", "video", "https://h/music/v", {}, "", false}, true, "", false, "music", true, "Edit video"},
        {P{"video", "video", "https://h/v.mp4", {}, "", false}, true, "", false, "video", true, "Edit video"},
        // A video still syncing: the thumbnail stands in.
        {P{"video", "video", "", {}, "https://h/t.jpg", false}, true, "", false, "videoThumb", true, "Edit video"},
        {P{"video", "video", "", {}, "", true}, true, "", false, "placeholder", true, ""},
        {P{"video", "video", "", {}, "", true}, true, "draft-1", false, "placeholder", true, "Edit video"},
        // Nothing made and nothing coming: no preview and nothing to edit.
        {P{"video", "video", "", {}, "", false}, true, "draft-1", false, "placeholder", false, ""},
        {P{"image", "image", "https://h/p.png", {}, "", false}, false, "r", true, "image", true, "Edit picture"},
        {P{"image", "image", "https://h/p.png", {}, "", false}, false, "r", false, "image", true, ""},
        {P{"music", "music", "https://h/s.mp3", {}, "", false}, false, "r", true, "music", true, "Edit music"},
        {P{"text", "text", "https://h/p.png", {}, "", false}, false, "r", true, "image", true, ""},
    };
    for (const Case &c : cases) {
        const QString where = c.in.contentType + "/" + c.in.effectiveType + " " + c.in.url + " " + c.reviewId;
        EXPECT_EQ(SocialPostMedia::previewKind(c.in), c.kind) << where.toStdString();
        EXPECT_EQ(SocialPostMedia::hasMediaToShow(c.in), c.shown) << where.toStdString();
        const auto edit = SocialPostMedia::editActionFor(c.in, c.videoPost, c.reviewId, c.editorAddress);
        // A missing action is compared as an empty string, so one table column covers both the
        // label and the case of no action. The studio flag can be read only when an action exists,
        // hence the condition on the next check.
        EXPECT_EQ(edit ? edit->label : QString(), c.edit) << where.toStdString();
        if (edit) EXPECT_EQ(edit->studio, QString(c.edit) == "Edit video") << where.toStdString();
    }
    // Unusable entries are dropped and the order of the rest is kept: of four entries the file
    // address and the blank one go, leaving the two slides.
    EXPECT_EQ(SocialPostMedia::carouselSlides({"https://h/1.png", "file:///etc/passwd", " ", "https://h/2.png"}), two);
    EXPECT_EQ(SocialPostMedia::carouselHeader(2), "Carousel (2 images)");
    // A list of slides wins over the single address, so x.png is ignored when two slides exist.
    // Without a list the single address becomes a list of one, and an empty address gives an empty
    // list rather than a list holding an empty string.
    EXPECT_EQ(SocialPostMedia::effectiveMediaUrls({}, {}, "https://h/1.png"), QStringList{"https://h/1.png"});
    EXPECT_EQ(SocialPostMedia::effectiveMediaUrls({}, two, "https://h/x.png"), two);
    EXPECT_TRUE(SocialPostMedia::effectiveMediaUrls({}, {}, "").isEmpty());
}

TEST(SocialPostMediaRules, MediaCountsAsBeingMadeForAQuarterHourOrWhileRunsArePending) {
    const QDateTime now = QDateTime::fromString("2026-05-01T12:00:00Z", Qt::ISODate);
    // Builds a video item of a given age. A negative age leaves createdAt out, and {} arrives as a
    // null Json, which leaves the pending ids out. The current time is passed to the rule, so the
    // results do not depend on when the test runs.
    auto made = [&](int minutesAgo, Json pending) {
        Json m{{"widgetConfig", {{"content_type", "video"}}}};
        if (minutesAgo >= 0) m["createdAt"] = now.addSecs(-60 * minutesAgo).toString(Qt::ISODateWithMs).toStdString();
        if (!pending.is_null()) m["widgetConfig"]["pending_execution_ids"] = pending;
        return SocialPostMedia::mediaIsGenerating(itemOf(m), now);
    };
    EXPECT_TRUE(made(5, {}));
    EXPECT_TRUE(made(14, {}));
    // The limit itself is already outside: 14 minutes counts as being made, 15 does not. An item
    // without a creation time does not count either.
    EXPECT_FALSE(made(15, {}));
    EXPECT_FALSE(made(20, {}));
    EXPECT_FALSE(made(-1, {}));
    // A pending run outweighs the age: at 20 minutes the item was finished two checks earlier, and
    // one id in the list turns it back into being made.
    EXPECT_TRUE(made(20, Json::array({"p1"})));
    EXPECT_EQ(SocialPostMedia::generatingLabel("video"), "Rendering your video…");
    EXPECT_EQ(SocialPostMedia::generatingLabel("music"), "Composing your track…");
    EXPECT_EQ(SocialPostMedia::generatingLabel("carousel"), "Painting your images…");
    // A type without wording of its own gets the singular picture label, as "story" does here; a
    // carousel has the plural.
    EXPECT_EQ(SocialPostMedia::generatingLabel("story"), "Painting your image…");
}

TEST(SocialPostMediaRules, GenericTitlesAndCaptionOpeningsStartEmpty) {
    // A title that merely repeats the start of the caption is dropped. The ellipsis is taken off
    // and runs of blanks count as one, so "Our spring launch is" (20 characters) matches the
    // caption despite its three spaces after "Our".
    const ActionRequiredItem cut = itemOf(Json{{"title", "Our spring launch is…"},
                                               {"description", "Our   spring launch is here, come by!"}});
    EXPECT_EQ(SocialPostSheetController::startTitle(cut), "");
    // Generic titles are recognised after trimming and without regard to case, and some by their
    // opening words alone: " VIDEO BY Nova" and "Approval required: post" both end up empty.
    for (const char *generic : {"Review post", " VIDEO BY Nova", "Approval required: post", "Action Required"})
        EXPECT_EQ(SocialPostSheetController::startTitle(itemOf(Json{{"title", generic}, {"body", "x"}})), "") << generic;
    // Shorter than 12 characters: a real title even when the caption starts with it.
    EXPECT_EQ(SocialPostSheetController::startTitle(itemOf(Json{{"title", "Spring sale"}, {"body", "Spring sale today"}})),
              "Spring sale");
    EXPECT_EQ(SocialPostSheetController::startTitle(itemOf(Json{{"title", " Weekly recap "}, {"body", "Hello"}})), "Weekly recap");
}

TEST(SocialPostMediaRules, ArtworkSearchStopsAtSixLevels) {
    // The loop wraps the object five times, so cover_url sits at level 5 when the root is level 0.
    // That is the last of the six levels searched; one more wrapper puts the same address out of
    // reach and the answer is an empty string.
    Json deep{{"cover_url", "https://h/c.png"}};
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
    struct Case {
        Json data;
        const char *process;
        const char *content;
        R media;
    };
    // The key under which the address is found gives a first guess, and a sound file corrects it:
    // a.mp3 for a video post comes back as "music". A bare "url" says nothing by itself, so the
    // process id decides (agent_video_1, agent_music_1), then a /video/ folder in the address, and
    // otherwise it is an image. A document with only a status yields the default, empty result.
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
    // For a music post the address decides. This check and the next pass the same declared type
    // and the same process id; v.mp4 is refused and a.wav is accepted.
    EXPECT_FALSE(SocialPostMedia::shouldAcceptResolvedMedia("music", "video", "https://h/v.mp4", "agent_music_2"));
    EXPECT_TRUE(SocialPostMedia::shouldAcceptResolvedMedia("music", "video", "https://h/a.wav", "agent_music_2"));
    // An image post refuses the very address that a carousel accepts on the next line, so the two
    // kinds must not be folded into one rule.
    EXPECT_FALSE(SocialPostMedia::shouldAcceptResolvedMedia("image", "video", "https://h/v.mp4", "p"));
    EXPECT_TRUE(SocialPostMedia::shouldAcceptResolvedMedia("carousel", "video", "https://h/v.mp4", "p"));
}

TEST(SocialPostMediaRules, DraftDocumentsNameTheirMedia) {
    using D = SocialPostMedia::DraftMedia;
    // The address corrects the key here as well: an .mp3 stored under video_url makes the draft a
    // music draft.
    const D asMusic = SocialPostMedia::draftMedia(Json{{"video_url", "https://h/x.mp3"}}, "", "text");
    EXPECT_EQ(asMusic.url, "https://h/x.mp3");
    EXPECT_EQ(asMusic.type, "music");
    // A song post with only a picture: the picture is its artwork, not its media.
    const D song = SocialPostMedia::draftMedia(Json{{"content_type", "music"}, {"image_url", "https://h/c.png"}}, "", "music");
    EXPECT_EQ(song.url, "");
    EXPECT_EQ(song.artwork, "https://h/c.png");
    // The null between the two slides is skipped instead of becoming an empty slide. The single
    // picture stays the main address and is not added to the slides.
    const D picture = SocialPostMedia::draftMedia(
        Json{{"image_url", "https://h/p.png"}, {"imageUrls", Json::array({"https://h/1.png", nullptr, "https://h/2.png"})}}, "", "image");
    EXPECT_EQ(picture.url, "https://h/p.png");
    EXPECT_EQ(picture.type, "image");
    EXPECT_EQ(picture.slides, (QStringList{"https://h/1.png", "https://h/2.png"}));
}

// ---- caption limits

TEST(PostCaptionLimitRules, GraphemesLimitsAndTheMeter) {
    // Counts what a reader sees as one character. The family is three people tied by two joiners,
    // five code points, yet counts once; with the accented letter, the flag and two blanks the
    // total is 5. Counting QString units would charge the writer far more.
    EXPECT_EQ(PostCaptionLimit::graphemeCount(QString::fromUtf8("👨‍👩‍👧 á 🇩🇪")), 5);
    EXPECT_EQ(PostCaptionLimit::graphemeCount(""), 0);

    using A = PostCaptionLimit::Active;
    // Among the chosen places the tightest limit applies: 300 beats Instagram's 2200. In the next
    // check both places allow 2200 and the first one listed is named, with its id in lower case.
    // Places without a limit give no active limit at all.
    EXPECT_EQ(PostCaptionLimit::activeLimit({"instagram", "bluesky"}), (A{"bluesky", 300}));
    EXPECT_EQ(PostCaptionLimit::activeLimit({"TikTok", "instagram"}), (A{"tiktok", 2200}));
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
    // The borders matter most. 1980 is exactly nine tenths of 2200 and still "fine"; 2200 fills
    // the limit and is "near", not "over"; 2201 is the first that blocks, with "character" in the
    // singular. Once over, the warning names the platform, so platformName is empty to avoid
    // saying it twice. The limit is written with a thousands separator, the running count without.
    const Case cases[] = {
        {2150, "near", "", "2150 of 2,200 · ", "Instagram"},
        {1980, "fine", "", "1980 of 2,200 · ", "Instagram"},
        {2200, "near", "", "2200 of 2,200 · ", "Instagram"},
        {2201, "over", "1 character over the Instagram limit — trim to publish", "2201 of 2,200 · ", ""},
        {2210, "over", "10 characters over the Instagram limit — trim to publish", "2210 of 2,200 · ", ""},
    };
    for (const Case &c : cases) {
        // Plain letters make the string length equal to the grapheme count, so the length column
        // can be read as the counted value.
        const auto m = PostCaptionLimit::meter(QString(c.length, QLatin1Char('a')), A{"instagram", 2200});
        EXPECT_TRUE(m.visible);
        EXPECT_EQ(m.level, c.level) << c.length;
        EXPECT_EQ(m.warning, QString::fromUtf8(c.warning)) << c.length;
        EXPECT_EQ(m.count, QString::fromUtf8(c.count)) << c.length;
        EXPECT_EQ(m.platformName, c.name) << c.length;
    }
    // Without an active limit the meter hides itself, whatever the length of the caption.
    EXPECT_FALSE(PostCaptionLimit::meter("abc", std::nullopt).visible);
}

TEST(PostCaptionLimitRules, TheOverLimitRunStartsAtAGraphemeBoundary) {
    // The result is an index into the QString, not a grapheme number. Each flag is two code points
    // of two UTF-16 units, so with a limit of 3 the allowed part is "a", "b" and one flag: 1 + 1 +
    // 4 = 6. There are four graphemes in all, so a limit of 4 leaves nothing over and gives -1. A
    // limit of 0 gives -1 too, instead of marking the whole text.
    const QString flags = QString::fromUtf8("ab🇩🇪🇫🇷");
    EXPECT_EQ(CaptionLimitHighlighter::overStart(flags, 3), 6);  // after the first flag's two code points
    EXPECT_EQ(CaptionLimitHighlighter::overStart(flags, 4), -1);
    EXPECT_EQ(CaptionLimitHighlighter::overStart(flags, 0), -1);
}

// ---- decisions, labels and the chips

TEST(SocialPostSheetRules, WhatBlocksAnApproval) {
    using In = SocialPostSheetController::BlockerInput;
    // These lambdas play the account lookup: std::nullopt means that no account is set for the
    // platform, and a string is the account's name. Switching lookups lets one table cover both
    // states.
    const auto none = [](const QString &) -> std::optional<QString> { return std::nullopt; };
    const auto onlyFacebook = [](const QString &p) -> std::optional<QString> {
        return p == "facebook" ? std::optional<QString>("Page") : std::nullopt;
    };
    const auto all = [](const QString &) -> std::optional<QString> { return QString("ok"); };
    struct Case {
        In in;
        const char *blocker;
    };
    // The inputs are the chosen places, whether posting goes through the browser, the content
    // type, the subreddit and the lookup. Accounts matter in browser mode only: "x" without an
    // account passes outside it. The message lists places in its own order, not the chosen one,
    // and leaves out quarnhold, which needs no account. For Reddit a missing account is reported
    // before a blank subreddit.
    const Case cases[] = {
        {In{{}, false, "", "", all}, "Pick at least one place to post."},
        {In{{"x", "instagram", "quarnhold"}, true, "", "", none},
         "Instagram, X: Set up which account posts here first, or turn it off."},
        {In{{"instagram"}, true, "story", "", none}, "Instagram: Set up which account posts here first, or turn it off."},
        {In{{"instagram"}, true, "story", "", [](const QString &p) -> std::optional<QString> {
                 // Instagram has an account here but Facebook has none, which matters for a story
                 // alone. The row above, where Instagram itself has no account, shows that the
                 // plain account message comes first.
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
    // Arming changes the wording of whichever button posts at once: the second one when a draft
    // has a future time, the first one when it has none. Items that are not drafts keep "Schedule"
    // as the second button, and a video is "published" where other posts are "posted".
    const Case cases[] = {
        {true, true, false, false, {"Approve for Tue 3 Mar, 9:00 AM", "Post now"}},
        {true, true, true, false, {"Approve for Tue 3 Mar, 9:00 AM", "Click again to post now"}},
        {true, false, false, false, {"Post now", "Pick a time"}},
        {true, false, true, true, {"Click again to post now", "Pick a time"}},
        {false, false, false, true, {"Publish", "Schedule"}},
        {false, true, false, false, {"Post now", "Schedule"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SocialPostSheetController::buttonsFor(c.draft, c.future, c.armed, c.video, "Tue 3 Mar, 9:00 AM"), c.buttons);

    // The story mark is a part of its own between the name and the time. When no future time is
    // set, the time text passed in is ignored and "no time set" takes its place.
    EXPECT_EQ(SocialPostSheetController::headerLineFor("Nova", true, true, "Tue 3 Mar, 9:00 AM"), "Nova · story · Tue 3 Mar, 9:00 AM");
    EXPECT_EQ(SocialPostSheetController::headerLineFor("Nova", false, false, "Tue 3 Mar, 9:00 AM"), "Nova · no time set");
    // The second list goes to the end unchanged, and an entry found in both lists is kept only
    // there. "x" therefore moves from the front to the last place instead of appearing twice.
    EXPECT_EQ(SocialPostSheetController::chipsOf({"x", "quarnhold", "Reddit"}, {"instagram", "x"}),
              (QStringList{"quarnhold", "Reddit", "instagram", "x"}));
    // An item that still waits for an answer has no closing line. The status is trimmed first, so
    // " pending " counts as pending.
    EXPECT_EQ(SocialPostSheetController::closedLineFor(" pending "), "");
    EXPECT_EQ(SocialPostSheetController::closedLineFor("new"), "");
}

TEST(SocialPostSheetRules, ChipSubtitlesPreferWhatIsTypedOverTheConnector) {
    const Json details{{"facebook", {{"pageId", "p-77"}}}, {"youtube", {{"channel_name", "Nova TV"}}}};
    struct Case {
        const char *id, *subredditField, *subreddit, *pageField, *subtitle;
    };
    // The typed field comes first, then the stored subreddit, then the connector's details. A
    // stored "r/aww" is shown with one prefix, not "r/r/aww", and a field of blanks counts as
    // empty. Typed values apply only to their own platform: "x" shows nothing although both a
    // subreddit and a page id are given.
    const Case cases[] = {
        {"reddit", " pics ", "r/old", "", "r/pics"},
        {"reddit", "  ", "r/aww", "", "r/aww"},
        {"reddit", "", "", "", ""},
        {"facebook", "", "", " 123 ", "Page: 123"},
        {"facebook", "", "", "", "Page: p-77"},
        {"youtube", "", "", "", "Nova TV"},
        {"Reddit", "pics", "", "", ""},  // ids are compared as they are
        {"x", "pics", "", "1", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SocialPostSheetController::chipSubtitleFor(c.id, c.subredditField, c.subreddit, c.pageField, details), c.subtitle) << c.id;
    EXPECT_EQ(SocialPostSheetController::chipSubtitleFor("facebook", "", "", "", Json::object()), "");
}

TEST(SocialPostSheetRules, TheAnswerOfEachDecision) {
    // The stored description and platforms differ from what the sheet holds below, so each
    // assertion can tell whether a value came from the item or from the sheet.
    const ActionRequiredItem item =
        itemOf(Json{{"reviewId", "draft-1"}, {"description", "Stored"}, {"selectedPlatforms", Json::array({"x"})}});
    const SocialPostSheetController::Edits edits{" T ", "", " pics "};
    const QDateTime picked(QDate(2031, 1, 2), QTime(9, 30));

    // Typed values are trimmed, and an empty caption falls back to the item's own text ("Stored").
    // The picked time is passed in, but a rejection must not carry one.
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
    // The same picked time is passed to both calls: "schedule" sends it and "approve" drops it. An
    // approval that kept the time would no longer mean posting at once.
    EXPECT_EQ(SocialPostSheetController::answerFor("schedule", edits, {}, "", false, picked, item).scheduledTime, picked);
    EXPECT_EQ(SocialPostSheetController::answerFor("approve", edits, {}, "", false, picked, item).scheduledTime, std::nullopt);
}

TEST(SocialPostSheetRules, TheAccountDialogsRequestAndTheServersAnswer) {
    using C = SocialPostSheetController;
    // Dereferenced without a check, as these two platforms have a form. Platforms without an
    // account to enter return an empty result, and a caller has to test for it.
    EXPECT_EQ(C::accountFormFor("reddit")->placeholder, "avatar_nova");
    EXPECT_EQ(C::accountFormFor("x")->label, "X username");
    EXPECT_FALSE(C::accountFormFor("tiktok"));
    EXPECT_FALSE(C::accountFormFor("quarnhold"));

    struct Case {
        const char *platform;
        const char *account;
        const char *name;
        const char *subreddit;
        Json entry;
    };
    // Each platform sends only the fields it knows: a name goes along for Facebook alone and a
    // subreddit for Reddit alone, and a blank subreddit is left out. An empty account is still
    // sent as "", not omitted, so the request can say that there is none.
    const Case cases[] = {
        // A Facebook page goes as its pasted address.
        {"facebook", " https://business.facebook.com/x?asset_id=1 ", "Cafe", "", Json{{"url", "https://business.facebook.com/x?asset_id=1"}, {"name", "Cafe"}}},
        {"reddit", "nova_bot", "ignored", "  ", Json{{"account", "nova_bot"}}},
        {"reddit", "", "", " pics ", Json{{"account", ""}, {"subreddit", "pics"}}},
        {"youtube", "@nova", "", "", Json{{"account", "@nova"}}},
        {"x", "nova", "Nova", "r", Json{{"account", "nova"}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(C::accountRequest("av1", c.platform, c.account, c.name, c.subreddit),
                  (Json{{"avatar_id", "av1"}, {"accounts", {{c.platform, c.entry}}}}))
            << c.platform;

    // An empty body with status 200 is a success without news: no error and no accounts. A caller
    // must therefore not read absent accounts as an empty set.
    EXPECT_FALSE(C::accountAnswerOf(200, "").error);
    EXPECT_FALSE(C::accountAnswerOf(200, "").accounts);
    EXPECT_EQ(C::accountAnswerOf(200, R"({"accounts":{"x":"nova"}})").accounts, (Json{{"x", "nova"}}));
    // On a refusal statusMessage is preferred to message and trimmed. A body that is valid JSON
    // but no object, such as [1], gives the general text. A successful status with an unreadable
    // body throws instead, so the caller needs a handler for that case.
    EXPECT_EQ(C::accountAnswerOf(400, R"({"statusMessage":" Handle taken ","message":"m"})").error, "Handle taken");
    EXPECT_EQ(C::accountAnswerOf(403, R"({"message":"Not yours"})").error, "Not yours");
    EXPECT_EQ(C::accountAnswerOf(500, "[1]").error, "Could not save. Try again.");
    EXPECT_THROW(C::accountAnswerOf(200, "<html>"), std::exception);
}

TEST(ApprovalSheetRoutingRules, TheFirstRuleThatHoldsPicksTheSheet) {
    using S = ApprovalSheetRouting::Sheet;
    struct Case {
        Json item;
        S sheet;
    };
    // The order of the rules shows in the rows that could match twice. A review id beginning with
    // "gate-" in any case leads to the decision sheet even for an interaction_approval. "Story-7"
    // goes to the journal, but story-reminder- is excepted from it. The format ignores case while
    // the stage does not: "Review" is not "review" and ends at the idea sheet. What no rule claims
    // is a social post.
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
    // Signing in comes before any test body, because the documents the tests store for the sheet's
    // owner lie under users/ada.
    void SetUp() override { signIn("ada"); }

    // Starts a controller on the item and lets it settle, so its first reads are finished when the
    // test gets it. Anything the sheet should find on opening must be stored before this call. The
    // hooks hold a pointer to the fixture, so the sheet must not outlive it, and two sheets opened
    // in one test record into the same fields.
    std::unique_ptr<SocialPostSheetController> open(Json item) {
        SocialPostSheetController::Hooks hooks;
        // The id and arguments are recorded before the throw, so an attempt that fails on the way
        // still shows up as sent. The exception travels inside the returned task and surfaces
        // where the controller awaits it.
        hooks.respond = [this](QString id, ActionRequiredService::RespondArgs args) -> QCoro::Task<ActionRequiredResponse> {
            sentIds << id;
            sent = args;
            if (throwOnRespond) throw std::runtime_error("the line dropped");
            co_return reply;
        };
        hooks.snack = [this](QString title, QString text, QString, int) { snacks << title + "|" + text; };
        hooks.close = [this] { ++closes; };
        hooks.talk = [this](const ActionRequiredItem &item) { talked << item.eventId; };
        hooks.openExternally = [this](const QUrl &url) {
            opened << url.toString();
            return openWorks;
        };
        hooks.copy = [this](QString text) { copied << text; };
        // A dash stands for an absent link or type, so the recorded line tells a value that was
        // not given from one that was given empty.
        hooks.openEditor = [this](std::optional<QString> link, std::optional<QString> type, QString url) -> QCoro::Task<bool> {
            editors << link.value_or("-") + "|" + type.value_or("-") + "|" + url;
            co_return editorWorks;
        };
        hooks.sceneList = [this](QString reviewId) -> QCoro::Task<std::optional<QString>> {
            lookedUp << reviewId;
            co_return foundSceneList;
        };
        hooks.post = [this](QString path, Json body) -> QCoro::Task<std::pair<int, QByteArray>> {
            posted << QString::fromStdString(body.dump());
            postedPath = path;
            // With no answer prepared the hook throws, as a lost connection would. A refusal by
            // the server is different: it returns normally with its status and body.
            if (!postAnswer) throw std::runtime_error("offline");
            const std::pair<int, QByteArray> answer = *postAnswer;
            co_return answer;
        };
        hooks.navigate = [this](QString route, QVariantMap arguments) {
            routes << route;
            routeArgs = arguments;
            // Keeps how often the sheet had closed at the moment of navigation. Reading closes
            // after the test could not show which of the two happened first.
            closesBeforeRoute = closes;
        };
        auto sheet = std::make_unique<SocialPostSheetController>(itemOf(std::move(item)), hooks);
        sheet->start();
        settle();
        return sheet;
    }
    // Reads the stored draft past the controller, so the tests compare what was really written and
    // not what the sheet believes. A document that does not exist gives a null Json.
    Json draftDoc(const QString &id) {
        const auto stored = admin.read("users/ada/social_post_drafts/" + id);
        return stored ? platform::cloud::toJson(*stored, platform::cloud::CloudJsonForm{.plain = true}) : Json();
    }

    QStringList sentIds;
    ActionRequiredService::RespondArgs sent;
    // Succeeds unless a test says otherwise; tests of failure replace it before deciding.
    ActionRequiredResponse reply{true, "Post approved."};
    bool throwOnRespond = false;
    QStringList snacks;
    QStringList talked;
    int closes = 0;
    QStringList opened;
    bool openWorks = true;
    QStringList copied;
    QStringList editors;
    bool editorWorks = true;
    QStringList lookedUp;
    std::optional<QString> foundSceneList;
    QStringList routes;
    QVariantMap routeArgs;
    // Starts at -1 so that "never navigated" differs from 0, which would mean that navigation came
    // before the sheet closed.
    int closesBeforeRoute = -1;
    QStringList posted;
    QString postedPath;
    std::optional<std::pair<int, QByteArray>> postAnswer;
};

TEST_F(SocialPostSheetTest, OpensWithTheDraftsSavedEditsAndWritesNewOnesAfterAPause) {
    // Stored before the sheet opens, with edits that differ from the item's body. The saved edits
    // must win, and the stored "r/pics" must reach the field without its prefix.
    admin.set("users/ada/social_post_drafts/draft-1",
              platform::cloud::CloudMap::fromJson(Json{{"platforms", {"reddit", "x"}},
                                                       {"subreddit", "r/pics"},
                                                       {"review_edits", {{"title", "Kept"}, {"description", "Edited caption"}}}}));
    auto sheet = open(Json{{"reviewId", "draft-1"}, {"body", "Original"}});
    EXPECT_EQ(sheet->title(), "Kept");
    EXPECT_EQ(sheet->caption(), "Edited caption");
    EXPECT_EQ(sheet->subreddit(), "pics");
    EXPECT_EQ(sheet->selectedPlatforms(), (QStringList{"reddit", "x"}));
    ASSERT_TRUE(sheet->autosaveOn());

    sheet->setCaption("Edited again");
    // Autosave waits for a pause in typing. At 700 ms the old text is still stored, and at 700 +
    // 200 = 900 ms the new one is, so the delay lies between the two. Changing it beyond that
    // range breaks this test.
    advance(std::chrono::milliseconds(700));
    EXPECT_EQ(draftDoc("draft-1")["review_edits"]["description"], "Edited caption");
    advance(std::chrono::milliseconds(200));
    EXPECT_EQ(draftDoc("draft-1")["review_edits"]["description"], "Edited again");
    // The whole set of edits is written together: the subreddit was never touched, yet it is
    // stored next to the new caption.
    EXPECT_EQ(draftDoc("draft-1")["review_edits"]["subreddit"], "pics");
    EXPECT_EQ(sheet->saveStatus(), "Saved");

    // Typed and closed at once: the edit is still written.
    sheet->setTitle("Last words");
    sheet->dispose();
    settle();
    EXPECT_EQ(draftDoc("draft-1")["review_edits"]["title"], "Last words");
}

TEST_F(SocialPostSheetTest, AnItemWithoutADraftNeverAutosaves) {
    auto sheet = open(Json{{"reviewId", "rev-9"}, {"body", "Hi"}, {"selectedPlatforms", Json::array({"x"})}});
    EXPECT_FALSE(sheet->autosaveOn());
    sheet->setCaption("Changed");
    // Two seconds is well past the autosave delay, so an empty status and an absent document mean
    // that no save was planned, not that it was still waiting.
    advance(std::chrono::seconds(2));
    EXPECT_FALSE(admin.read("users/ada/social_post_drafts/rev-9").has_value());
    EXPECT_EQ(sheet->saveStatus(), "");
}

TEST_F(SocialPostSheetTest, ADecisionClosesOnlyOnSuccess) {
    // Stored without review_edits, so that their absence at the end proves that nothing was
    // written after the decision.
    admin.set("users/ada/social_post_drafts/draft-2", platform::cloud::CloudMap::fromJson(Json{{"platforms", {"x"}}}));
    auto sheet = open(Json{{"reviewId", "draft-2"}, {"body", "Hello"}});
    // Refuses without giving a text, which makes the sheet use its own wording in the failure
    // message.
    reply = {false, ""};
    // The first call only arms the button; it is the second that sends. The empty sentIds in
    // between guards against a post going out on a single click.
    sheet->postNow();
    EXPECT_TRUE(sheet->postNowArmed());
    EXPECT_TRUE(sentIds.isEmpty());
    sheet->postNow();
    settle();
    ASSERT_EQ(sentIds, QStringList{"ev1"});
    EXPECT_EQ(sent.decision, "approve");
    EXPECT_EQ(sent.selectedPlatforms, QStringList{"x"});
    EXPECT_EQ(closes, 0);
    EXPECT_FALSE(sheet->submitting());
    EXPECT_EQ(snacks.last(), "Publishing failed|Something went wrong. Please try again.");
    EXPECT_EQ(sheet->caption(), "Hello");
    // Talking about it instead decides nothing.
    sheet->discuss();
    EXPECT_EQ(talked, QStringList{"ev1"});
    EXPECT_EQ(closes, 0);

    // An answer that throws on the way is said, and the sheet can be answered again.
    throwOnRespond = true;
    // Calls the decision directly and runs its task to the end. The sheet must catch the exception
    // itself and clear submitting, or its buttons would stay blocked after a dropped connection.
    runTask(sheet->handleDecision("reject"));
    EXPECT_FALSE(sheet->submitting());
    EXPECT_FALSE(sheet->decided());
    EXPECT_EQ(snacks.last(), "Error|Failed to process: the line dropped");
    EXPECT_EQ(closes, 0);
    throwOnRespond = false;

    reply = {true, "Post rejected."};
    runTask(sheet->handleDecision("reject"));
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(snacks.last(), "Post rejected|Post rejected.");
    EXPECT_TRUE(sheet->decided());
    // After the decision nothing more is written, not even on close.
    sheet->setCaption("Typed after the answer");
    sheet->dispose();
    settle();
    EXPECT_FALSE(draftDoc("draft-2").contains("review_edits"));
}

TEST_F(SocialPostSheetTest, PostNowDisarmsAndTimesMustLieAhead) {
    admin.set("users/ada/social_post_drafts/draft-3", platform::cloud::CloudMap::fromJson(Json{{"platforms", {"x"}}}));
    auto sheet = open(Json{{"reviewId", "draft-3"}, {"body", "Hello"}});
    EXPECT_EQ(sheet->primaryLabel(), "Post now");
    sheet->postNow();
    EXPECT_EQ(sheet->primaryLabel(), "Click again to post now");
    // Four seconds without a second click take the arming back, so a later stray click arms again
    // instead of posting.
    advance(std::chrono::seconds(4));
    EXPECT_FALSE(sheet->postNowArmed());
    EXPECT_TRUE(sentIds.isEmpty());

    // Read after the clock was advanced, and through platform::now(), so that the offsets below
    // are measured from the present the test runs in.
    const QDateTime now = platform::now().toDateTime().toLocalTime();
    // A time 60 seconds ahead is refused and one 180 seconds ahead is taken, so the required lead
    // lies between them. The refusal uses the wording for a past time and leaves the sheet without
    // a time.
    EXPECT_FALSE(sheet->pickTime(now.addSecs(60)));
    EXPECT_EQ(snacks.last(), "Pick a later time|That time has already passed.");
    EXPECT_FALSE(sheet->hasFutureTime());
    ASSERT_TRUE(sheet->pickTime(now.addSecs(180)));
    EXPECT_TRUE(sheet->hasFutureTime());
    EXPECT_TRUE(sheet->primaryLabel().startsWith("Approve for "));
    EXPECT_EQ(sheet->secondaryLabel(), "Post now");
    // With a future time the first button schedules and sends on a single click. Arming belongs to
    // posting at once, which has moved to the second button.
    sheet->primary();
    settle();
    EXPECT_EQ(sent.decision, "schedule");
    ASSERT_TRUE(sent.scheduledTime.has_value());
    // The picked time still carried the seconds of the current time; what is sent is cut to the
    // whole minute.
    EXPECT_EQ(sent.scheduledTime->time().second(), 0);
}

TEST_F(SocialPostSheetTest, TheHeaderFaceIsTheDraftsAvatarInEitherPostingMode) {
    admin.set("users/ada/avatars/av2", platform::cloud::CloudMap::fromJson(Json{{"image_url", " https://h/nova.png "}}));
    // The draft and the item name different avatars, and the draft's must win. No publish_via is
    // stored, so this draft is not in browser mode. The picture's address is padded with blanks to
    // show that it is trimmed.
    admin.set("users/ada/social_post_drafts/draft-s", platform::cloud::CloudMap::fromJson(Json{{"platforms", {"x"}}, {"avatar_id", "av2"}}));
    auto sheet = open(Json{{"reviewId", "draft-s"}, {"body", "Hello"}, {"avatarId", "other"}});
    EXPECT_EQ(sheet->avatarId(), "av2");
    EXPECT_EQ(sheet->avatarPhoto(), "https://h/nova.png");
    // No avatar document: no picture, the first letter stands in.
    auto bare = open(Json{{"reviewId", "rev-b"}, {"body", "Hi"}, {"avatarId", "missing"}});
    EXPECT_EQ(bare->avatarPhoto(), "");
}

TEST_F(SocialPostSheetTest, BrowserDraftsNeedAnAccountForEveryPlatform) {
    // Only "x" has an account, so of the two platforms in the draft below Instagram alone blocks
    // the approval.
    admin.set("users/ada/avatars/av1", platform::cloud::CloudMap::fromJson(Json{{"socialHandles", {{"x", {{"account", "@nova"}}}}}}));
    admin.set("users/ada/social_post_drafts/draft-4",
              platform::cloud::CloudMap::fromJson(Json{{"platforms", {"x", "instagram"}}, {"publish_via", "browser"}, {"avatar_id", "av1"}}));
    auto sheet = open(Json{{"reviewId", "draft-4"}, {"body", "Hello"}});
    EXPECT_TRUE(sheet->viaBrowser());
    EXPECT_EQ(sheet->blocker(), "Instagram: Set up which account posts here first, or turn it off.");
    EXPECT_TRUE(sheet->showWhen());
    EXPECT_EQ(sheet->whenText(), "No time set");
    // Skips the buttons on purpose: handleDecision checks the blocker itself, so an approval
    // cannot slip past it from another path. It says why and sends nothing.
    runTask(sheet->handleDecision("approve"));
    EXPECT_TRUE(sentIds.isEmpty());
    EXPECT_TRUE(snacks.last().startsWith("Not ready yet|Instagram:"));
    // Turning the platform off lifts the block as well as setting up its account would, since only
    // chosen places are checked.
    sheet->togglePlatform("instagram");
    EXPECT_EQ(sheet->blocker(), "");
}

TEST_F(SocialPostSheetTest, GenerationProcessesFillTheMediaAndStopWhenDone) {
    // Three entries make two listeners: " p2 " is trimmed to the id used below and the empty one
    // is dropped. The same configuration is stored in the event document, which the sheet follows
    // too, so that both sources agree.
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
    EXPECT_EQ(sheet->mediaUrlField(), "");
    // Media and a finished status arrive together: the video is taken and its listener ends, which
    // leaves none. The earlier "running" update refused the address and kept the listener, or this
    // one would never have been seen.
    admin.set("generation_processes/p2",
              platform::cloud::CloudMap::fromJson(Json{{"status", "completed"}, {"result", {{"video_url", "https://h/v.mp4"}}}}));
    settle();
    EXPECT_EQ(sheet->effectiveMediaUrl(), "https://h/v.mp4");
    EXPECT_EQ(sheet->effectiveMediaType(), "video");
    EXPECT_TRUE(sheet->listenedProcessIds().isEmpty());
    EXPECT_EQ(sheet->primaryLabel(), "Publish");
}

TEST_F(SocialPostSheetTest, CarouselSlidesChangeOnlyWithTheirCount) {
    auto sheet = open(Json{{"reviewId", "rev-6"}, {"widgetConfig", {{"media_urls", {"https://h/1.png", "https://h/2.png"}}}}});
    // The same number of slides with other addresses leaves the shown ones alone; the third slide
    // further down is what makes the sheet take the new list. Comparing the addresses instead of
    // the count would break the first half.
    admin.set("users/ada/action_required_events/ev1",
              platform::cloud::CloudMap::fromJson(Json{{"widgetConfig", {{"media_urls", {"https://h/a.png", "https://h/b.png"}}}}}));
    settle();
    EXPECT_EQ(sheet->mediaUrls(), (QStringList{"https://h/1.png", "https://h/2.png"}));
    admin.set("users/ada/action_required_events/ev1",
              platform::cloud::CloudMap::fromJson(Json{{"widgetConfig", {{"media_urls", {"https://h/a.png", "https://h/b.png", "https://h/c.png"}}}}}));
    settle();
    EXPECT_EQ(sheet->mediaUrls().size(), 3);
}

TEST_F(SocialPostSheetTest, AVideoStillSyncingShowsItsThumbnailAndEditsInTheStudio) {
    // The configuration has a thumbnail but no media address. The sheet therefore shows the
    // picture, gives the player no source and offers no download, while editing stays possible.
    auto sheet = open(Json{{"reviewId", "draft-7"},
                           {"body", "  Watch this  "},
                           {"widgetConfig", {{"content_type", "video"}, {"thumbnail_url", "https://h/t.jpg"}}}});
    EXPECT_TRUE(sheet->showPreview());
    EXPECT_EQ(sheet->previewKind(), "videoThumb");
    EXPECT_EQ(sheet->pictureUrl(), "https://h/t.jpg");
    EXPECT_EQ(sheet->videoSource(), "");
    EXPECT_EQ(sheet->editLabel(), "Edit video");
    EXPECT_FALSE(sheet->canDownload());

    // The draft's scene list is looked up first; the sheet closes before the studio opens.
    foundSceneList = " sl-2 ";
    sheet->edit();
    settle();
    EXPECT_EQ(lookedUp, QStringList{"draft-7"});
    ASSERT_EQ(routes, QStringList{"/video-studio-editor"});
    EXPECT_EQ(closesBeforeRoute, 1);
    EXPECT_EQ(routeArgs.value("sceneListId").toString(), "sl-2");
    EXPECT_EQ(routeArgs.value("video_description").toString(), "Watch this");
    EXPECT_TRUE(routeArgs.value("fromQueueNotification").toBool());
    EXPECT_TRUE(routeArgs.value("fromVideoReviews").toBool());

    // The video arrives: the player gets its address; without a scene list the studio opens empty.
    admin.set("users/ada/action_required_events/ev1",
              platform::cloud::CloudMap::fromJson(Json{{"widgetConfig", {{"media_url", "https://h/v.mp4"}, {"media_type", "video"}}}}));
    settle();
    EXPECT_EQ(sheet->previewKind(), "video");
    EXPECT_EQ(sheet->videoSource(), "https://h/v.mp4");
    // The second edit has to replace the arguments of the first. If the studio were still given a
    // scene list, "sl-2" from the earlier lookup would show up here.
    foundSceneList.reset();
    sheet->edit();
    settle();
    EXPECT_FALSE(routeArgs.contains("sceneListId"));
}

TEST_F(SocialPostSheetTest, DownloadOpensOnlyWebAddressesAndCopyTakesTheTrimmedCaption) {
    auto sheet = open(Json{{"reviewId", "rev-8"}, {"body", "  Hello there \n"}, {"widgetConfig", {{"media_url", "file:///etc/passwd"}}}});
    // An address of any kind makes the download available; its scheme is checked when the download
    // starts. That is why the file address passes here and still never reaches the opener, only
    // the error message.
    ASSERT_TRUE(sheet->canDownload());
    sheet->download();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(snacks, QStringList{"Error|Could not open media URL"});

    sheet->copyText();
    EXPECT_EQ(copied, QStringList{"Hello there"});
    EXPECT_EQ(snacks.last(), "Copied|Post text copied to clipboard");

    admin.set("users/ada/action_required_events/ev1",
              platform::cloud::CloudMap::fromJson(Json{{"widgetConfig", {{"media_url", "https://h/p.png"}, {"media_type", "image"}}}}));
    settle();
    // Emptied so that the next check speaks of this download alone: a success opens the address
    // and says nothing.
    snacks.clear();
    sheet->download();
    EXPECT_EQ(opened, QStringList{"https://h/p.png"});
    EXPECT_TRUE(snacks.isEmpty());
    openWorks = false;
    sheet->download();
    EXPECT_EQ(snacks, QStringList{"Error|Could not open media URL"});

    // A caption of blanks would copy an empty string after trimming, so copying is switched off
    // for it.
    sheet->setCaption("   ");
    EXPECT_FALSE(sheet->canCopy());
}

TEST_F(SocialPostSheetTest, TheWebEditorGetsTheMediaAndAFailureIsSaid) {
    auto sheet = open(Json{{"reviewId", "rev-9"},
                           {"widgetConfig", {{"media_url", "https://h/p.png"}, {"media_type", "image"}, {"editorUrl", "/editor/x"}}}});
    EXPECT_EQ(sheet->editLabel(), "Edit picture");
    editorWorks = false;
    sheet->edit();
    settle();
    // The hook records link, type and address in that order. The attempt is recorded although it
    // fails, and the sheet then reports the failure without a title and stays open.
    EXPECT_EQ(editors, QStringList{"/editor/x|image|https://h/p.png"});
    EXPECT_EQ(snacks, QStringList{"|Couldn't open a browser for the editor."});
    EXPECT_EQ(closes, 0);

    // A song without an editor address has nothing to edit.
    auto song = open(Json{{"eventId", "ev2"}, {"reviewId", "rev-10"}, {"title", ""},
                          {"widgetConfig", {{"media_url", "https://h/s.mp3"}, {"media_type", "music"}}}});
    EXPECT_EQ(song->previewKind(), "music");
    EXPECT_EQ(song->editLabel(), "");
    EXPECT_EQ(song->musicTitle(), "Generated music");
}

TEST_F(SocialPostSheetTest, BrowserDestinationsNameTheAccountsAndTheDialogSavesOne) {
    // The avatar is stored under avatarId here and under avatar_id in other tests; the sheet has
    // to read both spellings.
    admin.set("users/ada/social_post_drafts/draft-b",
              platform::cloud::CloudMap::fromJson(Json{{"publish_via", "browser"}, {"content_type", "video"}, {"avatarId", "av1"}}));
    // Accounts come in two shapes, a plain string for "x" and an object for Facebook, and the rows
    // have to understand either.
    admin.set("users/ada/avatars/av1",
              platform::cloud::CloudMap::fromJson(Json{{"socialHandles", {{"x", "nova"}, {"facebook", {{"account", "123"}, {"name", "Cafe"}}}}}}));
    auto sheet = open(Json{{"reviewId", "draft-b"}, {"avatarName", "Nova"}, {"selectedPlatforms", {"x", "tiktok"}}});
    ASSERT_TRUE(sheet->viaBrowser());
    // A selected place this kind cannot go to still has its row, at the end of the known ones.
    EXPECT_EQ(sheet->destinationIds(),
              (QStringList{"quarnhold", "youtube", "instagram", "facebook", "x", "linkedin", "reddit", "tiktok"}));
    // Indexed by id so that the checks do not depend on the row order, which was compared just
    // above. It is a copy of that moment and does not follow later saves.
    QMap<QString, QVariantMap> rows;
    for (const QVariant &v : sheet->destinations()) rows.insert(v.toMap()["id"].toString(), v.toMap());
    EXPECT_EQ(rows["quarnhold"]["setupLabel"], "");
    EXPECT_FALSE(rows["quarnhold"]["missing"].toBool());
    EXPECT_EQ(rows["x"]["setupLabel"], "Change");
    EXPECT_TRUE(rows["x"]["selected"].toBool());
    EXPECT_EQ(rows["reddit"]["account"], "No account set");
    EXPECT_TRUE(rows["reddit"]["missing"].toBool());
    EXPECT_EQ(rows["reddit"]["setupLabel"], "Set up");

    // A Facebook page that is saved still opens an empty field: the address is pasted anew.
    const QVariantMap facebook = sheet->accountSetup("facebook");
    EXPECT_EQ(facebook["title"], "Facebook for Nova");
    EXPECT_EQ(facebook["account"], "");
    EXPECT_EQ(facebook["name"], "Cafe");
    // A platform without an account form yields an empty map, which is how the view can tell that
    // there is no dialog to open.
    EXPECT_TRUE(sheet->accountSetup("tiktok").isEmpty());

    // A refusal reaches the dialog; the saved accounts stay.
    QStringList finished;
    QObject::connect(sheet.get(), &SocialPostSheetController::accountSaveFinished,
                     [&](const QString &platform, const QString &error) { finished << platform + "|" + error; });
    // The server's own words must reach the dialog unchanged. With the answer removed further down
    // the post throws, and the sheet puts its general connection message in their place.
    postAnswer = std::pair<int, QByteArray>(400, R"({"message":"That user does not exist"})");
    sheet->saveAccount("reddit", "nova_bot", "", "");
    settle();
    EXPECT_EQ(postedPath, "/api/studio/avatar-accounts");
    EXPECT_EQ(finished, QStringList{"reddit|That user does not exist"});
    postAnswer.reset();
    sheet->saveAccount("reddit", "nova_bot", "", "");
    settle();
    EXPECT_EQ(finished.last(), "reddit|Could not save. Check your connection and try again.");

    // Saved: the row names the account at once and the empty subreddit field takes the usual one.
    postAnswer = std::pair<int, QByteArray>(200, R"({"accounts":{"x":"nova","reddit":{"account":"nova_bot","subreddit":"pics"}}})");
    sheet->saveAccount("reddit", "nova_bot", "", "pics");
    settle();
    EXPECT_EQ(finished.last(), "reddit|");
    EXPECT_EQ(sheet->subreddit(), "pics");
    // The rows are asked for anew, because the map built earlier still holds the state before the
    // save.
    for (const QVariant &v : sheet->destinations())
        if (v.toMap()["id"] == "reddit") {
            EXPECT_FALSE(v.toMap()["missing"].toBool());
            EXPECT_EQ(v.toMap()["setupLabel"], "Change");
        }
}

// The sheet as drawn: the carousel strip with the slide being redone, the action row, and in
// browser mode the destination rows whose "Set up" opens the account dialog.
TEST_F(SocialPostSheetTest, TheSheetDrawsTheStripTheActionRowAndTheDestinations) {
    admin.set("users/ada/social_post_drafts/draft-v",
              platform::cloud::CloudMap::fromJson(Json{{"publish_via", "browser"}, {"content_type", "carousel"}, {"avatarId", "av1"}}));
    // Slot 0 is marked as being redone, so the first slide must show the busy sign and the second
    // must not.
    auto sheet = open(Json{{"reviewId", "draft-v"},
                           {"body", "Three dishes"},
                           {"avatarName", "Nova"},
                           {"widgetConfig",
                            {{"content_type", "carousel"}, {"regenSlot", 0}, {"media_urls", {"https://h/1.png", "https://h/2.png"}}}}});
    // Declared after the sheet, so it is destroyed before it. The view is bound to the sheet by a
    // plain pointer and must go first.
    test::QmlHarness h;
    QObject *root = h.load(SocialPostSheetController::kViewUrl, {{"sheet", QVariant::fromValue<QObject *>(sheet.get())}, {"width", 620}, {"height", 900}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    ASSERT_TRUE(h.waitForFrames(2));
    auto *header = h.find<QQuickItem>("review_carousel_header");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->property("text").toString(), "Carousel (2 images)");
    // Searched below its own slide, because every slide holds an item with this same name; a
    // search from the root could not tell which slide it belongs to.
    EXPECT_TRUE(h.find<QQuickItem>("review_slide_0")->findChild<QQuickItem *>("review_slide_regenerating")->isVisible());
    EXPECT_FALSE(h.find<QQuickItem>("review_slide_1")->findChild<QQuickItem *>("review_slide_regenerating")->isVisible());
    EXPECT_FALSE(h.find<QQuickItem>("review_edit")->isVisible());
    // Slides alone have no one address to download.
    EXPECT_FALSE(h.find<QQuickItem>("review_download")->isVisible());
    EXPECT_TRUE(h.find<QQuickItem>("review_copy")->isVisible());

    // The avatar has no picture stored: its first letter heads the sheet.
    QQuickItem *initial = h.find<QQuickItem>("review_face_initial");
    ASSERT_NE(initial, nullptr);
    EXPECT_TRUE(initial->isVisible());
    EXPECT_EQ(initial->childItems().first()->property("text").toString(), "N");

    ASSERT_TRUE(h.find<QQuickItem>("review_destinations")->isVisible());
    QQuickItem *setup = h.find<QQuickItem>("review_setup_reddit");
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->property("label").toString(), "Set up");
    // Quarnhold needs no account, so its row exists but its button is hidden.
    EXPECT_FALSE(h.find<QQuickItem>("review_setup_quarnhold")->isVisible());
    // A real click on the drawn button, so the path from the row through the sheet's accountSetup
    // to the dialog is tested as a whole.
    test::clickItem(setup);
    h.waitForFrames(2);
    QObject *dialog = h.findObject("postAccountDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->property("visible").toBool());
    EXPECT_EQ(dialog->property("setup").toMap().value("title").toString(), "Reddit for Nova");
    // The slides' pictures cannot load here; anything else said is a fault of the view.
    QStringList errors = h.errors();
    errors.removeIf([](const QString &e) { return e.contains("QQuickImage"); });
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// The extra fields of Reddit and Facebook say what they are for and write back to the sheet.
TEST_F(SocialPostSheetTest, TheSubredditAndPageFieldsAreLabelledAndWriteBack) {
    // No publish_via here, so this is not browser mode. Both platforms are chosen because each one
    // brings its own extra field.
    admin.set("users/ada/social_post_drafts/draft-d",
              platform::cloud::CloudMap::fromJson(Json{{"platforms", {"reddit", "facebook"}}, {"subreddit", "r/pics"}}));
    auto sheet = open(Json{{"reviewId", "draft-d"}, {"body", "A sunset"}});
    ASSERT_TRUE(sheet->redditChosen());
    ASSERT_TRUE(sheet->facebookChosen());
    test::QmlHarness h;
    QObject *root = h.load(SocialPostSheetController::kViewUrl, {{"sheet", QVariant::fromValue<QObject *>(sheet.get())}, {"width", 620}, {"height", 900}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    ASSERT_TRUE(h.waitForFrames(2));
    struct Case { const char *key, *label, *prefix, *text; };
    for (const Case c : {Case{"review_subreddit", "Subreddit", "r/", "pics"}, Case{"review_facebook_page", "Facebook page ID", "", ""}}) {
        auto *field = h.find<QQuickItem>(c.key);
        ASSERT_NE(field, nullptr) << c.key;
        EXPECT_TRUE(field->isVisible()) << c.key;
        EXPECT_EQ(field->property("text").toString(), c.text) << c.key;
        // The row around the field holds the label and, for Reddit, the fixed prefix.
        QStringList texts;
        // Two steps up reaches the row that holds both the label and the field. This depends on
        // how the view nests its items: one more wrapper around the field and the search below
        // looks in the wrong place.
        QQuickItem *row = field->parentItem()->parentItem();
        for (QQuickItem *child : row->childItems()) {
            // Matches the exact class name, so a text item that declares properties of its own in
            // QML would be passed over, since Qt gives such an item a generated class name.
            if (child->isVisible() && child->metaObject()->className() == QByteArray("QQuickText")) texts << child->property("text").toString();
            for (QQuickItem *inner : child->childItems())
                if (inner->metaObject()->className() == QByteArray("QQuickText")) texts << inner->property("text").toString();
        }
        EXPECT_TRUE(texts.contains(c.label)) << c.key << ": " << texts.join('|').toStdString();
        // Checks both directions: the prefix must stand beside the subreddit field and must not
        // appear beside the Facebook page field.
        EXPECT_EQ(texts.contains("r/"), QString(c.prefix) == "r/") << c.key;
    }
    QQuickItem *page = h.find<QQuickItem>("review_facebook_page");
    // The key events go to the window, which hands them to the item with active focus. Without
    // this line the digits would not reach the field.
    page->forceActiveFocus();
    for (const QChar ch : QStringLiteral("4567")) {
        // Key_0 plus the digit's value gives the matching key, so '4' becomes Key_4. The character
        // is passed along as the event's text, which is what the field inserts.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + ch.digitValue(), Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(h.window(), &press);
    }
    EXPECT_EQ(sheet->facebookPageId(), "4567");
    EXPECT_TRUE(h.find<QQuickItem>("review_talk")->isVisible());
    // Saves a picture of the sheet only when the variable names a folder; an ordinary run skips
    // it.
    if (const QString shots = qEnvironmentVariable("QH_WALK_SHOTS"); !shots.isEmpty()) h.savePng(shots + "/social-post-details.png");
    // Reject is the destructive choice, drawn in the error colour.
    QQuickItem *reject = h.find<QQuickItem>("review_reject");
    ASSERT_NE(reject, nullptr);
    QQuickItem *rejectLabel = nullptr;
    // The label is found by its text among the button's descendants, so the button's inner
    // structure may change.
    for (QQuickItem *child : reject->findChildren<QQuickItem *>())
        if (child->property("text").toString() == "Reject") rejectLabel = child;
    ASSERT_NE(rejectLabel, nullptr);
    // Compared with the view's own errorColor rather than a fixed value, so the check holds when
    // the palette changes.
    EXPECT_EQ(rejectLabel->property("color").value<QColor>(), root->property("errorColor").value<QColor>());
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

}  // namespace
