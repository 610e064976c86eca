#pragma once
#include <QString>
#include <cstdint>

namespace qh {

// What a server clean-up of temporary files removed.
struct StorageCleanupResult {
    std::int64_t deletedCount = 0;
    std::int64_t freedBytes = 0;

    QString formattedFreed() const;
};

} // namespace qh
