/*
 * Tests AgentMusicCardModel together with a real BackgroundMusicService and
 * MusicLibraryController, over a scripted audio engine and a manual clock. The fixture wires the
 * card to both; a test acts on the card, calls settle() to let coroutines and timers run, then
 * reads the card, the player or the engine. Some state belongs to the process, such as the learnt
 * lengths, the track cache, the navigator and the website origin, so tests use addresses of their
 * own or put that state back.
 */
#include <gtest/gtest.h>

#include "clock_support.h"
#include "fake_signed_in_user.h"
#include "features/music/music_library_controller.h"
#include "features/agent_chat/turn/cards/agent_music_card_model.h"
#include "registered.h"
#include "run_task.h"
#include <QDesktopServices>
#include "base/config/env_config.h"
#include "platform/registry/navigator.h"
#include "services/music/background_music_service.h"
#include "services/music/music_service.h"
#include "services/music/scripted_audio_engine.h"

namespace qh {
namespace {

using namespace std::chrono_literals;

// The lengths learnt from the player are the process's: each case's takes have addresses of their
// own, so a length an earlier case in the same process learnt is never taken for this one's.
QString takeAddress(int run, const char *name) { return QStringLiteral("https://cdn.test/%1/%2.mp3").arg(run).arg(QLatin1String(name)); }

// The durations are in seconds, and the second one is null: take a is known to last 61 s, while
// take b has no length until something supplies one. The lists are matched by position.
QVariantMap twoTakes(const QString &a, const QString &b) {
    return QVariantMap{{"type", "music"},
                       {"title", "Night Drive"},
                       {"url", a},
                       {"context", QVariantMap{{"takes", QVariantList{a, b}},
                                               {"durations", QVariantList{61, QVariant()}},
                                               {"musicIds", QVariantList{"m-a", "m-b"}},
                                               {"executionId", "agent_music_1"}}}};
}

class SongCardTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so run grows by one each time. It must be declared
    // before takeA and takeB, which are initialised from it.
    inline static int runs = 0;
    const int run = ++runs;
    const QString takeA = takeAddress(run, "a");
    const QString takeB = takeAddress(run, "b");
    // Declared before the player and the card, so that it is in place when they are built and
    // outlives them.
    platform::ScopedManualClock clock;
    // The player's unique_ptr on the next line takes ownership. The raw pointer is kept for
    // scripting the engine, must not be deleted here and is valid as long as player lives.
    test::ScriptedAudioEngine *engine = new test::ScriptedAudioEngine;
    BackgroundMusicService player{std::unique_ptr<AudioEngine>(engine)};
    bool publishDialogOpened = false;
    // prompts() runs while the members are still being initialised, which is fine because its
    // lambdas just capture this and are called later. The card comes last and so is destroyed
    // first, while the player and library it points to still exist.
    MusicLibraryController library{&player, prompts()};
    AgentMusicCardModel card;

