#include "platform/cloud/db/db_core.h"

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

constexpr int kMaxWrites = 500;
constexpr int kMaxDocumentBytes = 1024 * 1024;
const char *const kCacheSuffixes[] = {"", "-wal", "-shm"};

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

CloudException dbError(const QString &code, const QString &message) {
    return CloudException(CloudService::Database, code, message);
}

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

DbCore::DbCore(QString directory, CloudDbSettings settings)
    : _directory(std::move(directory)), _settings(settings), _context(std::make_unique<QObject>()) {}

DbCore::~DbCore() {
    terminate();
    _context.reset();
}

// ---- lifecycle

void DbCore::ensureOpen() {
    if (_shutDown) throw dbError(codes::FailedPrecondition, QStringLiteral("The database has been shut down"));
    if (!_open) open();
}

static QString cacheFile(const QString &dir) { return dir + QStringLiteral("/cache.sqlite"); }
static QString serverFile(const QString &dir) { return dir + QStringLiteral("/server.sqlite"); }

static void removeCacheFiles(const QString &dir) {
    for (auto *suffix : kCacheSuffixes) QFile::remove(cacheFile(dir) + QLatin1String(suffix));
}

void DbCore::open() {
    if (!os::OwnerOnly::makeFolder(_directory))
        throw dbError(codes::Internal, QStringLiteral("Cannot create the database folder %1").arg(_directory));
    // Only the cache is bounded at start-up; the server's file holds the authoritative data.
    std::int64_t cacheSize = 0;
    for (auto *suffix : kCacheSuffixes) cacheSize += QFileInfo(cacheFile(_directory) + QLatin1String(suffix)).size();
    if (cacheSize > _settings.startupCacheLimitBytes) removeCacheFiles(_directory);

    try {
        _store = std::make_unique<DocumentStore>(serverFile(_directory), _settings.mendText);
    } catch (const sqlite::Error &e) {
        _store.reset();
        throw dbError(codes::Internal, QStringLiteral("Cannot open the database: %1").arg(QString::fromUtf8(e.what())));
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            _cacheDb = sqlite::Database(cacheFile(_directory));
            _cacheDb.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                          "CREATE TABLE IF NOT EXISTS seen(path TEXT PRIMARY KEY, bytes INTEGER NOT NULL, seq INTEGER NOT NULL) WITHOUT ROWID;");
            auto st = _cacheDb.prepare("SELECT path, bytes, seq FROM seen");
            while (st.step()) {
                SeenMark m{st.int64(1), std::uint64_t(st.int64(2))};
                _seen.emplace(st.text(0), m);
                _cacheBytes += m.bytes;
                _seenSeq = std::max(_seenSeq, m.seq);
            }
            break;
        } catch (const sqlite::Error &e) {
            // A damaged cache is only a cache: start it afresh.
            qWarning() << "[CloudDb] local cache unreadable, starting it afresh:" << e.what();
            _cacheDb.close();
            _seen.clear();
            _cacheBytes = 0;
            removeCacheFiles(_directory);
        }
    }
    _open = true;

    for (auto &[id, blob] : _store->pendingRows()) {
        try {
            ValueCodec::Reader r(blob);
            PendingBatch b;
            b.id = id;
            b.kind = OpKind(r.byte());
            const std::uint64_t n = r.varint();
            for (std::uint64_t i = 0; i < n; ++i) b.mutations.push_back(Mutation::decode(r));
            _pending.push_back(std::move(b));
            indexPending(_pending.back());
        } catch (const CloudException &) {
            qWarning() << "[CloudDb] dropping a damaged queued write";
            _store->removePending(id);
        }
    }
    for (auto &[path, list] : _pendingByPath) recomputeOverlay(path);
    scheduleAck();
}

void DbCore::closeFiles() {
    _store.reset();
    _cacheDb.close();
}

void DbCore::terminate() {
    if (!_open) return;
    try {
        flushSeen();
    } catch (const sqlite::Error &) {}
    for (auto &l : _listeners) l->active = false;
    _listeners.clear();
    const auto closed = std::make_exception_ptr(
        dbError(codes::Cancelled, QStringLiteral("The database was closed before the write was acknowledged")));
    for (auto &b : _pending) {
        if (b.completion) b.completion->finish(closed);
        for (auto &c : b.drained) c->finish(closed);
    }
    _pending.clear();
    _pendingByPath.clear();
    _overlay.clear();
    _overlayByParent.clear();
    _stale.clear();
    _seen.clear();
    _seenDirty.clear();
    _seenDropped.clear();
    _cacheBytes = 0;
    _changed.clear();
    _allChanged = false;
    _flushQueued = false;
    _ackScheduled = false;
    _ackTimer.cancel();
    _work.clear();
    closeFiles();
    _open = false;
}

