#pragma once
#include <memory>
#include <type_traits>
#include <utility>
#include <qcorotask.h>
#include "platform/async/async_mutex.h"

namespace qh::platform {

// Runs async jobs one after another in the order they were submitted. Each caller awaits its
// own job's result or exception; a job that fails does not hold up or stop the ones behind it.
//
//     co_await _fileChain.run([this] { return writeIndex(); });
//
// A job starts only when every earlier job has finished. Jobs already queued still run when
// the chain object is destroyed; they must keep whatever they refer to alive themselves.
class SerialChain {
public:
    SerialChain() : _mutex(std::make_shared<AsyncMutex>()) {}

    // `job` is called with no arguments when its turn comes and returns a QCoro::Task<R>.
    template <typename Job>
    auto run(Job job) -> std::invoke_result_t<Job> {
        return runInTurn(_mutex, std::move(job));
    }

    // True while no job runs or waits.
    bool isIdle() const { return !_mutex->isLocked(); }

private:
    template <typename Job, typename Result = typename std::invoke_result_t<Job>::value_type>
    static QCoro::Task<Result> runInTurn(std::shared_ptr<AsyncMutex> mutex, Job job) {
        auto guard = co_await mutex->lock();
        if constexpr (std::is_void_v<Result>) {
            co_await job();
        } else {
            co_return co_await job();
        }
    }

    std::shared_ptr<AsyncMutex> _mutex;
};

} // namespace qh::platform
