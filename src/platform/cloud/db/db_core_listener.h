#pragma once
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>
#include "platform/cloud/db/db_core.h"

// One listener's state; the database's own sources read it, nothing else.
namespace qh::platform::cloud::detail {

struct DbCore::Listener {
    std::uint64_t id = 0;
    bool active = true;
    bool isQuery = false;
    QString path;  // document path, or the query's collection path (group id for groups)
    std::unique_ptr<QueryEngine> engine;
    ListenOptions options;
    DocumentCallback onDoc;
    QueryCallback onQuery;
    ErrorCallback onError;
    std::optional<CloudException> pendingError;
    bool delivered = false;
    bool cacheFirst = false;
    bool forceEval = false;
    SnapshotMetadata lastMeta;
    DocPtr lastDoc;
    struct Row {
        DocPtr doc;
        bool pending = false;
    };
    std::vector<Row> lastRows;
    std::unordered_map<QString, int> lastIndex;
};

} // namespace qh::platform::cloud::detail