void DbCore::clearPersistence() {
    terminate();
    removeCacheFiles(_directory);
    if (!QFileInfo::exists(serverFile(_directory))) return;
    try {
        DocumentStore store(serverFile(_directory));
        store.clearPending();
    } catch (const sqlite::Error &e) {
        throw dbError(codes::Internal, QStringLiteral("Cannot clear the local cache: %1").arg(QString::fromUtf8(e.what())));
    }
}

void DbCore::shutdown() {
    terminate();
    _shutDown = true;
}

// ---- work queue: every delivery and acknowledgement runs from here, never inside a call

void DbCore::post(std::function<void()> fn) {
    _work.push_back(std::move(fn));
    if (_drainPosted) return;
    _drainPosted = true;
    QMetaObject::invokeMethod(_context.get(), [this] { drain(); }, Qt::QueuedConnection);
}

void DbCore::drain() {
    _drainPosted = false;
    auto self = shared_from_this();
    // Work queued while draining waits for the next turn of the event loop.
    size_t n = _work.size();
    while (n-- > 0 && !_work.empty()) {
        auto fn = std::move(_work.front());
        _work.pop_front();
        try {
            fn();
        } catch (const std::exception &e) {
            qWarning() << "[CloudDb] background step failed:" << e.what();
        }
    }
    if (!_work.empty() && !_drainPosted) {
        _drainPosted = true;
        QMetaObject::invokeMethod(_context.get(), [this] { drain(); }, Qt::QueuedConnection);
    }
}

// ---- local view

DbCore::Overlay DbCore::localDoc(const QString &path) {
    if (auto it = _overlay.find(path); it != _overlay.end()) return it->second;
    return Overlay{_store->get(path), false};
}

void DbCore::indexPending(const PendingBatch &batch) {
    for (const Mutation &m : batch.mutations) _pendingByPath[m.path].push_back(&m);
}

void DbCore::recomputeOverlay(const QString &path) {
    auto pit = _pendingByPath.find(path);
    auto sit = _stale.find(path);
    const bool hasPending = pit != _pendingByPath.end() && !pit->second.empty();
    const QString parent = parentOf(path);
    if (!hasPending && sit == _stale.end()) {
        if (_overlay.erase(path)) {
            auto bp = _overlayByParent.find(parent);
            if (bp != _overlayByParent.end()) {
                bp->second.erase(path);
                if (bp->second.empty()) _overlayByParent.erase(bp);
            }
        }
        return;
    }
    const DocPtr base = sit != _stale.end() ? sit->second : _store->get(path);
    DocPtr cur = base;
    if (hasPending) {
        for (const Mutation *m : pit->second) {
            // Locally, a write whose precondition fails is simply not applied.
            if (!m->preconditionHolds(bool(cur))) continue;
            auto data = m->apply(cur ? &cur->data : nullptr, true, Timestamp());
            if (!data) {
                cur = nullptr;
                continue;
            }
            auto doc = std::make_shared<StoredDoc>();
            doc->path = path;
            doc->data = std::move(*data);
            if (base) {
                doc->createTime = base->createTime;
                doc->updateTime = base->updateTime;
                doc->encodedSize = base->encodedSize;
            }
            cur = std::move(doc);
        }
    }
    Overlay &o = _overlay[path];
    // Same data as before keeps the same object, so caches above keep their identity.
    if (o.doc && cur && o.doc != cur && o.doc->data == cur->data) cur = o.doc;
    o.doc = cur;
    o.pending = hasPending;
    _overlayByParent[parent].insert(path);
}

bool DbCore::isCached(const QString &path) const { return _seen.count(path) || _pendingByPath.count(path); }

QStringList DbCore::scopeParents(const QueryEngine &engine) {
    const QuerySpec &shape = engine.shape();
    if (shape.collectionGroup.isEmpty()) return {shape.parent};
    QStringList parents = _store->parentsOfGroup(shape.collectionGroup);
    for (auto &[parent, paths] : _overlayByParent)
        if (lastSegment(parent) == shape.collectionGroup && !parents.contains(parent)) parents.push_back(parent);
    return parents;
}

