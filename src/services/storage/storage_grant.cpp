#include "services/storage/storage_grant.h"
#include "platform/async/fire_and_forget.h"
#include "services/storage/storage_accounting.h"

namespace qh {

StorageGrant::StorageGrant(std::optional<QString> reservationId) : _state(std::make_shared<State>()) {
    _state->id = std::move(reservationId);
}

void StorageGrant::release() const {
    if (_state->released || !_state->id || _state->id->isEmpty()) return;
    // Marked before the request goes out, so concurrent releases send one request.
    _state->released = true;
    platform::fireAndForget(StorageAccounting::sendRelease(*_state->id), QStringLiteral("[StorageAccounting] release"));
}

} // namespace qh
