/*
 * Drives the chat controller from a media tool call to its end and checks what becomes of the
 * turn: a card, a failed call, an opened route or nothing new. Tests usually start a listener for
 * an execution id, write a document to the test store and then read the cards, the call's step and
 * the pending map. Media can also be delivered directly, or be found through the ledger, a draft
 * or a replayed turn. Order matters: listening starts while the owning thread is current, and
 * pending work is settled or the clock moved before the checks. One plain test needs no controller
 * and covers the patching of stored replies.
 */
#include <gtest/gtest.h>
#include "media_test_support.h"
#include "features/agent_chat/controller/media_rules.h"
#include "platform/registry/navigator.h"

using namespace qh;
using C = SearchAgentController;
using test::runTask;

namespace {

// The attachment is there only to be found again: patching rebuilds the reply, and the test checks
// that fields other than the events survive.
AgentChatMessage replyWith(QList<Json> events) {
    AgentChatMessage m = AgentChatConversation::createMessage("Here.", "chat_1", std::nullopt, "assistant");
    m.streamingEvents = std::move(events);
    ChatMediaAttachment a;
    a.type = "image";
    a.url = "https://i/kept.png";
    m.mediaAttachments = QList<ChatMediaAttachment>{a};
    return m;
}

// Entry kinds with their status; the reply's own text segments, which the store adds, are left out.
QStringList types(const QList<Json> &events) {
    // An entry without a status keeps its colon, so a media event reads "media_generated:" and a
    // finished call "tool_call:completed". The order of events is kept, which lets one comparison
    // check placement as well as content.
    QStringList out;
    for (const Json &e : events)
        if (e.value("type", "") != "text_segment") out << QString::fromStdString(e.value("type", "")) + ":" + QString::fromStdString(e.value("status", ""));
    return out;
}

// The call is looked up by execution id through the whole list. Of the two replies only the second
// holds e1, so results are read at index 1, and the first, with no events, has to be passed over.
TEST(StoredMediaPatch, DeliveredMediaFollowsItsCallAndAFailureOnlyChangesTheCall) {
    const QList<Json> events{{{"type", "chunk"}},
                             {{"type", "tool_call"}, {"executionId", "e1"}, {"status", "running"}},
                             {{"type", "final_response"}}};
    const QList<AgentChatMessage> messages{replyWith({}), replyWith(events)};
    const Json media{{"type", "media_generated"}, {"url", "https://m/1.png"}};

    // The status passed is "running", yet the call ends as "completed": media in hand outweighs
    // the status argument. The media entry goes directly after its call and before final_response,
    // not at the end of the list.
    auto delivered = qh::media_rules::patchExecutionInMessages(messages, "e1", media, "running");
    ASSERT_TRUE(delivered);
    EXPECT_EQ(types(*(*delivered)[1].streamingEvents),
              (QStringList{"chunk:", "tool_call:completed", "media_generated:", "final_response:"}));
    // The rebuilt reply keeps what it carried.
    ASSERT_TRUE((*delivered)[1].mediaAttachments);
    EXPECT_EQ((*delivered)[1].mediaAttachments->first().url, "https://i/kept.png");

    // Without media the given status is taken as it stands and the message becomes result_preview.
    // No entry is added, so the three events stay three.
    auto failed = qh::media_rules::patchExecutionInMessages(messages, "e1", std::nullopt, "failed", QString("Generation timed out. Please retry."));
    ASSERT_TRUE(failed);
    const QList<Json> &f = *(*failed)[1].streamingEvents;
    EXPECT_EQ(types(f), (QStringList{"chunk:", "tool_call:failed", "final_response:"}));
    EXPECT_EQ(f[1]["result_preview"], "Generation timed out. Please retry.");

    // An execution id that no reply holds gives an empty result instead of an unchanged list, so
    // the caller can tell that nothing was patched.
    EXPECT_FALSE(qh::media_rules::patchExecutionInMessages(messages, "other", media, "completed"));
}

// Adds a record of opened routes to the shared media fixture, and a shortcut to the completion
// handler.
class MediaDelivery : public test::MediaChatTest {
protected:
    void SetUp() override {
        MediaChatTest::SetUp();
        // Navigation is replaced by a record, so a test can check a route and its arguments
        // without a screen.
        chat->openRoute = [this](const QString &route, const QVariantMap &args) { routes.append({route, args}); };
    }
    QList<std::pair<QString, QVariantMap>> routes;

