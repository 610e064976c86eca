/*
 * Runs the document database of one folder: a store with the documents and the queue of
 * unacknowledged writes, beside a small SQLite file that records which documents this client has
 * seen. Reads merge the stored documents with an overlay computed from the pending writes, found
 * by an index walk or a scan, and the query engine then orders and cuts the result. Reads and
 * admin calls open the files on first use through ensureOpen(); close() empties the state in
 * memory so that they can be opened again. Deferred steps go through post() and run from the event
 * loop in drain().
 */
#include "platform/cloud/db/db_core.h"

#include <limits>

#include "platform/cloud/db/db_core_listener.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>

#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/document_store.h"
#include "platform/cloud/db/document_store_choice.h"
#include "platform/cloud/db/remote_link.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/cloud/db/resource_path.h"
#include "platform/cloud/db/value_codec.h"
#include "platform/os/owner_only.h"
#include "platform/postgres/postgres.h"

namespace qh::platform::cloud::detail {

namespace {

// SQLite in WAL mode spreads one database over up to three files. They must be moved or deleted
// together, or committed writes are lost or a log ends up beside the wrong database.
const char *const kCacheSuffixes[] = {"", "-wal", "-shm"};

} // namespace

CloudException dbError(const QString &code, const QString &message) {
    return CloudException(CloudService::Database, code, message);
}

DbCore::DbCore(QString directory, CloudDbSettings settings)
    : _directory(std::move(directory)), _settings(settings), _context(std::make_unique<QObject>()) {}

DbCore::~DbCore() {
    terminate();
    // Destroying the context drops the drain() calls Qt still has queued for it, which hold a bare
    // this.
    _context.reset();
}

// ---- lifecycle

void DbCore::ensureOpen() {
    // After terminate() the next use opens the files again; after shutdown() it is refused here.
    if (_shutDown) throw dbError(codes::FailedPrecondition, QStringLiteral("The database has been shut down"));
    if (!_open) open();
}

static QString cacheFile(const QString &dir) { return dir + QStringLiteral("/cache.sqlite"); }
static QString serverFile(const QString &dir) { return dir + QStringLiteral("/server.sqlite"); }
// A remote database keeps the server's documents in a file of its own: switching a folder
// between embedded and remote never mixes the authoritative documents with a cache.
static QString remoteFile(const QString &dir) { return dir + QStringLiteral("/remote.sqlite"); }
// Documents on PostgreSQL: this process's own queue of unacknowledged writes stays in its folder.
static QString queueFile(const QString &dir) { return dir + QStringLiteral("/queue.sqlite"); }

// A person's cache set aside at a sign-out that kept their unsent writes, under their mark.
static QString keptFile(const QString &dir, std::int64_t person) {
    // The mark is written in hexadecimal: person 255 gives kept-ff.sqlite.
    return dir + QStringLiteral("/kept-%1.sqlite").arg(QString::number(person, 16));
}

// All three target files go first, so that no leftover log stays beside the database moved in. A
// source file that does not exist is skipped without counting as a failure; a failed rename makes
// the result false, but the remaining files are still tried.
static bool moveFiles(const QString &from, const QString &to) {
    for (auto *suffix : kCacheSuffixes) QFile::remove(to + QLatin1String(suffix));
    bool ok = true;
    for (auto *suffix : kCacheSuffixes) {
        const QString f = from + QLatin1String(suffix);
        if (QFileInfo::exists(f) && !QFile::rename(f, to + QLatin1String(suffix))) ok = false;
    }
    return ok;
}

// Takes the first eight bytes of the uid's SHA-256, highest byte first, then clears the sign bit
// and sets the lowest bit. The mark is therefore positive and never 0, which swapKept() reads as
// no known person. A digest starting with 80 00 00 00 00 00 00 04 gives 5.
std::int64_t DbCore::personMark(const QString &uid) {
    const QByteArray digest = QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha256);
    std::int64_t person = 0;
    // The cast to an unsigned byte matters where char is signed: a negative value would set all
    // the higher bits of the mark.
    for (int i = 0; i < 8; ++i) person = (person << 8) | std::uint8_t(digest[i]);
    return (person & 0x7fffffffffffffff) | 1;
}

static void removeCacheFiles(const QString &dir) {
    for (auto *suffix : kCacheSuffixes) QFile::remove(cacheFile(dir) + QLatin1String(suffix));
}

