#pragma once
#include <QString>

namespace qh {

// Still lacks: reading cards from tool results, the records and their watches.

// Standing-permission cards: action-required events ("sp_…") in which the person grants an
// agent a lasting permission.
class StandingPermissionCards {
public:
    StandingPermissionCards() = delete;
    // "sp_" followed by 8 to 40 lower-case hexadecimal digits, after trimming.
    static bool isCardId(const QString &text);
};

} // namespace qh
