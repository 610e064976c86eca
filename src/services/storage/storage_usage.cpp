/*
 * Parses the server's storage answer into counters, flags and sorted categories, and renders byte
 * counts and the usage bar. Named counters and flags are strict: they go through count() and the
 * flag lambda, and a wrong kind throws. Categories are lenient, so one bad entry is skipped and
 * the rest stay. count() is public because other answers with plain counts are read by the same
 * rules.
 */
#include "services/storage/storage_usage.h"
#include <algorithm>
#include <cmath>
#include "platform/json_fields.h"

namespace qh {

namespace {

QString fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }

} // namespace

std::int64_t StorageUsage::count(const Json &answer, const char *key) {
    const auto fail = json::throwWrongKind<std::invalid_argument>(key, "a number");
    return json::strictClampedInt(json::present(answer, key), fail).value_or(0);
}

StorageUsage StorageUsage::fromJson(const Json &usage) {
    if (!usage.is_object()) throw std::invalid_argument("usage is not an object");
    // Missing or null reads as false; any other kind fails the whole answer.
    const auto flag = [&usage](const char *key) {
        const auto fail = json::throwWrongKind<std::invalid_argument>(key, "a bool");
        return json::strictBool(json::present(usage, key), fail).value_or(false);
    };
    StorageUsage u;
    u.billedBytes = count(usage, "billed_bytes");
    u.quotaBytes = count(usage, "quota_bytes");
    u.availableBytes = count(usage, "available_bytes");
    u.trashedBytes = count(usage, "trashed_bytes");
    u.overQuota = flag("over_quota");
    u.softLimitReached = flag("soft_limit_reached");
    // Without an object here the list stays empty and nothing is thrown.
    if (const Json *byCategory = json::object(json::member(usage, "by_category"))) {
        for (const auto &[key, value] : byCategory->items()) {
            const std::optional<qint64> bytes = json::clampedInt(&value);
            if (!bytes || *bytes <= 0) continue;
            u.categories.append({QString::fromStdString(key), *bytes});
        }
        // Stable, so categories of equal size keep the order in which items() gave them.
        std::stable_sort(u.categories.begin(), u.categories.end(),
                         [](const StorageCategory &a, const StorageCategory &b) { return a.bytes > b.bytes; });
    }
    u.message = json::text(usage, "message");
    return u;
}

// Unit limits are tested on the exact count, before rounding: 1,536 is at least kb but below mb
// and gives "1.5 KB". A negative count is below kb and prints as plain bytes.
QString StorageUsage::formatBytes(std::int64_t bytes) {
    constexpr std::int64_t kb = 1024, mb = kb * 1024, gb = mb * 1024;
    if (bytes >= gb) return fixed(double(bytes) / double(gb), 2) + QStringLiteral(" GB");
    if (bytes >= mb) return fixed(double(bytes) / double(mb), 1) + QStringLiteral(" MB");
    if (bytes < kb) return QString::number(bytes) + QStringLiteral(" B");
    return fixed(double(bytes) / double(kb), 1) + QStringLiteral(" KB");
}

double StorageUsage::barFraction() const {
    // Keeps a zero quota out of the division below.
    if (quotaBytes <= 0) return 0;
    const double fraction = double(billedBytes) / double(quotaBytes);
    if (std::isnan(fraction)) return 0;
    // Use may exceed the quota: 15 GB billed of 10 GB gives 1.5, which becomes 1, a full bar.
    return std::clamp(fraction, 0.0, 1.0);
}

} // namespace qh
