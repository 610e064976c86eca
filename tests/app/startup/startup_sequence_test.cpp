/*
 * Checks the start-up as a list of named steps: their order, the conditions that skip them and
 * what a failing step does to the rest. The fixture replaces or wraps a step's work by name,
 * records the names that ran and counts root views through the callback given to the sequence.
 * Some tests run the whole sequence, while others call the work of one step directly, which
 * bypasses that step's condition. Environment variables, preferences, the registry and the cloud
 * project are shared by the process, so tests prepare them before a start and reset them where a
 * second launch is imitated.
 */
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>

#include "app/startup_log.h"
#include "claimed_port.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "services/privacy/journal_privacy_service.h"
#include "message_capture.h"
#include "platform/prefs/prefs.h"
#include "server/product_server.h"
#include "services/cloud/node_nicknames.h"
#include "services/meditation/meditation_service.h"
#include "services/theme/app_theme_service.h"
#include "startup_fixture.h"
#include "temp_home.h"

using namespace qh;
using namespace qh::test;
using platform::Registry;
using platform::prefs::Prefs;

namespace {

QCoro::Task<> nothing() { co_return; }

// The co_return after the throw is not reached, but it makes this function a coroutine. The
// exception is therefore kept in the task and appears when the task is awaited, not when the work
// is called.
QCoro::Task<> fail() {
    throw std::runtime_error("boom");
    co_return;
}

class StartupSequenceTest : public StartupFixture {
protected:
    StartupSequenceTest() {
        // Silencing the debug output would outlive the test.
        sequence.step("LoggingService.initialize")->work = nothing;
        // Wrapping comes after the logging step is stubbed, so that step is recorded too. Work
        // that a test assigns later replaces the wrapper, and such a step no longer shows up in
        // ran.
        for (StartupSequence::Step &s : sequence.steps()) {
            // Copies the work before it is overwritten; a wrapper that looked it up through the
            // step would call itself.
            auto inner = s.work;
            s.work = [this, name = s.name, inner]() -> QCoro::Task<> {
                // The name is noted when the work is called, so a step that fails later is still
                // listed while a skipped one is not.
                ran << name;
                return inner();
            };
        }
    }
    // Turns an exception that escapes run() into false. A failure the sequence handles itself
    // still gives true, so tests of such failures look at the messages and at rootViews as well.
    bool runSequence() {
        try {
            runTask(sequence.run());
            return true;
        } catch (const std::exception &) {
            return false;
        }
    }

