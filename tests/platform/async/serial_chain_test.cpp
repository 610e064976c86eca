/*
 * Submits jobs to a chain without waiting between them, then drives the callers' tasks on a manual
 * clock and compares the order of events with the order of submission. `outcomes` turns each
 * caller's result or error into text, so one failing job does not hide the others.
 */
#include <gtest/gtest.h>

#include "clock_support.h"
#include "platform/async/serial_chain.h"
#include "platform/async/sleep_for.h"
#include "platform/async/when_all.h"

using namespace qh::platform;
using namespace std::chrono_literals;

namespace {
// Results or errors of the callers, as text, in input order.
QCoro::Task<QStringList> outcomes(std::vector<QCoro::Task<int>> tasks) {
    QStringList out;
    // Awaiting one after another sets the order of the texts, not of the jobs: the tasks were
    // started before they got here.
    for (auto &t : tasks) {
        try {
            out << QString::number(co_await t);
        } catch (const std::exception &e) {
            out << QStringLiteral("error: ") + e.what();
        }
    }
    co_return out;
}
} // namespace

TEST(SerialChain, RunsJobsOneAfterAnotherInSubmissionOrderAndFailuresStayWithTheirCaller) {
    ScopedManualClock clock;
    SerialChain chain;
    QStringList events;
    auto job = [&](int id, std::chrono::milliseconds takes, bool fails = false) {
        // The closure passed to `run` is a temporary and holds the job's captures, so the chain
        // has to keep it until the job's coroutine ends.
        return [&events, id, takes, fails]() -> QCoro::Task<int> {
            events << QStringLiteral("start %1").arg(id);
            co_await sleepFor(takes);
            events << QStringLiteral("end %1").arg(id);
            if (fails) throw std::runtime_error("job " + std::to_string(id));
            co_return id * 10;
        };
    };
    std::vector<QCoro::Task<int>> callers;
    callers.push_back(chain.run(job(1, 300ms)));
    callers.push_back(chain.run(job(2, 100ms, true)));
    // Throws before it even becomes a task.
    callers.push_back(chain.run([]() -> QCoro::Task<int> { throw std::runtime_error("job 3 refused"); }));
    callers.push_back(chain.run(job(4, 1ms)));
    EXPECT_FALSE(chain.isIdle());

    const QStringList got = qh::test::runWithClock(clock.clock, outcomes(std::move(callers)), 1ms);
    EXPECT_EQ(got, (QStringList{"10", "error: job 2", "error: job 3 refused", "40"}));
    // Job 4 needs only 1 ms but starts after job 2's end, and job 3 leaves no event because it
    // threw at the call.
    EXPECT_EQ(events, (QStringList{"start 1", "end 1", "start 2", "end 2", "start 4", "end 4"}));
    EXPECT_TRUE(chain.isIdle());
}

TEST(SerialChain, QueuedJobsStillRunWhenTheChainGoesAway) {
    ScopedManualClock clock;
    auto chain = std::make_unique<SerialChain>();
    auto order = std::make_shared<std::vector<int>>();
    auto job = [order](int id) {
        return [order, id]() -> QCoro::Task<> {
            co_await sleepFor(10ms);
            order->push_back(id);
        };
    };
    std::vector<QCoro::Task<>> callers;
    for (int id : {1, 2, 3}) callers.push_back(chain->run(job(id)));
    // No job has had its 10 ms yet, so the chain goes while all three callers are still waiting.
    chain.reset();
    qh::test::runWithClock(clock.clock, whenAll(std::move(callers)), 1ms);
    EXPECT_EQ(*order, (std::vector<int>{1, 2, 3}));
}
