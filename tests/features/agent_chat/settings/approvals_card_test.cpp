/*
 * Checks the card that edits an account's approval policy, against an account kept in memory. The
 * card gets one callback for both loading and saving, and the fake records what each save sends,
 * so the tests can compare the exact JSON as well as what the card shows afterwards. Time stands
 * still until a test advances the manual clock, and draining the events then lets the work that
 * has come due run.
 */
#include <gtest/gtest.h>
#include "features/agent_chat/settings/agent_approvals_card_state.h"
#include "platform/time/clock.h"
#include "run_task.h"

using namespace qh;

namespace {

// The account's policy as the website keeps it: a save stores what it is sent.
struct FakeAccount {
    // What a load answers. A successful save replaces it as a whole and does not merge, so a key
    // the card forgot to send would be lost.
    std::optional<Json> stored;
    bool failSaves = false;
    // Holds every save in order, including those that were refused.
    QList<Json> sent;
    // Without an argument the callback loads, and with one it saves. A refused save is recorded,
    // leaves the stored policy alone and answers nullopt. The callback points back at this object,
    // so the tests declare the account before the card.
    AgentApprovalsCardState::PolicyCall call() {
        return [this](std::optional<Json> save) -> QCoro::Task<std::optional<Json>> {
            if (!save) co_return stored;
            sent << *save;
            if (failSaves) co_return std::nullopt;
            stored = *save;
            co_return stored;
        };
    }
};

TEST(AgentApprovalsCard, ASwitchKeepsEveryOtherKeyOfThePolicy) {
    platform::ScopedManualClock clock;
    FakeAccount account;
    account.stored = Json::parse(R"({"mode":"auto","publish":"ask","limit":5,"source":"account"})");
    AgentApprovalsCardState card;
    card.setPolicyCallForTesting(account.call());
    test::runTask(card._load());
    // The stored policy has no max_spend, so the allowance is off. The field shows 100 all the
    // same, and that is the amount sent once the switch is turned on.
    EXPECT_EQ(card.perJobText(), "100");
    EXPECT_FALSE(card.spendOn());

    card.setSpend(true);
    test::drainEvents();
    ASSERT_EQ(account.sent.size(), 1);
    EXPECT_EQ(account.sent[0], Json::parse(R"({"mode":"auto","publish":"ask","limit":5,"max_spend":100})"))
        << "the mode and other keys travel with the change; the read-only source does not";
    EXPECT_TRUE(card.spendOn());
    EXPECT_TRUE(card.saved());
    // The "saved" mark is timed: it is gone after two seconds without any further action.
    clock->advance(std::chrono::seconds(2));
    test::drainEvents();
    EXPECT_FALSE(card.saved());

    card.setSpend(false);
    test::drainEvents();
    EXPECT_FALSE(account.sent.last().contains("max_spend")) << "turning the allowance off removes the key";
    EXPECT_EQ(account.sent.last()["mode"], "auto");
}

TEST(AgentApprovalsCard, AFailedSaveKeepsThePolicyAndSaysSo) {
    platform::ScopedManualClock clock;
    FakeAccount account;
    account.stored = Json::parse(R"({"publish":"preauthorized","destinations":["  QUARNHOLD "]})");
    AgentApprovalsCardState card;
    card.setPolicyCallForTesting(account.call());
    test::runTask(card._load());
    EXPECT_TRUE(card.publishOn()) << "the product word counts in any case and with spaces";
    // Set after the load, so the card holds a good policy when the save is refused. The switch
    // must then read on again, as the account still says.
    account.failSaves = true;
    card.setPublish(false);
    test::drainEvents();
    EXPECT_EQ(card.error(), "Could not save that. Nothing changed.");
    EXPECT_TRUE(card.publishOn());
}

TEST(AgentApprovalsCard, CreditsAreSavedOnce900msAfterTheLastKeystroke) {
    platform::ScopedManualClock clock;
    FakeAccount account;
    account.stored = Json::parse(R"({"max_spend":100,"mode":"careful"})");
    AgentApprovalsCardState card;
    card.setPolicyCallForTesting(account.call());
    test::runTask(card._load());
    // The keystrokes fall at 0, 500 and 1000 ms, and each restarts the wait. Counted from the
    // first one, "2" would be saved at 900 ms. Instead nothing has gone out at 1899 ms, and a
    // single save of 250 follows at 1900 ms.
    card.setPerJobText("2");
    clock->advance(std::chrono::milliseconds(500));
    card.setPerJobText("25");
    clock->advance(std::chrono::milliseconds(500));
    card.setPerJobText("250");
    clock->advance(std::chrono::milliseconds(899));
    test::drainEvents();
    EXPECT_TRUE(account.sent.isEmpty());
    clock->advance(std::chrono::milliseconds(1));
    test::drainEvents();
    ASSERT_EQ(account.sent.size(), 1);
    EXPECT_EQ(account.sent[0]["max_spend"], 250);

    card.setPerJobText("0");
    // Saves at once: the clock does not move here, so the 900 ms wait plays no part.
    card.savePerJobIfChanged();
    test::drainEvents();
    EXPECT_EQ(account.sent.last()["max_spend"], 1) << "below 1 is saved as 1";
    card.setPerJobText("lots");
    card.savePerJobIfChanged();
    test::drainEvents();
    // The two saves are the 250 and the 1 from above.
    EXPECT_EQ(account.sent.size(), 2) << "text that is not a number is not saved";
}

} // namespace
