#pragma once
#include <QString>
#include <cstdint>

namespace qh::server {

class RouteTable;
struct ServerContext;

// The person's file storage: the ledger the app reports its uploads to (reserve, attest,
// release, delete), the usage by category over the person's own objects, and the clean-up of
// intermediate files.
class StorageEndpoints {
public:
    StorageEndpoints() = delete;

    static constexpr std::int64_t QuotaBytes = 5LL * 1024 * 1024 * 1024;
    // Whether an object is an intermediate file that the clean-up may delete.
    static bool isIntermediate(const QString &path, const QString &category);
    // The usage category of an object that was never attested, from its content type.
    static QString categoryForType(const QString &contentType);

    static void addRoutes(RouteTable &routes, ServerContext &context);
};

} // namespace qh::server
