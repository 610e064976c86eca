#pragma once
#include <cstdint>
#include <memory>

namespace qh::platform::cloud {

namespace detail { class DbCore; }

// Handle of one snapshot listener. Cancels on destruction; nothing is delivered after
// cancel() returns; cancelling twice, or after the listener ended with an error, does nothing.
class [[nodiscard]] ListenerRegistration {
public:
    ListenerRegistration() = default;
    ListenerRegistration(std::weak_ptr<detail::DbCore> core, std::uint64_t id) : _core(std::move(core)), _id(id) {}
    ~ListenerRegistration() { cancel(); }
    ListenerRegistration(ListenerRegistration &&other) noexcept;
    ListenerRegistration &operator=(ListenerRegistration &&other) noexcept;
    ListenerRegistration(const ListenerRegistration &) = delete;
    ListenerRegistration &operator=(const ListenerRegistration &) = delete;

    void cancel();
    // False once cancelled, or once the listener ended with an error.
    bool isActive() const;

private:
    std::weak_ptr<detail::DbCore> _core;
    std::uint64_t _id = 0;
};

} // namespace qh::platform::cloud
