#pragma once
#include <memory>

#include "platform/registry/registry.h"

namespace qh::platform {

// The process-wide instance of a window-long service: one permanent registry entry, so a
// second start finds the same object and its once-guard.
template <class T>
T &processInstance() {
    Registry &registry = Registry::instance();
    if (auto found = registry.tryFind<T>()) return *found;
    return *registry.put(std::make_shared<T>(), PutOptions{.permanent = true});
}

} // namespace qh::platform
