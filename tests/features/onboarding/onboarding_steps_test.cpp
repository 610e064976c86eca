/*
 * Drives the onboarding controllers directly, without any QML, and reads the result from their
 * state and from the route stack. The fixture's navigator is installed as the process-wide
 * instance, so a controller's own navigation lands on the stack the tests inspect. Route changes
 * are read after drainEvents(), and time moves only through the manual clock. Answers pass from a
 * question controller into the flow controller held by the shared registry, where a later
 * controller finds them again.
 */
#include <gtest/gtest.h>

#include "app/app_routes.h"
#include "features/onboarding/first_time_flow_controller.h"
#include "features/onboarding/onboarding_controller.h"
#include "features/onboarding/onboarding_question_controller.h"
#include "platform/registry/navigator.h"
#include "platform/time/clock.h"
#include "run_task.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

class OnboardingStepsTest : public ::testing::Test {
protected:
    OnboardingStepsTest() : navigator(platform::Registry::instance()) {
        navigator.setRoutes(AppRoutes::allPages());
        platform::Navigator::setInstance(&navigator);
    }
    // An empty stack gives an empty string, so a navigation that never happened shows up as a
    // failed comparison and not as a null dereference.
    QString topRoute() const { return navigator.top() ? navigator.top()->name : QString(); }

    platform::ScopedManualClock clock;
    platform::Navigator navigator;
};

TEST_F(OnboardingStepsTest, TheIntroPagerStepsThroughSixPagesToTheWelcomeScreen) {
    OnboardingController pager;
    ASSERT_EQ(pager.pageCount(), 6);
    EXPECT_EQ(OnboardingController::introPages().first().title, "Hello, You");
    EXPECT_EQ(OnboardingController::introPages().last().title, "Create Your Avatar");
    // Five presses lead from page 0 to page 5, the last one; the label is read before each press
    // and so still belongs to the page being left.
    for (int press = 1; press <= 5; ++press) {
        EXPECT_EQ(pager.buttonLabel(), "next");
        pager.next();
        EXPECT_EQ(pager.pageIndex(), press);
        // The keyboard stays on the button: the page that came is what a screen reader hears.
        const OnboardingController::IntroPage &page = OnboardingController::introPages()[press];
        EXPECT_EQ(navigator.announcer().last(), page.title + ". " + page.sentence);
    }
    EXPECT_EQ(pager.buttonLabel(), "get_started");
    pager.setPageIndex(4);  // swiped back by hand
    EXPECT_EQ(pager.buttonLabel(), "next");
    pager.setPageIndex(9);  // past the end springs back
    EXPECT_EQ(pager.pageIndex(), 4);
    pager.setPageIndex(5);
    // On the last page next() leaves the pager, and the route shows once the events are drained.
    pager.next();
    drainEvents();
    EXPECT_EQ(topRoute(), "/welcome-login");
    EXPECT_EQ(navigator.depth(), 1) << "nothing lies beneath the welcome screen";
}

TEST_F(OnboardingStepsTest, AnswersAreJoinedTrimmedAndKeptInTheFlowController) {
    // Held for the whole test, so the answers can be read from the controller that proceed()
    // writes into.
    auto flow = platform::Registry::instance().obtain<FirstTimeFlowController>();
    OnboardingQuestionController life;
    life.setStep(4);
    const QString q = "What does your life revolve around?";
    EXPECT_FALSE(life.isComplete());
    int rebuilt = 0;
    QObject::connect(&life, &OnboardingQuestionController::changed, [&] { ++rebuilt; });
    life.toggleOption(q, "Movies");
    life.toggleOption(q, "Sports");
    EXPECT_EQ(rebuilt, 0) << "a pick leaves the chips in place, and the keyboard on the one pressed";
    EXPECT_EQ(life.picked().value(q).toStringList(), QStringList({"Movies", "Sports"}));
    // Splitting at the commas gives Chess, an empty piece, Sports and Baking: the empty one is
    // dropped, and Sports is already picked.
    life.setText(q, " Chess , , Sports,  Baking ");
    EXPECT_EQ(life.answerFor(q), "Movies, Sports, Chess, Baking") << "picked first, then typed, no duplicates or empties";
    life.toggleOption(q, "Movies");
    EXPECT_EQ(life.answerFor(q), "Sports, Chess, Baking");
    EXPECT_TRUE(life.isComplete());
    life.proceed();
    drainEvents();
    EXPECT_EQ(flow->questionAnswers().value(q).toString(), "Sports, Chess, Baking");
    EXPECT_EQ(topRoute(), "/onboarding-question-5");

    // Coming back fills the step from what was kept.
    OnboardingQuestionController again;
    // A fresh controller holds no picks of its own, so this answer can only come from the flow
    // controller.
    again.setStep(4);
    EXPECT_EQ(again.answerFor(q), "Sports, Chess, Baking");
}

TEST_F(OnboardingStepsTest, TheLastStepNeedsBothAnswersAndAcceptsOneTapIn700Ms) {
    OnboardingQuestionController direction;
    direction.setStep(5);
    EXPECT_EQ(direction.ctaLabel(), "Meet my avatar");
    const QString headed = "What do you want to be different six months from now?";
    const QString tone = "How do you want me to talk to you?";
    EXPECT_EQ(OnboardingQuestionController::hintFor(headed), "I want to have shipped the thing instead of talking about it.");
    direction.setText(headed, "   ");
    // The other question is answered first, so the blank text alone keeps the step incomplete.
    direction.toggleOption(tone, "Push me");
    EXPECT_FALSE(direction.isComplete()) << "spaces are no answer";
    direction.setText(headed, "  Ship it  ");
    direction.toggleOption(tone, "Warm and gentle");
    EXPECT_EQ(direction.answerFor(tone), "Warm and gentle") << "one answer only";
    EXPECT_EQ(direction.answerFor(headed), "Ship it");

    OnboardingQuestionController focus;
    focus.setStep(3);
    focus.toggleOption("What is taking up the most room in your head right now?", "Money");
    // The clock stands still between these two calls, so they are 0 ms apart.
    focus.proceed();
    focus.proceed();
    drainEvents();
    EXPECT_EQ(navigator.depth(), 1) << "the second tap within 700 ms is ignored";
    // Exactly 700 ms is enough: the limit itself already lets the next tap through.
    clock->advance(700ms);
    focus.proceed();
    drainEvents();
    EXPECT_EQ(navigator.depth(), 2) << "duplicates of the route are allowed";
}

} // namespace

namespace {

TEST_F(OnboardingStepsTest, TheFlowControllerOutlivesTheScreenThatFirstAskedForIt) {
    platform::Registry &registry = platform::Registry::instance();
    // The registry is shared by the process; a controller left there earlier would make the rest
    // of this test prove nothing.
    ASSERT_FALSE(registry.isRegistered<FirstTimeFlowController>());
    navigator.replaceAll("/first-time-user-flow");
    drainEvents();
    const auto first = registry.tryFind<FirstTimeFlowController>();
    ASSERT_TRUE(first);
    first->setAvatarName("Nova");
    navigator.replaceAll("/avatar-confirmation");
    drainEvents();
    // Compares the pointers, so an equal but newly made controller would fail.
    EXPECT_EQ(registry.tryFind<FirstTimeFlowController>(), first) << "the answers survive the screens replacing each other";
}

} // namespace
