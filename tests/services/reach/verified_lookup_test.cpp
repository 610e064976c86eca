/*
 * Checks the lookup that tells whether user ids are verified, gathering questions into batches and
 * caching the answers. A question waits up to 60 ms for others to join it, or leaves at once when
 * the batch reaches 200 ids. The tests ask in the background, move the fixture's clock and read
 * the batches the server received. The lookup is one shared instance, so cached answers, waiting
 * questions and clear() affect every caller.
 */
#include <gtest/gtest.h>

#include "platform/async/fire_and_forget.h"
#include "services/reach/verified_lookup.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

// Awaits a question in the background, so that a test can move the clock meanwhile.
struct Asked {
    // Shared, because the background coroutine may still write after the test has dropped its
    // copy. It stays empty until the answer arrives, which keeps "not yet" apart from false.
    std::shared_ptr<std::optional<bool>> answer = std::make_shared<std::optional<bool>>();
};
// Both parameters are taken by value: the coroutine frame then owns them across the suspension,
// where references could dangle.
QCoro::Task<> keep(QCoro::Task<bool> task, std::shared_ptr<std::optional<bool>> into) {
    const bool value = co_await std::move(task);
    *into = value;
}

class VerifiedLookupTest : public SignedInCloudTest {
protected:
    VerifiedLookup &lookup = VerifiedLookup::instance();

    void SetUp() override {
        signIn("u1");
        // The 7 is a number on purpose, to be matched by the text id "7".
        route().replyJson(200, {{"verified", {"v1", 7}}});
    }
    FakeRoute &route() { return server.on("POST", "/api/v1/reach/verified"); }
    Asked ask(const QString &id) {
        Asked a;
        platform::fireAndForget(keep(lookup.isVerified(id), a.answer), QStringLiteral("[test]"));
        return a;
    }
    // One inner list per request, in the order sent. Reading an id as a string throws for other
    // kinds, so this also checks that ids go out as text.
    QList<QStringList> batches() const {
        QList<QStringList> out;
        for (const auto &r : server.requestsTo("POST", "/api/v1/reach/verified")) {
            QStringList ids;
            // Kept in a variable because looping straight over a member of the temporary would
            // leave the loop with a dangling reference.
            const Json body = r.json();
            for (const Json &id : body["uids"]) ids << QString::fromStdString(id.get<std::string>());
            out << ids;
        }
        return out;
    }
    // Copying an Asked shares its answer, so the copies in the list see results that arrive later.
    bool answered(std::initializer_list<Asked> all) {
        return waitUntil([&] {
            for (const Asked &a : all)
                if (!a.answer->has_value()) return false;
            return true;
        });
    }
};

TEST_F(VerifiedLookupTest, OneBurstOfQuestionsLeavesAsOneRequestAfterSixtyMilliseconds) {
    Asked a = ask(" v1 "), b = ask("v1"), c = ask("x"), d = ask("7"), blank = ask("   ");
    // Answered before the clock moves: a blank id needs no request.
    ASSERT_TRUE(answered({blank}));
    EXPECT_EQ(*blank.answer, false);
    advance(59ms);
    EXPECT_TRUE(batches().isEmpty());
    advance(1ms);
    ASSERT_TRUE(answered({a, b, c, d}));
    EXPECT_EQ(batches(), (QList<QStringList>{{"v1", "x", "7"}})) << "trimmed, asked once each";
    EXPECT_EQ(*a.answer, true);
    EXPECT_EQ(*b.answer, true);
    EXPECT_EQ(*c.answer, false);
    EXPECT_EQ(*d.answer, true) << "a number in the answer matches its text form";
    // A negative answer is cached as well, not treated as unknown.
    EXPECT_EQ(lookup.cached("x"), false);
    EXPECT_TRUE(runTask(lookup.isVerified("v1"))) << "from the cache";
    EXPECT_EQ(batches().size(), 1);
}

TEST_F(VerifiedLookupTest, TheTwoHundredthIdSendsAtOnceAndTheNextStartsANewBurst) {
    QList<Asked> asked;
    for (int i = 0; i < 200; ++i) asked << ask("id" + QString::number(i));
    // The clock has not moved since the first question, so the size alone sent the batch.
    ASSERT_TRUE(waitUntil([&] { return batches().size() == 1; })) << "no timer waited for";
    EXPECT_EQ(batches().first().size(), 200);
    Asked late = ask("late");
    // The late id gets its own full 60 ms and does not join the batch already sent.
    advance(59ms);
    EXPECT_EQ(batches().size(), 1);
    advance(1ms);
    ASSERT_TRUE(answered({late}));
    EXPECT_EQ(batches().last(), QStringList{"late"});
}

