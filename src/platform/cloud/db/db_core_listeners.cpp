/*
 * Tells listeners about changed documents in batches. Marking a path or adding a listener queues
 * one flush; the flush takes the gathered paths, skips listeners they cannot affect, and evaluates
 * the others against the local store and its overlays. Evaluation compares the fresh result with
 * what the listener last saw, saves the new result, then calls back if the difference matters to
 * it. Errors travel the same road: they wait in pendingError until a flush hands them over and
 * drops the listener. Callbacks may call back into the database, so state is settled before they
 * run.
 */
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/db_core_listener.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/document_store.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/cloud/db/resource_path.h"
#include "platform/cloud/db/value_codec.h"
#include "platform/os/owner_only.h"

namespace qh::platform::cloud::detail {

namespace {

// Equality of content, not of identity: two separately loaded copies with equal data count as
// unchanged, and two nulls (document absent both times) are equal too.
bool sameData(const DocPtr &a, const DocPtr &b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return a->data == b->data;
}

// App callbacks must not break the delivery loop; their failures are theirs to report.
template <typename Fn, typename Arg> void callSafely(const Fn &fn, const Arg &arg) {
    if (!fn) return;
    try {
        fn(arg);
    } catch (const std::exception &e) {
        qWarning() << "[CloudDb] listener callback threw:" << e.what();
    } catch (...) {
        qWarning() << "[CloudDb] listener callback threw";
    }
}

} // namespace

// ---- listeners

void DbCore::markChanged(const QString &path) {
    // Only listeners read what changed; one added later reads everything at its first flush.
    // (A server's store, written for every stream, mostly has none.)
    if (_listeners.empty()) return;
    _changed.insert(path);
    scheduleFlush();
}

// For changes not tied to known paths: the next flush skips the affects() test and runs each query
// in full.
void DbCore::markAllChanged() {
    _allChanged = true;
    scheduleFlush();
}

// However many changes arrive before the flush runs, one is posted. The flag is cleared at the
// start of flushListeners, so a change made by a callback queues another.
void DbCore::scheduleFlush() {
    if (_flushQueued) return;
    _flushQueued = true;
    post([this] { flushListeners(); });
}

// A listener whose checks are done (a refusal waits in pendingError for the first flush).
std::uint64_t DbCore::addListener(std::shared_ptr<Listener> l) {
    // Decided once, at registration: a listener added while offline gets no separate cache answer
    // first, since its ordinary evaluation reads the cache anyway.
    l->cacheFirst = _cacheFirst && isOnline();
    _listeners.push_back(l);
    scheduleFlush();
    return l->id;
}

// A refused listen does not throw its CloudException to the caller: the caller still gets an id,
// and onError hears of the refusal from a flush.
std::uint64_t DbCore::listenDocument(const QString &path, DocumentCallback onNext, ErrorCallback onError, ListenOptions options) {
    auto l = std::make_shared<Listener>();
    l->id = ++_nextListenerId;
    l->path = path;
    l->options = options;
    l->onDoc = std::move(onNext);
    l->onError = std::move(onError);
    try {
        ensureOpen();
        const QString err = ResourcePath::checkDocumentPath(path);
        if (!err.isEmpty()) throw dbError(codes::InvalidArgument, err);
        checkAllowed(path, false);
        consumeFailure(OpKind::Listen, path);
    } catch (const CloudException &e) {
        l->pendingError = e;
    }
    return addListener(std::move(l));
}

std::uint64_t DbCore::listenQuery(const QuerySpec &shape, QueryCallback onNext, ErrorCallback onError, ListenOptions options) {
    auto l = std::make_shared<Listener>();
    l->id = ++_nextListenerId;
    l->isQuery = true;
    l->engine = std::make_unique<QueryEngine>(shape);
    // The path serves the permission check and the prefix match in breakListeners; scope and
    // matching of documents go through the engine.
    l->path = shape.collectionGroup.isEmpty() ? shape.parent : shape.collectionGroup;
    l->options = options;
    l->onQuery = std::move(onNext);
    l->onError = std::move(onError);
    try {
        ensureOpen();
        if (!l->engine->error().isEmpty()) throw dbError(codes::InvalidArgument, l->engine->error());
        checkAllowed(l->path, false);
        // The index check applies online only; offline the query is answered from the cache
        // without it.
        if (isOnline()) checkIndex(*l->engine);
        consumeFailure(OpKind::Listen, l->path);
    } catch (const CloudException &e) {
        l->pendingError = e;
    }
    return addListener(std::move(l));
}

// Both functions hold the core weakly, so a subscription neither keeps the database alive nor
// needs it: once the core is gone, cancelling does nothing and the listening test answers false.
Subscription DbCore::subscription(std::uint64_t id) {
    const std::weak_ptr<DbCore> weak = weak_from_this();
    return Subscription(
        [weak, id] {
            if (auto core = weak.lock()) core->unlisten(id);
        },
        [weak, id] {
            auto core = weak.lock();
            return core && core->isListening(id);
        });
}

void DbCore::unlisten(std::uint64_t id) {
    // Dropped at once, so that what its callbacks hold is released now.
    std::erase_if(_listeners, [id](const std::shared_ptr<Listener> &l) {
        if (l->id != id) return false;
        // A flush in progress works on its own copy of the list, so erasing is not enough: the
        // cleared flag is what stops it from calling this listener later in the same round.
        l->active = false;
        return true;
    });
}

bool DbCore::isListening(std::uint64_t id) const {
    for (auto &l : _listeners)
        if (l->id == id) return l->active;
    return false;
}

// The listener is made inactive and its callback taken out before the call, so code inside the
// callback already sees it as ended and the error is told once.
void DbCore::endWithError(const std::shared_ptr<Listener> &l, const CloudException &error) {
    l->active = false;
    auto cb = std::move(l->onError);
    l->onError = nullptr;
    callSafely(cb, error);
}

// Only marks the listeners; the flush ends them. A second failure before that flush replaces the
// first.
void DbCore::breakListeners(const QString &prefix, const QString &code, const QString &message) {
    for (auto &l : _listeners)
        if (l->active && ResourcePath::isUnder(l->path, prefix))
            l->pendingError = dbError(code, message.isEmpty() ? QStringLiteral("Injected failure") : message);
    scheduleFlush();
}

// Cheap test that spares a query run. A changed document matters to a query if it was in the last
// result (it may have changed, moved or left) or if it matches now (it may enter).
bool DbCore::affects(const Listener &l, const std::unordered_set<QString> &changed) {
    if (!l.delivered || l.forceEval || l.pendingError) return true;
    if (!l.isQuery) return changed.count(l.path) > 0;
    const bool online = isOnline();
    for (const QString &path : changed) {
        if (!l.engine->inScope(path)) continue;
        if (l.lastIndex.count(path)) return true;
        const Overlay d = localDoc(path);
        // Must agree with what evaluation would show: a deleted document, or offline one that is
        // not in the cache, cannot enter the result.
        if (!d.doc || (!online && !isCached(path))) continue;
        if (l.engine->matches(*d.doc)) return true;
    }
    return false;
}

void DbCore::holdDeliveries(bool hold) {
    _holdDeliveries = hold;
    if (!hold && (_allChanged || !_changed.empty())) scheduleFlush();
}

void DbCore::flushListeners() {
    _flushQueued = false;
    // Returns before the changed paths are taken, so they keep gathering while deliveries are
    // held, and holdDeliveries(false) schedules the flush that reads them.
    if (_holdDeliveries) return;
    auto self = shared_from_this();
    std::unordered_set<QString> changed;
    // Taken before any callback runs: a path marked by a callback lands in the emptied set and
    // belongs to the next flush.
    changed.swap(_changed);
    const bool all = std::exchange(_allChanged, false);
    // A copy, because callbacks may add or remove listeners, which would invalidate iteration over
    // _listeners itself.
    const auto listeners = _listeners;
    for (auto &l : listeners) {
        if (!l->active) continue;
        if (l->pendingError) {
            const CloudException e = *l->pendingError;
            endWithError(l, e);
            continue;
        }
        if (!_open) continue;
        if (!all && !affects(*l, changed)) continue;
        // Cleared before evaluating, not after, because evaluate() sets it again when it answers
        // from the cache and wants a second round.
        l->forceEval = false;
        try {
            evaluate(*l, all ? nullptr : &changed);
        } catch (const CloudException &e) {
            endWithError(l, e);
        } catch (const std::exception &e) {
            endWithError(l, dbError(codes::Internal, QString::fromUtf8(e.what())));
        }
    }
    std::erase_if(_listeners, [](auto &l) { return !l->active; });
    if (_open) flushSeen();
}

void DbCore::evaluate(Listener &l, const std::unordered_set<QString> *changed) {
    if (l.cacheFirst) {
        // The first answer comes from the cache when it holds something, the server's later.
        l.cacheFirst = false;
        if (isOnline()) {
            const bool hasCached = l.isQuery ? !localQuery(*l.engine, true, nullptr).empty()
                                             : (isCached(l.path) && localDoc(l.path).doc);
            if (hasCached) {
                if (l.isQuery) evaluateQuery(l, true, nullptr);
                else evaluateDocument(l, true);
                // Without this the second round would find no changed path and skip the listener,
                // leaving it with the cache's answer.
                l.forceEval = true;
                scheduleFlush();
                return;
            }
        }
    }
    if (l.isQuery) evaluateQuery(l, !isOnline(), changed);
    else evaluateDocument(l, !isOnline());
}

void DbCore::evaluateDocument(Listener &l, bool cacheOnly) {
    Overlay d = localDoc(l.path);
    if (!cacheOnly) markSeen(l.path, d.doc);
    else if (!isCached(l.path)) d = Overlay{};
    const SnapshotMetadata meta{cacheOnly, d.pending};
    const bool dataChanged = !l.delivered || !sameData(l.lastDoc, d.doc);
    // A change the stream's catch-up brought before the link was current came from the cache;
    // the listener hears once more when the same data is the server's, or it would never know.
    const bool syncChanged = l.delivered && meta.fromCache != l.lastMeta.fromCache;
    const bool deliver = dataChanged || syncChanged || (l.options.includeMetadataChanges && meta != l.lastMeta);
    // Remembered even when nothing is delivered, so the next comparison is with the latest state,
    // not with the last one the app heard of.
    l.lastDoc = d.doc;
    l.lastMeta = meta;
    l.delivered = true;
    if (deliver) callSafely(l.onDoc, DocumentSnapshot(shared_from_this(), l.path, d.doc, meta));
}

// Rebuilds the last result without running the query: unchanged rows are kept, changed documents
// are taken out and put back in order if they still match. Returns false when documents outside
// the last window might belong in the new one; the caller then runs the full query.
bool DbCore::updateRows(const Listener &l, bool cacheOnly, const std::unordered_set<QString> &changed,
                        std::vector<DocPtr> &docs, std::vector<bool> &pending) {
    const QuerySpec &shape = l.engine->shape();
    docs.clear();
    pending.clear();
    for (auto &row : l.lastRows) {
        if (changed.count(row.doc->path)) continue;
        docs.push_back(row.doc);
        pending.push_back(row.pending);
    }
    // A window with room left, say 2 rows under a limit of 3, held every match, so nothing is
    // hidden beyond it. Only a full one needs the edge check below.
    const bool wasFull = shape.limit >= 0 && int(l.lastRows.size()) == shape.limit;
    for (const QString &path : changed) {
        if (!l.engine->inScope(path)) continue;
        const Overlay d = localDoc(path);
        if (!d.doc || (cacheOnly && !isCached(path)) || !l.engine->matches(*d.doc)) continue;
        auto pos = std::upper_bound(docs.begin(), docs.end(), d.doc,
                                    [&](const DocPtr &a, const DocPtr &b) { return l.engine->compare(*a, *b) < 0; });
        // Goes first, since inserting into docs invalidates pos. The two vectors must stay
        // parallel.
        pending.insert(pending.begin() + (pos - docs.begin()), d.pending);
        docs.insert(pos, d.doc);
        if (!cacheOnly) markSeen(path, d.doc);
    }
    if (shape.limit < 0) return true;
    const size_t limit = size_t(shape.limit);
    if (wasFull) {
        // Documents outside the old window sort beyond its edge; the new window must still end
        // before that edge, or one of them may belong in it.
        if (docs.size() < limit) return false;
        // With limit 3 and sort values 1, 2, 3, changing 3 to 5 gives 1, 2, 5: the last row is
        // past the old edge 3, and an unseen 4 may belong there, so the query runs again.
        // Inserting 0 gives 0, 1, 2, 3, whose third row is 2, within the edge, and trimming is
        // enough. For limitToLast the edge is the first row.
        if (shape.limitToLast ? l.engine->compare(*docs[docs.size() - limit], *l.lastRows.front().doc) < 0
                             : l.engine->compare(*docs[limit - 1], *l.lastRows.back().doc) > 0)
            return false;
    }
    if (docs.size() > limit) {
        const size_t extra = docs.size() - limit;
        if (shape.limitToLast) {
            docs.erase(docs.begin(), docs.begin() + extra);
            pending.erase(pending.begin(), pending.begin() + extra);
        } else {
            docs.resize(limit);
            pending.resize(limit);
        }
    }
    return true;
}

void DbCore::evaluateQuery(Listener &l, bool cacheOnly, const std::unordered_set<QString> *changed) {
    std::vector<bool> pending;
    std::vector<DocPtr> docs;
    // A few changed documents update the last result in place; anything else runs the query.
    const bool incremental = changed && l.delivered && l.lastMeta.fromCache == cacheOnly &&
                             updateRows(l, cacheOnly, *changed, docs, pending);
    if (!incremental) {
        docs = localQuery(*l.engine, cacheOnly, &pending);
        if (!cacheOnly)
            for (auto &d : docs) markSeen(d->path, d);
    }
    // The snapshot counts as pending if at least one of its documents has pending writes.
    SnapshotMetadata meta{cacheOnly, std::find(pending.begin(), pending.end(), true) != pending.end()};
    auto self = shared_from_this();
    auto data = std::make_shared<QuerySnapshot::Data>();
    data->metadata = meta;
    data->docs.reserve(docs.size());
    std::unordered_map<QString, int> index;
    for (size_t i = 0; i < docs.size(); ++i) {
        data->docs.emplace_back(self, docs[i]->path, docs[i], SnapshotMetadata{cacheOnly, pending[i]});
        index.emplace(docs[i]->path, int(i));
    }

    bool dataChanged = !l.delivered;
    bool docMetadataChanged = false;
    using Type = DocumentChange::Type;
    if (!l.delivered) {
        // A first snapshot reports each document as added, in result order, with -1 for the
        // missing old index.
        for (size_t i = 0; i < docs.size(); ++i) data->changes.push_back({Type::Added, data->docs[i], -1, int(i)});
    } else {
        struct Change {
            Type type;
            int rank;   // removed, then added, then modified
            int order;  // old index for removed, new index otherwise
        };
        std::vector<Change> changes;
        for (size_t j = 0; j < l.lastRows.size(); ++j)
            if (!index.count(l.lastRows[j].doc->path)) changes.push_back({Type::Removed, 0, int(j)});
        for (size_t i = 0; i < docs.size(); ++i) {
            auto it = l.lastIndex.find(docs[i]->path);
            if (it == l.lastIndex.end()) {
                changes.push_back({Type::Added, 1, int(i)});
                continue;
            }
            const auto &old = l.lastRows[size_t(it->second)];
            if (!sameData(old.doc, docs[i])) {
                changes.push_back({Type::Modified, 2, int(i)});
                dataChanged = true;
            } else if (old.pending != pending[i]) {
                // Same data but a different pending state: it becomes a listed change only for
                // listeners that asked for metadata.
                docMetadataChanged = true;
                if (l.options.includeMetadataChanges) changes.push_back({Type::Modified, 2, int(i)});
            }
        }
        std::sort(changes.begin(), changes.end(),
                  [](const Change &a, const Change &b) { return a.rank != b.rank ? a.rank < b.rank : a.order < b.order; });
        // Indexes as if the changes were applied one after another to the previous list.
        std::vector<DocPtr> tracker;
        tracker.reserve(l.lastRows.size());
        for (auto &r : l.lastRows) tracker.push_back(r.doc);
        for (const Change &c : changes) {
            // Modified entries are left out because they may be metadata only; those with new data
            // set the flag when they were found.
            if (c.type != Type::Modified) dataChanged = true;
            const QString &path = c.type == Type::Removed ? l.lastRows[size_t(c.order)].doc->path : docs[size_t(c.order)]->path;
            int oldIndex = -1, newIndex = -1;
            // The tracker stays in the query's order (each entry by the values it holds), so both
            // places are found by halving: a first sync's thousands of changes stay far from n².
            if (c.type != Type::Added) {
                const DocPtr &old = c.type == Type::Removed ? l.lastRows[size_t(c.order)].doc
                                                            : l.lastRows[size_t(l.lastIndex.at(path))].doc;
                auto it = std::lower_bound(tracker.begin(), tracker.end(), old,
                                           [&](const DocPtr &d, const DocPtr &v) { return l.engine->compare(*d, *v) < 0; });
                while (it != tracker.end() && (*it)->path != path) ++it;
                if (it == tracker.end())
                    it = std::find_if(tracker.begin(), tracker.end(), [&](const DocPtr &d) { return d->path == path; });
                oldIndex = int(it - tracker.begin());
                tracker.erase(it);
            }
            if (c.type == Type::Removed) {
                const auto &row = l.lastRows[size_t(c.order)];
                data->changes.push_back({c.type, DocumentSnapshot(self, row.doc->path, row.doc, {cacheOnly, row.pending}),
                                         oldIndex, newIndex});
                continue;
            }
            const DocPtr &doc = docs[size_t(c.order)];
            auto pos = std::upper_bound(tracker.begin(), tracker.end(), doc,
                                        [&](const DocPtr &v, const DocPtr &d) { return l.engine->compare(*v, *d) < 0; });
            newIndex = int(pos - tracker.begin());
            tracker.insert(pos, doc);
            data->changes.push_back({c.type, data->docs[size_t(c.order)], oldIndex, newIndex});
        }
    }
    const bool syncChanged = l.delivered && meta.fromCache != l.lastMeta.fromCache;
    const bool deliver = dataChanged || syncChanged || (l.options.includeMetadataChanges && (meta != l.lastMeta || docMetadataChanged));
    // Rows and index are replaced together, as lastIndex holds positions in lastRows, and before
    // the callback, so that code it calls meets the new state.
    l.lastRows.clear();
    l.lastRows.reserve(docs.size());
    for (size_t i = 0; i < docs.size(); ++i) l.lastRows.push_back({docs[i], pending[i]});
    l.lastIndex = std::move(index);
    l.lastMeta = meta;
    l.delivered = true;
    if (deliver) callSafely(l.onQuery, QuerySnapshot(std::move(data)));
}

} // namespace qh
