/*
 * Checks two things behind a waiting turn: which cards become pending questions in a thread, and
 * which line of text is shown while a reply is slow. The first check is plain data, cards in and
 * gates out. The second runs on a clock moved by hand and a fake host lookup that the fixture
 * installs as the current one. A test moves the time, the phrase's own timer fires and probes the
 * network, and the text follows the result. A cloud link that is down overrides a lookup that
 * succeeds.
 */
#include <gtest/gtest.h>

#include <QHostAddress>
#include "base/cloud/app_cloud.h"
#include "cloud_admin.h"
#include "clock_support.h"
#include "platform/cloud/db/cloud_db.h"
#include "temp_home.h"
#include "features/agent_chat/turn/steps/waiting_job_questions.h"
#include "features/agent_chat/turn/steps/waiting_phrases.h"
#include "platform/time/clock.h"
#include "run_task.h"
#include "services/ai/events/flow_gate_event.h"
#include "services/storage/host_lookup.h"

using namespace qh;

namespace {

// Both spellings of a conversation meet here: "chat_1" becomes "c_legacy_chat_1", while an id
// already in that form passes through unchanged. That is how cards stored under either form match
// one thread.
QString legacy(const QString &id) {
    return id.startsWith("chat_") ? "c_legacy_" + id : id;
}

// The defaults make a card that qualifies as a waiting question, so each case below changes just
// what it tests. Without a time argument askedAt stays unset.
WaitingCard card(const QString &id, const QString &conversation, const char *asked = nullptr) {
    WaitingCard c;
    c.id = id;
    c.conversationId = conversation.toStdString();
    c.runStatus = "needs_input";
    c.needs = " Which one? ";
    c.questionId = 42;
    c.askedOptions = {"A", "B"};
    if (asked) c.askedAt = asked;
    return c;
}

TEST(WaitingJobQuestions, PicksTheThreadsWaitingRunsOldestFirst) {
    WaitingCard other = card("other", "chat_9");
    WaitingCard late = card("late", "c_legacy_chat_1", "2026-03-01T10:00:00Z");
    WaitingCard early = card("early", "", "2026-03-01T09:00:00Z");
    // With no conversation id of its own, the card is matched through its run's conversation id,
    // spaces trimmed.
    early.conversationId = nullptr;
    early.runConversationId = " chat_1 ";
    WaitingCard noTime = card("none", "chat_1", "not a time");
    // A number where words are expected gives an empty brief, and a blank question id gives none;
    // neither drops the card.
    noTime.needs = 7;
    noTime.questionId = "  ";
    WaitingCard since = card("since", "chat_1");
    since.waitingSince = platform::Timestamp::fromMillis(1);
    WaitingCard otherPhase = card("phase", "chat_1");
    otherPhase.runPhase = "waiting_for_editor";
    WaitingCard running = card("running", "chat_1");
    running.runStatus = "running";
    WaitingCard drawn = card("drawn", "chat_1");

    // Four of the eight cards fall out: "other" is in another chat, "phase" waits for an editor,
    // "running" needs no input, and "drawn" is named in the set of ids already on screen.
    const auto gates = WaitingJobQuestions::questionsFor(" chat_1", {"drawn"},
                                                         {other, late, early, noTime, since, otherPhase, running, drawn}, legacy);
    QStringList ids;
    for (const auto &g : gates) ids << g->activityId.value_or("");
    // "none" has an unreadable time and comes first, then 1 ms, 09:00 and 10:00, although "late"
    // precedes "early" in the input.
    EXPECT_EQ(ids, (QStringList{"none", "since", "early", "late"}));
    const FlowGateEvent &q = *gates[3];
    EXPECT_EQ(q.status, "pending");
    EXPECT_EQ(q.flow, "editor-review");
    EXPECT_EQ(q.brief, "Which one?");
    EXPECT_EQ(q.questionId, QString("42"));
    EXPECT_EQ(q.editor, QString("primary"));
    EXPECT_EQ(q.kind, QString("question"));
    EXPECT_EQ(q.options, (QStringList{"A", "B"}));
    EXPECT_TRUE(q.media.isEmpty());
    EXPECT_EQ(gates[0]->brief, "");
    EXPECT_EQ(gates[0]->questionId, std::nullopt);
    EXPECT_EQ(gates[1]->askedAt, platform::Timestamp::fromMillis(1));
}

class FakeLookup : public HostLookup {
public:
    bool up = true;
    bool hang = false;
    int calls = 0;
    QCoro::Task<QList<QHostAddress>> lookup(QString) override {
        ++calls;
        // The sleep comes before the check of up, so a hanging lookup neither fails nor answers
        // for an hour. The call has been counted by then.
        if (hang) co_await platform::sleep(std::chrono::hours(1));
        if (!up) throw std::runtime_error("Host not found");
        co_return QList<QHostAddress>{QHostAddress("10.0.0.1")};
    }
};

class WaitingPhraseTest : public ::testing::Test {
protected:
    // The current lookup is a bare pointer to a fixture member, so TearDown must clear it before
    // the member is destroyed.
    void SetUp() override { HostLookup::setCurrent(&lookup); }
    void TearDown() override { HostLookup::setCurrent(nullptr); }
    void advance(std::chrono::milliseconds d) {
        clock->advance(d);
        QCoreApplication::processEvents();
    }
    platform::ScopedManualClock clock;
    FakeLookup lookup;
};

TEST_F(WaitingPhraseTest, ReachableIsFalseOnFailureAndAfterThreeSeconds) {
    EXPECT_TRUE(test::runWithClock(clock.clock, WaitingPhrases::reachable("api.example")));
    lookup.up = false;
    EXPECT_FALSE(test::runWithClock(clock.clock, WaitingPhrases::reachable("api.example")));
    // up is still false, but the hour's sleep precedes the throw, so this false has to come from
    // the time limit. The bound is three seconds plus 100 ms of slack.
    lookup.hang = true;
    const auto before = clock->now();
    EXPECT_FALSE(test::runWithClock(clock.clock, WaitingPhrases::reachable("api.example")));
    EXPECT_LE(clock->now().micros() - before.micros(), 3'100'000);
    EXPECT_FALSE(test::runWithClock(clock.clock, WaitingPhrases::reachable("")));
}

TEST_F(WaitingPhraseTest, SlowAfterThirtySecondsThenFollowsTheNetwork) {
    WaitingPhrase phrase;
    phrase.setProbeForTesting([] { return WaitingPhrases::reachable("api.example"); });
    advance(std::chrono::seconds(29));
    EXPECT_EQ(phrase.text(), "Waiting for your companion.");
    EXPECT_EQ(lookup.calls, 0);
    // The thirtieth second brings the first probe. Later ones follow every ten seconds, so the
    // moves to 40 and 50 seconds make three lookups in all.
    advance(std::chrono::seconds(1));
    EXPECT_EQ(phrase.text(), "The model is taking longer than usual.");
    EXPECT_EQ(lookup.calls, 1);
    lookup.up = false;
    advance(std::chrono::seconds(10));
    EXPECT_EQ(phrase.text(), "You're offline. It will carry on when you're back online.");
    lookup.up = true;
    advance(std::chrono::seconds(10));
    EXPECT_EQ(phrase.text(), "The model is taking longer than usual.");
    EXPECT_EQ(lookup.calls, 3);
}

// The server's name resolves (it is an address, or in the hosts file) while the link to it is
// down: the line says offline, and follows the link back.
TEST_F(WaitingPhraseTest, OfflineWhileTheLinkToTheServerIsDownThoughItsNameResolves) {
    platform::cloud::CloudDb db(test::TempHome::current()->path() + QStringLiteral("/clouddb"));
    test::CloudAdmin admin{db};
    AppCloud::setDb(&db);
    // lookup.up stays true for the whole test, so the offline line can come only from the link
    // state.
    admin.goOffline();
    WaitingPhrase phrase;
    advance(std::chrono::seconds(30));
    EXPECT_EQ(phrase.text(), "You're offline. It will carry on when you're back online.");
    admin.goOnline();
    advance(std::chrono::seconds(10));
    EXPECT_EQ(phrase.text(), "The model is taking longer than usual.");
    EXPECT_GE(lookup.calls, 1) << "online, the name's lookup decides";
    // The database is a local object, so the shared pointer to it is cleared before it goes out of
    // scope.
    AppCloud::setDb(nullptr);
}

TEST_F(WaitingPhraseTest, ALineGoneEarlyLeavesNoTimer) {
    const int before = clock->pendingTimers();
    {
        WaitingPhrase phrase;
        EXPECT_EQ(clock->pendingTimers(), before + 1);
    }
    EXPECT_EQ(clock->pendingTimers(), before);
    // Sixty seconds is well past the thirty-second mark, so a timer left behind would show up as a
    // lookup.
    advance(std::chrono::seconds(60));
    EXPECT_EQ(lookup.calls, 0);
}

} // namespace
