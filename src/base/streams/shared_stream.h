#pragma once
#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "platform/async/subscription.h"
#include "base/streams/stream_sink.h"
#include "platform/time/clock.h"

namespace qh {

// Lets any number of listeners share one upstream subscription. A newcomer first gets the
// latest value of the live connection; the upstream stays subscribed for `keepAlive` after
// the last listener leaves; after an upstream error it reconnects with a doubling delay while
// anyone listens. Every event reaches listeners from the event loop, never inside the call
// that caused it. All timing goes through platform::Clock. Single-threaded (the UI thread).
template <typename T>
class SharedStream {
public:
    using Source = std::function<platform::Subscription(StreamSink<T>)>;
    using DataFn = std::function<void(const T &)>;
    using ErrorFn = std::function<void(std::exception_ptr)>;
    using Micros = platform::Micros;

    enum class State {
        Idle,        // no upstream, no cached value
        Connected,   // listeners and a live upstream
        Lingering,   // no listener, upstream kept for the keep-alive period, value cached
        BackingOff,  // upstream failed, waiting to reconnect
    };

    struct Options {
        Micros keepAlive = std::chrono::seconds(30);
        Micros retryBase = std::chrono::seconds(2);
        Micros retryMax = std::chrono::seconds(120);
    };

    // A value at least this long after the last error resets the reconnection delays.
    static constexpr Micros AttemptResetAfter = std::chrono::seconds(120);

    explicit SharedStream(Source source, Options options = {})
        : _core(std::make_shared<Core>(std::move(source), options)) {}
    ~SharedStream() { _core->shutdown(); }
    SharedStream(const SharedStream &) = delete;
    SharedStream &operator=(const SharedStream &) = delete;

    // One listener: the cached value first (when the live connection has one), then every
    // value and error. Listening ends when the handle is cancelled or dropped.
    platform::Subscription listen(DataFn onData, ErrorFn onError = {}) { return Core::listen(_core, std::move(onData), std::move(onError)); }

    State state() const { return _core->state(); }
    int listenerCount() const { return static_cast<int>(_core->listeners.size()); }
    // Whether the live connection has delivered a value, and that value.
    bool hasValue() const { return _core->hasValue; }
    const T *lastValue() const { return _core->last ? &*_core->last : nullptr; }
    const Options &options() const { return _core->options; }

private:
    struct Listener {
        DataFn data;
        ErrorFn error;
        bool active = true;
    };

    struct Core : std::enable_shared_from_this<Core> {
        Core(Source s, Options o) : source(std::move(s)), options(o) {}

        Source source;
        Options options;
        std::map<std::uint64_t, std::shared_ptr<Listener>> listeners;  // in arrival order
        std::uint64_t nextListenerId = 0;
        std::optional<platform::Subscription> sub;
        platform::TimerHandle idleTimer;
        platform::TimerHandle retryTimer;
        int attempt = 0;
        std::optional<platform::Timestamp> lastErrorAt;
        std::uint64_t generation = 0;
        std::uint64_t endedGeneration = 0;
        bool hasValue = false;
        std::optional<T> last;
        bool closed = false;

        State state() const {
            if (sub) return listeners.empty() ? State::Lingering : State::Connected;
            if (retryTimer.isActive()) return State::BackingOff;
            return State::Idle;
        }

        static platform::Subscription listen(const std::shared_ptr<Core> &self, DataFn onData, ErrorFn onError) {
            auto listener = std::make_shared<Listener>(Listener{std::move(onData), std::move(onError)});
            if (self->closed) return {};
            if (self->hasValue && self->last) postData(listener, std::make_shared<const T>(*self->last));
            const std::uint64_t id = ++self->nextListenerId;
            self->listeners.emplace(id, listener);
            if (self->listeners.size() == 1) self->onFirstListener();
            return platform::Subscription([weak = std::weak_ptr<Core>(self), id, listener] {
                listener->active = false;
                if (auto core = weak.lock()) core->detach(id);
            });
        }

        static void postData(const std::shared_ptr<Listener> &listener, std::shared_ptr<const T> value) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [listener, value] {
                    if (listener->active && listener->data) listener->data(*value);
                },
                Qt::QueuedConnection);
        }