    // Calls the completion handler directly, with no process document or listener in between, so
    // the test chooses the exact payload. Outstanding work is settled before returning, and the
    // caller can read the cards at once.
    void deliver(const QString &id, const QString &tool, const Json &data) {
        runTask(chat->_handleMediaGenerationComplete(id, tool, data));
        settle();
    }
};

// ---- The generation-process document ----

TEST_F(MediaDelivery, FailureStatusesAreCaseBlindButCompletionIsExact) {
    chat->startListeningToReviewsCollection("img300", "generate-image");
    // "Completed" with a capital is not taken as completion, even though an image address is
    // present. No card is made and the id stays pending, so a later write can still settle it.
    serverSet("generation_processes/img300", {{"status", "Completed"}, {"image_url", "https://cdn/a.png"}});
    settle();
    EXPECT_TRUE(cards().isEmpty());
    EXPECT_TRUE(chat->pendingMediaGenerations().contains("img300"));
    // "FAILED" is accepted in capitals. The document's error_message becomes the step's preview,
    // and the id leaves the pending map.
    serverSet("generation_processes/img300", {{"status", "FAILED"}, {"error_message", "Prompt refused"}});
    settle();
    EXPECT_EQ(step("img300")->status, "failed");
    EXPECT_EQ(step("img300")->resultPreview, "Prompt refused");
    EXPECT_FALSE(chat->pendingMediaGenerations().contains("img300"));
}

// For an image with an address, ready_for_processing is as good as completed; for music it is not,
// even when an output with an address is already listed. Both listeners run side by side, so the
// count of one card also shows that the song did not deliver.
TEST_F(MediaDelivery, ReadyForProcessingDeliversAnImageButNotASong) {
    chat->startListeningToReviewsCollection("img301", "generate-image");
    chat->startListeningToReviewsCollection("mus301", "generate-music");
    // The tasks field is JSON text inside the document, not a nested object, so it has to be
    // parsed before its outputs can be read.
    const std::string tasks = R"({"music":{"outputs":[{"url":"https://a/1.mp3"}]}})";
    serverSet("generation_processes/mus301", {{"status", "ready_for_processing"}, {"tasks", tasks}});
    serverSet("generation_processes/img301", {{"status", "ready_for_processing"}, {"image_url", "https://cdn/b.png"}});
    settle();
    ASSERT_EQ(cards().size(), 1);
    EXPECT_EQ(cards()[0]->url, "https://cdn/b.png");
    EXPECT_EQ(cards()[0]->mediaType, "image");
    EXPECT_EQ(step("img301")->status, "completed");
    EXPECT_TRUE(chat->pendingMediaGenerations().contains("mus301"));
    EXPECT_FALSE(chat->pendingMediaGenerations().contains("img301"));
}

// Two outputs of one generation share a single card. Its address and title come from the first
// output, while the lists in the context hold one entry per take, matched by position.
TEST_F(MediaDelivery, TwoMusicOutputsSettleAsTwoTakesWithTheChosenCover) {
    chat->startListeningToReviewsCollection("agent_music_1", "generate-music");
    const std::string tasks = R"({"image":{"outputs":[{"url":"https://c/0.png"},{"url":"https://c/1.png"}],"selected_output":1},
        "music":{"outputs":[{"url":"https://a/1.mp3","duration":183.4,"id":"m1"},{"audio_url":"https://a/2.mp3"}]}})";
    serverSet("generation_processes/agent_music_1", {{"status", "completed"}, {"tasks", tasks}});
    settle();
    ASSERT_EQ(cards().size(), 1);
    const MediaGeneratedEvent &card = *cards()[0];
    EXPECT_EQ(card.url, "https://a/1.mp3");
    EXPECT_EQ(card.coverUrl, "https://c/1.png");
    EXPECT_EQ(card.title, "Track 1");
    ASSERT_TRUE(card.context);
    const Json &ctx = *card.context;
    EXPECT_EQ(ctx["takes"], (Json{"https://a/1.mp3", "https://a/2.mp3"}));
    EXPECT_EQ(ctx["takeCount"], 2);
    EXPECT_EQ(ctx["takeIndex"], 0);
    // 183.4 becomes 183. The second output has no duration and gets a null, which keeps the list
    // in step with the takes.
    EXPECT_EQ(ctx["durations"], (Json{183, nullptr}));
    // These ids are built from the execution id and a position counted from one; the output's own
    // id, m1, does not appear.
    EXPECT_EQ(ctx["musicIds"], (Json{"agent_music_1_track_1", "agent_music_1_track_2"}));
    // Two of the ids stand for the takes and one for the card's own executionId. Repeats are kept,
    // so a caller that wants distinct ids has to reduce the list itself.
    EXPECT_EQ(qh::media_rules::songGenerationIds(ctx), QStringList({"agent_music_1", "agent_music_1", "agent_music_1"}));
    EXPECT_FALSE(chat->pendingMediaGenerations().contains("agent_music_1"));

    // An out-of-range choice takes the first picture.
    chat->startListeningToReviewsCollection("agent_music_2", "generate-music");
    const std::string wide = R"({"image":{"outputs":[{"url":"https://c/0.png"},{"url":"https://c/1.png"}],"selected_output":5},
        "music":{"outputs":[{"url":"https://a/3.mp3"}]}})";
    serverSet("generation_processes/agent_music_2", {{"status", "completed"}, {"tasks", wide}});
    settle();
    ASSERT_EQ(cards().size(), 2);
    EXPECT_EQ(cards()[1]->coverUrl, "https://c/0.png");
}

