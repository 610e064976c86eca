#include "services/storage/storage_usage_service.h"
#include <QLoggingCategory>
#include <limits>
#include "app/http/api_client.h"

Q_LOGGING_CATEGORY(lcStorageUsage, "StorageUsage")

namespace qh {

namespace {

Json parseBody(const QByteArray &body) { return Json::parse(body.constData(), body.constData() + body.size()); }

std::int64_t countOf(const Json &body, const char *key) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return 0;
    if (!it->is_number()) throw std::invalid_argument(std::string("\"") + key + "\" is not a number");
    if (it->is_number_integer()) return it->get<std::int64_t>();
    const double value = it->get<double>();
    return value >= 9.2e18 ? std::numeric_limits<std::int64_t>::max()
         : value <= -9.2e18 ? std::numeric_limits<std::int64_t>::min()
                            : static_cast<std::int64_t>(value);
}

} // namespace

QCoro::Task<std::optional<StorageUsage>> StorageUsageService::fetch() {
    try {
        const auto response = co_await ApiClient::get(QStringLiteral("/api/v2/storage/usage"), {}, FetchTimeout);
        if (response.status != 200) {
            qCDebug(lcStorageUsage).noquote() << QStringLiteral("storage usage -> HTTP %1").arg(response.status);
            co_return std::nullopt;
        }
        const Json body = parseBody(response.body);
        if (!body.is_object()) co_return std::nullopt;
        const auto usage = body.find("usage");
        if (usage == body.end() || !usage->is_object()) co_return std::nullopt;
        co_return StorageUsage::fromJson(*usage);
    } catch (const std::exception &e) {
        qCDebug(lcStorageUsage).noquote() << "storage usage failed: " + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<StorageCleanupResult>> StorageUsageService::cleanup() {
    try {
        const auto response = co_await ApiClient::del(QStringLiteral("/users/storage-cleanup"), CleanupTimeout);
        if (response.status != 200) {
            qCDebug(lcStorageUsage).noquote()
                << QStringLiteral("storage cleanup failed: %1 ").arg(response.status) + QString::fromUtf8(response.body);
            co_return std::nullopt;
        }
        const Json body = parseBody(response.body);
        if (!body.is_object()) throw std::invalid_argument("clean-up answer is not an object");
        co_return StorageCleanupResult{countOf(body, "deleted_count"), countOf(body, "freed_bytes")};
    } catch (const std::exception &e) {
        qCDebug(lcStorageUsage).noquote() << "storage cleanup error: " + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

} // namespace qh