    SongCardTest() {
        // No real media pipeline: its network thread reads the environment while the next case
        // sets its home there, and getenv beside setenv crashes.
        card.probe = [](QString) -> QCoro::Task<std::optional<qint64>> { co_return std::nullopt; };
        // By now the probe has been replaced; setting the attachment before that could let the
        // card start the real one.
        card.setPlayer(&player);
        card.setLibrary(&library);
        card.setAttachment(twoTakes(takeA, takeB));
    }
    MusicLibraryController::Prompts prompts() {
        MusicLibraryController::Prompts p;
        // Records that the dialog was asked for and answers with no choice, which is how a closed
        // dialog reads to the library.
        p.askPublish = [this](MusicLibraryController::PublishAsk) -> QCoro::Task<std::optional<MusicLibraryController::PublishChoice>> {
            publishDialogOpened = true;
            co_return std::nullopt;  // the person closes it
        };
        p.snackbar = [](QString, QString, QString, int) {};
        return p;
    }
    // Alternates event handling with small clock steps, 20 x 10 ms = 200 ms of manual time in all.
    // The alternation matters: a coroutine resumed by an event may start a timer, and that timer
    // fires in a later round.
    void settle() {
        for (int i = 0; i < 20; ++i) {
            test::drainEvents();
            clock->advance(10ms);
        }
    }
};

TEST_F(SongCardTest, PlaysTheShownTakeThroughTheSharedPlayer) {
    EXPECT_FALSE(card.thisTake());
    EXPECT_EQ(card.totalText(), "1:01") << "the input's length before the player knows one";
    EXPECT_FALSE(card.canSeek());

    card.toggle();
    settle();
    ASSERT_TRUE(player.currentTrack());
    // The track is put together from the card's lists at the shown index. The name gains the
    // take's number, counted from one, and the 61 s of the context become 61000 ms.
    const MusicTrack &t = *player.currentTrack();
    EXPECT_EQ(t.url, takeA);
    EXPECT_EQ(t.name, "Night Drive (take 1)");
    EXPECT_EQ(t.musicId, "m-a");
    EXPECT_EQ(t.executionId, "agent_music_1");
    EXPECT_EQ(t.type, "music");
    EXPECT_EQ(t.durationMs, 61000);
    EXPECT_EQ(t.rawArtist, "Quarnhold");
    EXPECT_FALSE(library.playerExpanded()) << "a card never opens the full player";
    EXPECT_TRUE(card.thisTake());
    EXPECT_TRUE(card.playing());
    EXPECT_EQ(card.totalText(), "1:30") << "the player's length once it knows it";

    // The scripted track is 90 s long, so 45 s is a fraction of 0.5, and the seek to 0.25 below
    // lands on 22.5 s. Working from the context's 61 s would give other values.
    engine->reportPosition(45s);
    EXPECT_EQ(card.positionText(), "0:45");
    EXPECT_DOUBLE_EQ(card.fraction(), 0.5);
    card.seekTo(0.25);
    EXPECT_EQ(engine->lastSeek, std::chrono::microseconds(22500ms));

    card.toggle();
    settle();
    EXPECT_FALSE(card.playing());
    EXPECT_EQ(engine->sources.size(), 1) << "the same take pauses, it is not started again";
}

TEST_F(SongCardTest, LeavingAPlayingTakePausesItAndRemembersItsLength) {
    card.toggle();
    settle();
    int playerSide = 0;
    // Connected after playback has started, so the count covers just the signals that come with
    // leaving the take.
    QObject::connect(&card, &AgentMusicCardModel::playerChanged, &card, [&] { ++playerSide; });
    card.show(1);
    settle();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(card.thisTake());
    EXPECT_EQ(card.fraction(), 0.0);
    EXPECT_EQ(card.positionText(), "0:00");
    card.seekTo(0.5);
    // lastSeek is an optional that is still empty here, which shows that the seek never reached
    // the engine.
    EXPECT_FALSE(engine->lastSeek) << "the progress line of a take not playing does nothing";
    EXPECT_GT(playerSide, 0);
    // The player's 90 s is remembered for the address, not the 61 s the attachment gave.
    EXPECT_EQ(AgentMusicCardModel::knownDurationMs(takeA), 90000);
}

TEST_F(SongCardTest, PickingATakeOfUnknownLengthProbesItOnce) {
    QStringList probed;
    // Replaces the fixture's probe with one that knows an answer: 125000 ms is 2:05. The list
    // holds takeB alone, because takeA already has a length from the attachment.
    card.probe = [&](QString address) -> QCoro::Task<std::optional<qint64>> {
        probed << address;
        co_return 125000;
    };
    card.show(1);
    settle();
    EXPECT_EQ(probed, QStringList{takeB});
    EXPECT_EQ(card.totalText(), "2:05");
    // show() takes a step and not an index: -1 goes back to the first take and 1 returns to the
    // second, whose length is now remembered.
    card.show(-1);
    card.show(1);
    settle();
    EXPECT_EQ(probed.size(), 1) << "a length once learnt is not probed again";
}

TEST_F(SongCardTest, ATakeFiledUnderAnAvatarPlaysAsThatAvatarsSong) {
    MusicTrack filed;
    filed.name = QStringLiteral("Night Drive");
    filed.url = filed.path = takeA;
    filed.musicId = QStringLiteral("m-a");
    filed.avatarId = QStringLiteral("av1");
    filed.rawAvatarName = QStringLiteral("Nova");
    filed.rawArtist = QStringLiteral("Nova");
    // MusicService is one instance for the process. It is cleared before use so that no earlier
    // track can match, and again at the end so that this one does not leak into later tests.
    MusicService::instance().clearCache();
    MusicService::instance().setCachedTracks(QList<MusicTrack>{filed});
    card.toggle();
    settle();
    ASSERT_TRUE(player.currentTrack());
    // The card's own attachment names no avatar, so this id can come just from the cached track,
    // which shares the take's address and music id.
    EXPECT_EQ(player.currentTrack()->avatarId, std::optional<QString>("av1"));
    EXPECT_EQ(player.currentTrack()->artist(), std::optional<QString>("Nova")) << "the bar and the queue name the avatar";
    MusicService::instance().clearCache();
}

TEST_F(SongCardTest, AClosedPublishDialogRecordsNothing) {
    test::FakeSignedInUser user;
    user.signIn(QStringLiteral("u1"));
    MusicTrack take;
    take.name = QStringLiteral("Night Drive");
    take.url = take.path = takeA;
    take.musicId = QStringLiteral("m-a");
    MusicService::instance().clearCache();
    // The cached track carries the same id and address as the shown take, but no avatar.
    MusicService::instance().setCachedTracks(QList<MusicTrack>{take});
    QList<QStringList> recorded;
    QObject::connect(&card, &AgentMusicCardModel::publishedIdsRecorded, &card, [&](const QStringList &ids) { recorded << ids; });
    // Asks to publish; the fixture's dialog then answers with nothing. The card must end up
    // neither published nor still publishing, and must not announce any ids.
    card.setPublished(true);
    settle();
    EXPECT_TRUE(publishDialogOpened);
    EXPECT_TRUE(recorded.isEmpty());
    EXPECT_FALSE(card.published());
    EXPECT_FALSE(card.publishing());
    MusicService::instance().clearCache();
}

// A new take is in the card's live context before its attachment catches up: its cover and
// length are read from there, not from the first take's lists.
TEST_F(SongCardTest, ANewTakeShowsItsOwnCoverAndLength) {
    const QString takeC = takeAddress(run, "c");
    auto hooks = std::make_shared<AgentMusicCardModel::TakeHooks>();
    // Plays the controller's part: it copies the context it is given, appends a third take and
    // returns lists that line up with the three takes. The second take has neither a length nor a
    // cover.
    hooks->addMusicTake = [&](QObject *, std::optional<Json> context, QString, QString, QString, QString) -> QCoro::Task<Json> {
        Json next = *context;
        next["takes"].push_back(toStd(takeC));
        next["durations"] = Json::array({61, nullptr, 200});
        next["covers"] = Json::array({"https://cdn.test/a.jpg", nullptr, "https://cdn.test/c.jpg"});
        next["takeIndex"] = 2;
        co_return next;
    };
    // The registration lasts until the end of the test, which covers the regeneration below.
    test::Registered<AgentMusicCardModel::TakeHooks> registered(hooks);
    QStringList probed;
    card.probe = [&](QString address) -> QCoro::Task<std::optional<qint64>> {
        probed << address;
        co_return std::nullopt;
    };
    QObject chat;
    card.setTakeSource(&chat);
    QVariantMap attachment = twoTakes(takeA, takeB);
    // toMap() returns a copy, so the changed context has to be inserted into the attachment again.
    QVariantMap context = attachment.value("context").toMap();
    context.insert("covers", QVariantList{"https://cdn.test/a.jpg", QVariant()});
    attachment.insert("context", context);
    attachment.insert("thumbnail_url", "https://cdn.test/song.jpg");
    card.setAttachment(attachment);
    EXPECT_EQ(card.cover(), "https://cdn.test/a.jpg");

    // The card's attachment still lists two takes at this point. The third one's address, cover
    // and length of 200 s, shown as 3:20, can come only from the returned context.
    test::runTask(card.runRegenerate());
    ASSERT_EQ(card.url(), takeC);
    EXPECT_EQ(card.cover(), "https://cdn.test/c.jpg");
    EXPECT_EQ(card.totalText(), "3:20");
    EXPECT_TRUE(probed.isEmpty()) << "a length the context gives is not probed";
    // Steps back to the second take, whose cover is null, so the attachment's thumbnail_url is
    // used.
    card.show(-1);
    EXPECT_EQ(card.cover(), "https://cdn.test/song.jpg") << "a take without a cover of its own shows the song's";
}

TEST(SongCardText, ClockAndTheLengthCache) {
    struct {
        qint64 seconds;
        // A negative time is shown as zero, and minutes are not carried into hours, so 3600 s
        // reads 60:00.
        const char *text;
    } cases[] = {{-3, "0:00"}, {7, "0:07"}, {65, "1:05"}, {3600, "60:00"}};
    for (const auto &c : cases) EXPECT_EQ(AgentMusicCardModel::clockText(c.seconds), c.text) << c.seconds;

    // The cache is shared by the process: first fill it until it empties itself, so that it
    // holds one entry whatever earlier tests left in it.
    AgentMusicCardModel::rememberDuration(QStringLiteral("https://warm/0"), 1000);
    int warm = 1;
    // Adds lengths until the first one is gone, which means the cache has just been emptied and
    // holds the last addition alone. The limit of 500 keeps the loop from running forever if that
    // never happens.
    while (AgentMusicCardModel::knownDurationMs("https://warm/0") && warm < 500)
        AgentMusicCardModel::rememberDuration(QStringLiteral("https://warm/%1").arg(warm++), 1000);
    ASSERT_LT(warm, 500) << "the cache never empties";

    // These 200 join the one left over, making 201. The next new address is one too many: it
    // empties the cache and is then stored as the single entry.
    for (int i = 0; i < 200; ++i) AgentMusicCardModel::rememberDuration(QStringLiteral("https://x/%1").arg(i), 1000);
    EXPECT_TRUE(AgentMusicCardModel::knownDurationMs("https://x/0")) << "201 lengths fit";
    AgentMusicCardModel::rememberDuration(QStringLiteral("https://x/new"), 2000);
    EXPECT_FALSE(AgentMusicCardModel::knownDurationMs("https://x/0")) << "a full cache is emptied whole";
    EXPECT_EQ(AgentMusicCardModel::knownDurationMs("https://x/new"), 2000);
    // A length of zero is not stored, so the take still counts as unknown.
    AgentMusicCardModel::rememberDuration(QStringLiteral("https://x/zero"), 0);
    EXPECT_FALSE(AgentMusicCardModel::knownDurationMs("https://x/zero"));
}

// Stands in for the browser: takes the addresses the app hands the desktop.
class EditorBrowser : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls its handler by name through the meta-object, so this has to be a slot
    // of a Q_OBJECT class.
    void open(const QUrl &url) { opened << url; }
};

