/*
 * Checks how further takes of a song or picture are requested, joined to their card and saved. A
 * card's context lists its takes, and the controller finds the card by its media address. Changes
 * reach the thread on screen and, unless it is an editor thread, the store. A song take is
 * requested over HTTP but arrives through the stored message, while the answer for a picture
 * carries the new address itself. The tests therefore combine a local server, the document store
 * and a clock they move themselves.
 */
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include "base/config/env_config.h"
#include "features/agent_chat/controller/media_rules.h"
#include "media_test_support.h"
#include "services/chat/image_take_exception.h"
#include "services/chat/thread_documents.h"

using namespace qh;
using C = SearchAgentController;
using test::runTask;
using test::waitUntil;

namespace {

// The address doubles as a key: the set of takes in flight holds it, and context updates find the
// card by it. The stored entry and the calls must therefore use the same text.
const QString kSong = QStringLiteral("https://a/song.mp3");

Json storedSong(const Json &context) {
    return Json{{"type", "media_generated"}, {"url", kSong.toStdString()}, {"media_type", "music"}, {"context", context}};
}

// The task is run inside the try because a coroutine's exception surfaces when its result is
// taken, not when the task is created. The text returned at the end makes a task that succeeds
// fail the comparison; other exception types pass through.
QString thrownMessage(QCoro::Task<Json> task) {
    try {
        runTask(std::move(task));
    } catch (const ImageTakeException &e) {
        return e.message();
    }
    return QStringLiteral("(no failure)");
}

TEST(MusicTakes, OnlyAgentMusicIdsCanMakeNewTakes) {
    // The list is read first and the single executionId is added after it. The number 7 and
    // "other" are dropped, as they are not agent_music ids.
    EXPECT_EQ(qh::media_rules::songGenerationIds(Json{{"executionIds", {"agent_music_1", 7, "other"}}, {"executionId", "agent_music_2"}}),
              (QStringList{"agent_music_1", "agent_music_2"}));
    EXPECT_TRUE(qh::media_rules::songGenerationIds(Json{{"executionId", "suno_1"}}).isEmpty());
    EXPECT_TRUE(qh::media_rules::songGenerationIds(std::nullopt).isEmpty());
}

class MediaTakes : public test::MediaChatTest {
protected:
    // Points the configured addresses at the test's own server for as long as the fixture lives.
    EnvConfig::ScopedOverride website{server.baseUrl().toString(), server.baseUrl().toString()};

