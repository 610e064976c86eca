// A new person's first song, through the real application: from an empty home folder they sign
// up and ask the Companion for a song. The song maker on this computer writes it with the
// configured model and plays its two takes; the chat's card shows the song being made, then the
// takes. Playing one brings the player bar; the queue and lyrics open in the side panel, the full
// player shows the cover, the lyrics read from the take's file and the queue, in the light and the
// dark look. After a restart the queue is still there.
#include <gtest/gtest.h>

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "kit/player/now_playing_controller.h"
#include "fake_model_provider.h"
#include "platform/json_fields.h"
#include "platform/prefs/prefs.h"
#include "server/model/model_settings.h"
#include "server/music/tune_renderer.h"
#include "services/music/background_music_service.h"
#include "services/theme/app_theme_service.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

constexpr const char *kMusicHomeVariable = "QH_MUSIC_WALK_HOME";
constexpr const char *kTitle = "Window Rain";

// The endpoint's side: the Companion's turn asks for a song and then says so; the song maker's
// own request gets the song, with two short tunes.
class SongModel {
public:
    explicit SongModel(FakeModelProvider &provider) {
        provider.completions().handle([this](const RecordedRequest &request) { return answer(request.json()); });
    }
    int songRequests = 0;
    QStringList toolResults;

private:
    FakeReply answer(const Json &body) {
        const Json *found = json::member(body, "messages");
        const Json messages = found && found->is_array() ? *found : Json::array();
        if (!messages.empty() && json::string(messages.front(), "role") == u"system" &&
            json::string(messages.front(), "content").startsWith(QStringLiteral("You write songs"))) {
            ++songRequests;
            const Json song = {{"title", kTitle},
                               {"style", "folk, acoustic"},
                               {"mood", "calm"},
                               {"lyrics", "Rain on the window\nI stay inside\nThe kettle is singing\nThe afternoon is mine"},
                               {"tunes",
                                {"X:1\nT:Rain\nM:4/4\nL:1/8\nQ:1/4=160\nK:G\nGABc d2 B2 | c2 A2 B2 G2 | GABc d2 g2 | f2 d2 e4 |\n",
                                 "X:1\nT:Rain\nM:3/4\nL:1/8\nQ:1/4=170\nK:D\nD2 F2 A2 | d4 c2 | B2 A2 F2 | E6 |\n"}}};
            return FakeReply::jsonValue(
                200, {{"choices", {{{"message", {{"role", "assistant"}, {"content", song.dump()}}}}}}});
        }
        const Json &last = messages.empty() ? Json::object() : messages.back();
        FakeReply reply;
        if (json::string(last, "role") == u"tool" && !json::text(last, "content").contains(QStringLiteral("not_run"))) {
            toolResults << json::text(last, "content");
            reply.stream = FakeModelProvider::textReply({QStringLiteral("Your song is on its way.")}).stream();
            return reply;
        }
        // The first call loads the tool's group; the second makes the song.
        if (json::string(last, "role") == u"tool") toolResults << json::text(last, "content");
        const Json args = {{"description", "a rainy afternoon at home, calm folk"}};
        reply.stream = ProviderChunks()
                           .role()
                           .toolCallStart(0, QStringLiteral("call_song"), QStringLiteral("music_generation"))
                           .toolCallArguments(0, QString::fromStdString(args.dump()))
                           .finish(QStringLiteral("tool_calls"))
                           .done()
                           .stream();
        return reply;
    }
};

std::string playerState() {
    BackgroundMusicService &p = BackgroundMusicService::instance();
    NowPlayingController *c = NowPlayingController::registered();
    return "player: track " + std::to_string(p.hasCurrentTrack()) + ", playing " + std::to_string(p.isPlaying()) + ", loading " +
           std::to_string(p.isLoading()) + ", queue " + std::to_string(p.playlist().size()) + "; controller: " +
           (c ? "active " + std::to_string(c->hasActiveAudio()) + ", track " + std::to_string(c->hasCurrentTrack()) +
                    ", full " + std::to_string(c->fullPlayerOpen())
              : std::string("none"));
}

