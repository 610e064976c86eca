/*
 * Calls the two storage endpoints and turns each answer into an optional result. Both coroutines
 * take the same path: send, check the status, parse the body, then convert it through
 * StorageUsage. Errors from parsing and conversion arrive as exceptions and are caught inside the
 * coroutine, so callers test the optional and need no handler for them.
 */
#include "services/storage/storage_usage_service.h"
#include <QLoggingCategory>
#include "base/http/api_client.h"
#include "platform/json_fields.h"

Q_LOGGING_CATEGORY(lcStorageUsage, "StorageUsage")

namespace qh {

namespace {

Json parseBody(const QByteArray &body) { return parseJsonOrThrow(body); }

} // namespace

QCoro::Task<std::optional<StorageUsage>> StorageUsageService::fetch() {
    try {
        const auto response = co_await ApiClient::get(QStringLiteral("/api/v2/storage/usage"), ApiClient::Headers(), FetchTimeout);
        // Only 200 goes on to the parser; another success code, such as 204, also answers none.
        if (response.status != 200) {
            qCDebug(lcStorageUsage).noquote() << QStringLiteral("storage usage -> HTTP %1").arg(response.status);
            co_return std::nullopt;
        }
        const Json body = parseBody(response.body);
        const Json *usage = json::object(json::member(body, "usage"));
        if (!usage) co_return std::nullopt;
        co_return StorageUsage::fromJson(*usage);
    } catch (const std::exception &e) {
        qCDebug(lcStorageUsage).noquote() << "storage usage failed: " + QString::fromUtf8(e.what());
    }
    // Reached only after the catch, since each path through the try block returns or throws.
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
        // count() reads a missing key as 0, so a body of another kind is turned away first and
        // cannot pass for a clean-up that freed nothing.
        if (!body.is_object()) throw std::invalid_argument("clean-up answer is not an object");
        // An empty object is a success with both counts 0, while a text under either key throws
        // and ends as none.
        co_return StorageCleanupResult{StorageUsage::count(body, "deleted_count"),
                                       StorageUsage::count(body, "freed_bytes")};
    } catch (const std::exception &e) {
        qCDebug(lcStorageUsage).noquote() << "storage cleanup error: " + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

} // namespace qh
