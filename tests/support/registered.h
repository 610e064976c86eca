#pragma once
#include <memory>
#include <QString>
#include "platform/registry/registry.h"

namespace qh::test {

// Registers `object` as the registry's T for the guard's lifetime, in place of whatever was
// registered, and puts that back afterwards: how a test swaps in a fake for a lookup.
template <class T>
class Registered {
public:
    explicit Registered(std::shared_ptr<T> object, QString tag = {}) : _tag(std::move(tag)) {
        auto &registry = platform::Registry::instance();
        _previous = registry.tryFind<T>(_tag);
        registry.remove<T>(_tag, /*force=*/true);
        registry.put<T>(std::move(object), {.tag = _tag, .permanent = true});
    }
    ~Registered() {
        auto &registry = platform::Registry::instance();
        registry.remove<T>(_tag, /*force=*/true);
        if (_previous) registry.put<T>(std::move(_previous), {.tag = _tag, .permanent = true});
    }
    Registered(const Registered &) = delete;
    Registered &operator=(const Registered &) = delete;

private:
    QString _tag;
    std::shared_ptr<T> _previous;
};

} // namespace qh::test
