#include "platform/cloud/db/write_folding.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/value_codec.h"

namespace qh::platform::cloud::detail {

namespace {

bool holdsSentinel(const CloudValue &v) {
    if (v.isSentinel()) return true;
    if (v.isMap())
        for (const auto &[key, inner] : v.toMap())
            if (holdsSentinel(inner)) return true;
    if (v.isArray())
        for (const CloudValue &inner : v.toArray())
            if (holdsSentinel(inner)) return true;
    return false;
}

std::int64_t encodedSize(const Mutation &m) {
    ValueCodec::Writer w;
    m.encode(w);
    return w.take().size();
}

// A whole write of the document with nothing to meet first: what came before it is replaced.
bool replacesDocument(const Mutation &m) {
    return (m.kind == Mutation::Kind::Set || m.kind == Mutation::Kind::Delete) && m.precondition == Mutation::Precondition::None;
}

// A time on the server's clock as the batch with this basis writes it on its own.
std::int64_t ownMicros(Timestamp onServer, const WriteBasis &basis) { return onServer.micros() + basis.clockOffset.value_or(0); }

// What the run has written of one document so far.
struct DocumentRun {
    std::vector<std::size_t> kept;  // its writes in the folded list
    bool conditional = false;       // one of them asks whether the document exists
    std::int64_t firstBase = -1;
    // Top-level fields whose value the run knows (nullopt: changed in a way only the server
    // works out), each with when the run last changed it, on the server's clock.
    std::map<QString, std::pair<std::optional<CloudValue>, Timestamp>> known;
};

} // namespace

bool foldable(const QueuedBatch &batch) {
    return batch.basis && batch.mutations && !batch.mutations->empty() && batch.kind != OpKind::Transaction;
}

FoldedWrite foldRun(const std::vector<QueuedBatch> &run, const FoldLimits &limits) {
    FoldedWrite out;
    std::vector<std::int64_t> sizes;
    std::vector<bool> dropped;
    std::size_t live = 0;
    std::int64_t liveBytes = 0;
    std::unordered_map<QString, DocumentRun> docs;
    for (const QueuedBatch &batch : run) {
        if (!foldable(batch)) break;
        std::int64_t bytes = 0;
        std::vector<std::int64_t> own;
        for (const Mutation &m : *batch.mutations) own.push_back(encodedSize(m)), bytes += own.back();
        // Past the limits the run ends; a batch alone always goes.
        if (out.batches > 0 && (live + batch.mutations->size() > limits.writes || liveBytes + bytes > limits.bytes)) break;
        const std::size_t b = out.bases.size();
        out.bases.push_back(*batch.basis);
        out.kinds.push_back(batch.kind);
        const Timestamp at = onServerClock(batch.basis->madeAt, batch.basis->clockOffset);
        for (std::size_t i = 0; i < batch.mutations->size(); ++i) {
            const Mutation &m = (*batch.mutations)[i];
            DocumentRun &doc = docs[m.path];
            std::size_t of = b;
            if (const auto base = batch.basis->bases.find(m.path); base != batch.basis->bases.end())
                doc.firstBase = doc.firstBase < 0 ? base->second : std::min(doc.firstBase, base->second);
            const bool replacing = replacesDocument(m) && !doc.conditional && !doc.kept.empty();
            if (replacing) {
                for (std::size_t k : doc.kept) {
                    dropped[k] = true;
                    --live;
                    liveBytes -= sizes[k];
                }
                doc.kept.clear();
            }
            if (m.kind == Mutation::Kind::Set) {
                std::map<QString, Timestamp> carried;
                std::map<QString, std::pair<std::optional<CloudValue>, Timestamp>> known;
                for (const auto &[key, value] : m.data) {
                    Timestamp changed = at;
                    const auto was = doc.known.find(key);
                    // A field carried over unchanged keeps the time of the write that changed it.
                    if (was != doc.known.end() && was->second.first && *was->second.first == value) changed = was->second.second;
                    if (replacing && changed < at) carried.emplace(key, Timestamp::fromMicros(ownMicros(changed, *batch.basis)));
                    known.emplace(key, std::pair(holdsSentinel(value) ? std::nullopt : std::optional<CloudValue>(value), changed));
                }
                doc.known = std::move(known);
                // Its own basis: the times it carries are its alone, not its batch's other writes'.
                if (replacing) {
                    WriteBasis own = *batch.basis;
                    // Judged from the first version the run's writes of it saw: what it carries
                    // from them was made on that.
                    own.bases[m.path] = doc.firstBase;
                    if (!carried.empty()) own.fieldTimes[m.path] = std::move(carried);
                    of = out.bases.size();
                    out.bases.push_back(std::move(own));
                    out.kinds.push_back(batch.kind);
                }
            } else if (m.kind == Mutation::Kind::Delete) {
                doc.known.clear();
            } else if (m.kind == Mutation::Kind::Merge) {
                for (const auto &[key, value] : m.data) doc.known[key] = {std::nullopt, at};
            } else {
                for (const auto &[path, value] : m.fields) doc.known[path.segments().front()] = {std::nullopt, at};
            }
            if (m.precondition != Mutation::Precondition::None) doc.conditional = true;
            doc.kept.push_back(out.mutations.size());
            out.mutations.push_back(m);
            out.basisOf.push_back(of);
            sizes.push_back(own[i]);
            dropped.push_back(false);
            ++live;
            liveBytes += own[i];
        }
        if (out.batches == 0) out.from = batch.id;
        out.id = batch.id;
        ++out.batches;
    }
    // Left out what was replaced, and the bases no write keeps.
    std::vector<Mutation> mutations;
    std::vector<std::size_t> basisOf;
    std::vector<std::size_t> renumbered(out.bases.size(), SIZE_MAX);
    std::vector<WriteBasis> bases;
    std::vector<OpKind> kinds;
    for (std::size_t i = 0; i < out.mutations.size(); ++i) {
        if (dropped[i]) continue;
        std::size_t &to = renumbered[out.basisOf[i]];
        if (to == SIZE_MAX) {
            to = bases.size();
            bases.push_back(std::move(out.bases[out.basisOf[i]]));
            kinds.push_back(out.kinds[out.basisOf[i]]);
        }
        mutations.push_back(std::move(out.mutations[i]));
        basisOf.push_back(to);
    }
    out.mutations = std::move(mutations);
    out.basisOf = std::move(basisOf);
    out.bases = std::move(bases);
    out.kinds = std::move(kinds);
    return out;
}

} // namespace qh::platform::cloud::detail
