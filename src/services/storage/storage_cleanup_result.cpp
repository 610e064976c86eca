/*
 * Gives the freed byte count as text, formatted by StorageUsage::formatBytes.
 */
#include "services/storage/storage_cleanup_result.h"
#include "services/storage/storage_usage.h"

namespace qh {

QString StorageCleanupResult::formattedFreed() const { return StorageUsage::formatBytes(freedBytes); }

} // namespace qh