// A limited query of one collection in a field's order reads that field's index from the
// query's first position until it holds the limit, plus every row tied with the last one (the
// index key is coarser than the full order, which run() then applies), plus the pending
// overlays. A cursor or a range on that field starts the walk at its key.
bool DbCore::walkOrderIndex(const QueryEngine &engine, bool cacheOnly, std::vector<DocPtr> &matched) {
    const QuerySpec &shape = engine.shape();
    if (!shape.collectionGroup.isEmpty() || shape.limit <= 0) return false;
    const QueryOrder &first = engine.orders().front();
    if (first.field.isDocumentId()) return false;
    _store->ensureOrderIndex(shape.parent, first.field);
    const bool descending = (first.direction == Direction::Descending) != shape.limitToLast;
    auto overlays = _overlayByParent.find(shape.parent);
    const std::set<QString> *overlaid = overlays != _overlayByParent.end() ? &overlays->second : nullptr;

    // Where the walk starts and past which key nothing can match: the cursors and the range
    // filters on the first order field. Equal values have equal keys, so the bounds are safe.
    std::optional<QByteArray> from, until;
    auto narrowFrom = [&](const QByteArray &k) { from = !from ? k : descending ? std::min(*from, k) : std::max(*from, k); };
    auto narrowUntil = [&](const QByteArray &k) { until = !until ? k : descending ? std::max(*until, k) : std::min(*until, k); };
    const auto &startBound = shape.limitToLast ? shape.end : shape.start;
    const auto &stopBound = shape.limitToLast ? shape.start : shape.end;
    if (startBound && !startBound->values.empty()) narrowFrom(DocumentStore::orderKey(startBound->values.front()));
    if (stopBound && !stopBound->values.empty()) narrowUntil(DocumentStore::orderKey(stopBound->values.front()));
    for (const QueryFilter &f : shape.filters) {
        if (!(f.field == first.field)) continue;
        const bool lower = f.op == QueryOp::Greater || f.op == QueryOp::GreaterOrEqual || f.op == QueryOp::Equal;
        const bool upper = f.op == QueryOp::Less || f.op == QueryOp::LessOrEqual || f.op == QueryOp::Equal;
        const QByteArray k = DocumentStore::orderKey(f.value);
        if (lower) descending ? narrowUntil(k) : narrowFrom(k);
        if (upper) descending ? narrowFrom(k) : narrowUntil(k);
    }
    auto beyond = [&](const QByteArray &k) { return until && (descending ? k < *until : k > *until); };

    std::optional<DocumentStore::IndexRow> after;
    std::optional<QByteArray> boundary;
    int found = 0;
    int chunk = std::max(32, shape.limit * 2);
    for (bool more = true; more;) {
        const auto rows = _store->orderIndexRows(shape.parent, first.field, descending, from, after, chunk);
        more = int(rows.size()) == chunk;
        for (const auto &row : rows) {
            if ((boundary && row.key != *boundary) || beyond(row.key)) {
                more = false;
                break;
            }
            after = row;
            if (overlaid && overlaid->count(row.path)) continue;
            if (cacheOnly && !_seen.count(row.path)) continue;
            const DocPtr doc = _store->get(row.path);
            if (!doc || !engine.matches(*doc)) continue;
            matched.push_back(doc);
            if (++found == shape.limit) boundary = row.key;
        }
        chunk = std::min(chunk * 2, 1024);
    }
    if (overlaid) {
        for (const QString &path : *overlaid) {
            const Overlay &o = _overlay[path];
            if (!o.doc || (cacheOnly && !isCached(path))) continue;
            if (engine.matches(*o.doc)) matched.push_back(o.doc);
        }
    }
    return true;
}

std::vector<DocPtr> DbCore::localQuery(const QueryEngine &engine, bool cacheOnly, std::vector<bool> *pending) {
    std::vector<DocPtr> matched;
    const bool walked = walkOrderIndex(engine, cacheOnly, matched);
    for (const QString &parent : walked ? QStringList() : scopeParents(engine)) {
        const auto &coll = _store->collection(parent);
        auto overlays = _overlayByParent.find(parent);
        const bool hasOverlays = overlays != _overlayByParent.end();
        for (auto &[id, doc] : coll) {
            if (hasOverlays && overlays->second.count(doc->path)) continue;
            if (cacheOnly && !_seen.count(doc->path)) continue;
            if (engine.matches(*doc)) matched.push_back(doc);
        }
        if (!hasOverlays) continue;
        for (const QString &path : overlays->second) {
            const Overlay &o = _overlay[path];
            if (!o.doc || (cacheOnly && !isCached(path))) continue;
            if (engine.matches(*o.doc)) matched.push_back(o.doc);
        }
    }
    std::vector<DocPtr> docs = engine.run(std::move(matched));
    if (pending) {
        pending->resize(docs.size());
        for (size_t i = 0; i < docs.size(); ++i) {
            auto it = _overlay.find(docs[i]->path);
            (*pending)[i] = it != _overlay.end() && it->second.pending;
        }
    }
    return docs;
}

