/*
 * Ends or hands over one listener by its id; id 0 marks a handle that owns nothing, and the core
 * is held weakly, so a handle may outlive it.
 */
#include "platform/cloud/db/listener_registration.h"

#include "platform/cloud/db/db_core.h"

namespace qh::platform::cloud {

ListenerRegistration::ListenerRegistration(ListenerRegistration &&other) noexcept
    : _core(std::move(other._core)), _id(std::exchange(other._id, 0)) {}

ListenerRegistration &ListenerRegistration::operator=(ListenerRegistration &&other) noexcept {
    if (this != &other) {
        // The listener held so far would otherwise stay registered with no handle to end it.
        cancel();
        _core = std::move(other._core);
        _id = std::exchange(other._id, 0);
    }
    return *this;
}

void ListenerRegistration::cancel() {
    if (_id == 0) return;
    if (auto core = _core.lock()) core->unlisten(_id);
    _id = 0;
    _core.reset();
}

bool ListenerRegistration::isActive() const {
    auto core = _core.lock();
    return _id != 0 && core && core->isListening(_id);
}

} // namespace qh::platform::cloud
