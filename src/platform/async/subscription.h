#pragma once
#include <functional>
#include <utility>

namespace qh::platform {

// Keeps one subscription (a listener, a stream, a stop callback) registered. Cancels on
// destruction; cancel() runs the cancel function at most once; release() forgets it without
// running it (the source ended on its own). The cancel function must be harmless when the
// source is already gone (it holds the source weakly), so the handle may outlive its source.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    // `isLive` lets the source say it stopped delivering on its own (a listener that ended
    // with an error); without it the subscription is active until cancelled or released.
    explicit Subscription(std::function<void()> cancel, std::function<bool()> isLive = {})
        : _cancel(std::move(cancel)), _isLive(std::move(isLive)) {}
    ~Subscription() { cancel(); }
    Subscription(Subscription &&other) noexcept
        : _cancel(std::exchange(other._cancel, nullptr)), _isLive(std::exchange(other._isLive, nullptr)) {}
    Subscription &operator=(Subscription &&other) noexcept {
        if (this != &other) {
            cancel();
            _cancel = std::exchange(other._cancel, nullptr);
            _isLive = std::exchange(other._isLive, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;

    void cancel() {
        _isLive = nullptr;
        // Taken out first: the cancel function may drop the last reference to this handle's owner.
        if (auto fn = std::exchange(_cancel, nullptr)) fn();
    }
    void release() {
        _cancel = nullptr;
        _isLive = nullptr;
    }
    bool isActive() const { return _cancel && (!_isLive || _isLive()); }

private:
    std::function<void()> _cancel;
    std::function<bool()> _isLive;
};

} // namespace qh::platform