void DbCore::markSeen(const QString &path, const DocPtr &doc) {
    auto [it, inserted] = _seen.try_emplace(path);
    const std::int64_t bytes = doc ? doc->encodedSize : 0;
    if (inserted || it->second.bytes != bytes) {
        _cacheBytes += bytes - (inserted ? 0 : it->second.bytes);
        it->second.bytes = bytes;
        _seenDirty.insert(path);
        _seenDropped.erase(path);
        scheduleFlush();  // records the mark at the next step
    }
    it->second.seq = ++_seenSeq;
}

void DbCore::collectGarbage() {
    if (_cacheBytes <= _settings.cacheSizeBytes) return;
    std::unordered_set<QString> kept;
    for (auto &l : _listeners) {
        if (!l->active) continue;
        if (!l->isQuery) kept.insert(l->path);
        for (auto &row : l->lastRows) kept.insert(row.doc->path);
    }
    std::vector<std::pair<std::uint64_t, QString>> candidates;
    for (auto &[path, mark] : _seen)
        if (!kept.count(path) && !_pendingByPath.count(path)) candidates.emplace_back(mark.seq, path);
    std::sort(candidates.begin(), candidates.end());
    for (auto &[seq, path] : candidates) {
        if (_cacheBytes <= _settings.cacheSizeBytes) break;
        _cacheBytes -= _seen[path].bytes;
        _seen.erase(path);
        _seenDirty.erase(path);
        _seenDropped.insert(path);
    }
}

void DbCore::flushSeen() {
    collectGarbage();
    if (_seenDirty.empty() && _seenDropped.empty()) return;
    try {
        sqlite::Transaction tx(_cacheDb);
        for (const QString &path : _seenDirty) {
            const SeenMark &m = _seen[path];
            _cacheDb.cached("INSERT OR REPLACE INTO seen(path, bytes, seq) VALUES(?, ?, ?)")
                .bindAll(path, m.bytes, std::int64_t(m.seq))
                .run();
        }
        for (const QString &path : _seenDropped) _cacheDb.cached("DELETE FROM seen WHERE path = ?").bind(1, path).run();
        tx.commit();
    } catch (const sqlite::Error &e) {
        qWarning() << "[CloudDb] could not record the local cache:" << e.what();
    }
    _seenDirty.clear();
    _seenDropped.clear();
}

// ---- reads

DbCore::DocRead DbCore::readDocument(const QString &path, Source source) {
    ensureOpen();
    if (source == Source::Server && !isOnline())
        throw dbError(codes::Unavailable, QStringLiteral("Failed to get document %1 from the server: the client is offline").arg(path));
    if (source != Source::Cache && isOnline()) {
        checkAllowed(path, false);
        consumeFailure(OpKind::Get, path);
        Overlay d = localDoc(path);
        markSeen(path, d.doc);
        return {d.doc, {false, d.pending}};
    }
    if (!isCached(path)) {
        if (source == Source::Cache)
            throw dbError(codes::Unavailable, QStringLiteral("Document %1 is not in cache").arg(path));
        throw dbError(codes::Unavailable,
                      QStringLiteral("Failed to get document %1: the client is offline and the document is not in cache").arg(path));
    }
    Overlay d = localDoc(path);
    return {d.doc, {true, d.pending}};
}

DbCore::QueryRead DbCore::readQuery(const QueryEngine &engine, Source source) {
    ensureOpen();
    if (!engine.error().isEmpty()) throw dbError(codes::InvalidArgument, engine.error());
    const QString scope = engine.shape().collectionGroup.isEmpty() ? engine.shape().parent : engine.shape().collectionGroup;
    if (source == Source::Server && !isOnline())
        throw dbError(codes::Unavailable, QStringLiteral("Failed to run a query on %1: the client is offline").arg(scope));
    QueryRead out;
    if (source != Source::Cache && isOnline()) {
        checkAllowed(scope, false);
        checkIndex(engine);
        consumeFailure(OpKind::Query, scope);
        out.docs = localQuery(engine, false, &out.pending);
        for (auto &d : out.docs) markSeen(d->path, d);
        return out;
    }
    out.docs = localQuery(engine, true, &out.pending);
    out.fromCache = true;
    return out;
}

// ---- writes

void DbCore::checkAllowed(const QString &path, bool write) const {
    for (auto &r : _denyRules)
        if ((write ? r.writes : r.reads) && ResourcePath::isUnder(path, r.prefix))
            throw dbError(codes::PermissionDenied, QStringLiteral("Missing or insufficient permissions."));
}