void DbCore::open() {
    if (!os::OwnerOnly::makeFolder(_directory))
        throw dbError(codes::Internal, QStringLiteral("Cannot create the database folder %1").arg(_directory));
    // Only the cache is bounded at start-up; the server's file holds the authoritative data.
    std::int64_t cacheSize = 0;
    for (auto *suffix : kCacheSuffixes) cacheSize += QFileInfo(cacheFile(_directory) + QLatin1String(suffix)).size();
    // Above the limit the whole cache is dropped, not trimmed. The loop further down then creates
    // an empty one and the seen marks start from nothing.
    if (cacheSize > _settings.startupCacheLimitBytes) removeCacheFiles(_directory);

    try {
        // A remote database does not ask for a PostgreSQL address, as its store is a local copy of
        // the server in remote.sqlite. An empty address selects the SQLite file.
        const QString postgres = isRemote() ? QString() : DocumentStoreChoice::postgresUriFor(_directory);
        if (!postgres.isEmpty())
            _store = std::make_unique<DocumentStore>(DocumentStore::OnPostgres{postgres, queueFile(_directory)}, _settings.mendText);
        else
            _store = std::make_unique<DocumentStore>(isRemote() ? remoteFile(_directory) : serverFile(_directory), _settings.mendText);
    } catch (const sqlite::Error &e) {
        _store.reset();
        throw dbError(codes::Internal, QStringLiteral("Cannot open the database: %1").arg(QString::fromUtf8(e.what())));
    } catch (const postgres::Error &e) {
        _store.reset();
        // A passing cause (no slot free, a pooler short of server connections, a time limit, a
        // refused connection) is "unavailable": the next use opens it again.
        const bool passing = e.isPassingOutage() || e.isOutcomeUnknown();
        throw dbError(passing ? codes::Unavailable : codes::Internal,
                      QStringLiteral("Cannot open the database%1: %2").arg(passing ? QStringLiteral(" just now") : QString(), QString::fromUtf8(e.what())));
    }
    if (_store->onPostgres()) {
        // Another server process committed: this one's listeners and observers hear of it as of
        // its own writes.
        const std::weak_ptr<DbCore> weak = weak_from_this();
        // The callback holds a weak pointer: the store belongs to this object, so a strong one
        // would keep both alive for good.
        _store->setChangedElsewhere([weak](const std::vector<std::pair<QString, DocPtr>> &changes) {
            auto core = weak.lock();
            // Until open() has finished, the overlay is not built yet; open() computes it from the
            // queue further down.
            if (!core || !core->_open) return;
            // Another history of the database: every listener reads again.
            if (changes.empty()) core->markAllChanged();
            for (const auto &[path, doc] : changes) {
                // The stored document beneath a local view changed, so the view is computed again
                // on the new base. Paths without an overlay are read from the store anyway.
                if (core->_overlay.count(path)) core->recomputeOverlay(path);
                core->markChanged(path);
            }
            // A copy: an observer may end its own subscription.
            const auto observers = core->_writeObservers;
            // Observers are also called with the empty list that stands for another history. One
            // that throws is logged and does not keep the others from hearing of the change.
            for (const auto &[id, observer] : observers) {
                try {
                    observer(changes);
                } catch (const std::exception &e) {
                    qWarning().noquote() << "[CloudDb] A write observer failed:" << e.what();
                }
            }
        });
    }
    // A first failure deletes the cache files and the second attempt starts with new ones. If that
    // fails too, the loop simply ends and the database opens without the cache file; seenMark()
    // and loadAllSeen() check for that.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            _cacheDb = sqlite::Database(cacheFile(_directory));
            _cacheDb.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                          "CREATE TABLE IF NOT EXISTS seen(path TEXT PRIMARY KEY, bytes INTEGER NOT NULL, seq INTEGER NOT NULL) WITHOUT ROWID;"
                          "CREATE TABLE IF NOT EXISTS seen_totals(id INTEGER PRIMARY KEY CHECK(id = 0), bytes INTEGER NOT NULL, seq INTEGER NOT NULL);");
            _cacheDb.checkpointOffThread();
            // The totals row spares adding up the whole table at every start. flushSeen() writes
            // it in the same transaction as the marks, so that the two agree.
            auto totals = _cacheDb.prepare("SELECT bytes, seq FROM seen_totals WHERE id = 0");
            if (!totals.step()) {
                // A cache written before the totals were kept: count them once.
                totals = _cacheDb.prepare("SELECT COALESCE(SUM(bytes), 0), COALESCE(MAX(seq), 0) FROM seen");
                // An aggregate query gives one row even for an empty table, where COALESCE turns
                // the NULLs into 0.
                totals.step();
            }
            _cacheBytes = totals.int64(0);
            // Counting goes on from the last run, so that marks made now rank as newer than the
            // stored ones when collectGarbage() looks for the oldest.
            _seenSeq = std::uint64_t(totals.int64(1));
            break;
        } catch (const sqlite::Error &e) {
            // A damaged cache is only a cache: start it afresh.
            qWarning() << "[CloudDb] local cache unreadable, starting it afresh:" << e.what();
            _cacheDb.close();
            _seen.clear();
            _unseen.clear();
            _cacheBytes = 0;
            _seenSeq = 0;
            removeCacheFiles(_directory);
        }
    }
    _open = true;

    for (auto &[id, blob] : _store->pendingRows()) {
        try {
            _pending.push_back(decodePending(id, blob));
            // The index keeps pointers to the mutations, so it is given the batch that lives in
            // _pending and not the temporary one.
            indexPending(_pending.back());
        } catch (const CloudException &) {
            qWarning() << "[CloudDb] dropping a damaged queued write";
            // The row leaves the store as well, or every later start would meet it again.
            _store->removePending(id);
        }
    }
    // The views are built only once the whole queue is indexed: several batches may write the same
    // path, and its view needs all of them in order.
    for (auto &[path, list] : _pendingByPath) recomputeOverlay(path);
    _unsentTold = -1;
    noteUnsent();
    if (isRemote()) {
        _since = _store->metaValue(QStringLiteral("remote_since"));
        // Writes made before the next welcome are stamped with the offset last measured.
        constexpr std::int64_t unknown = std::numeric_limits<std::int64_t>::min();
        // The smallest int64 stands for an offset that was never measured, since 0 is a possible
        // measurement.
        const std::int64_t offset = _store->metaValue(QStringLiteral("remote_clock_offset"), unknown);
        _clockOffset = offset == unknown ? std::nullopt : std::optional<std::int64_t>(offset);
        const std::int64_t client = _store->metaValue(QStringLiteral("remote_client"));
        _clientId = QString::number(client, 16);
        if (!client) {
            // The shift keeps the random number from being negative and the lowest bit keeps it
            // from being 0, which means no id yet. It is stored at once, so that later openings of
            // these files use the same id.
            const std::int64_t fresh = std::int64_t(QRandomGenerator::system()->generate64() >> 1) | 1;
            _store->setMetaValue(QStringLiteral("remote_client"), fresh);
            _clientId = QString::number(fresh, 16);
        }
        updateLink();
    }
    scheduleAck();
}

