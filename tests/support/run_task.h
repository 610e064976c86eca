#pragma once
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <qcorotask.h>

namespace qh::test {

// Runs the event loop until the task finishes and hands back its result. A task that has not
// finished after `limit` of real time throws, so a hang fails the test instead of stalling CI.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    struct State {
        QEventLoop *loop = nullptr;
        std::optional<T> result;
        std::exception_ptr error;
        bool done = false;
    };
    // The state goes in as a parameter, not by reference: a task that finishes after the
    // time-out resumes the wrapper once this frame is gone.
    auto wrapper = [](std::shared_ptr<State> s, QCoro::Task<T> t) -> QCoro::Task<> {
        try {
            s->result.emplace(co_await std::move(t));
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
        if (s->loop) s->loop->quit();
    };
    auto state = std::make_shared<State>();
    QEventLoop loop;
    state->loop = &loop;
    auto running = wrapper(state, std::move(task));
    if (!state->done) {
        QTimer::singleShot(limit, &loop, [&loop] { loop.quit(); });
        loop.exec();
    }
    state->loop = nullptr;
    if (!state->done) throw std::runtime_error("task did not finish in time");
    if (state->error) std::rethrow_exception(state->error);
    return std::move(*state->result);
}

inline void runTask(QCoro::Task<> task, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto wrapped = [](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    };
    runTask<bool>(wrapped(std::move(task)), limit);
}

// Spins the event loop until pred() holds or `limit` of real time passes; returns pred().
template <typename Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    // Not polled again while it runs: a pred that spins the loop itself (a call to another
    // process, waiting for its answer) was otherwise called anew inside itself, each call deeper
    // than the last, until the limit ended them all.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        poll.stop();
        if (pred()) loop.quit();
        else poll.start();
    });
    QTimer::singleShot(limit, &loop, [&] { loop.quit(); });
    if (pred()) return true;
    poll.start();
    loop.exec();
    return pred();
}

// Delivers everything already posted to the event loop.
void drainEvents();

} // namespace qh::test