void DbCore::checkIndex(const QueryEngine &engine) const {
    if (!_strictIndexes) return;
    const QuerySpec &shape = engine.shape();
    QStringList fields;
    bool onlyEqualities = true, ordered = false;
    for (auto &f : shape.filters) {
        if (!f.field.isDocumentId() && !fields.contains(f.field.toString())) fields.push_back(f.field.toString());
        if (f.op != QueryOp::Equal && f.op != QueryOp::In && f.op != QueryOp::ArrayContains && f.op != QueryOp::ArrayContainsAny)
            onlyEqualities = false;
    }
    for (auto &o : shape.orders) {
        if (o.field.isDocumentId()) continue;
        ordered = true;
        if (!fields.contains(o.field.toString())) fields.push_back(o.field.toString());
    }
    // Single fields, and equalities alone, are served by the automatic indexes.
    if (fields.size() < 2 || (onlyEqualities && !ordered)) return;
    const QString collectionId = shape.collectionGroup.isEmpty() ? lastSegment(shape.parent) : shape.collectionGroup;
    auto sorted = [](QStringList l) {
        l.sort();
        return l;
    };
    for (auto &[id, declared] : _indexes)
        if (id == collectionId && sorted(declared) == sorted(fields)) return;
    throw dbError(codes::FailedPrecondition,
                  QStringLiteral("The query requires an index on %1 (%2)").arg(collectionId, fields.join(QStringLiteral(", "))));
}

void DbCore::consumeFailure(OpKind kind, const QString &path) {
    for (auto it = _failRules.begin(); it != _failRules.end(); ++it) {
        if (it->kind != kind || !ResourcePath::isUnder(path, it->prefix)) continue;
        const CloudException e = dbError(it->code, it->message.isEmpty() ? QStringLiteral("Injected failure") : it->message);
        _failRules.erase(it);
        throw e;
    }
}

void DbCore::journalWrites(const std::vector<Mutation> &mutations, OpKind via) {
    for (auto &m : mutations) {
        _journal.push_back(JournalEntry{m.path, m.opName(), via, m.data, m.fields});
        if (_journal.size() > kJournalWindow) _journal.pop_front();
    }
}

std::shared_ptr<WriteCompletion> DbCore::submit(std::vector<Mutation> mutations, OpKind kind) {
    ensureOpen();
    if (int(mutations.size()) > kMaxWrites)
        throw dbError(codes::InvalidArgument, QStringLiteral("A batch holds at most %1 writes").arg(kMaxWrites));
    for (auto &m : mutations) {
        const QString err = ResourcePath::checkDocumentPath(m.path);
        if (!err.isEmpty()) throw dbError(codes::InvalidArgument, err);
        m.validate();
    }
    auto completion = std::make_shared<WriteCompletion>();
    if (mutations.empty()) {
        completion->finish(nullptr);
        return completion;
    }
    ValueCodec::Writer w;
    w.byte(std::uint8_t(kind));
    w.varint(mutations.size());
    for (auto &m : mutations) m.encode(w);
    PendingBatch batch;
    try {
        batch.id = _store->addPending(w.take());
    } catch (const sqlite::Error &e) {
        throw dbError(codes::Internal, QStringLiteral("Cannot queue the write: %1").arg(QString::fromUtf8(e.what())));
    }
    journalWrites(mutations, kind);
    batch.mutations = std::move(mutations);
    batch.kind = kind;
    batch.completion = completion;
    _pending.push_back(std::move(batch));
    indexPending(_pending.back());
    for (auto &m : _pending.back().mutations) {
        recomputeOverlay(m.path);
        markChanged(m.path);
    }
    scheduleAck();
    return completion;
}

std::shared_ptr<WriteCompletion> DbCore::pendingWritesDone() {
    ensureOpen();
    auto done = std::make_shared<WriteCompletion>();
    if (_pending.empty()) done->finish(nullptr);
    else _pending.back().drained.push_back(done);
    return done;
}