// For a video, completion without an address is no failure. The controller makes no card and
// subscribes under "draft_resolved_" plus the execution id, so the address can still come from a
// draft.
TEST_F(MediaDelivery, ACompletedVideoWithoutUrlWatchesResolvedDrafts) {
    chat->startListeningToReviewsCollection("vid300", "generate-video");
    serverSet("generation_processes/vid300", {{"status", "completed"}});
    settle();
    EXPECT_TRUE(cards().isEmpty());
    EXPECT_TRUE(chat->hasMediaSubscription("draft_resolved_vid300"));
}

TEST_F(MediaDelivery, AVideoWhoseDocumentVanishesIsFoundInItsDraftByTheRetries) {
    chat->startListeningToReviewsCollection("vid301", "generate-video");
    serverSet("generation_processes/vid301", {{"status", "processing"}});
    settle();
    // Once the document is gone it can no longer report completion, so from here on only the timed
    // look-ups can find the video.
    admin.remove("generation_processes/vid301");
    settle();
    // With the draft written at 15 seconds, the checks want no card at 16 and one card at 17,
    // which pins the successful attempt to the second between them. If the retry schedule changes,
    // these steps have to move with it.
    advance(std::chrono::seconds(15));
    // Only the one-shot look-ups read execution_id, so the draft is found by an attempt.
    serverSet("users/u1/social_post_drafts/d9", {{"execution_id", "vid301"}, {"video_url", "https://cdn/9.mp4"}});
    advance(std::chrono::seconds(1));
    EXPECT_TRUE(cards().isEmpty());
    advance(std::chrono::seconds(1));
    ASSERT_EQ(cards().size(), 1);
    EXPECT_EQ(cards()[0]->url, "https://cdn/9.mp4");
    EXPECT_FALSE(chat->pendingMediaGenerations().contains("vid301"));
}

