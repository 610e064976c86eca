#pragma once
#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <qcorotask.h>
#include "platform/cloud/storage/storage_reference.h"
#include "services/storage/storage_grant.h"

namespace qh {

// Raised by an upload path when the ledger refuses its reservation; what() is the text the
// screen shows.
class StorageFullException : public std::runtime_error {
public:
    StorageFullException() : std::runtime_error(Message) {}
    static constexpr const char *Message = "Your storage is full. Upgrade or free some space to keep uploading.";
};

// The product server's ledger of the person's cloud file storage: reserve before an upload,
// attest after it, report deletions. Only an explicit refusal ever stops an upload; a server
// that cannot be reached lets it go ahead. Static only; everything runs on the UI thread.
class StorageAccounting {
public:
    StorageAccounting() = delete;

    static constexpr std::chrono::seconds ReserveTimeout{8};
    static constexpr std::chrono::seconds AttestTimeout{20};
    static constexpr std::chrono::seconds ReleaseTimeout{15};
    static constexpr std::chrono::seconds DeleteTimeout{15};
    // The host of the storage service's direct object URLs (bucket, then object path).
    static const QString DirectObjectHost;
    // Sent as "source" with every attest.
    static const QString AttestSource;

    // A grant, or none when the server refused the size. Never fails.
    static QCoro::Task<std::optional<StorageGrant>> reserve(std::int64_t bytes);
    // reserve() for the file's length (0 when it cannot be read).
    static QCoro::Task<std::optional<StorageGrant>> reserveFile(QString filePath);
    // Attests the stored object in the background and then releases the grant.
    static void record(const QString &pathOrUrl, const QString &category, StorageGrant grant);
    // Waits for an upload the grant holds room for: a failed one gives the reservation back and
    // throws, a finished one is recorded under category.
    static QCoro::Task<> settle(std::shared_ptr<platform::cloud::UploadTask> task, platform::cloud::StorageReference ref,
                                QString category, StorageGrant grant);
    // Reserves the file's length, uploads it to objectPath, records it under category and gives
    // its download URL; none when the ledger refused the size. The reservation goes back when the
    // upload fails (which throws).
    static QCoro::Task<std::optional<QString>> uploadFile(QString filePath, QString objectPath, QString category,
                                                          platform::cloud::SettableMetadata metadata = {});
    // Tells the server in the background that the object was deleted.
    static void released(const QString &pathOrUrl);

    // The object path inside the bucket (no leading "/"), or the empty text.
    static QString _normalize(const QString &pathOrUrl);

    // Whether the path was attested (or is being attested) in this run.
    static bool isAttested(const QString &objectPath);
    // Tests: forget the attested set.

private:
    friend class StorageGrant;
    static QCoro::Task<> attest(QString path, QString category, StorageGrant grant);
    static QCoro::Task<> sendRelease(QString reservationId);
    static QCoro::Task<> sendDelete(QString path);
};

} // namespace qh
