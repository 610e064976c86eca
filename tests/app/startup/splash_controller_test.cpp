/*
 * Checks how start-up picks its first screen, first through static helpers and then through full
 * runs. The table tests hand made-up facts and documents to SplashController and compare the
 * answers, with no cloud project or clock set up. The flow tests seed the cloud, the fake server,
 * the token store or the notification service, start controller->run() as a background task, move
 * a manual clock past its waits and read the top route. Seeding comes before the run starts,
 * because the run's choice depends on what it finds there.
 */
#include "app/splash_controller.h"
#include "clock_support.h"
#include "services/auth/desktop_session_store.h"
#include "features/onboarding/first_time_flow_controller.h"
#include "platform/prefs/prefs.h"
#include "platform/time/clock.h"
#include "startup_fixture.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;
using platform::ScopedManualClock;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using Doc = qh::SplashFacts::UserDoc;

namespace {

// ownsAvatar has three states: true, false, and nullopt for no answer, for instance because the
// repair failed. A row names the facts it needs and leaves the other fields at their defaults.
TEST(SplashDecision, ChoosesTheFirstScreenFromWhatIsKnown) {
    struct Case {
        const char *label;
        SplashFacts facts;
        FirstScreen expected;
    };
    // A missing document with ownsAvatar true gives Workspace, with false FirstTimeUserFlow. An
    // avatar in the document is not enough by itself: with hasAvatar true, onboarding still open
    // and ownsAvatar false, the person goes to the first-time flow. A pending task leads to
    // AvatarConfirmation whether ownsAvatar is false or nullopt.
    const Case cases[] = {
        {"signed out", {.signedIn = false, .ownsAvatar = std::nullopt}, FirstScreen::Onboarding},
        {"unreadable document keeps the session", {.signedIn = true, .doc = Doc::Unreadable, .ownsAvatar = std::nullopt}, FirstScreen::Workspace},
        {"missing, owns an avatar", {.signedIn = true, .doc = Doc::Missing, .ownsAvatar = true}, FirstScreen::Workspace},
        {"missing, owns none", {.signedIn = true, .doc = Doc::Missing, .ownsAvatar = false}, FirstScreen::FirstTimeUserFlow},
        {"without data, repair failed", {.signedIn = true, .doc = Doc::WithoutData, .ownsAvatar = std::nullopt}, FirstScreen::FirstTimeUserFlow},
        {"complete", {.signedIn = true, .doc = Doc::WithData, .onboardingComplete = true, .hasAvatar = true, .ownsAvatar = std::nullopt}, FirstScreen::Workspace},
        {"lost pointer, repaired",
         {.signedIn = true, .doc = Doc::WithData, .onboardingComplete = true, .ownsAvatar = true}, FirstScreen::Workspace},
        {"avatar but onboarding open, owns none",
         {.signedIn = true, .doc = Doc::WithData, .hasAvatar = true, .ownsAvatar = false}, FirstScreen::FirstTimeUserFlow},
        {"pending avatar task",
         {.signedIn = true, .doc = Doc::WithData, .hasPendingTask = true, .ownsAvatar = false}, FirstScreen::AvatarConfirmation},
        {"pending task, repair failed", {.signedIn = true, .doc = Doc::WithData, .hasPendingTask = true, .ownsAvatar = std::nullopt}, FirstScreen::AvatarConfirmation},
    };
    for (const Case &c : cases) EXPECT_EQ(SplashController::decide(c.facts), c.expected) << c.label;
}

TEST(SplashDecision, ReadsTheUserDocumentsFlags) {
    struct Case {
        const char *label;
        Json data;
        bool onboarding, avatar, pending;
    };
    // Malformed fields read as false instead of failing: a null avatar id, bare text where a map
    // belongs, and an execution id that is present but empty.
    const Case cases[] = {
        {"empty", Json::object(), false, false, false},
        {"complete", {{"onboardingComplete", true}, {"currentAvatar", {{"id", "a1"}}}}, true, true, false},
        {"avatar id null", {{"currentAvatar", {{"id", nullptr}}}}, false, false, false},
        {"avatar as bare text", {{"currentAvatar", "a1"}}, false, false, false},
        {"pending task", {{"pendingAvatarTask", {{"executionId", "x9"}}}}, false, false, true},
        {"empty execution id", {{"pendingAvatarTask", {{"executionId", ""}}}}, false, false, false},
    };
    for (const Case &c : cases) {
        // Fresh facts for each row, because readUserDoc fills the object it is given and a flag
        // left by the row before could hide a miss.
        SplashFacts facts;
        SplashController::readUserDoc(CloudMap::fromJson(c.data), facts);
        EXPECT_EQ(facts.onboardingComplete, c.onboarding) << c.label;
        EXPECT_EQ(facts.hasAvatar, c.avatar) << c.label;
        EXPECT_EQ(facts.hasPendingTask, c.pending) << c.label;
    }
}

// The second flag wins over the first: (true, true) gives 0 ms, not 500 ms. The flow tests lean on
// two of these values, the 1500 ms of a cold start and the 0 ms of a start with a stored
// notification tap.
TEST(SplashDecision, MinimumSplashTimes) {
    EXPECT_EQ(SplashController::minimumSplashTime(false, false), 1500ms);
    EXPECT_EQ(SplashController::minimumSplashTime(true, false), 500ms);
    EXPECT_EQ(SplashController::minimumSplashTime(false, true), 0ms);
    EXPECT_EQ(SplashController::minimumSplashTime(true, true), 0ms);
}

TEST(SplashDecision, TheRecoverableUserDocumentHasItsFieldsInOrder) {
    platform::cloud::CloudUser user;
    user.uid = "u1";
    user.email = "a@b.c";
    user.emailVerified = true;
    const CloudMap doc = SplashController::recoverableUserDocument("u1", user);
    // Comparing string lists depends on order, so a field that is added, dropped or moved in the
    // recoverable document fails here.
    EXPECT_EQ(doc.keys(), QStringList({"uid", "email", "mobileNo", "role", "profile", "entries", "chats", "session", "Stage",
                                       "prompts", "prefs", "onboardingComplete", "emailVerified", "createdAt", "updatedAt"}));
    EXPECT_EQ(doc.value("email").toString(), "a@b.c");
    EXPECT_EQ(doc.value("role").toString(), "user");
    EXPECT_EQ(doc.value("session"), CloudValue(1));
    EXPECT_EQ(doc.value("profile").toMap().keys(), QStringList({"profile_image", "full_name", "description"}));
    EXPECT_TRUE(doc.value("emailVerified").toBool());
    // The field holds a sentinel and not a concrete time, so the test asks for its kind instead of
    // comparing a value.
    EXPECT_TRUE(doc.value("createdAt").isSentinel());

    // With no user to copy from, the email reads as empty text and emailVerified as false.
    const CloudMap anonymous = SplashController::recoverableUserDocument("u2", std::nullopt);
    EXPECT_EQ(anonymous.value("email").toString(), "");
    EXPECT_FALSE(anonymous.value("emailVerified").toBool());
}

class SplashFlowTest : public StartupFixture {
protected:
    // Members are initialised before the constructor body runs, so the manual clock is already in
    // place when cloud() opens the project.
    SplashFlowTest() { cloud(); }
    std::shared_ptr<SplashController> controller = std::make_shared<SplashController>();
    // Time stands still until a test calls advance(), so a run that ends without it did not wait
    // on this clock.
    ScopedManualClock clock;
};

TEST_F(SplashFlowTest, FirstRunWithNobodySignedInShowsOnboardingAfterTheAuthWait) {
    Running run(controller->run());
    // Lets the run go as far as it can without time passing. It must stop at the authentication
    // wait, before app_initialized is written.
    drainEvents();
    EXPECT_FALSE(run.done()) << "waits for the authentication to restore";
    EXPECT_FALSE(platform::prefs::Prefs::instance().containsKey("app_initialized"));
    clock->advance(3s);
    ASSERT_TRUE(waitUntil([&] { return run.done(); }));
    EXPECT_EQ(controller->destination(), FirstScreen::Onboarding);
    EXPECT_EQ(topRoute(), "/onboarding") << "the 3 s wait already covers the minimum";
    EXPECT_TRUE(platform::prefs::Prefs::instance().getBool("app_initialized", false));
    EXPECT_FALSE(AppStateService::state().isColdStart);
    EXPECT_TRUE(NotificationService::instance().isStartupNavigationComplete());
}

TEST_F(SplashFlowTest, AStoredRefreshTokenSignsThePersonInSilently) {
    CloudAuthAdmin auth(cloud());
    auth.createUser("u1");
    admin().set("users/u1", CloudMap::fromJson({{"onboardingComplete", true}, {"currentAvatar", {{"id", "a1"}}}}));
    runTask(DesktopSessionStore::save("refresh-1"));
    // Stops the test here if the token was not stored. Otherwise the run would look like one with
    // nobody signed in, and the failure would show up far from its cause.
    ASSERT_EQ(runTask(DesktopSessionStore::read()), QString("refresh-1"));
    // The reply carries a custom token, not a finished sign-in. The run still has to sign in with
    // it, which the uid check at the end proves.
    server.on("POST", "/api/v2/auth/device/refresh").replyJson(200, {{"custom_token", auth.mintCustomToken("u1").toStdString()}});

    Running run(controller->run());
    clock->advance(3s);
    ASSERT_TRUE(waitUntil([&] { return run.done(); }));
    // Guards the index below, which needs at least one recorded request.
    ASSERT_FALSE(server.requests().isEmpty());
    EXPECT_EQ(server.requests()[0].json(), Json({{"refresh_token", "refresh-1"}}));
    ASSERT_TRUE(cloud().auth().currentUser().has_value());
    EXPECT_EQ(cloud().auth().currentUser()->uid, "u1");
    EXPECT_EQ(topRoute(), "/workspace");
}

TEST_F(SplashFlowTest, ARevokedSessionForgetsItsTokenAndShowsOnboarding) {
    runTask(DesktopSessionStore::save("refresh-1"));
    ASSERT_EQ(runTask(DesktopSessionStore::read()), QString("refresh-1"));
    // On a 401 the run must delete the stored token as well as show onboarding; the last read
    // gives nullopt only if it did.
    server.on("POST", "/api/v2/auth/device/refresh").reply(401, R"({"error":"revoked"})");
    Running run(controller->run());
    clock->advance(3s);
    ASSERT_TRUE(waitUntil([&] { return run.done(); }));
    EXPECT_EQ(topRoute(), "/onboarding");
    EXPECT_EQ(runTask(DesktopSessionStore::read()), std::nullopt);
}

TEST_F(SplashFlowTest, AMissingDocumentIsRecoveredAndAnOwnedAvatarHealsThePointer) {
    // Signs in without writing users/u1, so the run meets a missing document and has to build one.
    signIn("u1");
    admin().set("users/u1/avatars/a1", CloudMap::fromJson({{"name", "Ava"}}));
    // Healing selects only an avatar whose shared document names this person as its owner.
    admin().set("avatars/a1", CloudMap::fromJson({{"name", "Ava"}, {"userId", "u1"}}));
    Running run(controller->run());
    // The decision is made while the clock stands still and is visible before the run ends;
    // navigation then waits for the minimum.
    ASSERT_TRUE(waitUntil([&] { return controller->destination() != FirstScreen::None; }));
    EXPECT_FALSE(run.done()) << "the cold start waits out its minimum";
    clock->advance(1500ms);
    ASSERT_TRUE(waitUntil([&] { return run.done(); }));
    EXPECT_EQ(topRoute(), "/workspace");
    const auto doc = admin().read("users/u1");
    ASSERT_TRUE(doc.has_value());
    // The role shows that the recoverable document was written, and the avatar id below shows that
    // the repair set the pointer.
    EXPECT_EQ(doc->value("role").toString(), "user");
    EXPECT_EQ(doc->value("currentAvatar").toMap().value("id").toString(), "a1");
}

TEST_F(SplashFlowTest, APendingAvatarTaskOpensTheAvatarConfirmation) {
    signIn("u1");
    admin().set("users/u1", CloudMap::fromJson({{"onboardingComplete", false}, {"pendingAvatarTask", {{"executionId", "e1"}}}}));
    Running run(controller->run());
    clock->advance(1500ms);
    ASSERT_TRUE(waitUntil([&] { return run.done(); }));
    EXPECT_EQ(topRoute(), "/avatar-confirmation");
    EXPECT_TRUE(platform::Registry::instance().isRegistered<FirstTimeFlowController>());
}

TEST_F(SplashFlowTest, AServerReadThatTimesOutKeepsThePersonOnTheWorkspace) {
    signIn("u1");
    // The read needs 30 s but the clock moves 4 s, so the run can end only by giving up on the
    // answer. The session is kept, as in the table's row for an unreadable document.
    admin().setReadDelay(std::chrono::seconds(30));
    Running run(controller->run());
    // The run has to reach its read and set its timeout before the clock moves. A timer set after
    // the advance would not be due.
    drainEvents();
    clock->advance(4s);
    ASSERT_TRUE(waitUntil([&] { return run.done(); }));
    EXPECT_EQ(controller->destination(), FirstScreen::Workspace);
    EXPECT_EQ(topRoute(), "/workspace");
}

TEST_F(SplashFlowTest, AStoredNotificationTapSkipsTheMinimumAndIsRoutedRightAfter) {
    signIn("u1");
    admin().set("users/u1", CloudMap::fromJson({{"onboardingComplete", true}, {"currentAvatar", {{"id", "a1"}}}}));
    // The tap comes before start-up navigation is complete, so it is held as pending until the
    // first screen is up.
    NotificationService::instance().handleTap({{"_deepLinkRoute", "music_library"}});
    Running run(controller->run());
    ASSERT_TRUE(waitUntil([&] { return run.done(); })) << "no minimum wait with a stored tap";
    ASSERT_TRUE(waitUntil([&] { return topRoute() == "/music-library"; })) << topRoute().toStdString();
    // Two pages: the tap's route lies on top of the first screen instead of replacing it.
    EXPECT_EQ(navigator.depth(), 2);
    EXPECT_FALSE(NotificationService::instance().hasPendingNavigation());
}

TEST_F(SplashFlowTest, AWarmStartOfASignedInPersonShowsTheWorkspaceAtOnce) {
    // No user document is seeded and the clock is not moved in this test, so the workspace has to
    // appear without a timed wait.
    AppStateService::state().isColdStart = false;
    signIn("u1");
    Running run(controller->run());
    ASSERT_TRUE(waitUntil([&] { return run.done(); }));
    EXPECT_EQ(topRoute(), "/workspace");
    EXPECT_TRUE(NotificationService::instance().isStartupNavigationComplete());
}

TEST_F(SplashFlowTest, TheSplashRouteOwnsItsControllerForAsLongAsItIsShown) {
    signIn("u1");
    admin().set("users/u1", CloudMap::fromJson({{"onboardingComplete", true}, {"currentAvatar", {{"id", "a1"}}}}));
    // The route registers a controller of its own; the fixture's controller member is not run
    // here.
    navigator.replaceAll("/splash");
    ASSERT_TRUE(platform::Registry::instance().isRegistered<SplashController>());
    // The page's run advances on the event loop, so each pass drains events before looking.
    // Because the clock stands still, the page cannot leave yet and find() still has a controller
    // to return.
    ASSERT_TRUE(waitUntil([&] {
        drainEvents();
        return platform::Registry::instance().find<SplashController>()->destination() == FirstScreen::Workspace;
    }));
    clock->advance(1500ms);
    ASSERT_TRUE(waitUntil([&] { return topRoute() == "/workspace"; }));
    EXPECT_FALSE(platform::Registry::instance().isRegistered<SplashController>()) << "removed with the splash page";
}

} // namespace
