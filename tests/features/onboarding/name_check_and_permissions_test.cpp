/*
 * Tests the avatar name check and the permissions step. The name check waits for a quiet spell,
 * asks a validator and drops replies to older text; its tests run on a manual clock, so delays
 * pass only when the clock is advanced and the queued events are drained. The permissions step
 * writes to prefs what has been asked and then replaces the route stack with the app's home, which
 * the registry can override. Those tests share the global registry and navigator, so the fixture
 * sets them up and takes them down in a fixed order.
 */
#include <gtest/gtest.h>

#include "app/app_routes.h"
#include "features/onboarding/avatar_name_check.h"
#include "features/onboarding/onboarding_permissions.h"
#include "features/onboarding/sign_in_routes.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/navigator.h"
#include "services/activity/context_signals_service.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

// A name server that answers each question after `delay` on the test's clock, from `replies`.
struct FakeNameServer {
    QStringList asked;
    // Replies by trimmed name; a name without an entry is reported as available.
    std::map<QString, Json> replies;
    platform::Micros delay = 100ms;

    // The answer is a member coroutine: the check may drop its validator while a call waits.
    AvatarNameCheck::Validator validator() {
        // The lambda captures only `this`, so the server has to outlive any call still waiting.
        // The name is moved into a by-value parameter and so lives in the coroutine's own frame.
        return [this](QString name) { return answer(std::move(name)); };
    }
    QCoro::Task<Json> answer(QString name) {
        // Noted before the wait, so `asked` also lists questions whose answer has not arrived.
        asked << name;
        auto waiting = platform::sleep(delay);
        co_await std::move(waiting);
        const auto it = replies.find(name);
        co_return it != replies.end() ? it->second : Json{{"available", true}, {"message", "Looks good"}};
    }
};

class AvatarNameCheckTest : public ::testing::Test {
protected:
    AvatarNameCheckTest() { check.setValidatorForTesting(names.validator()); }
    void advance(platform::Micros d) {
        clock->advance(d);
        // Resuming one coroutine can queue the next step as a new event, so a single drain might
        // stop halfway between the timer and the visible result.
        for (int i = 0; i < 5; ++i) drainEvents();
    }
    // Members are destroyed in reverse order: `check` goes first, while the server its validator
    // points to and the clock still exist.
    platform::ScopedManualClock clock;
    FakeNameServer names;
    AvatarNameCheck check;
};

// Each edit restarts the 600 ms. "N" is typed at 0 and "No" at 400, so nothing is asked at 999 and
// one question goes out at 1000. Without the restart "N" would have been asked at 600.
TEST_F(AvatarNameCheckTest, OneCheckFor600MsOfQuiet) {
    check.setName("N");
    advance(400ms);
    check.setName("No");
    advance(599ms);
    EXPECT_TRUE(names.asked.isEmpty());
    advance(1ms);
    EXPECT_EQ(names.asked, QStringList{"No"}) << "one check, for the two-letter name";
    EXPECT_TRUE(check.checking());
    EXPECT_FALSE(check.canContinue()) << "not while a check runs";
    advance(100ms);
    EXPECT_FALSE(check.checking());
    EXPECT_TRUE(check.available());
    EXPECT_EQ(check.message(), "Looks good");
    EXPECT_TRUE(check.canContinue());

    check.setName("   ");
    advance(2s);
    EXPECT_EQ(names.asked.size(), 1) << "spaces only: no check";
    EXPECT_FALSE(check.canContinue());
}

TEST_F(AvatarNameCheckTest, ACursorMoveClearsTheAnswerAndAsksAgain) {
    check.setName(" Nova ");
    // 700 ms covers the 600 of quiet and the 100 the reply takes.
    advance(700ms);
    ASSERT_TRUE(check.canContinue());
    check.noteChange();
    EXPECT_FALSE(check.available());
    EXPECT_EQ(check.message(), "");
    EXPECT_FALSE(check.canContinue());
    advance(700ms);
    EXPECT_EQ(names.asked, (QStringList{"Nova", "Nova"})) << "the trimmed name, asked again";
    EXPECT_TRUE(check.canContinue());
}

