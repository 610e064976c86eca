/*
 * Tests the wait that holds back an agent's result until the person has dealt with the ads card it
 * raised. The wait listens to the card's document, asks once a second whether the person has
 * written instead, and gives up after a time limit; whichever comes first decides the answer. Most
 * tests feed documents through a fake stream on a manual clock, and the last ones use the default
 * stream over a local cloud database. However a wait ends, its subscription must be cancelled once
 * and no timer may remain.
 */
#include <gtest/gtest.h>
#include <memory>
#include <optional>

#include "base/cloud/app_cloud.h"
#include "cloud_admin.h"
#include "fake_signed_in_user.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/time/clock.h"
#include "run_task.h"
#include "services/agent/runs/ads_card_wait.h"
#include "temp_home.h"

using namespace qh;
using namespace std::chrono_literals;
using platform::cloud::CloudMap;

namespace {

const std::string kCard = "ads_00ff00ff00ff";

Json waiting() { return Json{{"success", true}, {"waiting_for_approval", true}, {"card_id", kCard}}; }

// A free coroutine, not a lambda: a suspended lambda coroutine would outlive its captures.
QCoro::Task<> awaitOutcome(std::optional<Json> *answer, Json result, std::function<bool()> personHasSpoken) {
    *answer = co_await AdsCardWait::outcome(std::move(result), std::move(personHasSpoken));
}

// Turns the exception into a JSON answer, so a test can check both that it reached the awaiting
// caller and what it said.
QCoro::Task<> awaitFailure(std::optional<Json> *answer, std::function<bool()> personHasSpoken) {
    try {
        co_await AdsCardWait::outcome(waiting(), std::move(personHasSpoken));
    } catch (const std::runtime_error &e) {
        *answer = Json{{"thrown", e.what()}};
    }
}

// Stands in for the card's document stream: remembers the sink, counts cancels.
struct FakeCard {
    std::optional<StreamSink<std::optional<Json>>> sink;
    QStringList opened;
    // Counts rather than flags, so that a second cancel of the same subscription would show.
    int cancels = 0;
    // Needs a sink, so call it only after the wait has opened the stream.
    void deliver(const std::optional<Json> &doc) { sink->data(doc); }
};

class AdsCardWaitTest : public ::testing::Test {
protected:
    platform::ScopedManualClock clock;
    // Shared, because the stream callbacks keep their own reference and a wait may go on after its
    // caller has dropped it.
    std::shared_ptr<FakeCard> card = std::make_shared<FakeCard>();
    std::shared_ptr<bool> spoke = std::make_shared<bool>(false);
    std::optional<Json> answer;
    // Held as an optional so that a test can drop the task in the middle of a wait.
    std::optional<QCoro::Task<>> running;

    AdsCardWaitTest() {
        // The event source is set for the whole class, not per wait, which is why the destructor
        // has to put it back for the tests that follow.
        AdsCardWait::setEvents([card = card](const QString &id, StreamSink<std::optional<Json>> sink) {
            card->opened << id;
            card->sink = std::move(sink);
            return platform::Subscription([card] { ++card->cancels; });
        });
    }
    ~AdsCardWaitTest() override { AdsCardWait::setEvents(nullptr); }

    void start(Json result = waiting()) {
        running.emplace(awaitOutcome(&answer, std::move(result), [spoke = spoke] { return *spoke; }));
        // Lets the coroutine get as far as it can, so the stream is open or the answer is there
        // before the test goes on.
        test::drainEvents();
    }
    void advance(std::chrono::microseconds d) { clock->advance(d); }
    std::string message() const { return answer ? answer->value("message", std::string()) : std::string(); }
    // Nothing of the wait is left running.
    void expectReleased() {
        EXPECT_EQ(card->cancels, 1);
        EXPECT_EQ(clock->pendingTimers(), 0);
    }
};

TEST_F(AdsCardWaitTest, ResultsWithoutAnAdsCardComeBackAtOnce) {
    // No card at all, a card of another kind, an ads card without the waiting flag and a result
    // that is no object: each must come back unchanged, with no stream opened and no timer
    // started.
    for (const Json &r : {Json{{"ok", true}}, Json{{"card_id", "sp_00ff00ff"}, {"waiting_for_approval", true}},
                          Json{{"card_id", "ads_00FF00FF"}}, Json("text")}) {
        answer.reset();
        start(r);
        ASSERT_TRUE(answer) << r.dump();
        EXPECT_EQ(*answer, r);
    }
    EXPECT_TRUE(card->opened.isEmpty());
    EXPECT_EQ(clock->pendingTimers(), 0);
}

TEST_F(AdsCardWaitTest, ASettledCardEndsTheWaitOnItsDocument) {
    start();
    EXPECT_EQ(card->opened, QStringList{QString::fromStdString(kCard)});
    advance(30s);
    // Pending is no outcome, so the wait goes on; the rejection that follows ends it as declined.
    card->deliver(Json{{"status", "pending"}});
    EXPECT_FALSE(answer);
    card->deliver(Json{{"status", "rejected"}});
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->value("declined", false));
    expectReleased();
    // A late document after the end touches nothing.
    card->deliver(Json{{"adsState", "done"}});
    advance(5s);
    EXPECT_TRUE(answer->value("declined", false));
}

TEST_F(AdsCardWaitTest, ARunningCardGetsThreeMinutesToFinish) {
    start();
    // The three minutes count from the approval, not from the start: 179 seconds after it there is
    // no answer, and at 180 the wait reports that the card is still running.
    advance(10s);
    card->deliver(Json{{"status", "approved"}});
    advance(179s);
    EXPECT_FALSE(answer);
    advance(1s);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->value("running", false));
    expectReleased();
}

