#pragma once
#include <memory>

#include "platform/registry/registry.h"

namespace qh {

// The process-wide instance of a window-long service: one permanent registry entry, so a
// second start finds the same object and its once-guard.
template <class T>
T &processInstance() {
    return platform::processState<T>();
}

} // namespace qh