void DbCore::closeFiles() {
    _store.reset();
    _cacheDb.close();
}

void DbCore::terminate() { close(false); }

// Does nothing if the database is not open. With keepListeners the listeners and the reads waiting
// for a first answer survive, for callers that go on with other files; otherwise the listeners are
// marked inactive and dropped. Writes still waiting are told Cancelled in both cases, but their
// rows stay in the store's queue and are read back when the same files are opened again.
void DbCore::close(bool keepListeners) {
    if (!_open) return;
    if (_link) {
        // The member is emptied before stop() runs, so that anything stop() sets off finds no
        // link.
        auto link = std::move(_link);
        link->stop();
    }
    _current = false;
    _welcomed = false;
    _acknowledgedKept.clear();
    _acknowledgedKeptBytes = 0;
    // Reads waiting for the stream's first answer wait on for the files opened next.
    std::vector<std::shared_ptr<WriteCompletion>> firstAnswer;
    if (keepListeners) firstAnswer = std::exchange(_currentWaits, {});
    // The waits set aside above are out of its reach here and are put back right after.
    failRemoteWaits(dbError(codes::Unavailable, QStringLiteral("The database was closed")));
    _currentWaits = std::move(firstAnswer);
    try {
        // This has to come while the cache file is open and before the marks are cleared below. A
        // failure costs marks of what was seen, not documents.
        flushSeen();
    } catch (const sqlite::Error &) {}
    if (!keepListeners) {
        for (auto &l : _listeners) l->active = false;
        _listeners.clear();
    }
    const auto closed = std::make_exception_ptr(
        dbError(codes::Cancelled, QStringLiteral("The database was closed before the write was acknowledged")));
    for (auto &b : _pending) {
        if (b.completion) b.completion->finish(closed);
        for (auto &c : b.drained) c->finish(closed);
    }
    _pending.clear();
    // Its pointers lead into the batches just cleared, so it must not outlive them.
    _pendingByPath.clear();
    _overlay.clear();
    _overlayByParent.clear();
    _stale.clear();
    _seen.clear();
    _unseen.clear();
    _seenAllLoaded = false;
    _seenDirty.clear();
    _seenDropped.clear();
    _cacheBytes = 0;
    _changed.clear();
    _allChanged = false;
    _flushQueued = false;
    _ackScheduled = false;
    _ackTimer.cancel();
    // Steps posted but not yet run are forgotten with the state they were meant for. When close()
    // itself runs inside a step, drain() finds its queue emptied.
    _work.clear();
    closeFiles();
    _open = false;
}

// The order of the reads is the stored format: one byte for the kind, a count, that many
// mutations, then the basis. open() takes a CloudException from here as a damaged row and drops
// it.
DbCore::PendingBatch DbCore::decodePending(std::int64_t id, const QByteArray &blob) {
    ValueCodec::Reader r(blob);
    PendingBatch b;
    b.id = id;
    b.kind = OpKind(r.byte());
    const std::uint64_t n = r.varint();
    for (std::uint64_t i = 0; i < n; ++i) b.mutations.push_back(Mutation::decode(r));
    decodePendingBasis(r, b);
    return b;
}

void DbCore::clearPersistence() {
    // The files must be closed before they are deleted. What gets forgotten depends on where the
    // documents live: a remote database loses its whole local copy, an embedded one only its
    // queue, since its file holds the documents themselves.
    terminate();
    removeCacheFiles(_directory);
    if (isRemote()) {
        // Only a cache of the server: forgetting it forgets the unsent writes and the client id.
        for (auto *suffix : kCacheSuffixes) QFile::remove(remoteFile(_directory) + QLatin1String(suffix));
        // The position belonged to the deleted copy. Left above 0, it would make isCached() answer
        // that every document is held.
        _since = 0;
        return;
    }
    // Documents on PostgreSQL: the queue of unsent writes is this folder's file alone.
    for (auto *suffix : kCacheSuffixes) QFile::remove(queueFile(_directory) + QLatin1String(suffix));
    if (!QFileInfo::exists(serverFile(_directory))) return;
    try {
        DocumentStore store(serverFile(_directory));
        store.clearPending();
    } catch (const sqlite::Error &e) {
        throw dbError(codes::Internal, QStringLiteral("Cannot clear the local cache: %1").arg(QString::fromUtf8(e.what())));
    }
}

void DbCore::clearPersistenceKeepingUnsent(const QString &uid) {
    if (!isRemote()) {
        // Embedded: the queue lives beside the documents it goes to.
        terminate();
        return;
    }
    // Whether anything is unsent is known only after open() has read the queue.
    ensureOpen();
    // With nothing unsent, or nobody to keep it for, a plain clearing does.
    if (_pending.empty() || uid.isEmpty()) return clearPersistence();
    terminate();
    removeCacheFiles(_directory);
    const std::int64_t person = personMark(uid);
    if (!moveFiles(remoteFile(_directory), keptFile(_directory, person)))
        throw dbError(codes::Internal, QStringLiteral("Cannot keep the unsent writes"));
    qInfo() << "[CloudDb] unsent writes kept on this computer for the next sign-in";
    _since = 0;
}