void DbCore::applyOnServer(const std::vector<Mutation> &mutations, std::int64_t pendingId, bool admin) {
    const Timestamp now = serverNow();  // one server time per commit
    std::unordered_map<QString, DocPtr> initial, working;
    std::unordered_map<QString, QByteArray> encoded;
    QStringList order;
    for (const Mutation &m : mutations) {
        if (!working.count(m.path)) {
            DocPtr d = _store->get(m.path);
            initial[m.path] = d;
            working[m.path] = d;
            order.push_back(m.path);
        }
        const DocPtr cur = working[m.path];
        if (!m.preconditionHolds(bool(cur))) {
            if (cur) throw dbError(codes::AlreadyExists, QStringLiteral("Document already exists: %1").arg(m.path));
            throw dbError(codes::NotFound, QStringLiteral("No document to update: %1").arg(m.path));
        }
        auto data = m.apply(cur ? &cur->data : nullptr, false, now);
        if (!data) {
            working[m.path] = nullptr;
            continue;
        }
        QByteArray bytes = ValueCodec::encodeMap(*data);
        if (bytes.size() > kMaxDocumentBytes)
            throw dbError(codes::InvalidArgument,
                          QStringLiteral("Document %1 would exceed the maximum size of 1 MiB").arg(m.path));
        auto doc = std::make_shared<StoredDoc>();
        doc->path = m.path;
        doc->data = std::move(*data);
        doc->createTime = cur ? cur->createTime : now;
        doc->updateTime = now;
        doc->version = _store->nextVersion();
        doc->encodedSize = int(bytes.size());
        working[m.path] = std::move(doc);
        encoded[m.path] = std::move(bytes);
    }
    std::vector<DocumentStore::Write> writes;
    for (const QString &path : order) {
        if (!working[path] && !initial[path]) continue;  // deleting a missing document changes nothing
        writes.push_back({path, working[path], encoded[path]});
    }
    // Offline, the client keeps seeing what it saw until the link is back.
    if (admin && !isOnline())
        for (const QString &path : order) _stale.try_emplace(path, initial[path]);
    try {
        _store->commit(writes, pendingId);
    } catch (const sqlite::Error &e) {
        throw dbError(codes::Internal, QStringLiteral("Cannot store the write: %1").arg(QString::fromUtf8(e.what())));
    }
    for (const QString &path : order) {
        if (_overlay.count(path)) recomputeOverlay(path);
        markChanged(path);
    }
    if (!_writeObservers.empty() && !writes.empty()) {
        std::vector<std::pair<QString, DocPtr>> written;
        written.reserve(writes.size());
        for (const auto &w : writes) written.emplace_back(w.path, w.doc);
        // A copy: an observer may end its own subscription.
        const auto observers = _writeObservers;
        for (const auto &[id, observer] : observers) {
            try {
                observer(written);
            } catch (const std::exception &e) {
                qWarning().noquote() << "[CloudDb] A write observer failed:" << e.what();
            }
        }
    }
}

Subscription DbCore::observeServerWrites(ServerWriteObserver observer) {
    const std::uint64_t id = ++_nextWriteObserverId;
    _writeObservers.emplace(id, std::move(observer));
    const std::weak_ptr<DbCore> weak = weak_from_this();
    return Subscription([weak, id] {
        if (auto core = weak.lock()) core->_writeObservers.erase(id);
    });
}

void DbCore::scheduleAck() {
    if (_ackScheduled || !_open || !isOnline() || _holdAcks || _pending.empty()) return;
    _ackScheduled = true;
    if (_ackDelay.count() > 0) {
        std::weak_ptr<DbCore> weak = weak_from_this();
        _ackTimer = Clock::current().singleShot(_ackDelay, [weak] {
            if (auto core = weak.lock()) core->post([c = core.get()] { c->ackNext(); });
        });
    } else {
        post([this] { ackNext(); });
    }
}

void DbCore::ackNext() {
    _ackScheduled = false;
    if (!_open || !isOnline() || _holdAcks || _pending.empty()) return;
    std::exception_ptr error;
    PendingBatch &front = _pending.front();
    try {
        for (auto &m : front.mutations) checkAllowed(m.path, true);
        for (auto &m : front.mutations) consumeFailure(front.kind, m.path);
        applyOnServer(front.mutations, front.id, false);
    } catch (const CloudException &) {
        error = std::current_exception();
        try {
            _store->removePending(front.id);
        } catch (const sqlite::Error &) {}
    }
    PendingBatch done = std::move(_pending.front());
    _pending.pop_front();
    for (const Mutation &m : done.mutations) {
        auto it = _pendingByPath.find(m.path);
        if (it == _pendingByPath.end()) continue;
        std::erase(it->second, &m);
        if (it->second.empty()) _pendingByPath.erase(it);
    }
    for (const Mutation &m : done.mutations) {
        recomputeOverlay(m.path);
        markChanged(m.path);
    }
    if (error) qDebug() << "[CloudDb] write rejected by the server";
    if (done.completion) done.completion->finish(error);
    for (auto &c : done.drained) c->finish(nullptr);
    scheduleAck();
}

// ---- transactions

void DbCore::beginTransaction() {
    ensureOpen();
    if (!isOnline()) throw dbError(codes::Unavailable, QStringLiteral("Transactions need the server, and the client is offline"));
}

DocPtr DbCore::transactionRead(const QString &path) {
    ensureOpen();
    if (!isOnline()) throw dbError(codes::Unavailable, QStringLiteral("Failed to get document %1: the client is offline").arg(path));
    checkAllowed(path, false);
    consumeFailure(OpKind::Get, path);
    DocPtr doc = _store->get(path);
    markSeen(path, doc);
    return doc;
}

