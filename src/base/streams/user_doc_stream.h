#pragma once
#include <chrono>
#include <exception>
#include <functional>
#include <optional>

#include "base/streams/shared_stream.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/document_snapshot.h"

namespace qh {

// The one shared stream of the signed-in person's user document ("users/{uid}") for the whole
// process: the auth state, distinct by uid, switched to that document's snapshots (null while
// signed out). Kept 120 s after its last listener.
class UserDocStream {
public:
    using Snapshot = platform::cloud::DocumentSnapshot;
    using Value = std::optional<Snapshot>;
    using Stream = SharedStream<Value>;

    static constexpr std::chrono::seconds KeepAlive{120};

    UserDocStream() = delete;

    // Snapshots of the current person's own document only: the signed-out null and any
    // snapshot of another uid are dropped. Errors pass through.
    static platform::Subscription watch(std::function<void(const Snapshot &)> onData,
                              std::function<void(std::exception_ptr)> onError = {});

    // The cached document's fields, without subscribing or waiting; nullopt when there is no
    // live value, it is the signed-out null, it belongs to another uid, or the document is missing.
    static std::optional<platform::cloud::CloudMap> latestData();

    // The shared stream itself, made on first use and held by the registry.
    static Stream &shared();
    // The upstream: auth state → distinct uid → users/{uid} snapshots.
    static platform::Subscription source(StreamSink<Value> sink);
};

} // namespace qh
