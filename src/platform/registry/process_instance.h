#pragma once
#include <memory>

#include "platform/registry/registry.h"

namespace qh::platform {

// The process-wide instance of a window-long service or of a piece of process state: one
// permanent registry entry made on first use with T's default constructor, so a second start
// finds the same object and its once-guard; only a forced remove or a cleared registry (a new
// test) drops it.
template <class T>
T &processInstance() {
    return *Registry::instance().obtain<T>(PutOptions{.permanent = true});
}

// State of the signed-in person: one entry in PersonScope, made on first use with T's default
// constructor and removed at sign-out. Hold the shared_ptr across a wait, never a reference.
template <class T>
std::shared_ptr<T> personState() {
    return Registry::instance().obtain<T>(PutOptions{.scope = Registry::PersonScope});
}

} // namespace qh::platform