TEST_F(MediaDelivery, AMusicVideoOpensTheStudioAndMakesNoCard) {
    // This document has the type music_video and a scene list id. It opens the editor instead of
    // making a card, although a video_url is present as well.
    chat->startListeningToReviewsCollection("mv1", "Video_Generation_Tool");
    serverSet("generation_processes/mv1",
              {{"status", "completed"}, {"type", "music_video"}, {"scene_list_id", "sl9"}, {"video_url", "https://v"}});
    settle();
    ASSERT_EQ(routes.size(), 1);
    EXPECT_EQ(routes[0].first, "/video-studio-editor");
    EXPECT_EQ(routes[0].second.value("sceneListId"), "sl9");
    // The document gives no title, so the route receives the fallback "Music Video".
    EXPECT_EQ(routes[0].second.value("scene_list_title"), "Music Video");
    EXPECT_EQ(routes[0].second.value("is_music_video"), true);
    EXPECT_TRUE(cards().isEmpty());
    // The call still has to be closed, or its step would stay running with no card to follow.
    EXPECT_EQ(step("mv1")->resultPreview, "Music Video is ready!");
    EXPECT_EQ(step("mv1")->status, "completed");
}

// The music video made on this computer: the job's document names the file; the thread shows it.
TEST_F(MediaDelivery, AMusicVideoMadeHereArrivesAsAVideoCard) {
    // Here the marker is kind, not type, and there is no scene list id, so the finished job
    // becomes an ordinary video card instead of opening the studio as in the test above.
    chat->startListeningToReviewsCollection("music_video_1", "Video_Generation_Tool");
    serverSet("generation_processes/music_video_1", {{"status", "processing"}, {"kind", "music_video"}});
    settle();
    EXPECT_TRUE(cards().isEmpty());
    serverSet("generation_processes/music_video_1", {{"status", "completed"}, {"kind", "music_video"},
                                                     {"video_url", "https://v/mv.mp4"}, {"thumbnail_url", "https://v/mv.jpg"}});
    settle();
    ASSERT_EQ(cards().size(), 1);
    EXPECT_EQ(cards()[0]->mediaType, "video");
    EXPECT_EQ(cards()[0]->url, "https://v/mv.mp4");
    EXPECT_EQ(cards()[0]->coverUrl, "https://v/mv.jpg");
    EXPECT_FALSE(chat->pendingMediaGenerations().contains("music_video_1"));
}

// ---- Delivery ----

TEST_F(MediaDelivery, TheFirstDeliveryWinsAndTheKindComesFromTheToolWithoutAType) {
    chat->startListeningToReviewsCollection("vid400", "generate-video");
    // The payload has no type, so the kind "video" is taken from the tool name. The picture is
    // named thumbnailUrl here and thumbnail_url in the process document of the test above; both
    // spellings end up as coverUrl.
    deliver("vid400", "generate-video", {{"video_url", "https://v/1.mp4"}, {"thumbnailUrl", "https://v/1.jpg"}});
    // The id is settled by now, so this delivery may neither add a card nor replace the first
    // address.
    deliver("vid400", "generate-video", {{"type", "video"}, {"video_url", "https://v/other.mp4"}});
    ASSERT_EQ(cards().size(), 1);
    EXPECT_EQ(cards()[0]->mediaType, "video");
    EXPECT_EQ(cards()[0]->url, "https://v/1.mp4");
    EXPECT_EQ(cards()[0]->coverUrl, "https://v/1.jpg");
    EXPECT_EQ(cards()[0]->title, "Generated Video");
    EXPECT_FALSE(chat->pendingMediaGenerations().contains("vid400"));
}