// Puts a person's kept file in the place of the present copy of the server, which is deleted. When
// the database is open with writes of its own waiting, the kept file stays where it is for a later
// call.
void DbCore::takeUpKept(const QString &uid) {
    if (!isRemote() || uid.isEmpty() || _shutDown) return;
    const QString kept = keptFile(_directory, personMark(uid));
    if (!QFileInfo::exists(kept)) return;
    if (_open && !_pending.empty()) {
        qWarning() << "[CloudDb] writes kept at an earlier sign-out wait until these are sent";
        return;
    }
    // Before the stream speaks for the person: listeners and reads waiting for its first answer
    // go on with the files taken up.
    const bool wasOpen = _open;
    close(true);
    removeCacheFiles(_directory);
    for (auto *suffix : kCacheSuffixes) QFile::remove(remoteFile(_directory) + QLatin1String(suffix));
    if (!moveFiles(kept, remoteFile(_directory))) qWarning() << "[CloudDb] could not take up the writes kept at a sign-out";
    else qInfo() << "[CloudDb] taking up the writes kept at an earlier sign-out";
    _since = 0;
    // A database that was closed stays closed; its next use opens the files taken up.
    if (!wasOpen) return;
    ensureOpen();
    // The listeners survived the exchange of files, but the documents beneath them are other ones
    // now.
    markAllChanged();
}

// Answers true when the queued writes belong to another person, known, and the exchange of files
// has been set going. Without a known person, with the same one, or with an empty queue, nothing
// is touched. It uses the link without a check, so there must be one.
bool DbCore::swapKept(std::int64_t person, std::int64_t known) {
    if (!known || known == person || _pending.empty()) return false;
    // Another person's unsent writes wait for them, never sent as this person's; the files move
    // outside the stream's callback.
    _link->stop();
    post([this, known] {
        close(true);
        removeCacheFiles(_directory);
        moveFiles(remoteFile(_directory), keptFile(_directory, known));
        _since = 0;
        qInfo() << "[CloudDb] keeping another person's unsent writes aside";
        ensureOpen();
        markAllChanged();
        // The waits carried over by close(true) get a time limit of their own here, so that a read
        // does not wait without end for a stream that stays silent.
        if (!_currentWaits.empty()) {
            const std::weak_ptr<DbCore> weak = weak_from_this();
            _currentWaitTimer = Clock::current().singleShot(FirstAnswerLimit, [weak] {
                if (auto core = weak.lock()) core->endCurrentWaits(true);
            });
        }
    });
    return true;
}

void DbCore::shutdown() {
    terminate();
    _shutDown = true;
}

// ---- work queue: every delivery and acknowledgement runs from here, never inside a call

void DbCore::post(std::function<void()> fn) {
    _work.push_back(std::move(fn));
    // One queued drain() serves all the steps posted before it runs.
    if (_drainPosted) return;
    _drainPosted = true;
    QMetaObject::invokeMethod(_context.get(), [this] { drain(); }, Qt::QueuedConnection);
}