TEST_F(VerifiedLookupTest, AFailedRequestAnswersFalseCachesNothingAndIsAskedAgain) {
    // A server error, a list given as plain text and a body that is not an object are handled
    // alike.
    for (const FakeReply &bad : {FakeReply::json(500, "{}"), FakeReply::json(200, R"({"verified":"v1"})"), FakeReply::json(200, "[]")}) {
        route().reply(bad);
        Asked a = ask("v1");
        advance(60ms);
        ASSERT_TRUE(answered({a}));
        EXPECT_EQ(*a.answer, false);
        EXPECT_FALSE(lookup.cached("v1").has_value());
    }
    // Three requests for the same id show that no failure was cached.
    EXPECT_EQ(batches().size(), 3);
}

TEST_F(VerifiedLookupTest, AnAnswerIsTrustedForTenMinutes) {
    lookup.remember(" v2 ", true);
    EXPECT_EQ(lookup.cached("v2"), true);
    // Exactly 600 seconds still counts as fresh; one second more does not.
    advance(600s);
    EXPECT_EQ(lookup.cached("v2"), true);
    advance(1s);
    EXPECT_FALSE(lookup.cached("v2").has_value());
    Asked again = ask("v2");
    advance(60ms);
    ASSERT_TRUE(answered({again}));
    EXPECT_EQ(*again.answer, false) << "asked anew; the server does not list v2";
    EXPECT_EQ(batches().size(), 1);
}

TEST_F(VerifiedLookupTest, ARememberedFlagShowsAtOnceAndTheServersAnswerStillReplacesIt) {
    Asked pending = ask("x");
    // Remembering a value does not withdraw the question already waiting, so the server's false
    // arrives later and wins.
    lookup.remember("x", true);
    EXPECT_EQ(lookup.cached("x"), true);
    advance(60ms);
    ASSERT_TRUE(answered({pending}));
    EXPECT_EQ(*pending.answer, false);
    EXPECT_EQ(lookup.cached("x"), false);
}

TEST_F(VerifiedLookupTest, ClearAnswersWaitingQuestionsFalseAndALateBatchCachesNothing) {
    route().reply(FakeReply::never());
    Asked before = ask("v1");
    advance(60ms);
    // The batch must be on its way before clear(), so that the test covers a request in flight and
    // not just a waiting question.
    ASSERT_TRUE(server.waitForRequest("POST", "/api/v1/reach/verified"));
    lookup.clear();
    ASSERT_TRUE(answered({before}));
    EXPECT_EQ(*before.answer, false);

    route().replyJson(200, {{"verified", {"v1"}}});
    Asked after = ask("v1");
    advance(60ms);
    ASSERT_TRUE(answered({after}));
    EXPECT_EQ(*after.answer, true) << "the new question got its own batch";
    advance(15s);  // the first request times out
    // Lets the timed-out request finish its handling before the cache is read.
    drainEvents();
    EXPECT_EQ(lookup.cached("v1"), true) << "the timed-out earlier batch did not overwrite it";
}

TEST_F(VerifiedLookupTest, FiveThousandAndOneFreshEntriesEmptyTheCache) {
    // 5000 entries are still allowed; the next one goes over the limit. As none is stale,
    // everything is dropped, including the entry just added.
    for (int i = 0; i < 5000; ++i) lookup.remember("old" + QString::number(i), true);
    EXPECT_EQ(lookup.cacheSize(), 5000);
    lookup.remember("one-more", false);
    EXPECT_EQ(lookup.cacheSize(), 0);

    for (int i = 0; i < 4000; ++i) lookup.remember("stale" + QString::number(i), true);
    // Past the ten minutes, so these 4000 are stale when 4000 + 1001 = 5001 crosses the limit.
    // Removing them is enough, and the new ones stay.
    advance(601s);
    for (int i = 0; i < 1001; ++i) lookup.remember("new" + QString::number(i), true);
    EXPECT_EQ(lookup.cacheSize(), 1001) << "only the stale ones went";
}

TEST_F(VerifiedLookupTest, PrefetchAsksForEveryNonEmptyId) {
    lookup.prefetch({"v1", " ", "y"});
    advance(60ms);
    // Prefetch hands back no answer here, so the cache is polled. The value for "y" is false,
    // hence the test for presence and not for truth.
    ASSERT_TRUE(waitUntil([&] { return lookup.cached("y").has_value(); }));
    EXPECT_EQ(batches(), (QList<QStringList>{{"v1", "y"}}));
}

} // namespace