TEST_F(AdsCardWaitTest, ARunningCardThatFinishesInTimeGivesItsOutcome) {
    start();
    card->deliver(Json{{"status", "approved"}});
    // Well inside the 180 seconds, so the finished state arrives before the limit and decides the
    // answer.
    advance(100s);
    card->deliver(Json{{"status", "approved"}, {"adsState", "done"}});
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->value("done", false));
    expectReleased();
}

TEST_F(AdsCardWaitTest, ThePersonWritingEndsTheWaitWithinASecond) {
    start();
    advance(20s);
    *spoke = true;
    // The check runs on whole seconds. The person wrote at 20 s, nothing happens at 20.999 s, and
    // the check at 21 s ends the wait.
    advance(999ms);
    EXPECT_FALSE(answer);
    advance(1ms);
    ASSERT_TRUE(answer);
    EXPECT_EQ(message(), "They wrote to you instead of tapping the card: read what they said. The card is still in this chat; "
                         "do not raise another one for the same thing.");
    expectReleased();
}

TEST_F(AdsCardWaitTest, ACardNobodyAnswersTimesOutAfterNineMinutesEvenWhenItsStreamFails) {
    start();
    // A broken stream must not end the wait early; it only means that no document will settle it.
    card->sink->error(std::make_exception_ptr(std::runtime_error("permission-denied")));
    // 539 seconds plus one make the full nine minutes, counted from the start.
    advance(539s);
    EXPECT_FALSE(answer);
    advance(1s);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->value("still_waiting_for_tap", false));
    EXPECT_TRUE(QString::fromStdString(message()).startsWith("The card is still waiting in this chat."));
    expectReleased();
}

TEST_F(AdsCardWaitTest, AWaitTheCallerStoppedAwaitingStillEndsAndReleasesEverything) {
    start();
    // Dropping the task does not stop the wait itself, which must still react to the document and
    // clean up.
    running.reset();  // the caller stopped waiting
    advance(5s);
    card->deliver(Json{{"adsState", "failed"}});
    expectReleased();
    card->deliver(Json{{"status", "approved"}});
    // Runs past the nine-minute limit, so a timer left behind would have fired by now and could
    // have cancelled again.
    advance(600s);
    EXPECT_EQ(card->cancels, 1);
}

TEST_F(AdsCardWaitTest, AFailingCheckReleasesAndReachesTheCaller) {
    // The check throws on its first run, one second in. Cleanup has to happen before the exception
    // travels on to the caller, or the stream and timers would stay behind.
    running.emplace(awaitFailure(&answer, []() -> bool { throw std::runtime_error("queue gone"); }));
    advance(1s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (Json{{"thrown", "queue gone"}}));
    expectReleased();
}

TEST_F(AdsCardWaitTest, ADocumentDeliveredWhileTheStreamStartsIsNotLost) {
    AdsCardWait::setEvents([card = card](const QString &, StreamSink<std::optional<Json>> sink) {
        // Delivers before the subscription has even been returned. The wait has to keep this
        // document and still cancel the subscription it receives afterwards.
        sink.data(Json{{"adsState", "done"}});
        return platform::Subscription([card] { ++card->cancels; });
    });
    start();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->value("done", false));
    expectReleased();
}

// The default stream: the signed-in person's own event document.
class AdsCardWaitCloudTest : public ::testing::Test {
protected:
    platform::ScopedManualClock clock;
    // Declared before `admin`, which is built on it.
    platform::cloud::CloudDb db{test::TempHome::current()->path() + QStringLiteral("/clouddb")};
    test::CloudAdmin admin{db};
    test::FakeSignedInUser user;
    AdsCardWaitCloudTest() { AppCloud::setDb(&db); }
    // Runs before the members are destroyed, so AppCloud never points at a database that is gone.
    ~AdsCardWaitCloudTest() override { AppCloud::setDb(nullptr); }
};

TEST_F(AdsCardWaitCloudTest, FollowsTheSignedInPersonsCard) {
    user.signIn("u1");
    // The wait has to find this path by itself, from the signed-in user id and the card id in the
    // result.
    const QString path = "users/u1/action_required_events/" + QString::fromStdString(kCard);
    admin.set(path, CloudMap{{"status", "pending"}});
    std::optional<Json> answer;
    auto running = awaitOutcome(&answer, waiting(), [] { return false; });
    clock->advance(30s);
    EXPECT_FALSE(answer);
    admin.set(path, CloudMap{{"status", "approved"}, {"adsState", "done"}, {"adsResult", "Made it"}});
    // Gives the change to the document time to arrive; the nine minutes are far from over, so the
    // answer comes from the document.
    clock->advance(1s);
    ASSERT_TRUE(answer);
    // The text in adsResult is passed on as the summary of the outcome.
    EXPECT_EQ(answer->value("summary", ""), "Made it");
    EXPECT_EQ(clock->pendingTimers(), 0);
}

TEST_F(AdsCardWaitCloudTest, NobodySignedInMeansNoDocumentOnlyTheClock) {
    std::optional<Json> answer;
    // With no user there is no document to follow, but the check on the person still runs: it says
    // true at the first second, and the answer is that the card still waits for a tap.
    auto running = awaitOutcome(&answer, waiting(), [] { return true; });
    clock->advance(1s);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->value("still_waiting_for_tap", false));
}

} // namespace
