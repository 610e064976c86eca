#pragma once
#include <QList>
#include <QString>
#include <cstdint>
#include <stdexcept>
#include "platform/json.h"
#include "services/storage/storage_category.h"

namespace qh {

// The person's cloud storage against the quota, as the account page shows it.
struct StorageUsage {
    std::int64_t billedBytes = 0;
    std::int64_t quotaBytes = 0;
    std::int64_t availableBytes = 0;
    std::int64_t trashedBytes = 0;
    bool overQuota = false;
    bool softLimitReached = false;
    // Largest first.
    QList<StorageCategory> categories;
    QString message;

    // The server's "usage" object. A present field of the wrong type throws
    // std::invalid_argument: the whole answer is then unusable. Category values that are not
    // numbers, or not above 0, are dropped.
    static StorageUsage fromJson(const Json &usage);
    // The byte or item count under key of a server answer: 0 when missing or null, decimals cut,
    // held within range; any other kind throws std::invalid_argument.
    static std::int64_t count(const Json &answer, const char *key);
    // Units of 1,024: "1023 B", "1.0 KB", "1.0 MB", "1.50 GB".
    static QString formatBytes(std::int64_t bytes);

    QString formattedUsed() const { return formatBytes(billedBytes); }
    QString formattedAvailable() const { return formatBytes(availableBytes); }
    QString formattedTrashed() const { return formatBytes(trashedBytes); }
    // billedBytes / quotaBytes within [0, 1]; 0 without a quota.
    double barFraction() const;
};

} // namespace qh