void DbCore::commitTransaction(const std::map<QString, std::int64_t> &readVersions, std::vector<Mutation> mutations) {
    ensureOpen();
    if (!isOnline()) throw dbError(codes::Unavailable, QStringLiteral("Transactions need the server, and the client is offline"));
    if (int(mutations.size()) > kMaxWrites)
        throw dbError(codes::InvalidArgument, QStringLiteral("A transaction holds at most %1 writes").arg(kMaxWrites));
    for (auto &m : mutations) m.validate();
    if (_beforeCommit) {
        auto hook = std::move(_beforeCommit);
        _beforeCommit = nullptr;
        hook();
    }
    for (auto &[path, v] : readVersions) consumeFailure(OpKind::Transaction, path);
    for (auto &m : mutations) consumeFailure(OpKind::Transaction, m.path);
    for (auto &[path, version] : readVersions) {
        const DocPtr d = _store->get(path);
        if ((d ? d->version : 0) != version) throw TransactionConflict{};
    }
    if (mutations.empty()) return;
    for (auto &m : mutations) checkAllowed(m.path, true);
    journalWrites(mutations, OpKind::Transaction);
    applyOnServer(mutations, 0, false);
}

// ---- listeners

void DbCore::markChanged(const QString &path) {
    _changed.insert(path);
    scheduleFlush();
}

void DbCore::markAllChanged() {
    _allChanged = true;
    scheduleFlush();
}

void DbCore::scheduleFlush() {
    if (_flushQueued) return;
    _flushQueued = true;
    post([this] { flushListeners(); });
}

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
    l->cacheFirst = _cacheFirst && isOnline();
    _listeners.push_back(l);
    scheduleFlush();
    return l->id;
}

std::uint64_t DbCore::listenQuery(const QuerySpec &shape, QueryCallback onNext, ErrorCallback onError, ListenOptions options) {
    auto l = std::make_shared<Listener>();
    l->id = ++_nextListenerId;
    l->isQuery = true;
    l->engine = std::make_unique<QueryEngine>(shape);
    l->path = shape.collectionGroup.isEmpty() ? shape.parent : shape.collectionGroup;
    l->options = options;
    l->onQuery = std::move(onNext);
    l->onError = std::move(onError);
    try {
        ensureOpen();
        if (!l->engine->error().isEmpty()) throw dbError(codes::InvalidArgument, l->engine->error());
        checkAllowed(l->path, false);
        if (isOnline()) checkIndex(*l->engine);
        consumeFailure(OpKind::Listen, l->path);
    } catch (const CloudException &e) {
        l->pendingError = e;
    }
    l->cacheFirst = _cacheFirst && isOnline();
    _listeners.push_back(l);
    scheduleFlush();
    return l->id;
}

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
        l->active = false;
        return true;
    });
}

bool DbCore::isListening(std::uint64_t id) const {
    for (auto &l : _listeners)
        if (l->id == id) return l->active;
    return false;
}

void DbCore::endWithError(const std::shared_ptr<Listener> &l, const CloudException &error) {
    l->active = false;
    auto cb = std::move(l->onError);
    l->onError = nullptr;
    callSafely(cb, error);
}

void DbCore::breakListeners(const QString &prefix, const QString &code, const QString &message) {
    for (auto &l : _listeners)
        if (l->active && ResourcePath::isUnder(l->path, prefix))
            l->pendingError = dbError(code, message.isEmpty() ? QStringLiteral("Injected failure") : message);
    scheduleFlush();
}

bool DbCore::affects(const Listener &l, const std::unordered_set<QString> &changed) {
    if (!l.delivered || l.forceEval || l.pendingError) return true;
    if (!l.isQuery) return changed.count(l.path) > 0;
    const bool online = isOnline();
    for (const QString &path : changed) {
        if (!l.engine->inScope(path)) continue;
        if (l.lastIndex.count(path)) return true;
        const Overlay d = localDoc(path);
        if (!d.doc || (!online && !isCached(path))) continue;
        if (l.engine->matches(*d.doc)) return true;
    }
    return false;
}

