/*
 * Drives a SharedStream through its whole life: connecting on the first listener, lingering after
 * the last one, backing off after errors and going idle. A fake upstream hands each subscription's
 * sink to the test, which pushes values, errors or an end by hand, while Seen turns what a
 * listener receives into text that can be compared. Events pushed into a sink reach listeners only
 * once the event loop is drained, so the tests push, drain and then look. Time stands on a manual
 * clock, so keep-alive periods and retry delays are crossed exactly by advance().
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <stdexcept>

#include "base/streams/shared_stream.h"
#include "platform/time/clock.h"
#include "run_task.h"

using namespace qh;
using namespace std::chrono_literals;
using platform::ScopedManualClock;

namespace {

using Stream = SharedStream<int>;

// An upstream the test drives by hand; every subscription gets its own sink.
struct FakeUpstream {
    int subscribes = 0;
    int cancels = 0;
    // Earlier sinks stay here after a reconnection, and current() is just the newest one. It needs
    // at least one subscription, since back() on an empty vector is undefined.
    std::vector<StreamSink<int>> sinks;
    std::function<void(StreamSink<int> &)> onSubscribe;  // runs inside the subscription

    Stream::Source source() {
        // The lambda keeps a pointer to this object, so the upstream has to outlive the stream.
        // The fixture member does, because each stream is a local of its test.
        return [this](StreamSink<int> sink) {
            ++subscribes;
            // The sink is stored before the hook runs, so a hook that fails at once already has a
            // valid sink to fail through.
            sinks.push_back(sink);
            if (onSubscribe) onSubscribe(sinks.back());
            // Counts only cancellations made by the stream, which is how a test tells a cancelled
            // upstream from one that ended by itself.
            return platform::Subscription([this] { ++cancels; });
        };
    }
    StreamSink<int> &current() { return sinks.back(); }
    void push(int v) { current().data(v); }
    void fail(const char *what = "boom") { current().error(std::make_exception_ptr(std::runtime_error(what))); }
};

// What one listener saw, as text: "1", "2", "error:boom".
struct Seen {
    QStringList events;
    // The handlers write into this object, so it must live as long as the subscription can
    // deliver. The tests declare the Seen before its handle, and the handle is therefore destroyed
    // first.
    platform::Subscription listen(Stream &s) {
        return s.listen([this](const int &v) { events << QString::number(v); },
                        [this](std::exception_ptr e) {
                            // An exception_ptr gives no access to its message, so it is thrown
                            // again and caught by type.
                            try {
                                std::rethrow_exception(e);
                            } catch (const std::exception &ex) {
                                events << QStringLiteral("error:") + QString::fromUtf8(ex.what());
                            }
                        });
    }
};

Stream::Options keepAlive(platform::Micros d) {
    Stream::Options o;
    o.keepAlive = d;
    return o;
}

class SharedStreamTest : public ::testing::Test {
protected:
    ScopedManualClock clock;
    FakeUpstream up;
    // Moves the time first and then drains, so that whatever the step set off has been delivered
    // before the next expectation.
    void advance(platform::Micros d) {
        clock->advance(d);
        test::drainEvents();
    }
};

TEST_F(SharedStreamTest, ListenersShareOneUpstreamAndEventsArriveFromTheEventLoop) {
    Stream s(up.source());
    Seen a, b;
    auto ha = a.listen(s);
    auto hb = b.listen(s);
    EXPECT_EQ(up.subscribes, 1);
    EXPECT_EQ(s.state(), Stream::State::Connected);

    up.push(1);
    // Checked before draining: a listener called directly from push() would already hold "1" here.
    EXPECT_TRUE(a.events.isEmpty()) << "delivered inside the upstream's call";
    test::drainEvents();
    up.push(2);
    test::drainEvents();
    EXPECT_EQ(a.events, QStringList({"1", "2"}));
    EXPECT_EQ(b.events, QStringList({"1", "2"}));
}

TEST_F(SharedStreamTest, LateListenerGetsTheLatestValueFirstThenTheFollowingOnes) {
    Stream s(up.source());
    Seen a, late;
    auto ha = a.listen(s);
    up.push(1);
    up.push(2);
    test::drainEvents();
    auto hl = late.listen(s);
    // The replayed 2 is followed by this 3. The 1 was overtaken before the listener came and is
    // never shown to it.
    up.push(3);
    test::drainEvents();
    EXPECT_EQ(late.events, QStringList({"2", "3"}));
    EXPECT_EQ(up.subscribes, 1);
}

TEST_F(SharedStreamTest, CancelledListenerGetsNothingAlreadyQueued) {
    Stream s(up.source());
    Seen a, b;
    auto ha = a.listen(s);
    auto hb = b.listen(s);
    up.push(1);
    // The value is already on its way to both listeners at this point, so cancelling has to stop a
    // delivery and not just future pushes.
    hb.cancel();
    test::drainEvents();
    EXPECT_EQ(a.events, QStringList({"1"}));
    EXPECT_TRUE(b.events.isEmpty());
}

TEST_F(SharedStreamTest, KeepAliveKeepsTheUpstreamAndReplaysWithinThePeriodOnly) {
    Stream s(up.source(), keepAlive(120s));
    Seen first;
    auto h = first.listen(s);
    up.push(7);
    test::drainEvents();
    h.cancel();
    EXPECT_EQ(s.state(), Stream::State::Lingering);

    advance(60s);
    Seen back;
    auto hb = back.listen(s);
    test::drainEvents();
    EXPECT_EQ(up.subscribes, 1) << "a listener back within the keep-alive period reuses the upstream";
    EXPECT_EQ(back.events, QStringList({"7"}));
    EXPECT_EQ(s.state(), Stream::State::Connected);

    hb.cancel();
    // The period counts from the latest cancel, not the first one: 121 s after it is just past the
    // 120 s allowed.
    advance(121s);
    EXPECT_EQ(s.state(), Stream::State::Idle);
    EXPECT_EQ(up.cancels, 1);
    Seen later;
    auto hl = later.listen(s);
    test::drainEvents();
    EXPECT_EQ(up.subscribes, 2);
    EXPECT_TRUE(later.events.isEmpty()) << "nothing is replayed until the new upstream delivers";
    up.push(8);
    test::drainEvents();
    EXPECT_EQ(later.events, QStringList({"8"}));
}

TEST_F(SharedStreamTest, ZeroKeepAliveDropsTheUpstreamWithTheLastListener) {
    Stream s(up.source(), keepAlive(0s));
    Seen a, b;
    auto ha = a.listen(s);
    auto hb = b.listen(s);
    // One of two listeners leaving must not touch the upstream, even with no keep-alive. Only the
    // second cancel brings the count to zero.
    ha.cancel();
    EXPECT_EQ(up.cancels, 0);
    hb.cancel();
    EXPECT_EQ(up.cancels, 1);
    EXPECT_EQ(s.state(), Stream::State::Idle);
    EXPECT_FALSE(s.hasValue());
}

TEST_F(SharedStreamTest, ErrorsReachEveryListenerAndReconnectWithDoublingDelays) {
    Stream s(up.source());
    Seen a;
    auto h = a.listen(s);
    up.push(1);
    test::drainEvents();

    // Each failure waits twice as long, up to 120 s.
    const std::vector<int> delays = {2, 4, 8, 16, 32, 64, 120, 120};
    // Each round fails the connection made by the round before. The delay doubles from 2 s to 64
    // s, and the next doubling, 128 s, is cut to 120 s and stays there.
    for (size_t i = 0; i < delays.size(); ++i) {
        const int before = up.subscribes;
        up.fail();
        EXPECT_EQ(s.state(), Stream::State::BackingOff);
        EXPECT_FALSE(s.hasValue()) << "the cached value goes with the failed connection";
        // Stops one millisecond short and then crosses the mark, which pins the delay from both
        // sides: round 0 is still waiting at 1.999 s and connects at 2 s.
        advance(std::chrono::seconds(delays[i]) - 1ms);
        EXPECT_EQ(up.subscribes, before) << "attempt " << i << " reconnected early";
        advance(1ms);
        EXPECT_EQ(up.subscribes, before + 1) << "attempt " << i << " did not reconnect after " << delays[i] << " s";
    }
    EXPECT_EQ(up.cancels, int(delays.size()));
    // Counts only the errors, because the list also begins with the value 1 pushed before the
    // loop.
    EXPECT_EQ(a.events.count(QStringLiteral("error:boom")), int(delays.size()));
    EXPECT_EQ(s.listenerCount(), 1) << "listeners stay subscribed after an error";
}

// On the test's clock the errors fall at 0, 2 and 6 s. The value at 6 s comes too soon after the
// error at 2 s, so the third retry waits 8 s, until 14 s. The value at 134 s is late enough, and
// the next failure waits 2 s again.
TEST_F(SharedStreamTest, OnlyAValueLongAfterTheLastErrorResetsTheDelays) {
    Stream s(up.source());
    Seen a;
    auto h = a.listen(s);
    up.fail();   // retry in 2 s
    advance(2s);
    up.fail();   // 4 s
    advance(4s);
    up.push(1);  // 4 s after the error: no reset
    test::drainEvents();
    up.fail();
    advance(7s);
    EXPECT_EQ(up.subscribes, 3) << "the third delay is 8 s";
    advance(1s);
    EXPECT_EQ(up.subscribes, 4);

    advance(120s);
    up.push(2);  // 120 s after the last error: reset
    test::drainEvents();
    up.fail();
    advance(2s);
    EXPECT_EQ(up.subscribes, 5) << "back to 2 s after the reset";
}

TEST_F(SharedStreamTest, ErrorWhileLingeringSchedulesNoRetryAndEndsIdle) {
    Stream s(up.source(), keepAlive(30s));
    Seen a;
    auto h = a.listen(s);
    up.push(1);
    test::drainEvents();
    h.cancel();
    up.fail();
    test::drainEvents();
    EXPECT_EQ(a.events, QStringList({"1"})) << "the error is delivered to nobody";
    // Long enough to pass both the 30 s keep-alive and the first retry delay, so a wrongly
    // scheduled retry would show up in the count.
    advance(200s);
    EXPECT_EQ(up.subscribes, 1) << "no retry while nobody listens";
    EXPECT_EQ(s.state(), Stream::State::Idle);
}

TEST_F(SharedStreamTest, ListenerArrivingDuringBackOffConnectsAtOnce) {
    Stream s(up.source(), keepAlive(30s));
    Seen a;
    auto h = a.listen(s);
    up.fail();
    h.cancel();
    advance(1s);
    Seen b;
    auto hb = b.listen(s);
    EXPECT_EQ(up.subscribes, 2) << "connected without waiting for the retry";
    EXPECT_EQ(s.state(), Stream::State::Connected);
    // Passes the moment 2 s after the error when the first retry was due. Had it survived, it
    // would have made a third subscription.
    advance(10s);
    EXPECT_EQ(up.subscribes, 2) << "the pending retry was dropped";
}

TEST_F(SharedStreamTest, BackOffEndsWhenTheKeepAlivePeriodRunsOut) {
    Stream s(up.source(), keepAlive(30s));
    Seen a;
    auto h = a.listen(s);
    up.fail();
    up.fail();  // ignored: that connection is gone
    h.cancel();
    advance(31s);
    EXPECT_EQ(s.state(), Stream::State::Idle);
    Seen b;
    auto hb = b.listen(s);
    up.fail();
    advance(2s);
    // The three are the first connection, the one made for b and its retry after 2 s. The count
    // also shows that nothing reconnected during the 31 s without listeners.
    EXPECT_EQ(up.subscribes, 3) << "the disconnect reset the attempts, so the next delay is 2 s again";
}

TEST_F(SharedStreamTest, EventsOfAReplacedConnectionAreIgnored) {
    Stream s(up.source(), keepAlive(0s));
    Seen a;
    auto h = a.listen(s);
    // A copy, because current() refers into a vector that the next subscription appends to, and
    // after that it would name the new sink.
    StreamSink<int> old = up.current();
    up.fail();
    advance(2s);
    ASSERT_EQ(up.subscribes, 2);
    up.push(5);
    // Both calls come through the old sink while the new connection is live. Neither may change
    // the cached value, reach the listener or start another back-off.
    old.data(99);
    old.error(std::make_exception_ptr(std::runtime_error("late")));
    test::drainEvents();
    EXPECT_EQ(a.events, QStringList({"error:boom", "5"}));
    ASSERT_NE(s.lastValue(), nullptr);
    EXPECT_EQ(*s.lastValue(), 5);
    EXPECT_EQ(s.state(), Stream::State::Connected);
}

TEST_F(SharedStreamTest, UpstreamFailingWhileSubscribingIsCancelledAndRetried) {
    Stream s(up.source());
    // The error arrives before the source has returned its subscription, so the stream has to
    // cancel a handle it receives only after the failure.
    up.onSubscribe = [](StreamSink<int> &sink) { sink.error(std::make_exception_ptr(std::runtime_error("denied"))); };
    Seen a;
    auto h = a.listen(s);
    test::drainEvents();
    EXPECT_EQ(up.cancels, 1);
    EXPECT_EQ(s.state(), Stream::State::BackingOff);
    EXPECT_EQ(a.events, QStringList({"error:denied"}));
    up.onSubscribe = nullptr;
    advance(2s);
    EXPECT_EQ(s.state(), Stream::State::Connected);
}

TEST_F(SharedStreamTest, UpstreamEndIsSilentAndTheNextFirstListenerSubscribesAgain) {
    Stream s(up.source(), keepAlive(0s));
    Seen a;
    auto h = a.listen(s);
    up.push(1);
    up.current().done();
    test::drainEvents();
    EXPECT_EQ(a.events, QStringList({"1"}));
    EXPECT_EQ(up.cancels, 0) << "an ended upstream is not cancelled";
    Seen b;
    // The first listener is still there, so this one merely joins a stream whose upstream has
    // ended. Only after both have left does c count as a first listener and connect again.
    auto hb = b.listen(s);
    EXPECT_EQ(up.subscribes, 1) << "not a first listener: no reconnection";
    h.cancel();
    hb.cancel();
    Seen c;
    auto hc = c.listen(s);
    EXPECT_EQ(up.subscribes, 2);
}

TEST_F(SharedStreamTest, DestroyedStreamDeliversNothingMore) {
    Seen a;
    // Declared outside the block so that it outlives the stream, which is destroyed with a value
    // still queued.
    platform::Subscription h;
    {
        Stream s(up.source());
        h = a.listen(s);
        up.push(1);
    }
    test::drainEvents();
    EXPECT_TRUE(a.events.isEmpty());
    EXPECT_EQ(up.cancels, 1);
    h.cancel();  // harmless after the stream is gone
}

} // namespace
