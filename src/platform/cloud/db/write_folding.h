#pragma once
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/cloud/db/field_times.h"
#include "platform/cloud/db/mutation.h"

namespace qh::platform::cloud::detail {

enum class OpKind;

// A queued batch as the folding reads it (the queue's own entries stay where they are).
struct QueuedBatch {
    std::int64_t id = 0;
    OpKind kind;
    const std::vector<Mutation> *mutations = nullptr;
    const WriteBasis *basis = nullptr;  // none: queued before bases were kept
};

// A run of queued batches sent as one write: applied by the server as one commit and
// acknowledged by its last id, which covers the earlier ones. What a later whole set or delete
// of a document replaces is left out; every other write stays, in order, with the basis of the
// batch it came from, so that each is judged against later changes elsewhere by its own time.
struct FoldedWrite {
    std::int64_t from = 0;  // the first batch's id
    std::int64_t id = 0;    // the last's
    std::size_t batches = 0;
    std::vector<Mutation> mutations;
    // One basis per batch that kept a write, and per write the index of its batch's.
    std::vector<WriteBasis> bases;
    std::vector<OpKind> kinds;  // each basis's batch's kind
    std::vector<std::size_t> basisOf;

    const WriteBasis &basisFor(std::size_t mutation) const { return bases[basisOf[mutation]]; }
};

struct FoldLimits {
    std::size_t writes = 500;          // a batch's limit, on the server too
    std::int64_t bytes = 1024 * 1024;  // the writes' encoded size, a turn of the server's reading
};

// The folded form of the longest run from the front of `run` that may go as one: batches that
// know their basis and are no transaction, within the limits. A run of one is folded too; the
// caller sends a lone batch as it is.
FoldedWrite foldRun(const std::vector<QueuedBatch> &run, const FoldLimits &limits = {});

// Whether the batch may join a folded write at all.
bool foldable(const QueuedBatch &batch);

} // namespace qh::platform::cloud::detail
