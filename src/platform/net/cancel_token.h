#pragma once
#include <cstdint>
#include <functional>
#include <memory>

namespace qh::platform::net {

// A small cancel signal for network calls. Copies share one state; cancel() is sticky and runs
// every registered callback once, in registration order. Single-threaded (the owner's thread).
// Fuller run-scoped cancellation adapts onto this by calling cancel().
class CancelToken {
    struct State;

public:
    // Unregisters its callback when dropped.
    class Registration {
    public:
        Registration() = default;
        Registration(Registration &&other) noexcept;
        Registration &operator=(Registration &&other) noexcept;
        Registration(const Registration &) = delete;
        Registration &operator=(const Registration &) = delete;
        ~Registration();
        void reset();

    private:
        friend class CancelToken;
        Registration(std::weak_ptr<State> state, std::uint64_t id) : _state(std::move(state)), _id(id) {}
        std::weak_ptr<State> _state;
        std::uint64_t _id = 0;
    };

    CancelToken();

    void cancel() const;
    bool isCancelled() const;
    // Runs fn when the token is cancelled; at once (inside this call) when it already is.
    [[nodiscard]] Registration onCancel(std::function<void()> fn) const;

private:
    std::shared_ptr<State> _state;
};

} // namespace qh::platform::net