std::string barState(QQuickWindow *window) {
    QQuickItem *bar = window->findChild<QQuickItem *>(QStringLiteral("desktopNowPlayingBar"));
    if (!bar) return "; no bar";
    return "; bar visible " + std::to_string(bar->isVisible()) + " height " + std::to_string(bar->height()) + " implicit " +
           std::to_string(bar->implicitHeight()) + " parent visible " + std::to_string(bar->parentItem() && bar->parentItem()->isVisible());
}

// The lyrics panel shows the song's words. The chat card's take carries them only in its MP3's
// tags, so they are read from the file.
bool lyricsSettled(Walk &walk) {
    return walk.find(QStringLiteral("desktopLyricsPanel")) && walk.showsText(QStringLiteral("Rain on the window")) &&
           !walk.showsText(QStringLiteral("No lyrics"));
}

bool barShown(Walk &walk) {
    QQuickItem *bar = walk.find(QStringLiteral("desktopNowPlayingBar"));
    return bar && bar->height() > 0;
}

// The full player, its three views and the queue sheet, named after the look.
void fullPlayerShots(Walk &walk, const QString &look) {
    walk.click("nowPlayingIdentity");
    QQuickItem *screen = walk.wait("desktopNowPlayingScreen");
    ASSERT_TRUE(screen) << walk.screen().toStdString();
    QTest::qWait(400);
    QQuickItem *tabs = walk.find("fullPlayerTabs", screen);
    ASSERT_TRUE(tabs);
    // The card's takes are the avatar's songs, here as in the library, named as soon as the
    // library lists them.
    QQuickItem *artist = walk.find("fullPlayerArtist", screen);
    ASSERT_TRUE(artist);
    EXPECT_TRUE(walk.waitFor([&] { return artist->property("text").toString() == u"Nova"; }))
        << artist->property("text").toString().toStdString();
    walk.click(walk.find("zqSegment0", tabs));
    ASSERT_TRUE(walk.wait("fullPlayerCover"));
    QTest::qWait(300);
    walk.shot("music-full-cover-" + look);
    walk.click(walk.find("zqSegment1", tabs));
    ASSERT_TRUE(walk.waitFor([&] { return lyricsSettled(walk); }, 10s)) << walk.screen().toStdString();
    QTest::qWait(300);
    walk.shot("music-full-lyrics-" + look);
    walk.click("fullPlayerQueue");
    ASSERT_TRUE(walk.wait("fullPlayerQueueSheet"));
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("queueRow_1") != nullptr; })) << walk.screen().toStdString();
    QTest::qWait(200);
    walk.shot("music-full-queue-" + look);
    walk.click("fullPlayerQueueClose");
    // Full screen: the window goes with the player, and comes back when it leaves.
    walk.click("fullPlayerFullScreen");
    NowPlayingController *controller = NowPlayingController::registered();
    ASSERT_TRUE(controller);
    ASSERT_TRUE(walk.waitFor([&] { return controller->fullScreen(); })) << playerState();
    ASSERT_TRUE(walk.waitFor([&] { return (screen->window()->windowStates() & Qt::WindowFullScreen) != 0; }))
        << "the window did not go full screen";
    QTest::qWait(300);
    walk.shot("music-full-fullscreen-" + look);
    walk.click("fullPlayerFullScreen");
    ASSERT_TRUE(walk.waitFor([&] { return !controller->fullScreen(); }));
    ASSERT_TRUE(walk.waitFor([&] { return (screen->window()->windowStates() & Qt::WindowFullScreen) == 0; }))
        << "the window stayed in full screen";
    walk.click("fullPlayerCollapse");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("desktopNowPlayingScreen") == nullptr; })) << walk.screen().toStdString();
}

