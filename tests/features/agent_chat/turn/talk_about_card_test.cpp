/*
 * Drives the talk-about-card flow through recorded hooks and a manual clock, so that the order of
 * its steps and the waits between them can be read from one string list. The flow asks for a
 * thread, closes the sheet when it came from one, opens the thread and later moves the focus. A
 * static opening state spans that whole path and turns further calls away, so a test has to
 * advance the clock until it clears before it starts the next call.
 */
#include <gtest/gtest.h>

#include "features/agent_chat/turn/cards/talk_about_card.h"
#include "services/requests/action_required_item.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/sleep_for.h"
#include "platform/time/clock.h"
#include "run_task.h"

using namespace qh;
using namespace std::chrono_literals;
using qh::test::runTask;

namespace {

TEST(TalkAboutCardRules, TheItemAnEntryStandsFor) {
    using T = TalkAboutCard::Target;
    EXPECT_EQ(TalkAboutCard::talkTargetFor(ActionRequiredItem::fromJson(Json{{"eventId", " ev1 "}, {"reviewId", "draft-1"}})),
              (T{"approval", "ev1"}));
    // A blank eventId counts as missing: the entry falls back to its trimmed reviewId and becomes
    // a post_draft.
    EXPECT_EQ(TalkAboutCard::talkTargetFor(ActionRequiredItem::fromJson(Json{{"eventId", "  "}, {"reviewId", " draft-1 "}})),
              (T{"post_draft", "draft-1"}));
}

class TalkAboutCardTest : public ::testing::Test {
protected:
    platform::ScopedManualClock clock;
    TalkAboutCard::Hooks hooks() {
        TalkAboutCard::Hooks h;
        // The 100 ms pause runs on the manual clock, so the lookup stays pending until advance()
        // and a second call has something to collide with.
        h.threadFor = [this](QString id, QString kind) -> QCoro::Task<std::optional<QString>> {
            log << "ask " + kind + " " + id;
            auto pause = platform::sleepFor(100ms);
            co_await std::move(pause);
            std::optional<QString> answer = thread;
            co_return answer;
        };
        h.snack = [this](QString text) { log << "snack " + text; };
        h.closeSheet = [this] { log << "close"; };
        h.openThread = [this](QString id) -> QCoro::Task<> {
            log << "open " + id;
            co_return;
        };
        h.settle = [this](QString id) { log << "focus " + id; };
        return h;
    }
    void advance(platform::Micros d) {
        clock->advance(d);
        // A resumed coroutine can post further events, so a single drain might stop halfway along
        // the chain.
        for (int i = 0; i < 10; ++i) test::drainEvents();
    }
    QStringList log;
    std::optional<QString> thread = QStringLiteral("t9");
};

TEST_F(TalkAboutCardTest, TheSheetClosesOnceTheThreadIsKnownAndASecondTapIsIgnored) {
    platform::fireAndForget(TalkAboutCard::talkAboutCard(" ev1 ", "approval", true, false, hooks()), "talk");
    platform::fireAndForget(TalkAboutCard::talkAboutCard("ev1", "approval", true, false, hooks()), "talk again");
    EXPECT_TRUE(TalkAboutCard::opening());
    advance(100ms);
    // One ask entry for two calls shows that the second never reached threadFor; the id also
    // arrives trimmed.
    EXPECT_EQ(log, (QStringList{"ask approval ev1", "close", "open t9"}));
    // The caret reaches the composer once the chat screen had time to take its place.
    advance(449ms);
    EXPECT_EQ(log.size(), 3);
    EXPECT_TRUE(TalkAboutCard::opening());
    advance(1ms);
    EXPECT_EQ(log.last(), "focus t9");
    EXPECT_FALSE(TalkAboutCard::opening());

    // From the board: nothing to close.
    log.clear();
    platform::fireAndForget(TalkAboutCard::talkAboutCard("l1", "loop", false, false, hooks()), "talk");
    // 100 ms of lookup plus the 450 ms before the focus moves make 550.
    advance(550ms);
    EXPECT_EQ(log, (QStringList{"ask loop l1", "open t9", "focus t9"}));
}

TEST_F(TalkAboutCardTest, NoThreadLeavesTheSheetOpenAndSaysSo) {
    thread = std::nullopt;
    platform::fireAndForget(TalkAboutCard::talkAboutCard("ev1", "approval", true, false, hooks()), "talk");
    // A failed lookup skips the 450 ms wait, so the opening state is already clear at this point.
    advance(100ms);
    EXPECT_EQ(log, (QStringList{"ask approval ev1", "snack Couldn't open the chat. Try again."}));
    EXPECT_FALSE(TalkAboutCard::opening()) << "a failure never blocks the next call";
}

} // namespace