// On the clock: "Old" is asked at 600 ms and answered at 1600, "Older" is typed at 600, asked at
// 1200 and answered at 2200. At 1600 the first reply arrives while the second question is open,
// and it must change neither the spinner nor the message.
TEST_F(AvatarNameCheckTest, AnAnswerForAnOlderTextIsDropped) {
    names.delay = 1s;
    names.replies["Old"] = Json{{"available", true}, {"message", "old answer"}};
    names.replies["Older"] = Json{{"available", false}, {"message", "Taken"}};
    check.setName("Old");
    advance(600ms);
    ASSERT_TRUE(check.checking());
    check.setName("Older");
    advance(600ms);
    ASSERT_TRUE(check.checking()) << "the newer check runs";
    advance(400ms);  // the first answer arrives
    EXPECT_TRUE(check.checking()) << "the old answer does not clear the newer spinner";
    EXPECT_EQ(check.message(), "");
    advance(600ms);
    EXPECT_FALSE(check.checking());
    EXPECT_FALSE(check.available());
    EXPECT_EQ(check.message(), "Taken");
}

TEST_F(AvatarNameCheckTest, RepliesAreReadStrictly) {
    struct Case {
        Json reply;
        bool available;
        QString message;
    };
    // A string "true" does not count as available, though its message is still shown. A missing
    // message reads as empty and an `error` is not shown. A message of the wrong type spoils the
    // whole reply, so even `available: true` ends in the failure text.
    const std::vector<Case> cases{
        {Json{{"available", "true"}, {"message", "ok"}}, false, "ok"},
        {Json{{"available", true}}, true, ""},
        {Json{{"available", false}, {"error", "HTTP 500"}}, false, ""},
        {Json{{"available", true}, {"message", 7}}, false, AvatarNameCheck::FailureText},
    };
    int i = 0;
    for (const Case &c : cases) {
        const QString name = QStringLiteral("Name%1").arg(++i);
        names.replies[name] = c.reply;
        check.setName(name);
        advance(700ms);
        EXPECT_EQ(check.available(), c.available) << c.reply.dump();
        EXPECT_EQ(check.message(), c.message) << c.reply.dump();
        EXPECT_FALSE(check.checking());
    }
}

// Closes the check at its two vulnerable moments: at 300 ms, before the question is sent, and just
// after 600 ms, while the reply is still 100 ms away. A plain `TEST` with a `unique_ptr` is used
// because the check has to die in mid-test while the server lives on.
TEST(AvatarNameCheckLifetime, ClosingTheScreenCancelsThePendingCheck) {
    platform::ScopedManualClock clock;
    FakeNameServer names;
    auto check = std::make_unique<AvatarNameCheck>();
    check->setValidatorForTesting(names.validator());
    check->setName("Nova");
    clock->advance(300ms);
    check.reset();
    clock->advance(1s);
    drainEvents();
    EXPECT_TRUE(names.asked.isEmpty()) << "no check after the screen closed";

    // A reply on its way when the screen closes lands on nothing.
    check = std::make_unique<AvatarNameCheck>();
    check->setValidatorForTesting(names.validator());
    check->setName("Nova");
    clock->advance(600ms);
    drainEvents();
    ASSERT_TRUE(check->checking());
    check.reset();
    clock->advance(1s);
    drainEvents();
    EXPECT_EQ(names.asked, QStringList{"Nova"});
}

class OnboardingPermissionsTest : public SignedInCloudTest {
protected:
    OnboardingPermissionsTest() : navigator(platform::Registry::instance()) {
        // Routes are set before `replaceAll()`, which needs them to find the page.
        navigator.setRoutes(AppRoutes::allPages());
        platform::Navigator::setInstance(&navigator);
        navigator.replaceAll("/onboarding-permissions");
        settle();
    }
    ~OnboardingPermissionsTest() override {
        // The registry is emptied and pending events are run while the navigator is still the
        // current instance, since either may still reach for it. The pointer is withdrawn last,
        // before the member itself is destroyed.
        platform::Registry::instance().clear();
        settle();
        platform::Navigator::setInstance(nullptr);
    }
    static bool pref(const QString &key) { return platform::prefs::Prefs::instance().getBool(key, false); }
    QString topRoute() const { return navigator.top() ? navigator.top()->name : QString(); }

