/*
 * Checks which opening questions, header words and sizes the start screen presenter gives, and
 * which main area the drawer chooses. The presenter tests set several inputs in a row and call
 * drainEvents before they read, so the result reflects the inputs together and not each step. The
 * main thread running through them is when a shown list is kept and when it gives way to another.
 */
#include <gtest/gtest.h>

#include "features/agent_chat/search_agent_drawer_state.h"
#include "features/agent_chat/start_screen_presenter.h"

using namespace qh;

namespace qh::test { void drainEvents(); }

namespace {

using test::drainEvents;

TEST(StartScreen, ShowsPlaceholdersWhilePrimingThenKeepsTheFirstResolvedList) {
    StartScreenPresenter s;
    s.setAgentId("a1");
    s.setPriming(true);
    drainEvents();
    EXPECT_TRUE(s.waiting());
    EXPECT_TRUE(s.questions().isEmpty());

    s.setControllerQuestions({"One?", "Two?"});
    s.setPriming(false);
    drainEvents();
    EXPECT_FALSE(s.waiting());
    EXPECT_EQ(s.questions(), (QStringList{"One?", "Two?"}));

    s.setControllerQuestions({"Other?"});  // the shown cards stay
    drainEvents();
    EXPECT_EQ(s.questions(), (QStringList{"One?", "Two?"}));

    // "Other?" was held back from the screen but not lost: the new agent id makes the presenter
    // take up the questions it was last given.
    s.setAgentId("a2");  // another agent resolves again
    drainEvents();
    EXPECT_EQ(s.questions(), QStringList{"Other?"});

    // There is no drain before setShown(true), so hiding has to take effect at once; otherwise the
    // kept list would survive.
    s.setShown(false);  // leaving the start screen forgets the list
    s.setControllerQuestions({"Third?"});
    s.setShown(true);
    drainEvents();
    EXPECT_EQ(s.questions(), QStringList{"Third?"});
}

// The built-in questions stand in while the agent's own openers are asked for: when these
// arrive they show at once, not at the next start; the agent's own then stay as they are.
TEST(StartScreen, TheBuiltInStandInsGiveWayToTheAgentsOwnOpeners) {
    StartScreenPresenter s;
    s.setAgentId("a1");
    s.setLoading(true);
    s.setControllerQuestions(SearchAgentDrawerState::builtInQuestions());
    s.setFallback(true);
    drainEvents();
    ASSERT_EQ(s.questions(), SearchAgentDrawerState::builtInQuestions());

    s.setControllerQuestions({"How did the garden go?"});
    s.setFallback(false);
    s.setLoading(false);
    drainEvents();
    EXPECT_EQ(s.questions(), QStringList{"How did the garden go?"});

    s.setControllerQuestions({"A newer set?"});
    drainEvents();
    EXPECT_EQ(s.questions(), QStringList{"How did the garden go?"}) << "the agent's own are not swapped under the pointer";
}

TEST(StartScreen, LoadingWaitsOnlyWithNothingToShowOrForAContext) {
    StartScreenPresenter s;
    s.setLoading(true);
    drainEvents();
    EXPECT_TRUE(s.waiting());
    s.setControllerQuestions({"Cached?"});  // cached openers show while the server is asked
    drainEvents();
    EXPECT_FALSE(s.waiting());
    EXPECT_EQ(s.questions(), QStringList{"Cached?"});

    StartScreenPresenter analysis;
    analysis.setControllerQuestions({"Old?"});
    // A context title changes the rule: questions already there are held back while loading and
    // shown only once it ends.
    analysis.setContextTitle("Your week");
    analysis.setLoading(true);
    drainEvents();
    EXPECT_TRUE(analysis.questions().isEmpty());
    EXPECT_TRUE(analysis.waiting());
    analysis.setLoading(false);
    drainEvents();
    EXPECT_EQ(analysis.questions(), QStringList{"Old?"});

    StartScreenPresenter none;  // nothing at all: the built-in three
    drainEvents();
    EXPECT_EQ(none.questions(), SearchAgentDrawerState::builtInQuestions());
}

// The first case sets every input and the opening still wins. A query or streaming leads to the
// live area, an open thread alone to the thread, and nothing at all to the start screen.
TEST(DrawerMainArea, TheFirstThatAppliesWins) {
    using A = SearchAgentDrawerState::MainArea;
    struct Case {
        const char *opening;
        bool open;
        const char *query;
        bool streaming;
        A area;
    } cases[] = {
        {"c1", true, "q", true, A::opening}, {"", false, "", false, A::startScreen}, {"", false, "hi", false, A::liveArea},
        {"", false, "", true, A::liveArea},  {"", true, "", false, A::thread},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SearchAgentDrawerState::mainArea(c.opening, c.open, c.query, c.streaming), c.area) << c.opening << c.open << c.query;
}

TEST(StartScreen, HeaderWordsAndSizes) {
    StartScreenPresenter s;
    EXPECT_EQ(s.title(), "Companion");
    EXPECT_EQ(s.titleSize(), 32);
    EXPECT_EQ(s.tagline(), "Ask questions, create images or music");
    s.setAgentName("Nova");
    // The blanks around the tagline must be trimmed.
    s.setAgentTagline("  Makes things.  ");
    drainEvents();
    EXPECT_EQ(s.title(), "Nova");
    EXPECT_EQ(s.tagline(), "Makes things.");
    // The context title goes before the agent's name and brings the title size from 32 down to 28.
    s.setContextTitle("Your week");
    drainEvents();
    EXPECT_EQ(s.title(), "Your week");
    EXPECT_EQ(s.titleSize(), 28);
    EXPECT_EQ(StartScreenPresenter::faceSize(560), 56);
    EXPECT_EQ(StartScreenPresenter::faceSize(600), 80);
}

} // namespace
