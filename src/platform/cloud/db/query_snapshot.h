#pragma once
#include <memory>
#include <vector>

#include "platform/cloud/db/document_snapshot.h"

namespace qh::platform::cloud {

struct DocumentChange {
    enum class Type { Added, Modified, Removed };
    Type type = Type::Added;
    DocumentSnapshot document;
    int oldIndex = -1;  // -1 for added
    int newIndex = -1;  // -1 for removed
};

// The result of a query at one moment. Copies share one immutable result.
class QuerySnapshot {
public:
    struct Data {
        std::vector<DocumentSnapshot> docs;
        std::vector<DocumentChange> changes;
        SnapshotMetadata metadata;
    };

    QuerySnapshot();
    explicit QuerySnapshot(std::shared_ptr<const Data> data) : _d(std::move(data)) {}

    const std::vector<DocumentSnapshot> &docs() const { return _d->docs; }
    // Against the previous snapshot of the same listener; every document is added in the first.
    const std::vector<DocumentChange> &docChanges() const { return _d->changes; }
    int size() const { return int(_d->docs.size()); }
    bool empty() const { return _d->docs.empty(); }
    SnapshotMetadata metadata() const { return _d->metadata; }

private:
    std::shared_ptr<const Data> _d;
};

} // namespace qh::platform::cloud