    platform::Navigator navigator;
};

// This fixture signs nobody in by itself. One key carries the user id, so there is nothing to
// write it under until someone signs in; the other has no id but is held back just the same.
TEST_F(OnboardingPermissionsTest, TheShownMarksNeedASignedInPerson) {
    OnboardingPermissions::markShown();
    EXPECT_FALSE(pref(OnboardingPermissions::NotificationsAskedKey)) << "nobody signed in: no key";
    signIn("u1");
    OnboardingPermissions::markShown();
    EXPECT_TRUE(pref("onboarding_permissions_shown_u1"));
    EXPECT_TRUE(pref("notifications_asked_in_step"));
}

TEST_F(OnboardingPermissionsTest, AllowRunsOnceAndOpensTheJournal) {
    OnboardingPermissions screen;
    int turnedOn = 0;
    screen.setLocationTurnOnForTesting([&]() -> QCoro::Task<QString> {
        ++turnedOn;
        // The 50 ms keep Allow at work long enough for the second `allow()` and the `notNow()` to
        // arrive in the middle of it.
        auto waiting = platform::sleep(50ms);
        co_await std::move(waiting);
        co_return QStringLiteral("on");
    });
    screen.allow();
    screen.allow();
    EXPECT_TRUE(screen.busy());
    screen.notNow();  // refused while Allow works
    EXPECT_FALSE(pref(ContextSignalsService::HealthAskedKey));
    advance(50ms);
    settle();
    EXPECT_EQ(turnedOn, 1);
    EXPECT_TRUE(screen.leaving());
    EXPECT_TRUE(screen.busy()) << "the screen leaves busy";
    EXPECT_TRUE(pref(ContextSignalsService::MotionAskedKey));
    EXPECT_FALSE(pref(ContextSignalsService::HealthAskedKey)) << "Allow handles only the motion ask";
    EXPECT_EQ(topRoute(), "/home");
    // A depth of 1 means the step was replaced, not covered, so going back cannot return to it.
    EXPECT_EQ(navigator.depth(), 1);
}

TEST_F(OnboardingPermissionsTest, NotNowHandlesBothAsksAndAFailedAllowStillEnters) {
    OnboardingPermissions later;
    later.notNow();
    settle();
    EXPECT_TRUE(pref(ContextSignalsService::MotionAskedKey));
    EXPECT_TRUE(pref(ContextSignalsService::HealthAskedKey));
    EXPECT_EQ(topRoute(), "/home");
    // Pressed again after the screen has left: it must not put a second page on the stack.
    later.notNow();
    settle();
    EXPECT_EQ(navigator.depth(), 1);

    navigator.replaceAll("/onboarding-permissions");
    settle();
    server.on("POST", "/api/v1/life-track/enable").reply(500, "{}");
    signIn("u1");
    OnboardingPermissions failing;  // the server refuses to turn sharing on: Allow logs and goes on
    failing.allow();
    ASSERT_TRUE(waitUntil([&] { return topRoute() == "/home"; }));
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/life-track/enable").size(), 1) << "Allow asks the life track's server";
}

} // namespace

namespace {
// The application above the onboarding screens: its home is the desktop workspace.
class WorkspaceSide final : public SignInRoutes::AppSide {
public:
    void bind(platform::Registry &) override {}
    QString translate(const QString &key) const override { return key; }
    QString homeScreen() const override { return QStringLiteral("/workspace"); }
};
} // namespace

TEST_F(OnboardingPermissionsTest, EnteringTheAppLandsOnTheAppsOwnHome) {
    // Has to be registered before `notNow()`, which looks here for the home to open. With no such
    // entry, the tests above land on `/home`.
    platform::Registry::instance().put<SignInRoutes::AppSide>(std::make_shared<WorkspaceSide>(), {.permanent = true});
    OnboardingPermissions screen;
    screen.notNow();
    settle();
    EXPECT_EQ(topRoute(), "/workspace") << "not the phone layout's journal home, which has no rail";
    EXPECT_EQ(navigator.depth(), 1);
}