// "Edit" opens the shown take's run in the website's music editor; where the browser will not
// open, the notice says where to go on; a website without editors (this computer's own) offers none.
TEST_F(SongCardTest, EditOpensTheShownRunInTheWebsitesMusicEditor) {
    platform::Registry registry;
    platform::Navigator nav{registry};
    // The navigator is a local made known to the whole process, so the pointer is set back to null
    // before the test ends.
    platform::Navigator::setInstance(&nav);
    EnvConfig::overrideOrigins(std::nullopt, QStringLiteral("https://quarnhold.test"));
    QVariantMap attachment = twoTakes(takeA, takeB);
    QVariantMap context = attachment.value("context").toMap();
    // The space and the ampersand check the encoding: they must arrive as %20 and %26, or the
    // ampersand would start another query parameter.
    context.insert("executionIds", QVariantList{"run a&b", "run-2"});
    attachment.insert("context", context);
    card.setAttachment(attachment);
    ASSERT_TRUE(card.canEdit());

    card.edit();  // the offscreen desktop has no browser
    EXPECT_EQ(nav.snackbar().current().text,
              "The music editor is on the web \u2014 open this chat at quarnhold.test to keep working on this track.");

    EditorBrowser browser;
    // Takes over https addresses from here on, so the same call now succeeds and its address is
    // recorded. The handler is unset below, while browser still exists.
    QDesktopServices::setUrlHandler("https", &browser, "open");
    card.edit();
    // Moves to the second take, so the next address must carry run-2: the run is looked up by the
    // shown take's position.
    card.show(1);
    card.edit();
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(browser.opened.size(), 2);
    EXPECT_EQ(browser.opened[0].toString(QUrl::FullyEncoded), "https://quarnhold.test/ai?fromSceneList=run%20a%26b");
    EXPECT_EQ(browser.opened[1].toString(QUrl::FullyEncoded), "https://quarnhold.test/ai?fromSceneList=run-2");

    EnvConfig::overrideOrigins(std::nullopt, QStringLiteral("http://127.0.0.1:8765"));
    EXPECT_FALSE(card.canEdit()) << "this computer's own website has no music editor";
    // Removes both overrides, so that later tests in this process see the normal origins again.
    EnvConfig::overrideOrigins(std::nullopt, std::nullopt);
    platform::Navigator::setInstance(nullptr);
}

} // namespace
} // namespace qh

#include "agent_music_card_model_test.moc"