TEST(MusicWalk, ANewPersonAsksForASongAndPlaysIt) {
    if (!qEnvironmentVariableIsEmpty(kMusicHomeVariable)) GTEST_SKIP() << "the restarted half runs in its own process";
    if (!server::TuneRenderer::missing().isEmpty()) GTEST_SKIP() << "needs abcmidi, fluidsynth and fluid-soundfont-gm";
    const QString home = TempHome::current()->path();
    ASSERT_TRUE(QDir(home).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()) << "the walk starts from an empty home folder";

    ConfiguredModelEndpoint endpoint;
    SongModel model(endpoint.provider());
    SignInBrowserStandIn browser;
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("music.walk@example.com"));
    if (HasFatalFailure()) return;

    walk.click("railItem_2");
    ASSERT_TRUE(walk.wait("desktopAgentView"));
    walk.type("composer_field", "Make me a calm folk song about a rainy afternoon at home");
    walk.key(Qt::Key_Return);
    ASSERT_TRUE(walk.wait("turn_music_card", 60s)) << "the model was told: " << model.toolResults.join(" || ").toStdString();
    walk.shot("music01-card-making");

    // The takes land on the card.
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText(QString::fromLatin1(kTitle)); }, 120s))
        << "song requests " << model.songRequests << "; told " << model.toolResults.join(" || ").toStdString() << "\n  "
        << walk.screen().toStdString();
    QObject *card = walk.wait("turn_music_card");
    ASSERT_TRUE(card);
    QObject *song = card->property("model").value<QObject *>();
    ASSERT_TRUE(song);
    ASSERT_TRUE(walk.waitFor([&] { return !song->property("busy").toBool() && !song->property("url").toString().isEmpty(); }, 120s))
        << walk.screen().toStdString();
    QTest::qWait(500);
    walk.shot("music02-card-takes");

    // Both takes into the queue: the second, then the first.
    walk.click("nextTake");
    walk.click("musicPlayButton");
    ASSERT_TRUE(walk.waitFor([&] { return barShown(walk); }, 30s)) << playerState() << barState(app.window);
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText(QString::fromLatin1(kTitle) + " (take 2)"); })) << walk.screen().toStdString();
    walk.click("previousTake");
    walk.click("musicPlayButton");
    QQuickItem *title = walk.wait("nowPlayingBarTitle");
    ASSERT_TRUE(title);
    ASSERT_TRUE(walk.waitFor([&] { return title->property("text").toString() == QString::fromLatin1(kTitle) + " (take 1)"; }))
        << title->property("text").toString().toStdString();
    ASSERT_GE(BackgroundMusicService::instance().playlist().size(), 2);
    ASSERT_TRUE(walk.waitFor([&] { return BackgroundMusicService::instance().durationMs() > 0; }, 30s))
        << "the take never loaded; " << walk.screen().toStdString();
    QTest::qWait(500);
    walk.shot("music03-bar");

    // The queue and the lyrics in the side panel, one at a time.
    walk.click("nowPlayingQueue");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("desktopQueuePanel") != nullptr && walk.find("queueRow_0") != nullptr; }))
        << walk.screen().toStdString();
    QTest::qWait(300);
    walk.shot("music04-rail-queue");
    walk.click("nowPlayingLyrics");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("desktopLyricsPanel") != nullptr && walk.find("desktopQueuePanel") == nullptr; }))
        << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return lyricsSettled(walk); })) << walk.screen().toStdString();
    QTest::qWait(300);
    walk.shot("music05-rail-lyrics");
    walk.click("nowPlayingLyrics");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("desktopLyricsPanel") == nullptr; })) << walk.screen().toStdString();

    // Pause from the bar, then the full player in this look.
    walk.click("nowPlayingBarPlay");
    ASSERT_TRUE(walk.waitFor([&] { return !BackgroundMusicService::instance().isPlaying(); }));
    AppThemeService &theme = AppThemeService::fromRegistry();
    const QString firstLook = theme.isLightMode() ? QStringLiteral("light") : QStringLiteral("dark");
    fullPlayerShots(walk, firstLook);
    if (HasFatalFailure()) return;

    // The other brightness, chosen in Settings; the bar stays.
    const bool wasLight = theme.isLightMode();
    walk.click("railItem_16");
    ASSERT_TRUE(walk.wait("settingsView")) << walk.screen().toStdString();
    // The bar takes the foot of the window: the page is scrolled to the chip by its scroller.
    QQuickItem *chip = walk.wait(wasLight ? "brightnessChip_dark" : "brightnessChip_light");
    QQuickItem *scroller = walk.find(QStringLiteral("settingsScroller"));
    ASSERT_TRUE(chip && scroller);
    const QPointF at = chip->mapToItem(scroller->property("contentItem").value<QQuickItem *>(), QPointF(0, 0));
    scroller->setProperty("contentY", std::max(0.0, at.y() - 200));
    QTest::qWait(300);
    walk.click(chip);
    ASSERT_TRUE(walk.waitFor([&] { return theme.isLightMode() != wasLight; }));
    ASSERT_TRUE(barShown(walk));
    walk.click("nowPlayingQueue");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("queueRow_1") != nullptr; })) << walk.screen().toStdString();
    QTest::qWait(300);
    walk.shot(QStringLiteral("music06-bar-queue-") + (wasLight ? "dark" : "light"));
    walk.click("nowPlayingQueue");
    fullPlayerShots(walk, wasLight ? QStringLiteral("dark") : QStringLiteral("light"));
    if (HasFatalFailure()) return;
    // The song's card in this look too: its arrows and its actions.
    walk.click("railItem_2");
    ASSERT_TRUE(walk.wait("turn_music_card")) << walk.screen().toStdString();
    QTest::qWait(500);
    walk.shot(QStringLiteral("music07-card-") + (wasLight ? "dark" : "light"));

    // Another song from the queue.
    BackgroundMusicService &player = BackgroundMusicService::instance();
    const int other = player.currentIndex() == 0 ? 1 : 0;
    walk.click("nowPlayingQueue");
    walk.click(walk.wait(QStringLiteral("queueRow_%1").arg(other)));
    ASSERT_TRUE(walk.waitFor([&] { return player.currentIndex() == other; }));
    walk.click("nowPlayingQueue");
    // Next from the bar: the queue wraps, and the player saves its state a second after the
    // song has loaded, which takes as long as it takes: the restart waits for that save.
    walk.click("nowPlayingNext");
    ASSERT_TRUE(walk.waitFor([&] { return player.currentIndex() == (other + 1) % player.playlist().size(); }));
    qputenv("QH_MUSIC_WALK_QUEUE", QByteArray::number(player.playlist().size()));
    qputenv("QH_MUSIC_WALK_INDEX", QByteArray::number(player.currentIndex()));
    qputenv("QH_MUSIC_WALK_TITLE", player.currentTrack()->title.value_or(QString()).toUtf8());
    const platform::prefs::KeyValueStore &saved = platform::prefs::Prefs::instance();
    ASSERT_TRUE(walk.waitFor([&] { return saved.getInt(QStringLiteral("current_index"), -1) == player.currentIndex(); }, 30s))
        << "saved index " << saved.getInt(QStringLiteral("current_index"), -1) << ", playing " << player.currentIndex();
    restartInChild(kMusicHomeVariable, home, QStringLiteral("MusicWalk.AfterARestart"),
                   {QString::fromLatin1(server::ModelSettings::BaseUrlVariable), QString::fromLatin1(server::ModelSettings::ModelVariable)});
}

