#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include <QUrl>
#include <qcorotask.h>

#include <QString>
#include <QUrl>
#include <optional>
#include <qcorotask.h>

#include "platform/cloud/cloud_error.h"

namespace qh::platform::cloud {

class DocumentSnapshot;
class QuerySnapshot;

// Where a read is answered from: the server when online, else the local cache (Default);
// only the server (fails "unavailable" offline); only the cache.
enum class Source { Default, Server, Cache };

struct SetOptions {
    bool merge = false;
};

struct ListenOptions {
    // Also deliver snapshots whose only change is fromCache or hasPendingWrites.
    bool includeMetadataChanges = false;
};

struct TransactionOptions {
    int maxAttempts = 5;
    // Zero means no limit. Before the commit is sent the transaction fails
    // "deadline-exceeded"; after it was sent, "unknown" (its outcome is not known). The limit
    // ends the transaction's own reads and waits, but the transaction returns only once its
    // handler has finished, so a handler may capture its caller's locals by reference.
    std::chrono::microseconds timeout = std::chrono::seconds(60);
};

// A database whose documents live on a server: the local files become the cache of what the
// signed-in person may read there, kept current over one stream.
struct RemoteDbSettings {
    QUrl streamUrl;                                 // wss://host:port/cloud/v1/db (ws:// on loopback)
    std::function<QCoro::Task<QString>()> idToken;  // the signed-in person's fresh ID token; empty: nobody signed in
    // A stream quiet this long sends a ping; one that hears nothing from the server for
    // silenceLimit is taken for gone and opened again: a server whose machine vanished, or a cut
    // cable, leaves no close. The person sees "Offline" within 5 s of a silent cut.
    std::chrono::milliseconds quietBeforePing = std::chrono::seconds(2);
    std::chrono::milliseconds silenceLimit = std::chrono::milliseconds(4500);
    // How often the wall clock is compared with the monotonic one, to see it set while the
    // app runs (the offset to the server's clock is then measured again at once).
    std::chrono::milliseconds clockCheckEvery = std::chrono::seconds(1);
};

struct CloudDbSettings {
    // The local cache's ceiling: past it, cache marks of documents no listener shows are
    // forgotten (the documents themselves stay).
    std::int64_t cacheSizeBytes = 104857600;
    // A cache file larger than this is deleted before opening.
    std::int64_t startupCacheLimitBytes = 629145600;
    // Given every text value of a document read from disk; may rewrite it in place and answers
    // whether it did. The stored bytes stay as they are until the document is written again.
    std::function<bool(QString &)> mendText;
    // Set: the documents are the server's, this folder holds the cache; unset: embedded.
    std::optional<RemoteDbSettings> remote;
};

struct SnapshotMetadata {
    bool fromCache = false;
    bool hasPendingWrites = false;
    friend bool operator==(const SnapshotMetadata &, const SnapshotMetadata &) = default;
};

using DocumentCallback = std::function<void(const DocumentSnapshot &)>;
using QueryCallback = std::function<void(const QuerySnapshot &)>;
using ErrorCallback = std::function<void(const CloudException &)>;

} // namespace qh::platform::cloud
