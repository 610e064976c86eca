/*
 * Checks how the controller follows media that a tool call has promised but not yet delivered. The
 * first tests call the rules in media_rules directly with plain values. The others drive a
 * controller through stream events, server documents and the clock, then compare its pending set,
 * its named subscriptions and the steps and cards of the live turn. A run enters through a tool
 * call, through an id named in the answer's text or through a direct call, and it leaves by
 * delivery, failure, timeout, closing or signing out.
 */
#include <gtest/gtest.h>
#include "media_test_support.h"
#include "features/agent_chat/controller/media_rules.h"
#include "services/ai/events/chunk_event.h"

using namespace qh;
using C = SearchAgentController;
using test::runTask;

namespace {

struct AwaitCase {
    const char *status;
    const char *preview;
    bool awaiting;
};

TEST(MediaPredicates, AFinishedToolThatSaysTheMediaIsComingStillAwaitsIt) {
    // The tool name stays fixed, so only status and preview decide. Both must fit: "completed"
    // with "Done." promises nothing, and "running" with "queued" has not finished. "BE READY"
    // shows that the preview, unlike the status, is matched without regard to case.
    const AwaitCase cases[] = {
        {"completed", "Your video is processing and will appear here", true},
        {"completed", "Done.", false},
        {"orphaned", "It will BE READY soon", true},
        {"Completed", "processing", false},  // the status is compared exactly
        {"running", "queued", false},
    };
    for (const auto &c : cases) {
        ToolCallEvent e;
        e.toolName = "generate-video";
        e.status = c.status;
        e.resultPreview = QString(c.preview);
        EXPECT_EQ(qh::media_rules::awaitingAsyncMedia(e), c.awaiting) << c.status << " / " << c.preview;
    }
}

TEST(MediaPredicates, ExecutionIdsInTextAndTheToolTheyName) {
    EXPECT_EQ(qh::media_rules::executionIdsInText(R"(Started! execution_id: "abc123XYZ" — the music comes soon)"),
              QStringList{"abc123XYZ"});
    // The label may use an underscore, a hyphen or a space, the separator may be a colon or an
    // equals sign, and quotes are optional. Ids come back in text order, and here both keep their
    // own hyphens and underscores.
    EXPECT_EQ(qh::media_rules::executionIdsInText("Execution-ID = 'run_42-ab' and execution id:zz99yy"),
              (QStringList{"run_42-ab", "zz99yy"}));
    EXPECT_TRUE(qh::media_rules::executionIdsInText("execution_id: abc12").isEmpty());  // five characters are too few
    EXPECT_TRUE(qh::media_rules::executionIdsInText("no ids here").isEmpty());
    // The tool is guessed from words in the text: "SUNO" leads to music, "animation" to video and
    // "poster" to image.
    EXPECT_EQ(qh::media_rules::inferMediaToolNameFromText("a SUNO track"), "generate-music");
    EXPECT_EQ(qh::media_rules::inferMediaToolNameFromText("an animation"), "generate-video");
    EXPECT_EQ(qh::media_rules::inferMediaToolNameFromText("a poster"), "generate-image");
    // The timeout lookup does not need the exact tool name: "Video_Generation_Tool" gets the video
    // limit just as a generate-video call would.
    EXPECT_EQ(qh::media_rules::mediaTimeoutForTool("Video_Generation_Tool"), qh::media_rules::VideoTimeout);
    EXPECT_EQ(qh::media_rules::mediaTimeoutForTool("generate-music"), qh::media_rules::ImageMusicTimeout);
}

TEST(MediaPredicates, LooselyTypedFields) {
    // Strings are trimmed and compared without case, so " YES " is true, and a number is true when
    // it is not zero, so -0.5 counts. Null and an empty array are false.
    const Json yes[] = {true, "true", " YES ", "1", 2, -0.5};
    const Json no[] = {false, "no", "", 0, Json(), Json::array()};
    for (const Json &v : yes) EXPECT_TRUE(qh::media_rules::coerceBool(&v)) << v.dump();
    for (const Json &v : no) EXPECT_FALSE(qh::media_rules::coerceBool(&v)) << v.dump();
    // Metadata may arrive as JSON text. Only an object is accepted; an array or text that does not
    // parse yields no value instead of an exception.
    EXPECT_EQ(qh::media_rules::parseMetadata(Json("{\"a\":1}")), (Json{{"a", 1}}));
    EXPECT_FALSE(qh::media_rules::parseMetadata(Json("[1]")));
    EXPECT_FALSE(qh::media_rules::parseMetadata(Json("not json")));
    // Text is trimmed, a blank string counts as absent, and a number is turned into its text.
    const Json padded = " x ", blank = "  ", number = 3;
    EXPECT_EQ(qh::media_rules::optionalString(&padded), "x");
    EXPECT_FALSE(qh::media_rules::optionalString(&blank));
    EXPECT_EQ(qh::media_rules::optionalString(&number), "3");
    // A review card waits for its media only while it shows none.
    EXPECT_TRUE(qh::media_rules::awaitsMedia("", "", "rev1", {}));
    EXPECT_FALSE(qh::media_rules::awaitsMedia("", "https://t.png", "rev1", {}));
    // Blank strings count as missing here too: " " is no media, so the execution id alone makes
    // the card wait, while a review id of " " below gives it nothing to wait for.
    EXPECT_TRUE(qh::media_rules::awaitsMedia(" ", "", "", {"e1"}));
    EXPECT_FALSE(qh::media_rules::awaitsMedia("", "", " ", {}));
}

class MediaTracking : public test::MediaChatTest {};

TEST_F(MediaTracking, AMediaCallStartsTrackingOnlyWhenItsMediaIsStillComing) {
    // The status already says completed, so it is the wording of the preview that keeps this run
    // pending.
    chat->_handleStreamEvent(call("generate-video", "completed", "Your video is processing and will appear here", "vid001"));
    EXPECT_TRUE(chat->pendingMediaGenerations().contains("vid001"));
    // A video is followed in three places: its process document, the drafts that have resolved it
    // and the drafts that still list it as pending.
    EXPECT_TRUE(chat->hasMediaSubscription("gp_vid001"));
    EXPECT_TRUE(chat->hasMediaSubscription("draft_vid001"));
    EXPECT_TRUE(chat->hasMediaSubscription("draft_pending_vid001"));
    EXPECT_EQ(chat->mediaOwnerOf("vid001"), thread.id);
    EXPECT_TRUE(chat->mediaWatchdogRunning());

    // The same status without a promise in the preview: the step is shown as completed and nothing
    // is tracked.
    chat->_handleStreamEvent(call("generate-video", "completed", "Done.", "vid002"));
    EXPECT_FALSE(chat->pendingMediaGenerations().contains("vid002"));
    ASSERT_TRUE(step("vid002"));
    EXPECT_EQ(step("vid002")->status, "completed");

    // An image opens the process listener only.
    chat->_handleStreamEvent(call("generate-image", "queued", "", "img001"));
    // The incoming "queued" is shown as "running" on the step.
    EXPECT_EQ(step("img001")->status, "running");
    EXPECT_TRUE(chat->hasMediaSubscription("gp_img001"));
    EXPECT_FALSE(chat->hasMediaSubscription("draft_img001"));
    EXPECT_FALSE(chat->hasMediaSubscription("draft_pending_img001"));
}

TEST_F(MediaTracking, AFailedCallFailsItsStepWithTheDefaultSentenceWhenBlank) {
    chat->_handleStreamEvent(call("generate-image", "queued", "", "img002"));
    // The status "error" is stored as "failed", and a preview of two spaces counts as blank, so
    // the default sentence takes its place. The failure also ends the tracking that the first call
    // began.
    chat->_handleStreamEvent(call("generate-image", "error", "  ", "img002"));
    ASSERT_TRUE(step("img002"));
    EXPECT_EQ(step("img002")->status, "failed");
    EXPECT_EQ(step("img002")->resultPreview, C::MediaFailedDefault);
    EXPECT_FALSE(chat->pendingMediaGenerations().contains("img002"));
    EXPECT_FALSE(chat->hasMediaSubscription("gp_img002"));
}

TEST_F(MediaTracking, PlaceholdersNeverGoBackAndIdenticalUpsertsPublishNothing) {
    chat->_upsertMediaToolPlaceholder("ex0001", "Here it is", "completed", "generate-image");
    // A late "processing" cannot undo "completed", but its text is still taken over. Status and
    // preview are therefore judged separately.
    chat->_upsertMediaToolPlaceholder("ex0001", "again", "processing", "generate-image");
    EXPECT_EQ(step("ex0001")->status, "completed");
    EXPECT_EQ(step("ex0001")->resultPreview, "again");

    int published = 0;
    // Connected after the first two upserts, so the counter sees only the calls below.
    QObject::connect(chat->liveTurn(), &LiveTurn::streamingEventsChanged, [&] { ++published; });
    chat->_upsertMediaToolPlaceholder("ex0001", "again", "completed", "generate-image");
    EXPECT_EQ(published, 0);
    // A blank execution id is ignored: no step is added and nothing is published.
    chat->_upsertMediaToolPlaceholder(" ", "x", "running", "generate-image");
    EXPECT_EQ(published, 0);
    EXPECT_EQ(chat->liveTurn()->streamingEvents().size(), 1);
}

TEST_F(MediaTracking, AnIdNamedInTheTextIsFollowedOnce) {
    auto chunk = std::make_shared<ChunkEvent>();
    // The chunk carries no tool call. The id comes from the quoted text, and the word "music"
    // decides the tool name.
    chunk->text = "Your music is on its way (execution_id: \"abc123XYZ\").";
    chat->_handleStreamEvent(chunk);
    ASSERT_TRUE(step("abc123XYZ"));
    EXPECT_EQ(step("abc123XYZ")->status, "running");
    EXPECT_EQ(step("abc123XYZ")->toolName, "generate-music");
    EXPECT_EQ(step("abc123XYZ")->resultPreview, "Generating media…");
    const int subscriptions = chat->mediaSubscriptionCount();
    // A music run opens one listener, as an image does, and not the three of a video.
    EXPECT_EQ(subscriptions, 1);
    // The same text can reach the controller again, and the id must then not gain a second
    // listener or a second step.
    chat->_handleStreamEvent(chunk);
    EXPECT_EQ(chat->mediaSubscriptionCount(), subscriptions);
    EXPECT_EQ(chat->liveTurn()->streamingEvents().size(), 1);
}

TEST_F(MediaTracking, AnImageWithoutNewsTimesOutOnlyOnceTheServerLedgerIsReadable) {
    chat->startListeningToReviewsCollection("img777", "generate-image");
    // Re-checked at the first tick and then about once a minute, meanwhile a late document is found.
    advanceSeconds(20);
    EXPECT_TRUE(chat->pendingMediaGenerations().contains("img777"));
    // While the server cannot be read, a missing document proves nothing, so the controller must
    // not give up on the run.
    admin.goOffline();
    advanceSeconds(900);
    EXPECT_TRUE(chat->pendingMediaGenerations().contains("img777"));  // offline: never timed out
    EXPECT_FALSE(step("img777")->status == "failed");
    admin.goOnline();
    // At this point 920 seconds have passed and the run is still pending. The next 20 seconds
    // bring a tick that can read the server, finds no document and fails the run.
    advanceSeconds(20);
    EXPECT_FALSE(chat->pendingMediaGenerations().contains("img777"));
    EXPECT_EQ(step("img777")->status, "failed");
    EXPECT_EQ(step("img777")->resultPreview, C::MediaTimedOut);
}

TEST_F(MediaTracking, TheRecheckDeliversWhatTheListenerMissed) {
    chat->startListeningToReviewsCollection("img888", "generate-image");
    // The listener is broken and settled before the document is written, so only the periodic
    // re-check can find the result.
    admin.breakListeners("generation_processes/img888", "unavailable");
    settle();
    serverSet("generation_processes/img888", {{"status", "completed"}, {"image_url", "https://cdn/late.png"}});
    // Four steps of 20 seconds, which is long enough to include a re-check that comes about once a
    // minute.
    advanceSeconds(80);
    ASSERT_EQ(cards().size(), 1);
    EXPECT_EQ(cards()[0]->url, "https://cdn/late.png");
    EXPECT_FALSE(chat->pendingMediaGenerations().contains("img888"));
}

TEST_F(MediaTracking, ClosingCancelsEveryMediaListenerAndTheWatchdog) {
    chat->startListeningToReviewsCollection("vid900", "generate-video");
    chat->startListeningToReviewsCollection("img900", "generate-image");
    // Three listeners for the video and one for the image.
    EXPECT_EQ(chat->mediaSubscriptionCount(), 4);
    chat->onClose();
    EXPECT_EQ(chat->mediaSubscriptionCount(), 0);
    EXPECT_FALSE(chat->mediaWatchdogRunning());
    EXPECT_TRUE(chat->pendingMediaGenerations().isEmpty());
}

TEST_F(MediaTracking, SigningOutForgetsThePersonsExecutions) {
    chat->startListeningToReviewsCollection("img902", "generate-image");
    ASSERT_TRUE(chat->pendingMediaGenerations().contains("img902"));
    signOut();
    EXPECT_TRUE(chat->pendingMediaGenerations().isEmpty());
    EXPECT_EQ(chat->mediaSubscriptionCount(), 0);
    // The owner entry has to go with the rest, or the execution would stay tied to a thread of the
    // person who left.
    EXPECT_FALSE(chat->mediaOwnerOf("img902"));
    EXPECT_FALSE(chat->mediaWatchdogRunning());
}

TEST_F(MediaTracking, SignedOutNothingIsTracked) {
    // The controller outlives the sign-out, so the call itself has to notice that nobody is signed
    // in.
    signOut();
    chat->startListeningToReviewsCollection("img901", "generate-image");
    EXPECT_TRUE(chat->pendingMediaGenerations().isEmpty());
    EXPECT_EQ(chat->mediaSubscriptionCount(), 0);
}

// ---- Approval drafts of a video ----

TEST_F(MediaTracking, AVideoMovedFromPendingToResolvedCompletesThroughTheResolvedListener) {
    chat->startListeningToReviewsCollection("vid100", "generate-video");
    const QString draft = "users/u1/social_post_drafts/d1";
    // The draft names the run but has no video yet, so the run has to stay pending.
    serverSet(draft, {{"pending_execution_ids", {"vid100"}}, {"status", "pending_approval"}});
    settle();
    EXPECT_TRUE(chat->pendingMediaGenerations().contains("vid100"));  // no video yet
    // One write takes the id out of the pending list and puts it into the resolved one. The draft
    // stops matching one listener and starts matching another, and leaving the first must not end
    // the run.
    serverSet(draft, {{"pending_execution_ids", Json::array()},
                      {"resolved_execution_ids", {"vid100"}},
                      {"media_url", "https://cdn/v.mp4"},
                      {"content", "Sunset reel"}});
    settle();
    ASSERT_EQ(cards().size(), 1);
    EXPECT_EQ(cards()[0]->url, "https://cdn/v.mp4");
    EXPECT_EQ(cards()[0]->mediaType, "video");
    // The draft's content becomes the title of the card.
    EXPECT_EQ(cards()[0]->title, "Sunset reel");
    EXPECT_FALSE(chat->pendingMediaGenerations().contains("vid100"));
}

TEST_F(MediaTracking, ADraftWithoutVideoWaitsAndAnErrorDraftFailsWithTheFixedSentence) {
    chat->startListeningToReviewsCollection("vid200", "generate-video");
    // A draft can also name its run in a single executionId field, without either list.
    serverSet("users/u1/social_post_drafts/d2", {{"executionId", "vid200"}, {"status", "draft"}});
    settle();
    EXPECT_TRUE(chat->pendingMediaGenerations().contains("vid200"));
    // The address is trimmed before it reaches the card. With no content to use as a title, the
    // card gets "Generated Video".
    serverSet("users/u1/social_post_drafts/d2", {{"executionId", "vid200"}, {"video_url", " https://cdn/2.mp4 "}});
    settle();
    ASSERT_EQ(cards().size(), 1);
    EXPECT_EQ(cards()[0]->url, "https://cdn/2.mp4");
    EXPECT_EQ(cards()[0]->title, "Generated Video");

    chat->startListeningToReviewsCollection("vid201", "generate-video");
    // The draft's status is trimmed and compared without case, so " Error " fails the run. The
    // step then shows the fixed sentence, since the draft gives no reason of its own.
    serverSet("users/u1/social_post_drafts/d3", {{"executionId", "vid201"}, {"status", " Error "}});
    settle();
    EXPECT_EQ(step("vid201")->status, "failed");
    EXPECT_EQ(step("vid201")->resultPreview, C::VideoDraftFailed);
    EXPECT_FALSE(chat->hasMediaSubscription("draft_vid201"));
}

} // namespace