void DbCore::flushListeners() {
    _flushQueued = false;
    auto self = shared_from_this();
    std::unordered_set<QString> changed;
    changed.swap(_changed);
    const bool all = std::exchange(_allChanged, false);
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
    const bool deliver = dataChanged || (l.options.includeMetadataChanges && meta != l.lastMeta);
    l.lastDoc = d.doc;
    l.lastMeta = meta;
    l.delivered = true;
    if (deliver) callSafely(l.onDoc, DocumentSnapshot(shared_from_this(), l.path, d.doc, meta));
}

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
    const bool wasFull = shape.limit >= 0 && int(l.lastRows.size()) == shape.limit;
    for (const QString &path : changed) {
        if (!l.engine->inScope(path)) continue;
        const Overlay d = localDoc(path);
        if (!d.doc || (cacheOnly && !isCached(path)) || !l.engine->matches(*d.doc)) continue;
        auto pos = std::upper_bound(docs.begin(), docs.end(), d.doc,
                                    [&](const DocPtr &a, const DocPtr &b) { return l.engine->compare(*a, *b) < 0; });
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
            if (c.type != Type::Modified) dataChanged = true;
            const QString &path = c.type == Type::Removed ? l.lastRows[size_t(c.order)].doc->path : docs[size_t(c.order)]->path;
            int oldIndex = -1, newIndex = -1;
            if (c.type != Type::Added) {
                auto it = std::find_if(tracker.begin(), tracker.end(), [&](const DocPtr &d) { return d->path == path; });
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
            auto pos = std::find_if(tracker.begin(), tracker.end(),
                                    [&](const DocPtr &d) { return l.engine->compare(*doc, *d) < 0; });
            newIndex = int(pos - tracker.begin());
            tracker.insert(pos, doc);
            data->changes.push_back({c.type, data->docs[size_t(c.order)], oldIndex, newIndex});
        }
    }
    const bool deliver = dataChanged || (l.options.includeMetadataChanges && (meta != l.lastMeta || docMetadataChanged));
    l.lastRows.clear();
    l.lastRows.reserve(docs.size());
    for (size_t i = 0; i < docs.size(); ++i) l.lastRows.push_back({docs[i], pending[i]});
    l.lastIndex = std::move(index);
    l.lastMeta = meta;
    l.delivered = true;
    if (deliver) callSafely(l.onQuery, QuerySnapshot(std::move(data)));
}

// ---- server side

Timestamp DbCore::serverNow() const { return _serverClock ? _serverClock() : Clock::current().now(); }

void DbCore::adminWrite(std::vector<Mutation> mutations) {
    ensureOpen();
    for (auto &m : mutations) {
        const QString err = ResourcePath::checkDocumentPath(m.path);
        if (!err.isEmpty()) throw dbError(codes::InvalidArgument, err);
        m.validate();
    }
    applyOnServer(mutations, 0, true);
}

DocPtr DbCore::adminRead(const QString &path) {
    ensureOpen();
    return _store->get(path);
}

std::vector<DocPtr> DbCore::adminDump(const QString &prefix) {
    ensureOpen();
    return _store->documentsUnder(prefix);
}

std::vector<DocPtr> DbCore::adminGroup(const QString &collectionId) {
    ensureOpen();
    std::vector<DocPtr> out;
    for (const QString &parent : _store->parentsOfGroup(collectionId))
        for (auto &[id, doc] : _store->collection(parent)) out.push_back(doc);
    return out;
}

std::vector<DocPtr> DbCore::adminDumpAfter(const QString &after, int limit) {
    ensureOpen();
    return _store->documentsAfter(after, limit);
}

std::vector<DocPtr> DbCore::adminChangedSince(std::int64_t version, const QString &prefix, int limit) {
    ensureOpen();
    return _store->documentsChangedSince(version, prefix, limit);
}

void DbCore::setLinkUp(bool up) {
    const bool was = isOnline();
    _linkUp = up;
    onlineChanged(was);
}

void DbCore::setNetworkEnabled(bool enabled) {
    const bool was = isOnline();
    _networkEnabled = enabled;
    onlineChanged(was);
}

void DbCore::onlineChanged(bool wasOnline) {
    if (wasOnline == isOnline()) return;
    if (isOnline()) {
        auto stale = std::move(_stale);
        _stale.clear();
        if (_open)
            for (auto &[path, doc] : stale) recomputeOverlay(path);
        scheduleAck();
    }
    if (_open) markAllChanged();
}

void DbCore::failNext(OpKind kind, const QString &pathPrefix, const QString &code, const QString &message) {
    _failRules.push_back({kind, pathPrefix, code, message});
}

void DbCore::holdAcks(bool hold) {
    _holdAcks = hold;
    if (!hold) scheduleAck();
}

void DbCore::setAckDelay(Micros delay) { _ackDelay = delay; }

void DbCore::denyPath(const QString &prefix, bool reads, bool writes) { _denyRules.push_back({prefix, reads, writes}); }

void DbCore::allowPath(const QString &prefix) {
    std::erase_if(_denyRules, [&](const DenyRule &r) { return r.prefix == prefix; });
}

} // namespace qh::platform::cloud::detail