        static void postError(const std::shared_ptr<Listener> &listener, std::exception_ptr error) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [listener, error] {
                    if (listener->active && listener->error) listener->error(error);
                },
                Qt::QueuedConnection);
        }

        void broadcastData(const T &value) {
            auto shared = std::make_shared<const T>(value);
            for (const auto &[id, listener] : listeners) postData(listener, shared);
        }

        void broadcastError(std::exception_ptr error) {
            for (const auto &[id, listener] : listeners) postError(listener, error);
        }

        void detach(std::uint64_t id) {
            if (listeners.erase(id) && listeners.empty() && !closed) onLastCancel();
        }

        void onFirstListener() {
            idleTimer.cancel();
            retryTimer.cancel();
            connect();
        }

        void connect() {
            if (sub) return;  // a listener came back within the keep-alive period
            const std::uint64_t g = ++generation;
            const std::weak_ptr<Core> weak = this->weak_from_this();
            StreamSink<T> sink;
            sink.data = [weak, g](const T &value) {
                if (auto core = weak.lock(); core && core->generation == g) core->onData(value);
            };
            sink.error = [weak, g](std::exception_ptr error) {
                if (auto core = weak.lock(); core && core->generation == g) core->onUpstreamError(std::move(error));
            };
            sink.done = [weak, g] {
                if (auto core = weak.lock(); core && core->generation == g) {
                    // The end is not passed on and no reconnection follows.
                    if (core->sub) core->sub->release();
                    core->sub.reset();
                    core->endedGeneration = g;
                }
            };
            platform::Subscription handle;
            try {
                handle = source(std::move(sink));
            } catch (...) {
                if (generation == g) onUpstreamError(std::current_exception());
            }
            if (generation == g && endedGeneration != g)
                sub.emplace(std::move(handle));
            else
                handle.cancel();  // failed or ended while being subscribed
        }

        void onData(const T &value) {
            const platform::Timestamp now = platform::now();
            if (!lastErrorAt || now.micros() - lastErrorAt->micros() >= AttemptResetAfter.count()) attempt = 0;
            last = value;
            hasValue = true;
            broadcastData(value);
        }

        void onUpstreamError(std::exception_ptr error) {
            lastErrorAt = platform::now();
            broadcastError(error);
            ++generation;
            std::optional<platform::Subscription> taken = std::exchange(sub, std::nullopt);
            if (taken) taken->cancel();
            hasValue = false;
            last.reset();
            scheduleRetry();
        }

        void scheduleRetry() {
            retryTimer.cancel();
            if (listeners.empty()) return;
            const int n = std::min(attempt, 16);
            Micros delay = options.retryBase * (std::int64_t(1) << n);
            if (delay > options.retryMax) delay = options.retryMax;
            ++attempt;
            retryTimer = platform::Clock::current().singleShot(delay, [weak = this->weak_from_this()] {
                auto core = weak.lock();
                if (!core) return;
                core->retryTimer = {};
                if (!core->listeners.empty()) core->connect();
            });
        }

        void onLastCancel() {
            idleTimer.cancel();
            if (options.keepAlive.count() <= 0) {
                disconnect();
                return;
            }
            idleTimer = platform::Clock::current().singleShot(options.keepAlive, [weak = this->weak_from_this()] {
                if (auto core = weak.lock()) core->disconnect();
            });
        }

        void disconnect() {
            idleTimer = {};
            if (!listeners.empty()) return;
            retryTimer.cancel();
            retryTimer = {};
            attempt = 0;
            lastErrorAt.reset();
            ++generation;
            std::optional<platform::Subscription> taken = std::exchange(sub, std::nullopt);
            if (taken) taken->cancel();
            hasValue = false;
            last.reset();
        }

        // The owner goes away: nothing more is delivered, the upstream and the timers stop.
        void shutdown() {
            closed = true;
            ++generation;
            for (auto &[id, listener] : listeners) listener->active = false;
            listeners.clear();
            idleTimer.cancel();
            retryTimer.cancel();
            std::optional<platform::Subscription> taken = std::exchange(sub, std::nullopt);
            if (taken) taken->cancel();
        }
    };

    std::shared_ptr<Core> _core;
};

} // namespace qh