    // The open thread as the store gives it back, so that its messages carry their slot ids.
    void openStoredSong(const Json &context) {
        thread = makeThread(thread.id, thread.title, {storedSong(context)});
        storeThread(thread);
        thread = *stored(thread.id);
        chat->setCurrentConversation(thread);
    }
};

TEST_F(MediaTakes, SettlingSkipsTakesWithoutAudioAndCountsPositionsForTitles) {
    // The first take has no audio and is skipped, but it still counts as a position, so the second
    // is titled "Track 2" while takeCount is 1. Its address is found inside metadata, which is
    // JSON text.
    runTask(chat->_settleMusicTakes("agent_music_5", {Json{{"title", "No audio"}}, Json{{"metadata", R"({"audio_url":"https://a/2"})"}}},
                                    std::nullopt, QString(" calm piano "), std::nullopt, QString("jazz")));
    ASSERT_EQ(cards().size(), 1);
    EXPECT_EQ(cards()[0]->title, "Track 2");
    EXPECT_EQ(cards()[0]->url, "https://a/2");
    const Json &ctx = *cards()[0]->context;
    EXPECT_EQ(ctx["takeCount"], 1);
    EXPECT_EQ(ctx["brief"], "calm piano");
    EXPECT_EQ(ctx["styles"], Json{"jazz"});
    // When no take has a duration the key is left out altogether, rather than filled with nulls.
    EXPECT_FALSE(ctx.contains("durations"));

    chat->startListeningToReviewsCollection("agent_music_6", "generate-music");
    // With no playable take there is no new card, and the count stays at one from above. The id
    // must still leave the pending map, or it would be followed for nothing.
    runTask(chat->_settleMusicTakes("agent_music_6", {Json{{"title", "silent"}}}, std::nullopt));
    EXPECT_EQ(cards().size(), 1);
    EXPECT_FALSE(chat->pendingMediaGenerations().contains("agent_music_6"));
}

TEST_F(MediaTakes, ANewSongTakeArrivesThroughTheStoredMessage) {
    const Json context{{"cardKind", "music"}, {"takes", {kSong.toStdString()}}, {"executionIds", {"agent_music_7"}}};
    openStoredSong(context);
    server.on("POST", "/api/studio/music-take").reply(200, "{}");
    // The task runs up to its first wait as soon as it is created, so the in-flight mark can be
    // checked before anything is awaited.
    auto adding = chat->addMusicTake(context, kSong, "", "lofi", "Again");
    EXPECT_TRUE(chat->musicTakesInFlight().contains(kSong));
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo("POST", "/api/studio/music-take").size() == 1; }));
    const Json body = server.requestsTo("POST", "/api/studio/music-take")[0].json();
    // The empty third argument leaves no key in the request body.
    EXPECT_EQ(body, (Json{{"executionId", "agent_music_7"},
                          {"conversationId", ThreadDocuments::conversationIdFor(thread.id).toStdString()},
                          {"title", "Again"},
                          {"style", "lofi"}}));

    // The server's answer held no take. What ends the wait is the message document, where the list
    // grows from one address to two.
    Json grown = context;
    grown["takes"] = {kSong.toStdString(), "https://a/take2.mp3"};
    const QString messagePath = "users/u1/conversations/" + ThreadDocuments::conversationIdFor(thread.id) + "/messages/" +
                                thread.messages[1].id;
    admin.merge(messagePath, platform::cloud::CloudMap::fromJson(
                                 {{"blocks", {{{"type", "media"}, {"url", kSong.toStdString()}, {"context", grown}}}}}));
    const Json next = runTask(std::move(adding));
    EXPECT_EQ(next["takes"].size(), 2);
    EXPECT_FALSE(chat->musicTakesInFlight().contains(kSong));
}

TEST_F(MediaTakes, SongTakesFailWithSentencesForThePerson) {
    EXPECT_EQ(thrownMessage(chat->addMusicTake(Json{{"executionId", "suno_1"}}, kSong, "", "", "")),
              "This track cannot be regenerated here.");
    // This id is of the accepted kind, but the open thread has no message with the song yet, so
    // there is nowhere for a new take to arrive.
    const Json context{{"executionId", "agent_music_8"}};
    EXPECT_EQ(thrownMessage(chat->addMusicTake(context, kSong, "", "", "")), "Open this chat again, then try once more.");

    openStoredSong(context);
    // No answer is set up for the route yet, so the request fails. The in-flight mark has to be
    // cleared then, or the card would look busy for good.
    EXPECT_EQ(thrownMessage(chat->addMusicTake(context, kSong, "", "", "")), "The track could not be started. Try again.");
    EXPECT_TRUE(chat->musicTakesInFlight().isEmpty());

    server.on("POST", "/api/studio/music-take").reply(200, "{}");
    auto waiting = chat->addMusicTake(context, kSong, "", "", "");
    // The count is two because the failed attempt above reached the server as well.
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo("POST", "/api/studio/music-take").size() == 2; }));
    // The answer crosses a real loopback socket: let it arrive (real time, not the test's
    // clock) before moving the clock past the request's own time limit.
    QElapsedTimer real;
    real.start();
    while (real.elapsed() < 300) test::drainEvents();
    advance(C::MusicTakeWait);
    EXPECT_EQ(thrownMessage(std::move(waiting)),
              "The new take is taking longer than usual — it will appear here when it is ready.");
}

