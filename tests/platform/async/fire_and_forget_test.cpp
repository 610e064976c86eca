/*
 * Starts tasks that nobody awaits and moves a manual clock past their due times, then checks which
 * steps ran and which log lines a failure left.
 */
#include <gtest/gtest.h>

#include "message_capture.h"
#include "clock_support.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/sleep_for.h"

using namespace qh::platform;
using namespace std::chrono_literals;

TEST(FireAndForget, KeepsTheTaskAliveToItsEndAndLogsAFailureAsOneTaggedDebugLine) {
    ScopedManualClock clock;
    qh::test::MessageCapture messages;
    auto steps = std::make_shared<QStringList>();
    // A lambda coroutine reads its captures through the closure, so `work` has to live until its
    // tasks have ended.
    auto work = [steps](QString name, int throwKind) -> QCoro::Task<int> {
        co_await sleepFor(1s);
        *steps << name;
        if (throwKind == 1) throw std::runtime_error("disk full");
        if (throwKind == 2) throw 42;
        co_return 1;
    };
    fireAndForget(work("value", 0), "[tray]");
    fireAndForget(work("std", 1), "[tray] refresh");
    fireAndForget(work("other", 2), "[tz]");
    // This closure is a temporary, so the list goes in as a parameter, which the coroutine frame
    // copies.
    fireAndForget([](std::shared_ptr<QStringList> s) -> QCoro::Task<> {
        co_await sleepFor(2s);
        *s << "void";
    }(steps), "[x]");
    EXPECT_TRUE(steps->isEmpty());

    clock->advance(1s);
    EXPECT_EQ(*steps, (QStringList{"value", "std", "other"}));
    // The value 1 is dropped without a line; the thrown 42 has no message to show.
    EXPECT_EQ(messages.texts(), (QStringList{"[tray] refresh failed: disk full", "[tz] failed with an unknown error"}));
    for (const auto &m : messages.messages) EXPECT_EQ(m.type, QtDebugMsg);
    clock->advance(1s);
    EXPECT_EQ(steps->last(), QStringLiteral("void"));
    EXPECT_EQ(messages.messages.size(), 2u);
}