    QStringList ran;
    int rootViews = 0;
    // Being declared last, it is destroyed first, while the members used by its callback and by
    // the wrapped steps still exist.
    StartupSequence sequence{[this] { ++rootViews; }};
};

TEST_F(StartupSequenceTest, RunsTheStepsInOrderAndStartsTheRootViewLast) {
    ASSERT_TRUE(runSequence());
    // A step whose condition is false leaves no name, so this is the order for a start with nobody
    // signed in. Adding, moving or renaming a step that runs in such a start means changing this
    // list.
    const QStringList expected{
        "LoggingService.initialize", "openDefaultBox", "MusicService._loadCachedTracksFromDisk", "AppThemeService.init",
        "DesktopEntry.initializeBeforeRunApp", "initAudioTagReader", "initBoxDatabase", "_boundFirestoreStoreOnDesktop",
        "initializeCloudApp", "ProductServer.start", "boundCloudCache", "initMediaSession", "JournalPrivacyService", "NodeNicknames",
        "DeviceRuntime.start", "DevicePresence.resolveName", "EditorPresence.attach", "WatchLinkService.start",
        "WatchMusicBridge.start", "AttributionService.initialize", "NodeAutoJoin.start", "Messages.loadTranslations",
        "StoragePrefs.initializeSync", "AppStateService.initialize", "AppLinkHandler.initialize", "SearchAgentController",
        "MeditationService.ensureRegistered", "MyApp"};
    EXPECT_EQ(ran, expected) << "nobody signed in: no fast path, no self-test";
    EXPECT_EQ(rootViews, 1);
    EXPECT_TRUE(sequence.rootViewStarted());

    Registry &registry = Registry::instance();
    for (bool permanent : {registry.isCreated<AppThemeService>(), registry.isCreated<JournalPrivacyService>(),
                           registry.isCreated<NodeNicknames>(), registry.isCreated<SearchAgentController>(),
                           registry.isCreated<MeditationService>()})
        EXPECT_TRUE(permanent);
    EXPECT_FALSE(Registry::instance().remove<JournalPrivacyService>()) << "start-up entries are permanent";
    // The privacy service's notices reach the person whichever page asked.
    emit registry.find<JournalPrivacyService>()->notice(QStringLiteral("Set up a screen lock first."), true);
    ASSERT_TRUE(waitUntil([] { return platform::Navigator::instance().snackbar().showing(); }));
    EXPECT_EQ(platform::Navigator::instance().snackbar().text(), "Set up a screen lock first.");
    platform::Navigator::instance().snackbar().dismiss();
    EXPECT_FALSE(Messages::keys().isEmpty()) << "translations were loaded before the root view";
}

TEST_F(StartupSequenceTest, GuardedAndStartedStepsFailWithoutStoppingTheStart) {
    struct Case {
        const char *step;
        QString line;  // the debug line the failure leaves; empty = silent
    };
    // Four of these steps report their failure in a debug line and three fail silently; either way
    // the start goes on.
    const Case cases[] = {
        {"DeviceRuntime.start", "[MAIN] DeviceRuntime start error: boom"},
        {"WatchLinkService.start", "[MAIN] WatchLinkService start error: boom"},
        {"WatchMusicBridge.start", "[MAIN] WatchMusicBridge start error: boom"},
        {"AttributionService.initialize", "[MAIN] AttributionService.initialize error: boom"},
        {"EditorPresence.attach", ""},
        {"initAudioTagReader", ""},
        {"AppLinkHandler.initialize", ""},
    };
    for (const Case &c : cases) {
        sequence.step(c.step)->work = fail;
    }
    MessageCapture capture;
    ASSERT_TRUE(runSequence());
    // A step that is started but not awaited may fail after run() has returned, so the event loop
    // gets a turn before the messages are read.
    drainEvents();
    EXPECT_EQ(rootViews, 1);
    for (const Case &c : cases) {
        if (!c.line.isEmpty()) {
            EXPECT_TRUE(capture.texts().contains(c.line)) << c.step;
        }
    }
    // Four of the seven cases expect a line, so a count of 4 also proves that the silent three
    // left none and that no failure was reported twice.
    EXPECT_EQ(capture.texts().filter("boom").size(), 4) << capture.texts().join('\n').toStdString();
}

TEST_F(StartupSequenceTest, AFailingAwaitedStepEndsTheStartBeforeTheRootView) {
    for (const char *name : {"AppThemeService.init", "DesktopEntry.initializeBeforeRunApp", "Messages.loadTranslations",
                             "StoragePrefs.initializeSync"}) {
        // A new sequence for each name keeps the failures apart, so one broken step is tested at a
        // time. The callbacks share one counter, so the final zero covers the four runs together.
        StartupSequence broken([this] { ++rootViews; });
        broken.step("LoggingService.initialize")->work = nothing;
        broken.step(name)->work = fail;
        EXPECT_THROW(runTask(broken.run()), std::runtime_error) << name;
        EXPECT_FALSE(broken.rootViewStarted()) << name;
    }
    EXPECT_EQ(rootViews, 0);
}

TEST_F(StartupSequenceTest, AMissingTranslationAssetStopsTheStart) {
    Messages::setAssetRootForTesting(TempHome::current()->path() + "/nowhere/");
    EXPECT_FALSE(runSequence());
    EXPECT_EQ(rootViews, 0);
    // This step comes right after Messages.loadTranslations in the order, so its absence shows
    // that the start ended there.
    EXPECT_FALSE(ran.contains("StoragePrefs.initializeSync"));
}

TEST_F(StartupSequenceTest, AnExistingCloudAppSkipsTheStoreCheckButStillBoundsTheCache) {
    // Creates the cloud app before the start, so the conditions of the store check and of the
    // initialising step find it and skip both.
    cloud();
    ASSERT_TRUE(runSequence());
    EXPECT_FALSE(ran.contains("_boundFirestoreStoreOnDesktop"));
    EXPECT_FALSE(ran.contains("initializeCloudApp"));
    QFile log(StartupLog::path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The ceiling is 100 x 1024 x 1024 = 104857600 bytes. The line in the log shows that the cache
    // was bounded although the two earlier steps were skipped.
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains("  firestore cache ceiling = 104857600 bytes (persistence true)\n"));
}

// Stored documents keep download links with the storage server's port: each start serves
// storage where the last one did, or on the port the person names.
TEST_F(StartupSequenceTest, StorageIsServedOnTheKeptPortOrOnTheNamedOne) {
    // One computer: a named server would keep the files itself.
    qunsetenv(LocalServer::OriginVariable);
    // Clears the variable however the test ends, also on the early return of a failed ASSERT, so
    // that later tests see no named port.
    struct ScopedPort {
        ~ScopedPort() { qunsetenv(LocalServer::StoragePortVariable); }
        void set(const QByteArray &value) { qputenv(LocalServer::StoragePortVariable, value); }
    } variable;
    // One call imitates one launch: the open project is shut down, the step builds a new one and
    // the port of its storage server is returned.
    const auto start = [&] {
        platform::cloud::CloudProject::shutdown();
        runTask(sequence.step("initializeCloudApp")->work());
        return cloud().storage().serverAddress().port();
    };
    const int first = start();
    ASSERT_GT(first, 0);
    // No port is named for the first two launches, so the second has to come back to the port the
    // first one got.
    EXPECT_EQ(start(), first);

    const test::ClaimedPort claim;
    const int named = claim.number();
    ASSERT_GT(named, 0);
    variable.set(QByteArray::number(named));
    EXPECT_EQ(start(), named);
    // A port number has 16 bits, so 70000 is above the maximum of 65535. The step must fail and
    // not fall back to the kept port.
    variable.set("70000");
    EXPECT_THROW(start(), std::runtime_error);
}

TEST_F(StartupSequenceTest, ANamedServerKeepsTheAccountsAndFilesAndNothingIsServedHere) {
    // Drops any open project, so the step chooses between remote and local anew from the origin
    // variable the fixture has set.
    platform::cloud::CloudProject::shutdown();
    runTask(sequence.step("initializeCloudApp")->work());
    EXPECT_TRUE(cloud().isRemote());
    // The project keeps its origin without a trailing slash, so the expected address is stripped
    // before the two are compared.
    EXPECT_EQ(cloud().serverOrigin(), server.baseUrl().adjusted(QUrl::StripTrailingSlash));
    EXPECT_EQ(cloud().storage().downloadBase(), cloud().serverOrigin()) << "links are the server's";
    EXPECT_NE(cloud().dataDirectory(), platform::cloud::CloudProject::defaultDataDirectory())
        << "this computer's own data stays apart";
    runTask(sequence.step("ProductServer.start")->work());
    EXPECT_EQ(LocalServer::running(), nullptr);
}

// The server served here belongs to the start-up that started it: an exit that never quits the
// event loop (a return from main) still stops it with the engine, before the application goes.
TEST_F(StartupSequenceTest, TheServerServedHereStopsWithTheStartUpThatStartedIt) {
    qunsetenv(LocalServer::OriginVariable);
    platform::cloud::CloudProject::shutdown();
    // Lives outside the block so that the address can still be tested once the start-up object is
    // gone.
    QUrl origin;
    {
        // The end of this block is what stops the server: nothing in the test asks it to stop or
        // quits an event loop.
        StartupSequence start([] {});
        runTask(start.step("initializeCloudApp")->work());
        runTask(start.step("ProductServer.start")->work());
        ASSERT_NE(LocalServer::running(), nullptr);
        origin = QUrl(LocalServer::running()->origin());
        EXPECT_EQ(EnvConfig::serverOrigin(), LocalServer::running()->origin());
        runTask(start.step("ProductServer.start")->work());  // a second start keeps the one there is
        EXPECT_EQ(QUrl(LocalServer::running()->origin()), origin);
    }
    EXPECT_EQ(LocalServer::running(), nullptr);
    // Inside the block the configured origin was the local server's; it must not keep pointing at
    // a server that is gone.
    EXPECT_NE(EnvConfig::serverOrigin(), origin.toString());
    QTcpServer again;
    // Listening on the same host and port works only once the old listener has released it.
    EXPECT_TRUE(again.listen(QHostAddress(origin.host()), quint16(origin.port()))) << "the port is still held";
}

TEST_F(StartupSequenceTest, TheSelfTestVariableStartsOnlyTheTestItNames) {
    const std::pair<const char *, QStringList> cases[] = {
        {"1", {"ScreenShareService.selfTest"}},
        {"2", {"MeshScreenSelfTest.run"}},
        {"3", {"ScreenShareLoopbackTest.run"}},
        {"4", {}},
    };
    const QStringList all{"ScreenShareService.selfTest", "MeshScreenSelfTest.run", "ScreenShareLoopbackTest.run"};
    for (const auto &[value, expected] : cases) {
        qputenv("QUARNHOLD_SCREENSHARE_SELFTEST", value);
        StartupSequence s([] {});
        QStringList started;
        for (const QString &name : all) {
            // Asks the step's condition without running its work, so no self-test really starts. A
            // step with no condition would count as started.
            auto *step = s.step(name);
            if (step->when && !step->when()) continue;
            started << name;
        }
        EXPECT_EQ(started, expected) << value;
    }
    // The variable belongs to the process and would otherwise still select a self-test in the
    // tests that follow.
    qunsetenv("QUARNHOLD_SCREENSHARE_SELFTEST");
}

TEST_F(StartupSequenceTest, KeepsASearchAgentControllerAlreadyRegistered) {
    auto existing = Registry::instance().put(std::make_shared<SearchAgentController>());
    ASSERT_TRUE(runSequence());
    // Compares pointers: the step has to keep this very object, not put a second controller in its
    // place.
    EXPECT_EQ(Registry::instance().find<SearchAgentController>(), existing);
}

// The returning-person fast path: signed in, "onboardingComplete" true, "app_initialized" set.
TEST_F(StartupSequenceTest, OnlyAReturningPersonSkipsTheSplash) {
    struct Case {
        bool signedIn;
        std::optional<bool> onboardingComplete;
        bool appInitialized;
        bool skips;
        bool saysOnboardingNotConfirmed;
    };
    // The first row meets the three conditions and the others break one each. A missing or false
    // onboardingComplete gives the message that onboarding is not confirmed. Rows four and five
    // lack app_initialized or the sign-in, so the splash is shown and neither message appears.
    const Case cases[] = {
        {true, true, true, true, false},
        {true, std::nullopt, true, false, true},
        {true, false, true, false, true},
        {true, true, false, false, false},
        {false, true, true, false, false},
    };
    for (const Case &c : cases) {
        platform::Registry::instance().clear();  // the process state of a fresh launch
        Prefs &prefs = Prefs::instance();
        // A missing onboardingComplete is a case of its own, and a value left by the row before
        // would hide it.
        prefs.clear();
        if (c.onboardingComplete) prefs.setBool("onboardingComplete", *c.onboardingComplete);
        if (c.appInitialized) prefs.setBool("app_initialized", true);
        // The last row signs out explicitly because the four rows before it signed u1 in.
        if (c.signedIn) signIn("u1");
        else runTask(cloud().auth().signOut());

        StartupSequence s([] {});
        s.step("LoggingService.initialize")->work = nothing;
        MessageCapture capture;
        runTask(s.run());
        const std::string label = "signedIn=" + std::to_string(c.signedIn) + " appInitialized=" + std::to_string(c.appInitialized);
        // Skipping the splash must also leave the state a finished splash leaves: isColdStart
        // turns false and start-up navigation counts as complete.
        EXPECT_EQ(AppStateService::state().skipSplash, c.skips) << label;
        EXPECT_EQ(AppStateService::state().isColdStart, !c.skips) << label;
        EXPECT_EQ(NotificationService::instance().isStartupNavigationComplete(), c.skips) << label;
        EXPECT_EQ(capture.texts().contains("DEBUG: Skip splash enabled — returning user, last screen: journal"), c.skips) << label;
        EXPECT_EQ(capture.texts().contains("DEBUG: Skip splash disabled — onboarding not confirmed complete, splash will "
                                           "decide where this account belongs"),
                  c.saysOnboardingNotConfirmed)
            << label;
    }
}

TEST_F(StartupSequenceTest, TheMediaSessionIsPreparedOnceAndNeverFails) {
    platform::ScopedManualClock clock;
    int runs = 0;
    // Takes the place of the real work: it counts its runs, waits 5 ms of manual time and then
    // throws. The wait holds the first preparation open while the second caller arrives.
    StartupSequence::setMediaSessionWorkForTesting([&runs]() -> QCoro::Task<> {
        ++runs;
        co_await platform::sleep(std::chrono::milliseconds(5));
        throw std::runtime_error("audio session refused");
    });
    Running first(StartupSequence::initMediaSession());
    Running second(StartupSequence::initMediaSession());
    // One timer for two callers means that the second joined the preparation already under way;
    // two separate runs would have set two timers.
    ASSERT_TRUE(waitUntil([&] { return clock->pendingTimers() == 1; }));
    EXPECT_FALSE(first.done() || second.done()) << "both wait for the one preparation";
    clock->advance(std::chrono::milliseconds(5));
    ASSERT_TRUE(waitUntil([&] { return first.done() && second.done(); }));
    // The exception from the preparation must not reach either of the callers that waited for it.
    EXPECT_FALSE(first.failed());
    EXPECT_FALSE(second.failed());
    // A call after the end must not prepare again, even though the one attempt failed, so the
    // count stays at 1.
    runTask(StartupSequence::initMediaSession());
    EXPECT_EQ(runs, 1);
}

} // namespace
