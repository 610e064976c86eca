/*
 * Checks when an agent turn ends early, what the person is told and what is left for the next
 * turn. beforeRound decides whether another round may start, while noCredits and modelUnreachable
 * make an end out of a failure. close turns an end into events and, for a turn cut short, leaves a
 * record on the LoopRunHost. That record belongs to the host's current run, so begin comes before
 * close, and a run replaced by a later begin writes nothing.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include "services/agent/loop/inference_client.h"
#include "services/agent/loop/loop_run_host.h"
#include "services/agent/runs/run_context.h"
#include "services/agent/loop/turn_end.h"
#include "services/agent/runs/turn_stopped.h"

using namespace qh;

namespace {

// Stands for an unknown amount. Comparisons such as >= are false with NaN, so a limit tested that
// way is not tripped; the negated form !(spent < limit) would trip it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kNoLimit = std::numeric_limits<double>::infinity();

TEST(TurnEnd, GuardsBeforeEachRound) {
    struct Case {
        const char *name;
        int round;
        bool live;
        double spent;
        double maxCredits;
        // Empty when the round may start; the message is then not looked at.
        std::optional<TurnEnd::Kind> kind;
        const char *message;
    };
    const Case cases[] = {
        {"within every limit", 3, true, 1.0, 5.0, std::nullopt, ""},
        {"the last round still runs", 4, true, 0, kNoLimit, std::nullopt, ""},
        {"past the round limit", 5, true, 0, kNoLimit, TurnEnd::Kind::Error,
         "I worked through 4 rounds without finishing. Tell me what to focus on and I will pick it up from here."},
        {"the round limit before the person's stop", 5, false, 0, kNoLimit, TurnEnd::Kind::Error,
         "I worked through 4 rounds without finishing. Tell me what to focus on and I will pick it up from here."},
        {"stopped by the person", 2, false, 9.0, 5.0, TurnEnd::Kind::Stopped, ""},
        {"credits spent up to the limit", 2, true, 5.0, 5.0, TurnEnd::Kind::Error,
         "Paused after using 5.00 credits. This turn reached its 5-credit limit. Review the progress before continuing."},
        {"a fractional limit", 2, true, 2.75, 2.5, TurnEnd::Kind::Error,
         "Paused after using 2.75 credits. This turn reached its 2.5-credit limit. Review the progress before "
         "continuing."},
        {"an unknown spend never trips the limit", 2, true, kNaN, 1.0, std::nullopt, ""},
        {"an unknown limit never trips", 2, true, 9.0, kNaN, std::nullopt, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows fix the order of the guards. Round 5 of 4 is an error even after a stop, and a
        // stop wins over 9 credits spent of 5. Spending exactly the limit already ends the turn.
        // The amount used is printed with two decimals, the limit without trailing zeros.
        const auto end = TurnEnd::beforeRound(c.round, 4, c.live, c.spent, c.maxCredits);
        // Past this line and the `continue`, both optionals hold a value, so they can be
        // dereferenced.
        ASSERT_EQ(end.has_value(), c.kind.has_value());
        if (!end) continue;
        EXPECT_EQ(end->kind(), *c.kind);
        EXPECT_EQ(end->text(), QString::fromUtf8(c.message));
    }
}

TEST(TurnEnd, OutOfCreditsSaysWhatIsLeftOrShowsTheRefusalCard) {
    // With just a balance known, the standard text names it and the failure gets the code
    // "credits".
    const TurnEnd plain = TurnEnd::noCredits(InsufficientCreditsException(3.5, std::nullopt, std::nullopt));
    EXPECT_EQ(plain.kind(), TurnEnd::Kind::Error);
    EXPECT_EQ(plain.text(), QString("Not enough credits to run the agent (you have 3.5), so this turn has stopped. "
                                    "Nothing will continue on its own: top up, then continue the task (or send your "
                                    "message again) to pick it up from here."));
    ASSERT_TRUE(plain.failure());
    EXPECT_EQ(plain.failure()->code, QString("credits"));
    EXPECT_TRUE(plain.leading().empty());

    CreditRefusal refusal;
    refusal.message = QStringLiteral("This model needs 40 credits.");
    const Failure own = Failure::of(QStringLiteral("quota"), QStringLiteral("Over quota"));
    // The refusal's own words replace the standard text and also go ahead as a card event. The
    // failure passed in is kept in place of the "credits" one.
    const TurnEnd carded = TurnEnd::noCredits(InsufficientCreditsException(std::nullopt, refusal, own));
    EXPECT_EQ(carded.text(), QString("This model needs 40 credits. Nothing will continue on its own."));
    EXPECT_EQ(carded.failure(), own);
    ASSERT_EQ(carded.leading().size(), 1u);
    EXPECT_EQ(carded.leading()[0].kind(), QString("credit_refusal"));

    // A refusal without words is no card.
    refusal.message = QStringLiteral("   ");
    // Spaces alone count as no words, so the standard text returns. No balance is given either, so
    // the "(you have …)" part drops out.
    const TurnEnd blank = TurnEnd::noCredits(InsufficientCreditsException(std::nullopt, refusal, std::nullopt));
    EXPECT_TRUE(blank.leading().empty());
    EXPECT_TRUE(blank.text().startsWith("Not enough credits to run the agent, so this turn has stopped."));
}

TEST(TurnEnd, UnreachableModelEndsAsStoppedOnceThePersonStopped) {
    // False means that the person has stopped the turn, and the unreachable model is then not
    // reported as an error.
    EXPECT_EQ(TurnEnd::modelUnreachable(false).kind(), TurnEnd::Kind::Stopped);
    const TurnEnd failed = TurnEnd::modelUnreachable(true);
    EXPECT_EQ(failed.kind(), TurnEnd::Kind::Error);
    EXPECT_TRUE(failed.text().startsWith("I couldn't reach the model just now"));
}

// Closing tells the host how the turn ended, which the next turn reads.
TEST(TurnEnd, ClosingRecordsTheEarlyEndForTheNextTurn) {
    struct Case {
        const char *name;
        TurnEnd end;
        const char *kind;
        QString content;
        // Empty when no record is expected, true when the person cut the turn short, false when an
        // error did.
        std::optional<bool> cutShortByPerson;
    };
    // A stop that comes with words is sent as "done" so that they are shown as the reply, but the
    // record still says that the person stopped it.
    const Case cases[] = {
        {"done", TurnEnd::done("All set."), "done", "All set.", std::nullopt},
        {"stopped", TurnEnd::stopped(), "stopped", TurnStopped::word(), true},
        {"stopped with the card's words", TurnEnd::stopped("I stopped the card."), "done", "I stopped the card.", true},
        {"error", TurnEnd::error("Paused."), "error", "Paused.", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new host for each case, so a record left by one cannot satisfy the next.
        LoopRunHost host;
        const auto run = host.begin(nullptr);
        // Has to come before close, as the record carries the request.
        host.setRequest(QStringLiteral("make a poster"));
        const std::vector<AgentEvent> events = c.end.close(host, run, RunContext());
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind(), QString(c.kind));
        EXPECT_EQ(events[0].content(), c.content);
        ASSERT_EQ(host.cutShort().has_value(), c.cutShortByPerson.has_value());
        if (!c.cutShortByPerson) continue;
        EXPECT_EQ(host.cutShort()->byPerson, *c.cutShortByPerson);
        EXPECT_EQ(host.cutShort()->generation, run->generation);
        EXPECT_EQ(host.cutShort()->request, QString("make a poster"));
    }
}

TEST(TurnEnd, AStaleRunLeavesTheRecordAlone) {
    LoopRunHost host;
    const auto stale = host.begin(nullptr);
    // The second begin makes the first run stale. Both ends closed below do leave a record for a
    // current run, so its absence here comes from the staleness.
    host.begin(nullptr);
    TurnEnd::stopped().close(host, stale, RunContext());
    TurnEnd::error("late").close(host, stale, RunContext());
    EXPECT_FALSE(host.cutShort());
}

} // namespace
