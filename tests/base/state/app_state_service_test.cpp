#include <gtest/gtest.h>

#include <chrono>

#include "base/state/app_state_service.h"
#include "message_capture.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"

using namespace std::chrono_literals;
using qh::AppStateService;
using qh::platform::prefs::Prefs;

namespace {

class AppStateServiceTest : public ::testing::Test {
protected:
    // The state of a fresh process over the same preference file.
    static void relaunch() {
        qh::platform::Registry::instance().remove<AppStateService::State>({}, /*force=*/true);
        AppStateService::initialize();
    }

    qh::platform::ScopedManualClock clock;
    Prefs &prefs = Prefs::instance();
};

TEST_F(AppStateServiceTest, NextRunIsWarmOnlyAfterAnUnendedSessionPausedUnderFiveMinutesAgo) {
    enum class Exit { Paused, PausedThenDetached, NeverPaused };
    struct Case {
        const char *name;
        Exit exit;
        std::chrono::milliseconds gap;
        bool warm;
    };
    const Case cases[] = {
        {"paused 299999 ms ago", Exit::Paused, 299999ms, true},
        {"paused exactly 300000 ms ago", Exit::Paused, 300000ms, false},
        {"paused an hour ago", Exit::Paused, 1h, false},
        {"quit in the foreground a second ago", Exit::PausedThenDetached, 1s, false},
        {"first run: never backgrounded", Exit::NeverPaused, 1s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        prefs.clear();
        relaunch();
        AppStateService::markSessionActive();
        if (c.exit != Exit::NeverPaused) AppStateService::markBackgrounded();
        if (c.exit == Exit::PausedThenDetached) AppStateService::markSessionEnded();
        clock->advance(c.gap);

        relaunch();
        EXPECT_EQ(AppStateService::state().isColdStart, !c.warm);
        EXPECT_EQ(AppStateService::isWarmStart(), c.warm);
        // A cold start ends the old session; a warm one keeps it.
        EXPECT_EQ(prefs.getBool("session_active", false), c.warm);
    }
}

TEST_F(AppStateServiceTest, ABackgroundTimeInTheFutureCountsAsWarm) {
    prefs.setBool("session_active", true);
    prefs.setInt("app_backgrounded_at", clock->now().millis() + 3'600'000);
    relaunch();
    EXPECT_FALSE(AppStateService::state().isColdStart);
    EXPECT_EQ(AppStateService::state().backgroundedAt, clock->now().millis() + 3'600'000);
}

TEST_F(AppStateServiceTest, OnceTheFirstScreenIsShownTheRunIsWarmWithoutReadingTheStore) {
    relaunch();
    ASSERT_TRUE(AppStateService::state().isColdStart);
    ASSERT_FALSE(AppStateService::isWarmStart());
    AppStateService::state().isColdStart = false;  // the splash navigated
    EXPECT_TRUE(AppStateService::isWarmStart());
}

TEST_F(AppStateServiceTest, RestoresTheLastScreenAndJournalTabOnlyForAnInitializedApp) {
    prefs.setString("last_active_screen", "music");
    prefs.setInt("journal_inner_tab", 1);
    relaunch();
    EXPECT_EQ(AppStateService::state().lastScreen, "journal");
    EXPECT_EQ(AppStateService::state().journalInnerTab, 0);
    // getLastScreen reads the store whatever the splash did.
    EXPECT_EQ(AppStateService::getLastScreen(), "music");

    prefs.setBool("app_initialized", false);  // only its presence counts
    relaunch();
    EXPECT_EQ(AppStateService::state().lastScreen, "music");
    EXPECT_EQ(AppStateService::state().journalInnerTab, 1);
}

TEST_F(AppStateServiceTest, GetLastScreenFallsBackToTheJournal) {
    EXPECT_EQ(AppStateService::getLastScreen(), "journal");
}

TEST_F(AppStateServiceTest, SavesEachScreenNameOnceInARow) {
    qh::test::MessageCapture log;
    AppStateService::saveLastScreen("music");
    // Someone else changes the key; a repeated "music" must not write again.
    prefs.setString("last_active_screen", "profile");
    AppStateService::saveLastScreen("music");
    EXPECT_EQ(prefs.getString("last_active_screen", ""), "profile");

    AppStateService::saveLastScreen("videos");
    AppStateService::saveLastScreen("music");
    EXPECT_EQ(prefs.getString("last_active_screen", ""), "music");
    EXPECT_EQ(log.texts(), (QStringList{"Saved last screen: music", "Saved last screen: videos",
                                        "Saved last screen: music"}));
}

TEST_F(AppStateServiceTest, JournalTabIsKeptInMemoryAndInTheStore) {
    AppStateService::saveJournalTab(1);
    EXPECT_EQ(AppStateService::state().journalInnerTab, 1);
    EXPECT_EQ(prefs.getInt("journal_inner_tab", -1), 1);
}

TEST_F(AppStateServiceTest, InitializeLogsTheStartKind) {
    qh::test::MessageCapture log;
    relaunch();
    EXPECT_EQ(log.texts(), QStringList{"AppStateService initialized - isColdStart: true"});
}

} // namespace
