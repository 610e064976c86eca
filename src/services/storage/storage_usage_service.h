#pragma once
#include <chrono>
#include <optional>
#include <qcorotask.h>
#include "services/storage/storage_cleanup_result.h"
#include "services/storage/storage_usage.h"

namespace qh {

// Reads the person's storage usage and asks the server for a clean-up of temporary files.
// Never throws: every failure answers none after one debug line.
class StorageUsageService {
public:
    StorageUsageService() = delete;

    static constexpr std::chrono::seconds FetchTimeout{15};
    static constexpr std::chrono::seconds CleanupTimeout{120};

    static QCoro::Task<std::optional<StorageUsage>> fetch();
    static QCoro::Task<std::optional<StorageCleanupResult>> cleanup();
};

} // namespace qh
