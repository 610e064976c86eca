/*
 * Runs two cancellable coroutine waits, a timed one and one for a reply's whole body, with no
 * token and with a token cancelled part way. A wait that must be watched goes into a Started,
 * which launches it without blocking; the test then moves the manual clock, releases the server or
 * cancels, and runs the event loop until the result lands. Waits that should need no outside help
 * go through runTask.
 */
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include "fake_server.h"
#include "platform/net/cancellable_waits.h"
#include "platform/time/clock.h"
#include "run_task.h"

using namespace qh::platform;
using namespace qh::platform::net;
using namespace std::chrono_literals;
using qh::test::drainEvents;
using qh::test::FakeReply;
using qh::test::FakeServer;
using qh::test::FakeStream;
using qh::test::runTask;
using qh::test::waitUntil;

namespace {

// Starts a task and keeps its result where the test can look while the event loop runs.
template <typename T>
struct Started {
    // The coroutine holds its own reference to this slot, so a late result still has somewhere to
    // go once the Started is gone. It must stay declared before running, whose initializer copies
    // it.
    std::shared_ptr<std::optional<T>> out = std::make_shared<std::optional<T>>();
    QCoro::Task<> running;
    // The lambda captures nothing on purpose: parameters are kept in the coroutine's frame, while
    // captures would die with the temporary lambda when the constructor ends.
    explicit Started(QCoro::Task<T> task)
        : running([](std::shared_ptr<std::optional<T>> out, QCoro::Task<T> t) -> QCoro::Task<> {
              out->emplace(co_await std::move(t));
          }(out, std::move(task))) {}
    bool done() const { return out->has_value(); }
};

} // namespace

TEST(CancellableWaits, WaitEndsAtItsTimeOrOnCancelFromTheEventLoop) {
    ScopedManualClock clock;
    {
        Started<bool> waited(waitUnlessCancelled(2s, nullptr));
        clock->advance(1999ms);
        EXPECT_FALSE(waited.done());
        clock->advance(1ms);
        ASSERT_TRUE(waitUntil([&] { return waited.done(); }));
        // The first star goes through the shared pointer, the second through the optional. True
        // means that the time ran out, false that the token ended the wait.
        EXPECT_TRUE(**waited.out);
    }
    auto token = CancellationToken::create();
    Started<bool> stopped(waitUnlessCancelled(1h, token));
    token->cancel();
    EXPECT_FALSE(stopped.done()) << "resumed inside cancel()";
    ASSERT_TRUE(waitUntil([&] { return stopped.done(); }));
    EXPECT_FALSE(**stopped.out);
    EXPECT_EQ(clock->pendingTimers(), 0) << "the timer outlived the wait";

    auto already = CancellationToken::create();
    already->cancel();
    EXPECT_FALSE(runTask(waitUnlessCancelled(1h, already)));
}

TEST(CancellableWaits, ReadBodyWaitsForTheRestUnlessCancelled) {
    FakeServer server;
    server.on("GET", "/whole").reply(FakeReply::text(200, "all of it"));
    server.on("GET", "/held").reply(FakeReply::streamed(FakeStream().raw("par").hold().raw("t")));
    QNetworkAccessManager manager;

    std::unique_ptr<QNetworkReply> whole(manager.get(QNetworkRequest(server.url("/whole"))));
    ASSERT_TRUE(waitUntil([&] { return whole->isFinished(); }));
    // The reply has already finished, so no further signal will come and the read has to be
    // answered from the reply's state.
    EXPECT_EQ(runTask(readBody(whole.get(), nullptr)), QByteArray("all of it"));

    std::unique_ptr<QNetworkReply> held(manager.get(QNetworkRequest(server.url("/held"))));
    ASSERT_TRUE(waitUntil([&] { return held->bytesAvailable() > 0; }));
    Started<std::optional<QByteArray>> rest(readBody(held.get(), nullptr));
    drainEvents();
    EXPECT_FALSE(rest.done()) << "read before the body ended";
    server.release();
    ASSERT_TRUE(waitUntil([&] { return rest.done(); }));
    EXPECT_EQ(**rest.out, std::optional<QByteArray>("part"));

    std::unique_ptr<QNetworkReply> stuck(manager.get(QNetworkRequest(server.url("/held"))));
    ASSERT_TRUE(waitUntil([&] { return stuck->bytesAvailable() > 0; }));
    auto token = CancellationToken::create();
    Started<std::optional<QByteArray>> cut(readBody(stuck.get(), token));
    token->cancel();
    ASSERT_TRUE(waitUntil([&] { return cut.done(); }));
    // The bytes that had already arrived are not handed out: a cancelled read gives nullopt, which
    // a caller can tell from an empty body.
    EXPECT_EQ(**cut.out, std::nullopt);
}
