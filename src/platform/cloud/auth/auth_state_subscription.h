#pragma once
#include <cstdint>
#include <memory>

namespace qh::platform::cloud {

// Keeps an auth-state listener registered. Cancels on destruction; nothing is delivered after
// cancel() returns; cancelling twice, or after the auth object is gone, is harmless.
class AuthStateSubscription {
public:
    struct Registry {
        virtual ~Registry() = default;
        virtual void remove(std::uint64_t id) = 0;
    };

    AuthStateSubscription() = default;
    AuthStateSubscription(std::weak_ptr<Registry> registry, std::uint64_t id)
        : _registry(std::move(registry)), _id(id) {}
    ~AuthStateSubscription() { cancel(); }
    AuthStateSubscription(AuthStateSubscription &&other) noexcept
        : _registry(std::move(other._registry)), _id(std::exchange(other._id, 0)) {}
    AuthStateSubscription &operator=(AuthStateSubscription &&other) noexcept {
        if (this != &other) {
            cancel();
            _registry = std::move(other._registry);
            _id = std::exchange(other._id, 0);
        }
        return *this;
    }
    AuthStateSubscription(const AuthStateSubscription &) = delete;
    AuthStateSubscription &operator=(const AuthStateSubscription &) = delete;

    void cancel() {
        if (auto r = _registry.lock(); r && _id) r->remove(_id);
        _registry.reset();
        _id = 0;
    }
    bool isActive() const { return _id != 0 && !_registry.expired(); }

private:
    std::weak_ptr<Registry> _registry;
    std::uint64_t _id = 0;
};

} // namespace qh::platform::cloud