// The song is done while the watchdog's re-check is reading: the process document's listener
// settles it, then the re-check's reads answer that it is done too. It lands in the turn once.
TEST_F(MediaDelivery, ASongTheListenerAndTheRecheckBothFindLandsInTheTurnOnce) {
    // The call is stored as running so that the delivery has an entry to patch, and the saved turn
    // can be checked along with the live cards.
    thread = makeThread(thread.id, thread.title, {storedCall("agent_music_4", "generate-music", "running")});
    storeThread(thread);
    chat->setCurrentConversation(thread);
    chat->startListeningToReviewsCollection("agent_music_4", "generate-music");
    settle();
    // The delay has to be set before the clock reaches the re-check at 20 seconds, so that its
    // reads are still open when the listener delivers. Without it the two would not overlap, and
    // the test would say nothing about a double delivery.
    admin.setReadDelay(std::chrono::seconds(1));
    advanceSeconds(20);
    serverSet("generation_processes/agent_music_4",
              {{"status", "completed"}, {"tasks", R"({"music":{"outputs":[{"url":"https://a/4.mp3"}]}})"}});
    // The ledger entry lets the re-check find a finished song too, under the same address.
    serverSet("users/u1/generated_media/agent_music_4", {{"type", "music"}, {"url", "https://a/4.mp3"}});
    settle();
    ASSERT_EQ(cards().size(), 1) << "the listener settles the song";
    // Two seconds outlast the one-second read delay, so the re-check has had its answers before
    // the cards are counted again.
    advanceSeconds(2);
    ASSERT_EQ(cards().size(), 1);
    EXPECT_EQ(cards()[0]->url, "https://a/4.mp3");
    admin.setReadDelay(platform::Micros{0});
    const auto saved = stored(thread.id);
    ASSERT_TRUE(saved);
    EXPECT_EQ(types(*saved->messages[1].streamingEvents), (QStringList{"tool_call:completed", "media_generated:"}));
    EXPECT_FALSE(chat->pendingMediaGenerations().contains("agent_music_4"));
}

TEST_F(MediaDelivery, AnImageTakesEveryOutputOfItsTask) {
    // The blank second address is dropped, which leaves three takes of four outputs. The first
    // usable one becomes the card's own address. No listener was started for this id, so the
    // delivery makes the card without one.
    deliver("img400", "generate-image",
            {{"type", "image"},
             {"tasks", R"({"image":{"outputs":[{"url":"https://i/1"},{"url":" "},{"url":"https://i/2"},{"url":"https://i/3"}]}})"}});
    ASSERT_EQ(cards().size(), 1);
    EXPECT_EQ(cards()[0]->url, "https://i/1");
    const Json &ctx = *cards()[0]->context;
    EXPECT_EQ(ctx["takeCount"], 3);
    EXPECT_EQ(ctx["takes"], (Json{"https://i/1", "https://i/2", "https://i/3"}));
    EXPECT_EQ(ctx["cardKind"], "image-gen");
    EXPECT_EQ(ctx["executionId"], "img400");
}

TEST_F(MediaDelivery, ADeliveryWithoutUrlFailsAndALaterOneIsIgnored) {
    chat->startListeningToReviewsCollection("img401", "generate-image");
    // Metadata that is not JSON must not stop the handler. What ends the call as failed is that no
    // address can be found in the payload.
    deliver("img401", "generate-image", {{"type", "image"}, {"metadata", "not json"}});
    EXPECT_EQ(step("img401")->status, "failed");
    EXPECT_EQ(step("img401")->resultPreview, C::MediaUrlMissing);
    // A failure is final for the id: a good address that arrives afterwards makes no card.
    deliver("img401", "generate-image", {{"type", "image"}, {"image_url", "https://i/late.png"}});
    EXPECT_TRUE(cards().isEmpty());
}

TEST_F(MediaDelivery, MediaOfAThreadNotOpenGoesIntoThatThreadOnly) {
    const AgentChatConversation other =
        makeThread("chat_8600000000002", "Holiday", {storedCall("img500", "generate-image", "running")});
    storeThread(other);
    // The media belongs to the thread that is current when listening starts. Hence the order: open
    // the other thread, listen, then switch back. Listening after the switch would give the image
    // to the wrong thread.
    chat->setCurrentConversation(other);
    chat->startListeningToReviewsCollection("img500", "generate-image");
    chat->setCurrentConversation(thread);  // the person moved on
    // A running call of the open thread's own fills the live turn. With an empty turn, the
    // comparison below would show less about what a foreign delivery leaves untouched.
    chat->_upsertMediaToolPlaceholder("mine01", "x", "running", "generate-image");
    const auto before = chat->liveTurn()->streamingEvents();

    serverSet("generation_processes/img500", {{"status", "completed"}, {"image_url", "https://i/h.png"}});
    settle();
    EXPECT_EQ(chat->liveTurn()->streamingEvents(), before);
    const auto saved = stored(other.id);
    ASSERT_TRUE(saved);
    EXPECT_EQ(types(*saved->messages[1].streamingEvents), (QStringList{"tool_call:completed", "media_generated:"}));
    // The image is not on screen, so a notice names the thread that received it by its title.
    EXPECT_EQ(platform::Navigator::instance().snackbar().title(), "Media Ready");
    EXPECT_EQ(platform::Navigator::instance().snackbar().text(), "🖼️ Image generated in \"Holiday\"");
    EXPECT_EQ(platform::Navigator::instance().snackbar().current().style.value("position"), "top");
}

TEST_F(MediaDelivery, MediaOfAnotherThreadWithoutAMatchingCallJoinsItsLastReply) {
    // The reply is stored without any tool call, so nothing matches mus600. The event is then
    // added to the last reply instead of being dropped.
    const AgentChatConversation other = makeThread("chat_8600000000003", "Songs", {});
    storeThread(other);
    auto event = std::make_shared<MediaGeneratedEvent>(QString("Song"), QString("music"), QString("https://a/s.mp3"));
    event->executionId = QString("mus600");
    runTask(chat->_updateConversationWithMediaDirectly(other.id, event));
    const auto saved = stored(other.id);
    ASSERT_TRUE(saved && saved->messages[1].streamingEvents);
    EXPECT_EQ(types(*saved->messages[1].streamingEvents), QStringList{"media_generated:"});

    AgentChatConversation noReply = makeThread("chat_8600000000004", "Empty", {});
    // Only the first message is left. No reply is made up to hold the media, so the stored count
    // stays at one.
    noReply.messages.removeLast();
    storeThread(noReply);
    runTask(chat->_updateConversationWithMediaDirectly(noReply.id, event));
    EXPECT_EQ(stored(noReply.id)->messages.size(), 1);
}

// Delivery has to reach the stored copy of the open thread as well as the live cards. If the
// stored call stayed "running", reopening the thread would take it up again as unfinished.
TEST_F(MediaDelivery, DeliveredMediaIsWrittenIntoTheOpenThreadsStoredCall) {
    thread = makeThread(thread.id, thread.title, {storedCall("img700", "generate-image", "running")});
    storeThread(thread);
    chat->setCurrentConversation(thread);
    chat->startListeningToReviewsCollection("img700", "generate-image");
    serverSet("generation_processes/img700", {{"status", "completed"}, {"image_url", "https://i/7.png"}});
    settle();
    const auto saved = stored(thread.id);
    ASSERT_TRUE(saved);
    const QList<Json> &events = *saved->messages[1].streamingEvents;
    EXPECT_EQ(types(events), (QStringList{"tool_call:completed", "media_generated:"}));
    EXPECT_EQ(events.last()["url"], "https://i/7.png");
}

// Media that lands after the reply was saved goes onto the reply, and the thread list then
// shows the thread as the store has it.
TEST_F(MediaDelivery, ReSavingLateMediaReloadsTheThreadList) {
    settle();
    // The list starts out empty, so the entry found at the end can only come from a reload set off
    // by the save.
    ASSERT_TRUE(chat->chatHistory().isEmpty());
    // The placeholder puts an event into the live turn, which gives the save something to write
    // onto the stored reply.
    chat->_upsertMediaToolPlaceholder("late01", "x", "running", "generate-image");
    runTask(chat->_persistStreamingEventsToConversation());
    settle();
    const auto saved = stored(thread.id);
    ASSERT_TRUE(saved && saved->messages[1].streamingEvents);
    ASSERT_EQ(chat->chatHistory().size(), 1);
    EXPECT_EQ(chat->chatHistory().first().title, "Beach day");
}

// ---- The ledger ----

TEST_F(MediaDelivery, AMusicLedgerEntrySettlesItsDistinctTakes) {
    chat->startListeningToReviewsCollection("agent_music_9", "generate-music");
    // Of the variant addresses, the first repeats url, the blank one and the number 5 are
    // unusable, and so two takes remain.
    serverSet("users/u1/generated_media/agent_music_9",
              {{"type", "music"},
               {"url", "https://a/A.mp3"},
               {"variant_urls", {"https://a/A.mp3", " ", "https://a/B.mp3", 5}},
               {"duration_seconds", 61.6},
               {"music_id", " mA "},
               {"style_tags", "lofi"},
               {"suno_prompt", "la la"}});
    EXPECT_TRUE(runTask(chat->_tryResolveFromGeneratedMediaLedger("agent_music_9", "generate-music")));
    settle();
    ASSERT_EQ(cards().size(), 1);
    const Json &ctx = *cards()[0]->context;
    EXPECT_EQ(ctx["takes"], (Json{"https://a/A.mp3", "https://a/B.mp3"}));
    // 61.6 is rounded to 62 and counts for the first take only; the second gets a null.
    EXPECT_EQ(ctx["durations"], (Json{62, nullptr}));
    EXPECT_EQ(ctx["musicId"], "mA");
    EXPECT_EQ(ctx["style"], "lofi");
    // The entry's single prompt is repeated for each take, so this list is as long as the list of
    // takes.
    EXPECT_EQ(ctx["prompts"], (Json{"la la", "la la"}));
    EXPECT_FALSE(chat->pendingMediaGenerations().contains("agent_music_9"));
}

// The result of the ledger look-up says whether the id is settled: true after a delivery or a
// failure, false when the entry decides nothing.
TEST_F(MediaDelivery, LedgerEntriesThatFailDeliverOrSettleNothing) {
    chat->startListeningToReviewsCollection("vid800", "generate-video");
    serverSet("users/u1/generated_media/vid800", {{"type", "video"}, {"url", "https://v/8.mp4"}, {"title", " Reel "}});
    EXPECT_TRUE(runTask(chat->_tryResolveFromGeneratedMediaLedger("vid800", "generate-video")));
    settle();
    ASSERT_EQ(cards().size(), 1);
    EXPECT_EQ(cards()[0]->mediaType, "video");
    EXPECT_EQ(cards()[0]->title, "Reel");

    chat->startListeningToReviewsCollection("img800", "generate-image");
    // An entry marked completed but without an address offers nothing to deliver and is no failure
    // either, so the look-up leaves the id open.
    serverSet("users/u1/generated_media/img800", {{"status", "completed"}});
    EXPECT_FALSE(runTask(chat->_tryResolveFromGeneratedMediaLedger("img800", "generate-image")));
    serverSet("users/u1/generated_media/img800", {{"status", "FAILED"}});
    // The failed status is recognised in capitals, and since the entry gives no reason, the step
    // shows the default text.
    EXPECT_TRUE(runTask(chat->_tryResolveFromGeneratedMediaLedger("img800", "generate-image")));
    EXPECT_EQ(step("img800")->resultPreview, C::MediaFailedDefault);
}

TEST_F(MediaDelivery, TheImageCardReadsItsFieldsFromTheLedger) {
    // Loose values are put in order on the way to the card: the text "true" becomes a boolean, the
    // number 3 is dropped from the references, and spaces around the ratio and the prompt are
    // trimmed.
    serverSet("users/u1/generated_media/img900", {{"is_edit", "true"},
                                                  {"reference_urls", {"https://r/1", "https://r/2", 3}},
                                                  {"aspect_ratio", "  16:9 "},
                                                  {"prompt", " a cat "}});
    const Json card = runTask(chat->_imageCardFromLedger("img900"));
    EXPECT_EQ(card, (Json{{"prompt", "a cat"}, {"references", {"https://r/1", "https://r/2"}}, {"aspectRatio", "16:9"},
                          {"isEdit", true}}));
    // An empty id gives an empty object, not an error.
    EXPECT_EQ(runTask(chat->_imageCardFromLedger("")), Json::object());
}

TEST_F(MediaDelivery, AfterTheProcessStreamFailsTheLedgerRetriesFindALateEntry) {
    chat->startListeningToReviewsCollection("img950", "generate-image");
    // With the process listener broken, only the ledger can still bring the image.
    admin.breakListeners("generation_processes/img950", "unavailable");
    settle();
    advance(std::chrono::seconds(10));
    serverSet("users/u1/generated_media/img950", {{"type", "image"}, {"url", "https://i/950.png"}});
    // The entry is written at 10 seconds; there is no card at 13 and one at 14, so the attempt
    // that finds it falls in that last second.
    advance(std::chrono::seconds(3));
    EXPECT_TRUE(cards().isEmpty());
    advance(std::chrono::seconds(1));
    ASSERT_EQ(cards().size(), 1);
    EXPECT_EQ(cards()[0]->url, "https://i/950.png");
}

// ---- Resuming after a reload ----

TEST_F(MediaDelivery, AReplayedTurnFollowsItsRunningMediaAgainUnlessTheProcessIsAlreadyDone) {
    // This process is finished before the replay begins, so img990 has to be delivered from its
    // document and not left pending. vid990 has no document and is followed again, with the
    // current thread as its owner.
    serverSet("generation_processes/img990", {{"status", "completed"}, {"image_url", "https://i/990.png"}});
    chat->reconstructResponseFromStoredEventsPublic({storedCall("vid990", "generate-video", "processing"),
                                                     storedCall("img990", "generate-image", "running")},
                                                    "On it.");
    settle();
    EXPECT_EQ(chat->pendingMediaExecutionIds(), QStringList{"vid990"});
    EXPECT_EQ(chat->mediaOwnerOf("vid990"), thread.id);
    ASSERT_EQ(cards().size(), 1);
    EXPECT_EQ(cards()[0]->url, "https://i/990.png");
}

// Of the three calls only p00001 is resumed: q00001 was merely queued, and d00001 already has its
// media entry.
TEST_F(MediaDelivery, ReopeningResumesRunningCallsAndTimesOutOldOnes) {
    AgentChatConversation old = makeThread(thread.id, thread.title,
                                           {storedCall("q00001", "generate-image", "queued"),
                                            storedCall("p00001", "generate-image", "processing"),
                                            storedCall("d00001", "generate-image", "running"),
                                            Json{{"type", "media_generated"}, {"executionId", "d00001"}, {"url", "https://d"}}});
    // Twenty minutes are 1,200,000,000 microseconds. A resumed call takes its start from the
    // thread's updatedAt and not from the moment of reopening, so it is already old when it is
    // next checked.
    old.updatedAt = platform::Timestamp::fromMicros(platform::now().micros() - 20 * 60 * 1'000'000LL);
    storeThread(old);
    chat->setCurrentConversation(old);
    runTask(chat->_resubscribePendingMediaFromAllMessages(old));
    EXPECT_EQ(chat->pendingMediaExecutionIds(), QStringList{"p00001"});
    EXPECT_EQ(chat->mediaStartedAt("p00001"), old.updatedAt);
    // Twenty seconds bring the next check, which closes the call with the timed-out text.
    advanceSeconds(20);
    EXPECT_TRUE(chat->pendingMediaGenerations().isEmpty());
    EXPECT_EQ(step("p00001")->resultPreview, C::MediaTimedOut);
}

} // namespace
