#include "services/storage/storage_usage.h"
#include <algorithm>
#include <cmath>
#include <limits>
#include "platform/text/text_forms.h"

namespace qh {

namespace {

std::int64_t truncated(double value) {
    if (std::isnan(value)) throw std::invalid_argument("number is not finite");
    constexpr double lo = double(std::numeric_limits<std::int64_t>::min());
    constexpr double hi = double(std::numeric_limits<std::int64_t>::max());
    if (value <= lo) return std::numeric_limits<std::int64_t>::min();
    if (value >= hi) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(value);
}

std::int64_t integerOf(const Json &json) {
    if (json.is_number_integer()) return json.get<std::int64_t>();
    if (json.is_number_unsigned()) return truncated(double(json.get<std::uint64_t>()));
    return truncated(json.get<double>());
}

std::int64_t intField(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return 0;
    if (!it->is_number()) throw std::invalid_argument(std::string("\"") + key + "\" is not a number");
    return integerOf(*it);
}

bool boolField(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return false;
    if (!it->is_boolean()) throw std::invalid_argument(std::string("\"") + key + "\" is not a bool");
    return it->get<bool>();
}

QString fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }

} // namespace

StorageUsage StorageUsage::fromJson(const Json &usage) {
    if (!usage.is_object()) throw std::invalid_argument("usage is not an object");
    StorageUsage u;
    u.billedBytes = intField(usage, "billed_bytes");
    u.quotaBytes = intField(usage, "quota_bytes");
    u.availableBytes = intField(usage, "available_bytes");
    u.trashedBytes = intField(usage, "trashed_bytes");
    u.overQuota = boolField(usage, "over_quota");
    u.softLimitReached = boolField(usage, "soft_limit_reached");
    if (const auto byCategory = usage.find("by_category"); byCategory != usage.end() && byCategory->is_object()) {
        for (const auto &[key, value] : byCategory->items()) {
            if (!value.is_number()) continue;
            const std::int64_t bytes = integerOf(value);
            if (bytes <= 0) continue;
            u.categories.append({QString::fromStdString(key), bytes});
        }
        std::stable_sort(u.categories.begin(), u.categories.end(),
                         [](const StorageCategory &a, const StorageCategory &b) { return a.bytes > b.bytes; });
    }
    if (const auto message = usage.find("message"); message != usage.end() && !message->is_null())
        u.message = platform::text::defaultText(*message);
    return u;
}

QString StorageUsage::formatBytes(std::int64_t bytes) {
    constexpr std::int64_t kb = 1024, mb = kb * 1024, gb = mb * 1024;
    if (bytes >= gb) return fixed(double(bytes) / double(gb), 2) + QStringLiteral(" GB");
    if (bytes >= mb) return fixed(double(bytes) / double(mb), 1) + QStringLiteral(" MB");
    if (bytes < kb) return QString::number(bytes) + QStringLiteral(" B");
    return fixed(double(bytes) / double(kb), 1) + QStringLiteral(" KB");
}

double StorageUsage::barFraction() const {
    if (quotaBytes <= 0) return 0;
    const double fraction = double(billedBytes) / double(quotaBytes);
    if (std::isnan(fraction)) return 0;
    return std::clamp(fraction, 0.0, 1.0);
}

} // namespace qh
