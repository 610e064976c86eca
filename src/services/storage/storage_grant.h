#pragma once
#include <QString>
#include <memory>
#include <optional>

namespace qh {

// The reservation that one upload holds on the storage ledger. Copies share one state, so a
// grant handed to StorageAccounting::record and kept by the caller is released only once.
class StorageGrant {
public:
    // No id: allowed without a reservation; releasing it sends nothing.
    explicit StorageGrant(std::optional<QString> reservationId = std::nullopt);

    const std::optional<QString> &reservationId() const { return _state->id; }
    bool released() const { return _state->released; }

    // Returns the reservation in the background, at most once for all copies.
    void release() const;

private:
    struct State {
        std::optional<QString> id;
        bool released = false;
    };
    std::shared_ptr<State> _state;
};

} // namespace qh