TEST_F(MediaTakes, TheSongCardsPublishReachesTheStoredTurnThroughItsQmlCall) {
    const Json context{{"cardKind", "music"}, {"takes", {kSong.toStdString()}}};
    openStoredSong(context);
    // QML hands over a plain map and string list, which have to be turned into JSON. invokeMethod
    // looks the method up by name and argument types at run time and returns false when none fits,
    // so the assertion also guards the signature.
    const QVariantMap fromQml{{QStringLiteral("cardKind"), QStringLiteral("music")},
                              {QStringLiteral("takes"), QStringList{kSong}}};
    ASSERT_TRUE(QMetaObject::invokeMethod(&*chat, "recordMusicPublished", Q_ARG(QVariantMap, fromQml),
                                          Q_ARG(QString, kSong), Q_ARG(QStringList, QStringList{QStringLiteral("t9")})));
    settle();
    const auto saved = stored(thread.id);
    ASSERT_TRUE(saved && saved->messages.size() == 2 && saved->messages[1].streamingEvents);
    Json stored;
    for (const Json &e : *saved->messages[1].streamingEvents)
        if (e.value("type", "") == "media_generated") stored = e["context"];
    EXPECT_EQ(stored.value("publishedIds", Json()), Json{"t9"});
    EXPECT_EQ(stored.value("cardKind", Json()), "music");
}

TEST_F(MediaTakes, PublishedTakesReachTheCardAndAnEditorThreadOnlyOnScreen) {
    const Json context{{"cardKind", "music"}, {"takes", {kSong.toStdString()}}};
    openStoredSong(context);
    // The new context is returned at once, while the store is only checked after settle() has let
    // the saving finish.
    const Json next = chat->setMusicPublished(context, kSong, {"t1"});
    settle();
    EXPECT_EQ(next["publishedIds"], Json{"t1"});
    const auto saved = stored(thread.id);
    ASSERT_TRUE(saved && saved->messages.size() == 2 && saved->messages[1].streamingEvents);
    bool found = false;
    for (const Json &e : *saved->messages[1].streamingEvents)
        if (e.value("type", "") == "media_generated") found = e["context"].value("publishedIds", Json()) == Json{"t1"};
    EXPECT_TRUE(found);

    // The copy keeps the stored thread's id and changes only its surface. A save made by mistake
    // would land in the same document, where the last check would find takeIndex.
    AgentChatConversation editor = *chat->currentConversation();
    editor.surface = QStringLiteral("studio");
    chat->setCurrentConversation(editor);
    Json onScreenOnly = context;
    onScreenOnly["takeIndex"] = 3;
    runTask(chat->_applyMediaContext(kSong, onScreenOnly));
    Json shown;
    ASSERT_TRUE(chat->currentConversation()->messages[1].streamingEvents);
    for (const Json &e : *chat->currentConversation()->messages[1].streamingEvents)
        if (e.value("type", "") == "media_generated") shown = e["context"];
    EXPECT_EQ(shown["takeIndex"], 3);
    const auto after = stored(thread.id);
    ASSERT_TRUE(after && after->messages.size() == 2 && after->messages[1].streamingEvents);
    for (const Json &e : *after->messages[1].streamingEvents)
        if (e.value("type", "") == "media_generated") EXPECT_FALSE(e["context"].contains("takeIndex"));
}

TEST_F(MediaTakes, APictureTakeKeepsTheCardsOwnPictureFirst) {
    const QString own = QStringLiteral("https://i/own.png");
    thread = makeThread(thread.id, thread.title,
                        {Json{{"type", "media_generated"}, {"url", own.toStdString()}, {"media_type", "image"}}});
    storeThread(thread);
    thread = *stored(thread.id);
    chat->setCurrentConversation(thread);
    server.on("POST", "/api/studio/gen-frame").reply(200, R"({"url":"https://i/new.png"})");
    // The card has no takes of its own yet, so its address has to be put in front of the new one,
    // or the first picture would be lost. takeIndex 1 then selects the new picture.
    const Json next = runTask(chat->addImageTake("1:1", Json{{"isEdit", true}}, own, "brighter", {}));
    EXPECT_EQ(next["takes"], (Json{own.toStdString(), "https://i/new.png"}));
    EXPECT_EQ(next["takeIndex"], 1);
    EXPECT_EQ(next["cardKind"], "image-gen");
    // Without references the take is no edit.
    EXPECT_FALSE(server.requestsTo("POST", "/api/studio/gen-frame")[0].json().contains("edit"));
    Json shown;
    for (const Json &e : *chat->currentConversation()->messages[1].streamingEvents)
        if (e.value("type", "") == "media_generated") shown = e["context"];
    EXPECT_EQ(shown, next);
}

} // namespace