// The second half, in its own process over the first half's home folder: the queue and the
// song are back, paused, in the bar, and play from it.
TEST(MusicWalk, AfterARestart) {
    const QString home = qEnvironmentVariable(kMusicHomeVariable);
    if (home.isEmpty()) GTEST_SKIP() << "started by ANewPersonAsksForASongAndPlaysIt";
    useHome(home);

    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    BackgroundMusicService &player = BackgroundMusicService::instance();
    const int queued = qEnvironmentVariableIntValue("QH_MUSIC_WALK_QUEUE");
    ASSERT_GE(queued, 2);
    ASSERT_TRUE(walk.waitFor([&] { return player.isInitialized() && player.playlist().size() == queued; }, 40s))
        << "queue of " << player.playlist().size() << "; " << walk.screen().toStdString();
    ASSERT_TRUE(player.currentTrack());
    EXPECT_EQ(player.currentIndex(), qEnvironmentVariableIntValue("QH_MUSIC_WALK_INDEX"));
    EXPECT_EQ(player.currentTrack()->title.value_or(QString()), qEnvironmentVariable("QH_MUSIC_WALK_TITLE"));
    EXPECT_FALSE(player.isPlaying());
    // The bar is back with the restored song, paused; its play button plays it.
    ASSERT_TRUE(walk.waitFor([&] { return barShown(walk); })) << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText(qEnvironmentVariable("QH_MUSIC_WALK_TITLE"))) << walk.screen().toStdString();
    EXPECT_FALSE(player.isPlaying());
    walk.click("nowPlayingBarPlay");
    EXPECT_TRUE(walk.waitFor([&] { return player.isPlaying(); }, 30s)) << walk.screen().toStdString();
}

} // namespace