void DbCore::drain() {
    // Cleared before the steps run, so that a step calling post() can queue the next turn itself.
    _drainPosted = false;
    // Keeps the object alive through the loop, as a step may let go of its last other owner.
    auto self = shared_from_this();
    // Work queued while draining waits for the next turn of the event loop.
    size_t n = _work.size();
    // The count alone is not enough: a step may call close(), as the one from swapKept() does, and
    // that empties the queue.
    while (n-- > 0 && !_work.empty()) {
        // The step leaves the queue before it runs, because it may add to the queue or clear it.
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
    // The overlay wins even when its document is null: a pending delete has to hide the stored
    // document.
    if (auto it = _overlay.find(path); it != _overlay.end()) return it->second;
    return Overlay{_store->get(path), false};
}

void DbCore::indexPending(const PendingBatch &batch) {
    // Each path's list keeps the order of indexing, which is the order recomputeOverlay() applies
    // the writes in.
    for (const Mutation &m : batch.mutations) _pendingByPath[m.path].push_back(&m);
}

// Builds the local view of one path: the stale document, or else the stored one, with each pending
// write applied in turn. The parameter known says how many writes at the front of the list the
// shown view already contains; 0 starts again from the base. With three pending writes and known
// at 2, only the third is applied, on top of the shown document.
void DbCore::recomputeOverlay(const QString &path, std::size_t known) {
    auto pit = _pendingByPath.find(path);
    auto sit = _stale.find(path);
    const bool hasPending = pit != _pendingByPath.end() && !pit->second.empty();
    const QString parent = parentOf(path);
    if (!hasPending && sit == _stale.end()) {
        // The view no longer differs from the store, so the entry goes, and the parent's set with
        // it once it is empty.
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
    std::size_t from = 0;
    // The shortcut requires a shown view with pending writes in it: an entry that is merely stale
    // contains none of them, and applying only the newest would lose the earlier ones.
    if (const auto shown = _overlay.find(path); known > 0 && hasPending && known <= pit->second.size() && shown != _overlay.end() &&
                                                shown->second.pending) {
        cur = shown->second.doc;
        from = known;
    }
    if (hasPending) {
        for (std::size_t i = from; i < pit->second.size(); ++i) {
            const Mutation *m = pit->second[i];
            // Locally, a write whose precondition fails is simply not applied.
            if (!m->preconditionHolds(bool(cur))) continue;
            auto data = m->apply(cur ? &cur->data : nullptr, true, Timestamp());
            // No data means that the write deletes the document. Later writes in the list then
            // start from its absence.
            if (!data) {
                cur = nullptr;
                continue;
            }
            auto doc = std::make_shared<StoredDoc>();
            doc->path = path;
            doc->data = std::move(*data);
            // Times and size stay those of the base, as the server has not confirmed these writes.
            // A document created locally has no base and keeps the defaults.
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
    // The path is listed even when its document is null, so that queries know to leave the stored
    // one out.
    _overlayByParent[parent].insert(path);
}

bool DbCore::isCached(const QString &path) {
    // A path with a pending write counts as cached, because its local view can be shown without
    // the server.
    if (_pendingByPath.count(path) || seenMark(path)) return true;
    // A cache that has heard from the server holds every document the person may read.
    return isRemote() && _store && (_since > 0 || _store->get(path));
}

// Finds the mark of a path, reading it from the file at first need. Absences are remembered in
// _unseen, so that a scan over many unknown documents asks SQLite once for each path and not every
// time. The pointer leads into _seen and must not be used after the entry is erased.
DbCore::SeenMark *DbCore::seenMark(const QString &path) {
    if (auto it = _seen.find(path); it != _seen.end()) return &it->second;
    // A dropped mark stays in the file until the next flush deletes it.
    if (_seenAllLoaded || _unseen.count(path) || _seenDropped.count(path) || !_cacheDb.isOpen()) return nullptr;
    std::optional<SeenMark> found;
    try {
        auto &st = _cacheDb.cached("SELECT bytes, seq FROM seen WHERE path = ?");
        st.bind(1, path);
        if (st.step()) found = SeenMark{st.int64(0), std::uint64_t(st.int64(1))};
        // Ends the read: a cached statement left standing on a row would keep its read transaction
        // open.
        st.reset();
    } catch (const sqlite::Error &e) {
        qWarning() << "[CloudDb] could not read the local cache:" << e.what();
    }
    if (!found) {
        _unseen.insert(path);
        return nullptr;
    }
    return &_seen.emplace(path, *found).first->second;
}

void DbCore::loadAllSeen() {
    if (_seenAllLoaded || !_cacheDb.isOpen()) return;
    try {
        auto st = _cacheDb.prepare("SELECT path, bytes, seq FROM seen");
        while (st.step()) {
            const QString path = st.text(0);
            // What this run holds is newer than the file.
            if (!_seenDropped.count(path)) _seen.try_emplace(path, SeenMark{st.int64(1), std::uint64_t(st.int64(2))});
        }
    } catch (const sqlite::Error &e) {
        qWarning() << "[CloudDb] could not read the local cache:" << e.what();
        return;
    }
    // With all marks in memory, a path missing from _seen is known to be unseen and the list of
    // absences is not needed. After a failed read the flag stays down and lookups go on one by
    // one.
    _seenAllLoaded = true;
    _unseen.clear();
}

QStringList DbCore::scopeParents(const QueryEngine &engine) {
    const QuerySpec &shape = engine.shape();
    if (shape.collectionGroup.isEmpty()) return {shape.parent};
    QStringList parents = _store->parentsOfGroup(shape.collectionGroup);
    // A collection may exist only in pending writes, which the store does not know yet. For the
    // group "posts", an overlay parent "users/a/posts" is added here.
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
    // Answering false leaves matched untouched, so that localQuery() can try the next way.
    if (!shape.collectionGroup.isEmpty() || shape.limit <= 0) return false;
    const QueryOrder &first = engine.orders().front();
    if (first.field.isDocumentId()) return false;
    // With an equality on another field, the index of both fields together walks only the
    // matching documents' rows (a small owner among many costs its own page).
    const QueryFilter *equal = nullptr;
    for (const QueryFilter &f : shape.filters) {
        if (f.op == QueryOp::Equal && !f.field.isDocumentId() && !(f.field == first.field)) {
            equal = &f;
            break;
        }
    }
    const QByteArray equalKey = equal ? DocumentStore::orderKey(equal->value) : QByteArray();
    if (equal) _store->ensurePairIndex(shape.parent, equal->field, first.field);
    else _store->ensureOrderIndex(shape.parent, first.field);
    // The last rows of an order are the first ones met when walking it backwards: the last 10 in
    // ascending order become a descending walk that stops after 10.
    const bool descending = (first.direction == Direction::Descending) != shape.limitToLast;
    auto overlays = _overlayByParent.find(shape.parent);
    const std::set<QString> *overlaid = overlays != _overlayByParent.end() ? &overlays->second : nullptr;

    // Where the walk starts and past which key nothing can match: the cursors and the range
    // filters on the first order field. Equal values have equal keys, so the bounds are safe.
    std::optional<QByteArray> from, until;
    // Of several bounds the tightest wins. Starting keys for 3 and 5 make an ascending walk begin
    // at 5 and a descending one at 3.
    auto narrowFrom = [&](const QByteArray &k) { from = !from ? k : descending ? std::min(*from, k) : std::max(*from, k); };
    auto narrowUntil = [&](const QByteArray &k) { until = !until ? k : descending ? std::max(*until, k) : std::min(*until, k); };
    // With limitToLast the walk runs against the query's order, so the query's end is where it
    // starts.
    const auto &startBound = shape.limitToLast ? shape.end : shape.start;
    const auto &stopBound = shape.limitToLast ? shape.start : shape.end;
    // Only a cursor's first value belongs to the first order field. The walk includes rows equal
    // to it and leaves the exact cut to run().
    if (startBound && !startBound->values.empty()) narrowFrom(DocumentStore::orderKey(startBound->values.front()));
    if (stopBound && !stopBound->values.empty()) narrowUntil(DocumentStore::orderKey(stopBound->values.front()));
    for (const QueryFilter &f : shape.filters) {
        if (!(f.field == first.field)) continue;
        const bool lower = f.op == QueryOp::Greater || f.op == QueryOp::GreaterOrEqual || f.op == QueryOp::Equal;
        const bool upper = f.op == QueryOp::Less || f.op == QueryOp::LessOrEqual || f.op == QueryOp::Equal;
        const QByteArray k = DocumentStore::orderKey(f.value);
        // In a descending walk the lower limit is where it stops: age > 18 ends it below the key
        // of 18, and age < 65 starts it at the key of 65. Strict and inclusive comparisons give
        // the same key, so rows equal to the limit are read and left to matches().
        if (lower) descending ? narrowUntil(k) : narrowFrom(k);
        if (upper) descending ? narrowFrom(k) : narrowUntil(k);
    }
    auto beyond = [&](const QByteArray &k) { return until && (descending ? k < *until : k > *until); };

    std::optional<DocumentStore::IndexRow> after;
    std::optional<QByteArray> boundary;
    int found = 0;
    // Some rows will be overlaid, not cached or not matching, so more than the limit is read at
    // once. A limit of 20 reads 40 rows, then 80, then 160; later chunks stay at or below 1024.
    int chunk = std::max(32, shape.limit * 2);
    for (bool more = true; more;) {
        const auto rows = equal ? _store->pairIndexRows(shape.parent, equal->field, first.field, equalKey, descending, from, after, chunk)
                                : _store->orderIndexRows(shape.parent, first.field, descending, from, after, chunk);
        // A chunk that is not full means that the index has no more rows.
        more = int(rows.size()) == chunk;
        for (const auto &row : rows) {
            // Once the limit is reached, only rows with the same key as the last match are still
            // of interest, as one of them may rank before it in the full order. With limit 2 and
            // matching rows keyed a, b, b, c, the walk takes the first three and stops at c.
            if ((boundary && row.key != *boundary) || beyond(row.key)) {
                more = false;
                break;
            }
            // Moved on for skipped rows too, so that the next chunk continues behind the last row
            // looked at.
            after = row;
            if (overlaid && overlaid->count(row.path)) continue;
            if (cacheOnly && !inCache(row.path)) continue;
            const DocPtr doc = _store->get(row.path);
            if (!doc || !engine.matches(*doc)) continue;
            matched.push_back(doc);
            // The count runs on past the limit while ties are collected, so the boundary is set
            // exactly once.
            if (++found == shape.limit) boundary = row.key;
        }
        chunk = std::min(chunk * 2, 1024);
    }
    appendOverlaid(engine, overlaid, cacheOnly, matched);
    return true;
}

// The local views of a collection's pending writes that a query matches: an index walk reads
// the stored documents and leaves these out, as their rows say what the server holds.
void DbCore::appendOverlaid(const QueryEngine &engine, const std::set<QString> *overlaid, bool cacheOnly,
                            std::vector<DocPtr> &matched) {
    if (!overlaid) return;
    for (const QString &path : *overlaid) {
        const Overlay &o = _overlay[path];
        // A null document is one that does not exist in the local view, so there is nothing to
        // match.
        if (!o.doc || (cacheOnly && !isCached(path))) continue;
        if (engine.matches(*o.doc)) matched.push_back(o.doc);
    }
}

// A query of one collection without a limit but with an equality on a field reads the rows of
// that value in the field's index (keys are coarse: run() checks each document), not every
// document of the collection.
bool DbCore::walkEqualityIndex(const QueryEngine &engine, bool cacheOnly, std::vector<DocPtr> &matched) {
    const QuerySpec &shape = engine.shape();
    // A limited query that walkOrderIndex() turned down, such as one ordered by document id, is
    // refused here as well and ends in the full scan.
    if (!shape.collectionGroup.isEmpty() || shape.limit > 0) return false;
    const QueryFilter *equal = nullptr;
    for (const QueryFilter &f : shape.filters)
        if (f.op == QueryOp::Equal && !f.field.isDocumentId()) {
            // The first equality picks the index; the remaining filters are checked on each
            // document by matches().
            equal = &f;
            break;
        }
    if (!equal) return false;
    _store->ensureOrderIndex(shape.parent, equal->field);
    const QByteArray key = DocumentStore::orderKey(equal->value);
    auto overlays = _overlayByParent.find(shape.parent);
    const std::set<QString> *overlaid = overlays != _overlayByParent.end() ? &overlays->second : nullptr;
    // One pass joining the index to the file, nothing kept: such a read may cover much of a
    // long collection, and a lookup per row cost more than decoding it.
    _store->eachWithOrderKey(
        shape.parent, equal->field, key,
        [&](const QString &path) { return (overlaid && overlaid->count(path)) || (cacheOnly && !inCache(path)); },
        [&](const DocPtr &doc) {
            if (doc && engine.matches(*doc)) matched.push_back(doc);
        });
    appendOverlaid(engine, overlaid, cacheOnly, matched);
    return true;
}

// Tries the order index, then the equality index, then a scan of every collection in scope;
// whichever applies first gathers the matches, and engine.run() orders and cuts them. If pending
// is given, it gets one flag for each returned document, at the same position.
std::vector<DocPtr> DbCore::localQuery(const QueryEngine &engine, bool cacheOnly, std::vector<bool> *pending, bool once) {
    std::vector<DocPtr> matched;
    const bool walked = walkOrderIndex(engine, cacheOnly, matched) || walkEqualityIndex(engine, cacheOnly, matched);
    for (const QString &parent : walked ? QStringList() : scopeParents(engine)) {
        DocumentStore::Collection readOnce;
        const auto &coll = _store->collection(parent, once ? &readOnce : nullptr);
        auto overlays = _overlayByParent.find(parent);
        const bool hasOverlays = overlays != _overlayByParent.end();
        for (auto &[id, doc] : coll) {
            // The stored version is left out because the loop below adds the local one. Otherwise
            // a document could appear twice, or match by a value already changed locally.
            if (hasOverlays && overlays->second.count(doc->path)) continue;
            if (cacheOnly && !inCache(doc->path)) continue;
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
            // Having an overlay does not by itself mean pending: a stale document without writes
            // has one too.
            auto it = _overlay.find(docs[i]->path);
            (*pending)[i] = it != _overlay.end() && it->second.pending;
        }
    }
    return docs;
}

// Records that the server has answered for this path. A missing document is recorded with 0 bytes,
// since its absence is knowledge too. The running total moves by the difference: a document
// growing from 300 to 500 bytes adds 200.
void DbCore::markSeen(const QString &path, const DocPtr &doc) {
    SeenMark *known = seenMark(path);
    const bool inserted = !known;
    SeenMark &mark = known ? *known : _seen[path];
    if (inserted) _unseen.erase(path);
    const std::int64_t bytes = doc ? doc->encodedSize : 0;
    if (inserted || mark.bytes != bytes) {
        _cacheBytes += bytes - (inserted ? 0 : mark.bytes);
        mark.bytes = bytes;
        _seenDirty.insert(path);
        _seenDropped.erase(path);
        scheduleFlush();  // records the mark at the next step
    }
    // Every sighting makes the mark the newest in memory. If the size is unchanged, the mark is
    // not queued for writing, and the file keeps the earlier number.
    mark.seq = ++_seenSeq;
}

// Drops the marks seen longest ago until the total fits the limit. Documents shown by an active
// listener or having pending writes are spared, so the total can stay above it.
void DbCore::collectGarbage() {
    if (_cacheBytes <= _settings.cacheSizeBytes) return;
    // Marks not read from the file yet must take part in the choice, as the oldest may be among
    // them.
    loadAllSeen();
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
        // The path must leave the dirty set: flushSeen() looks its paths up with [], which would
        // bring the dropped mark back as an empty one.
        _seenDirty.erase(path);
        _seenDropped.insert(path);
    }
}

void DbCore::flushSeen() {
    // Collecting first lets the dropped marks leave the file in the same transaction that stores
    // the new ones.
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
        _cacheDb.cached("INSERT OR REPLACE INTO seen_totals(id, bytes, seq) VALUES(0, ?, ?)").bindAll(_cacheBytes, std::int64_t(_seenSeq)).run();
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
    // Source::Server fails when offline and never falls back to the cache. The default source does
    // fall back, and Source::Cache does not turn to the server even when online.
    if (source == Source::Server && !isOnline())
        throw dbError(codes::Unavailable, QStringLiteral("Failed to get document %1 from the server: the client is offline").arg(path));
    if (source != Source::Cache && isOnline()) {
        checkAllowed(path, false);
        consumeFailure(OpKind::Get, path);
        Overlay d = localDoc(path);
        markSeen(path, d.doc);
        // The two flags say whether the answer came from the cache and whether it contains writes
        // not yet acknowledged.
        return {d.doc, {false, d.pending}};
    }
    // A document seen to be missing passes this check and is returned as null, while one never
    // heard of is an error.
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
        out.docs = localQuery(engine, false, &out.pending, true);
        // Each result counts as seen from now on, which makes it available to later reads from the
        // cache.
        for (auto &d : out.docs) markSeen(d->path, d);
        return out;
    }
    // Unlike the read of a single document, a query for which nothing is cached gives an empty
    // result and no error.
    out.docs = localQuery(engine, true, &out.pending, true);
    out.fromCache = true;
    return out;
}

// Counts index entries without reading documents. It answers nothing whenever that number could
// differ from the query's result, and the caller then has to run the query. What qualifies is one
// equality on one collection, with at most one order, online and without local views.
std::optional<std::int64_t> DbCore::countFromIndex(const QueryEngine &engine) {
    ensureOpen();
    const QuerySpec &shape = engine.shape();
    if (!engine.error().isEmpty() || !isOnline() || !shape.collectionGroup.isEmpty() || shape.start || shape.end ||
        shape.limitToLast || shape.filters.size() != 1 || shape.orders.size() > 1)
        return std::nullopt;
    const QueryFilter &equal = shape.filters.front();
    if (equal.op != QueryOp::Equal || equal.field.isDocumentId()) return std::nullopt;
    // Only where one key is one value: text is cut at 48 bytes, numbers meet as doubles.
    const QByteArray key = DocumentStore::orderKey(equal.value);
    // A text key of full length may stand for several longer texts with the same beginning, so
    // only shorter keys are counted.
    const bool exact = (equal.value.type() == CloudValue::Type::String && key.size() < 1 + 48) ||
                       equal.value.type() == CloudValue::Type::Bool;
    if (!exact) return std::nullopt;
    if (auto overlays = _overlayByParent.find(shape.parent); overlays != _overlayByParent.end() && !overlays->second.empty())
        return std::nullopt;
    // Without an order the equality's own field takes its place, which leads to the index of that
    // single field below.
    const FieldPath order = shape.orders.empty() ? equal.field : shape.orders.front().field;
    if (order.isDocumentId()) return std::nullopt;
    checkAllowed(shape.parent, false);
    checkIndex(engine);
    consumeFailure(OpKind::Query, shape.parent);
    std::int64_t n;
    if (order == equal.field) {
        _store->ensureOrderIndex(shape.parent, order);
        n = _store->orderIndexCount(shape.parent, order, key);
    } else {
        _store->ensurePairIndex(shape.parent, equal.field, order);
        n = _store->pairIndexCount(shape.parent, equal.field, order, key);
    }
    // 120 entries with a limit of 50 give 50. A negative limit means no limit here, while 0 gives
    // 0.
    return shape.limit >= 0 ? std::min<std::int64_t>(n, shape.limit) : n;
}

DocumentStore *DbCore::storeFor(const QString &collection) {
    ensureOpen();
    // The store is handed out only while it tells the whole truth about the collection: online,
    // with no local views over it. Null sends the caller back to an ordinary query. The access
    // check is made here because the caller goes past readQuery(). The store stays owned by this
    // object and is destroyed by close().
    if (!isOnline()) return nullptr;
    if (auto overlays = _overlayByParent.find(collection); overlays != _overlayByParent.end() && !overlays->second.empty())
        return nullptr;
    checkAllowed(collection, false);
    consumeFailure(OpKind::Query, collection);
    return _store.get();
}

// ---- server side

Timestamp DbCore::serverNow() const { return _serverClock ? _serverClock() : Clock::current().now(); }

void DbCore::adminWrite(std::vector<Mutation> mutations) {
    ensureOpen();
    // The whole list is checked before anything is applied, so one bad path or mutation leaves all
    // of it unwritten.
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

// The reference is good until the next close(), which destroys the store.
DocumentStore &DbCore::adminStore() {
    ensureOpen();
    return *_store;
}

std::vector<DocPtr> DbCore::adminDump(const QString &prefix) {
    ensureOpen();
    return _store->documentsUnder(prefix);
}

std::vector<DocPtr> DbCore::adminGroup(const QString &collectionId) {
    ensureOpen();
    return _store->documentsOfGroup(collectionId);
}

std::vector<DocPtr> DbCore::adminDue(const QString &name, const DocumentStore::DueRule &rule, Timestamp upTo) {
    ensureOpen();
    return _store->documentsDue(name, rule, upTo);
}

void DbCore::adminEachUnder(const QString &prefix, const std::function<void(const DocPtr &)> &fn) {
    ensureOpen();
    _store->eachUnder(prefix, fn);
}

void DbCore::adminFoldLog() {
    ensureOpen();
    _store->foldLog();
}

std::vector<DocPtr> DbCore::adminDumpAfter(const QString &after, int limit) {
    ensureOpen();
    return _store->documentsAfter(after, limit);
}

std::vector<DocPtr> DbCore::adminChangedSince(std::int64_t version, const QString &prefix, int limit, const QString &collectionId) {
    ensureOpen();
    return _store->documentsChangedSince(version, prefix, limit, collectionId);
}

std::int64_t DbCore::adminNewestVersion() {
    ensureOpen();
    return _store->newestVersion();
}

void DbCore::setLinkUp(bool up) {
    // onlineChanged() needs the state from before the flag moves, to tell a real change from a
    // repeated call.
    const bool was = isOnline();
    _linkUp = up;
    onlineChanged(was);
    updateLink();
}

void DbCore::setNetworkEnabled(bool enabled) {
    const bool was = isOnline();
    _networkEnabled = enabled;
    onlineChanged(was);
    updateLink();
}

void DbCore::onlineChanged(bool wasOnline) {
    if (wasOnline == isOnline()) return;
    if (!_onlineObservers.empty())
        post([this] {
            // A copy: an observer may end its own subscription.
            const auto observers = _onlineObservers;
            // The state is asked when the step runs, not when it was posted: going offline and
            // online again within one turn tells an observer true twice.
            for (const auto &[id, observer] : observers) observer(isOnline());
        });
    if (isOnline()) {
        // The stale documents are taken out of the member first, because recomputeOverlay() would
        // otherwise build the views on them again instead of on the store.
        auto stale = std::move(_stale);
        // A moved-from container is valid but not guaranteed to be empty.
        _stale.clear();
        if (_open)
            for (auto &[path, doc] : stale) recomputeOverlay(path);
        scheduleAck();
    }
    // Listeners read again in both directions, as going offline also changes where their results
    // come from.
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
    // Only rules with exactly this prefix go: allowing "a/b" leaves a denial of "a" in force.
    std::erase_if(_denyRules, [&](const DenyRule &r) { return r.prefix == prefix; });
}

} // namespace qh::platform::cloud::detail
