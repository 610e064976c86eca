#pragma once
#include <functional>
#include <utility>

namespace qh {

// Keeps one subscription to a stream alive. Cancels on destruction; cancel() runs the
// cancel function at most once; release() forgets it without running it (the stream ended).
class [[nodiscard]] StreamHandle {
public:
    StreamHandle() = default;
    explicit StreamHandle(std::function<void()> cancel) : _cancel(std::move(cancel)) {}
    ~StreamHandle() { cancel(); }
    StreamHandle(StreamHandle &&other) noexcept : _cancel(std::exchange(other._cancel, nullptr)) {}
    StreamHandle &operator=(StreamHandle &&other) noexcept {
        if (this != &other) {
            cancel();
            _cancel = std::exchange(other._cancel, nullptr);
        }
        return *this;
    }
    StreamHandle(const StreamHandle &) = delete;
    StreamHandle &operator=(const StreamHandle &) = delete;

    void cancel() {
        // Taken out first: the cancel function may drop the last reference to this handle's owner.
        if (auto fn = std::exchange(_cancel, nullptr)) fn();
    }
    void release() { _cancel = nullptr; }
    bool isActive() const { return bool(_cancel); }

private:
    std::function<void()> _cancel;
};

} // namespace qh
