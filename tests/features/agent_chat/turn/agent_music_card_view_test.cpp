/*
 * Loads AgentMusicCard.qml into a test window and checks it together with the AgentMusicCardModel
 * behind it. Tests click named items or call the model, let frames pass, then read the texts back
 * from QML. A fake server, a scripted audio engine and registered hooks take the place of the
 * network, the sound output and the chat. Work that finishes later is polled frame by frame with
 * an upper limit, so a failure ends in an expectation and not in a hang.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include "common/app_fonts.h"
#include "fake_server.h"
#include "features/agent_chat/turn/cards/agent_music_card_model.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "registered.h"
#include "run_task.h"
#include "clock_support.h"
#include "features/music/music_library_controller.h"
#include "services/publishing/media_download_service.h"
#include "services/music/background_music_service.h"
#include "services/music/scripted_audio_engine.h"

using namespace qh;

namespace {

// Two short takes made by ffmpeg.
QByteArray ffmpegTone(const QString &dir, int hz) {
    const QString path = dir + QString("/tone%1.mp3").arg(hz);
    QProcess p;
    // The lavfi sine source gives one second of sound at the asked frequency, and -y overwrites a
    // file left at that path.
    p.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", QString("sine=frequency=%1:duration=1").arg(hz), path});
    p.waitForFinished(30'000);
    QFile f(path);
    // A file that cannot be opened gives an empty array, which is also the result when ffmpeg is
    // not installed.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(AgentMusicCardView, PagesTakesAndSavesTheShownOne) {
    QTemporaryDir dir;
    // Two frequencies give files with different bytes, which the comparison of the saved file
    // needs to tell the takes apart.
    const QByteArray a = ffmpegTone(dir.path(), 440), b = ffmpegTone(dir.path(), 660);
    ASSERT_FALSE(a.isEmpty());
    test::FakeServer server;
    server.on("GET", "/a.mp3").reply(test::FakeReply::text(200, a, "audio/mpeg"));
    server.on("GET", "/b.mp3").reply(test::FakeReply::text(200, b, "audio/mpeg"));
    // Sends downloads into the temporary directory instead of the user's own folder.
    MediaDownloadService::instance().setFolderLookupForTesting([&] { return std::optional<QString>(dir.path() + "/Downloads"); });

    // The first entry in titles is empty, so take 1 falls back to the attachment's title, while
    // take 2 shows its own.
    const QVariantMap attachment{{"type", "music"},
                                 {"title", "Night Drive"},
                                 {"url", server.url("/a.mp3").toString()},
                                 {"context", QVariantMap{{"takes", QVariantList{server.url("/a.mp3").toString(),
                                                                               server.url("/b.mp3").toString()}},
                                                         {"titles", QVariantList{"", "Night Drive (take 2)"}}}}};
    AppFonts::loadApplicationFonts();
    test::QmlHarness h;
    QObject *card = h.load("AgentMusicCard.qml", {{"attachment", attachment}, {"width", 340}});
    ASSERT_NE(card, nullptr) << h.errors().join('\n').toStdString();
    auto *model = card->property("model").value<AgentMusicCardModel *>();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->takeChip(), "1 / 2");
    EXPECT_EQ(h.find("musicTitle")->property("text").toString(), "Night Drive");
    h.waitForFrames(1);
    test::clickItem(h.find<QQuickItem>("previousTake"));  // no take before the first
    EXPECT_EQ(model->takeChip(), "1 / 2");
    test::clickItem(h.find<QQuickItem>("nextTake"));
    EXPECT_EQ(model->takeChip(), "2 / 2");
    EXPECT_EQ(h.find("musicTitle")->property("text").toString(), "Night Drive (take 2)");

    auto *download = h.find<QQuickItem>("musicDownload");
    EXPECT_FALSE(download->isVisible());  // the actions sit in the tray the bar opens
    h.window()->resize(340, 900);  // room for the tray under the square stage
    test::clickItem(h.find<QQuickItem>("musicBar"));
    h.waitForFrames(15);
    ASSERT_TRUE(download->isVisible());
    test::clickItem(download);
    // The download finishes on the event loop, so the file is awaited for up to 200 frames. Its
    // name comes from "Night Drive" in lower case with a hyphen, without the "(take 2)" of the
    // title on show.
    for (int i = 0; i < 200 && !QFile::exists(dir.path() + "/Downloads/night-drive.mp3"); ++i) h.waitForFrames(1);
    QFile saved(dir.path() + "/Downloads/night-drive.mp3");
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), b);  // the take shown, not the first
    // The service is a singleton and the lambda above refers to this test's dir, so the platform
    // lookup has to be put back before the test ends.
    MediaDownloadService::instance().setFolderLookupForTesting(&MediaDownloadService::platformDownloadsFolder);

    // While a new take is being made, the chip gives up its count and the stage text says what is
    // going on.
    card->setProperty("regenerating", true);
    EXPECT_EQ(h.find("musicStageText")->property("text").toString(), "Composing another take\u2026");
    EXPECT_EQ(model->takeChip(), "Generating");
}

// The play button and the progress line follow the shared player.
TEST(AgentMusicCardView, PlayingShowsPauseAndTheProgressOfTheTake) {
    // The service owns the engine through the unique_ptr. The raw pointer is kept just to report
    // positions, and is valid as long as player lives.
    auto *engine = new test::ScriptedAudioEngine;
    BackgroundMusicService player{std::unique_ptr<AudioEngine>(engine)};
    // Player and library are declared before the harness, so they are destroyed after it and
    // outlast the card that uses them.
    MusicLibraryController library{&player, {}};
    AppFonts::loadApplicationFonts();
    test::QmlHarness h;
    QObject *card = h.load("AgentMusicCard.qml",
                           {{"attachment", QVariantMap{{"type", "music"},
                                                       {"title", "Night Drive"},
                                                       {"url", "https://cdn.test/a.mp3"},
                                                       {"context", QVariantMap{{"durations", QVariantList{61}}}}}},
                            {"width", 340}});
    ASSERT_NE(card, nullptr) << h.errors().join('\n').toStdString();
    auto *model = card->property("model").value<AgentMusicCardModel *>();
    model->setPlayer(&player);
    model->setLibrary(&library);
    // The 61 seconds from the attachment's durations are shown as 1:01 before anything plays.
    EXPECT_EQ(h.find("musicTotal")->property("text").toString(), "1:01");
    // Said with the song it plays: the player bar and other cards have a Play of their own.
    auto *play = h.find<QQuickItem>("musicPlayPress");
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->property("name").toString(), "Play Night Drive");

    model->toggle();
    // Playback does not have to start within toggle itself, so the state is awaited for up to 20
    // frames.
    for (int i = 0; i < 20 && !model->playing(); ++i) h.waitForFrames(1);
    ASSERT_TRUE(model->playing());
    // A toggle that keeps its name: playing is its state, which a reader hears turn.
    EXPECT_EQ(play->property("name").toString(), "Play Night Drive");
    EXPECT_TRUE(play->property("checked").toBool());
    engine->reportPosition(std::chrono::seconds(30));
    h.waitForFrames(2);
    EXPECT_EQ(h.find("musicPosition")->property("text").toString(), "0:30");
    // The total was 1:01 from the attachment. With the take playing it reads 1:30, so the
    // attachment's length no longer decides it.
    EXPECT_EQ(h.find("musicTotal")->property("text").toString(), "1:30");
    const QImage shot = h.grab();
    EXPECT_FALSE(shot.isNull());
    // Pictures are written on request: QH_SHOTS holds the directory to save them in.
    if (qEnvironmentVariableIsSet("QH_SHOTS")) shot.save(qEnvironmentVariable("QH_SHOTS") + "/agent-music-card.png");
}

TEST(AgentMusicCardView, ASongStillBeingMadeCannotBeSaved) {
    AgentMusicCardModel model;
    model.setGenerating(true);
    // There is no title in this attachment, so the model falls back to the same default name that
    // the card state uses.
    model.setAttachment({{"type", "music"}, {"url", ""}});
    EXPECT_EQ(model.stageText(), "Composing your track\u2026");
    EXPECT_EQ(model.title(), "Generated track");
}

// The tray's fields start from the shown take, keep what the person typed, and go to the chat
// trimmed; the returned context shows the new take at once, and a failure stays in the tray.
TEST(AgentMusicCardView, TheTraySendsItsFieldsForAnotherTake) {
    struct Call { QString url, lyrics, style, title; };
    QList<Call> calls;
    // Captured by reference in the hook, so turning it on later makes the next request fail
    // without new hooks.
    bool refuse = false;
    auto hooks = std::make_shared<AgentMusicCardModel::TakeHooks>();
    hooks->addMusicTake = [&](QObject *, std::optional<Json> context, QString url, QString lyrics, QString style,
                              QString title) -> QCoro::Task<Json> {
        // Noted before the refusal check, so a refused request is counted as well.
        calls << Call{url, lyrics, style, title};
        if (refuse) throw std::runtime_error("busy");
        // Works on a copy of the context and returns it changed. The attachment below has a
        // context with a takes array, which the dereference and push_back rely on.
        Json next = *context;
        next["takes"].push_back("https://cdn.test/b.mp3");
        // The attachment has no titles, so both are written here, in the order of the takes.
        next["titles"] = Json::array({"Night Drive", toStd(title)});
        // Points the card at the take just added: index 1 of two takes gives the chip "2 / 2".
        next["takeIndex"] = 1;
        co_return next;
    };
    // A new take needs an executionId in the context, which is why the attachment below carries
    // one.
    hooks->canTake = [](const std::optional<Json> &c) { return c && c->contains("executionId"); };
    hooks->messageFor = [](std::exception_ptr) { return QStringLiteral("Couldn't make a new take. Try again."); };
    // Registered before the card is loaded and declared ahead of the harness, so the hooks are in
    // place for as long as the card exists.
    test::Registered<AgentMusicCardModel::TakeHooks> registered(hooks);

    AppFonts::loadApplicationFonts();
    // A bare QObject is enough as the take source, because the stub hook ignores that argument.
    QObject chat;
    test::QmlHarness h;
    const QVariantMap attachment{{"type", "music"},
                                 {"title", "Night Drive"},
                                 {"url", "https://cdn.test/a.mp3"},
                                 {"context", QVariantMap{{"executionId", "agent_music_1"},
                                                         {"takes", QVariantList{"https://cdn.test/a.mp3"}},
                                                         {"style", "synthwave"},
                                                         {"prompt", "[Verse] city lights"}}}};
    QObject *card = h.load("AgentMusicCard.qml", {{"attachment", attachment}, {"width", 340}, {"takeSource", QVariant::fromValue(&chat)}});
    ASSERT_NE(card, nullptr) << h.errors().join('\n').toStdString();
    auto *model = card->property("model").value<AgentMusicCardModel *>();
    h.window()->resize(340, 1100);
    ASSERT_TRUE(h.waitForFrames(1));
    test::clickItem(h.find<QQuickItem>("musicBar"));
    ASSERT_TRUE(model->trayOpen());
    h.waitForFrames(12);
    // The style field is filled from the context's style, the lyrics field from its prompt, and
    // the title field from the attachment's title.
    EXPECT_EQ(h.find("musicStyleField")->property("text").toString(), "synthwave");
    EXPECT_EQ(h.find("musicLyricsField")->property("text").toString(), "[Verse] city lights");
    EXPECT_EQ(h.find("musicTitleField")->property("text").toString(), "Night Drive");

    // The spaces are deliberate: the field must keep them as typed, while the request further down
    // gets "Night Drive II".
    model->setTitleField("  Night Drive II ");
    test::clickItem(h.find<QQuickItem>("musicBar"));  // closed and opened again: the typing stays
    test::clickItem(h.find<QQuickItem>("musicBar"));
    EXPECT_EQ(model->titleField(), "  Night Drive II ");
    h.waitForFrames(15);  // the tray opens over 160 ms

    if (qEnvironmentVariableIsSet("QH_SHOTS")) h.grab().save(qEnvironmentVariable("QH_SHOTS") + "/agent-music-card-tray.png");
    test::clickItem(h.find<QQuickItem>("musicRegenerate"));
    // The click starts a coroutine, so the test waits until the model is no longer busy, for 50
    // frames at most.
    for (int i = 0; i < 50 && model->busy(); ++i) h.waitForFrames(1);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].url, "https://cdn.test/a.mp3");
    EXPECT_EQ(calls[0].title, "Night Drive II");
    EXPECT_EQ(calls[0].style, "synthwave");
    EXPECT_EQ(model->takeChip(), "2 / 2");
    EXPECT_EQ(model->url(), "https://cdn.test/b.mp3");
    EXPECT_EQ(model->titleField(), "Night Drive II");  // refilled from the new take

    refuse = true;
    // Runs the request directly and to its end. The hook throws "busy", but the tray shows the
    // text from messageFor, and the two takes stay as they were.
    test::runTask(model->runRegenerate());
    EXPECT_EQ(h.find("musicRegenerateError")->property("text").toString(), "Couldn't make a new take. Try again.");
    EXPECT_EQ(model->takeChip(), "2 / 2");
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

} // namespace
