#pragma once
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/async/subscription.h"
#include "platform/cloud/db/change_set_aside.h"
#include "platform/cloud/db/db_options.h"
#include "platform/cloud/db/document_store.h"
#include "platform/cloud/db/field_times.h"
#include "platform/cloud/db/mutation.h"
#include "platform/cloud/db/query_engine.h"
#include "platform/cloud/db/stored_doc.h"
#include "platform/cloud/db/write_completion.h"
#include "platform/cloud/db/write_folding.h"
#include "platform/sqlite/sqlite.h"
#include "platform/time/clock.h"

namespace qh::platform::cloud {
class DocumentSnapshot;
}

namespace qh::platform::cloud::detail {

class DocumentStore;
class RemoteLink;

// A database error as every database operation raises it.
CloudException dbError(const QString &code, const QString &message);

// Kinds of operation, as the test handle names them to make one fail.
enum class OpKind { Get, Query, Set, Update, Delete, Batch, Transaction, Listen };

// One app write as the server side received it, with sentinels and field paths as written.
struct JournalEntry {
    QString path;
    QString op;          // set, merge, create, update, delete
    OpKind via;          // Set/Update/Delete for single writes, Batch, Transaction
    CloudMap data;       // set, merge, create
    FieldUpdates fields; // update
};

// What the test handle can read back of the app's writes: only the latest kJournalWindow,
// oldest first, so that a long-running app does not keep every write it ever made.
using Journal = std::deque<JournalEntry>;
constexpr size_t kJournalWindow = 1000;

// Thrown inside a transaction's commit when a document it read has changed since.
struct TransactionConflict {};

// One of a run of a client's writes (DbCore::applyClientRun).
struct ClientRunWrite {
    std::int64_t id = 0;
    std::vector<Mutation> mutations;
    OpKind kind;
    std::optional<WriteBasis> basis;
};

// The engine behind CloudDb: the server's documents, the local cache model (seen marks and
// pending overlays), the queue of app writes awaiting acknowledgement, listeners, and the
// server-side switches the test handle turns. Everything runs on the UI thread; its calls
// are synchronous and throw CloudException, and it delivers nothing inside them.
class DbCore : public std::enable_shared_from_this<DbCore> {
public:
    DbCore(QString directory, CloudDbSettings settings);
    ~DbCore();

    const QString &directory() const { return _directory; }
    const CloudDbSettings &settings() const { return _settings; }

    // Opens the files, again after terminate(); fails "failed-precondition" once shut down.
    void ensureOpen();
    // Closes files, stops listeners and fails awaited pending writes with "cancelled"; the
    // queued writes stay on disk and are sent after the next open.
    void terminate();
    // terminate(), then forgets the local cache: seen marks and the queued writes.
    void clearPersistence();
    // Sign-out that keeps the person's unsent writes on this computer: the cache is set aside
    // under uid's mark and taken up again at their next sign-in here, when the writes go; with
    // nothing unsent it is clearPersistence().
    void clearPersistenceKeepingUnsent(const QString &uid);
    // At a sign-in of uid, before the stream is asked again: takes up the writes they kept
    // on this computer at a sign-out (when this cache holds none unsent).
    void takeUpKept(const QString &uid);
    // For good: later calls fail.
    void shutdown();

    // Remote: online once the stream is connected and caught up with the server.
    bool isOnline() const { return _linkUp && _networkEnabled && (!isRemote() || _current); }
    bool isRemote() const { return _settings.remote.has_value(); }
    // Remote: why the server last ended or refused this computer's stream, in its words, until a
    // stream is welcomed again; empty when it said nothing.
    QString linkRefusal() const { return _linkRefusal; }
    // A new stream with a fresh token (remote only): the person signed in or out.
    void reconnect();
    // Remote: finishes once the server has sent every change up to its newest version (a read
    // from the server answers from the cache after it); fails "unavailable" offline.
    std::shared_ptr<WriteCompletion> syncBarrier();
    // Remote: finishes once the stream is current, or at once when this computer is known to be
    // offline (network off, no one signed in, an attempt failed, the stream dropped, an earlier
    // wait ran out). A read made while the stream is still connecting waits for the server's
    // answer instead of taking the cache's "offline" for it; never fails.
    std::shared_ptr<WriteCompletion> untilCurrent();
    static constexpr Micros FirstAnswerLimit = std::chrono::seconds(10);
    // Remote transactions: the commit's outcome comes back over the stream.
    struct RemoteCommit {
        std::shared_ptr<WriteCompletion> done = std::make_shared<WriteCompletion>();
        bool conflict = false;
        std::int64_t version = 0;
        std::vector<Mutation> mutations;  // journaled once committed
    };
    std::shared_ptr<RemoteCommit> sendCommit(const std::map<QString, std::int64_t> &readVersions, std::vector<Mutation> mutations);
    // Finishes once the cache holds every change up to version.
    std::shared_ptr<WriteCompletion> cacheReached(std::int64_t version);
    // Nothing in flight on the stream: caught up, no answer awaited, every sendable write
    // acknowledged (true when not remote, or when the link is switched off).
    bool remoteSettled() const;
    // Remote: the server version up to which the cache holds every change.
    std::int64_t cachedUpTo() const { return _since; }

    // ---- the stream's server side (server/cloud): one client's write, applied at most once.
    // Gives the version the cache must reach; throws CloudException when refused.
    // basis: when and on what the client made the write (nullptr: not known, applied as it comes).
    // setAside: told what of the write gave way to a later change elsewhere (first time only).
    std::int64_t applyClientWrite(const QString &client, std::int64_t id, const std::vector<Mutation> &mutations, OpKind kind,
                                  const WriteBasis *basis = nullptr, std::vector<ChangeSetAside> *setAside = nullptr);
    // A folded write (several of the client's batches, see FoldedWrite), applied as one and
    // recorded by its last id. nullopt: not applied and nothing recorded, the client is to send
    // those batches again one by one (one of them was refused, or some were applied before).
    std::optional<std::int64_t> applyClientFold(const QString &client, const FoldedWrite &write,
                                                std::vector<ChangeSetAside> *setAside = nullptr);
    // A run of the client's writes that came one after another, applied in one commit, each
    // still its own: judged (by `judge`, against what the earlier writes of the run left),
    // applied or refused alone, and recorded by its id. nullopt: nothing applied or recorded,
    // the writes are to be taken one by one (some were handled before, or the database ended
    // the transaction). Throws CloudException when the database is away (nothing stored).
    struct RunOutcome {
        std::int64_t version = 0;
        std::optional<std::pair<QString, QString>> refused;  // code, message
        std::vector<ChangeSetAside> setAside;
    };
    // A refusal (code, message) of the run's write at that index, or nullopt to apply it.
    using RunJudge = std::function<std::optional<std::pair<QString, QString>>(std::size_t)>;
    std::optional<std::vector<RunOutcome>> applyClientRun(const QString &client, const std::vector<ClientRunWrite> &run, const RunJudge &judge);
    // The server keeps when each field of a document last changed, so that a write made offline
    // earlier keeps the fields another computer changed since (see FieldTimes).
    void keepFieldTimes(bool on) { _keepFieldTimes = on; }
    // A write the stream refused before applying it (its access rules): handled, and refused again if sent again.
    void rejectClientWrite(const QString &client, std::int64_t id, const QString &code, const QString &message);
    // Whether the committing person may see a stored document; one they may not counts as missing.
    using ReadCheck = std::function<bool(const QString &path, const CloudMap &data)>;
    // A transaction's commit from a client; throws TransactionConflict when a read changed.
    std::int64_t applyClientCommit(const std::map<QString, std::int64_t> &readVersions, const std::vector<Mutation> &mutations,
                                   const ReadCheck &seen = {});
    void setNetworkEnabled(bool enabled);

    struct DocRead {
        DocPtr doc;
        SnapshotMetadata metadata;
    };
    DocRead readDocument(const QString &path, Source source);

    struct QueryRead {
        std::vector<DocPtr> docs;
        std::vector<bool> pending;
        bool fromCache = false;
    };
    QueryRead readQuery(const QueryEngine &engine, Source source);
    // A server count of one equality (and at most one order) answered from the index's rows
    // without reading a document; nullopt when the rows cannot say it exactly (pending writes
    // in the collection, a coarse key, another shape), and then the caller reads the query.
    std::optional<std::int64_t> countFromIndex(const QueryEngine &engine);
    // The stored documents themselves, for an answer derived from one collection that follows it
    // by what changed (DocumentStore::collectionMark): nullptr where the local view of that
    // collection could differ from them (offline, or writes pending in it), and the caller reads
    // the collection instead. Refused or failed as a read of the collection would be.
    DocumentStore *storeFor(const QString &collection);
    // Delay a server read takes (test switch).
    Micros readDelay() const { return _readDelay; }

    // Validates and queues app writes as one atomic batch; the completion finishes when the
    // server side acknowledges or rejects them.
    std::shared_ptr<WriteCompletion> submit(std::vector<Mutation> mutations, OpKind kind);
    // Finishes once every write queued so far is acknowledged or rejected.
    std::shared_ptr<WriteCompletion> pendingWritesDone();

    void beginTransaction();
    DocPtr transactionRead(const QString &path);
    // Throws TransactionConflict when a document read has a new version.
    void commitTransaction(const std::map<QString, std::int64_t> &readVersions, std::vector<Mutation> mutations,
                           const ReadCheck &seen = {});
    Micros ackDelay() const { return _ackDelay; }

    std::uint64_t listenDocument(const QString &path, DocumentCallback onNext, ErrorCallback onError, ListenOptions options);
    std::uint64_t listenQuery(const QuerySpec &shape, QueryCallback onNext, ErrorCallback onError, ListenOptions options);
    void unlisten(std::uint64_t id);
    bool isListening(std::uint64_t id) const;
    // The handle of listener `id`: nothing is delivered after its cancel() returns; it is
    // inactive once the listener ended with an error, and harmless once the database is gone.
    Subscription subscription(std::uint64_t id);

    // Called after each server commit with every document it wrote (nullptr: deleted), app
    // and admin writes alike, so that a derived index on the server side stays current. Runs
    // inside the write: an observer only records, never calls back into the database.
    using ServerWriteObserver = std::function<void(const std::vector<std::pair<QString, DocPtr>> &written)>;
    Subscription observeServerWrites(ServerWriteObserver observer);

    // Told, from the event loop, each time the number of writes waiting for the server changed
    // (while the files are open): what a screen shows as changes not yet sent.
    Subscription observeUnsent(std::function<void(int)> observer);
    // Told, from the event loop, each time isOnline() changed: what a screen shows as
    // "Offline", at once rather than at its next look.
    Subscription observeOnline(std::function<void(bool)> observer);

    // Told, from the event loop, what of this computer's writes the server set aside for a
    // later change made elsewhere, as each write is acknowledged.
    using SetAsideObserver = std::function<void(const std::vector<ChangeSetAside> &)>;
    Subscription observeSetAside(SetAsideObserver observer);

    // ---- server side, for the test handle (AdminAccess)
    void adminWrite(std::vector<Mutation> mutations);
    DocPtr adminRead(const QString &path);
    // The stored documents as adminRead sees them, for a server answer that walks an index or
    // keeps what it derived beside a collection. Its calls must not write documents.
    DocumentStore &adminStore();
    std::vector<DocPtr> adminDump(const QString &prefix);
    // The same one document at a time, none of them kept: a pass over a long collection.
    // fn must not call back into the database.
    void adminEachUnder(const QString &prefix, const std::function<void(const DocPtr &)> &fn);
    // Every stored document of the collections named collectionId, wherever they sit (the
    // server's jobs that look at all people's drafts or cards).
    std::vector<DocPtr> adminGroup(const QString &collectionId);
    // Those of them the rule finds due by `upTo`, read by an index of due times where the store
    // keeps one (DocumentStore::documentsDue): the timed jobs' pass, which must not grow with everyone.
    std::vector<DocPtr> adminDue(const QString &name, const DocumentStore::DueRule &rule, Timestamp upTo);
    // At most limit documents whose path follows `after` in the store's own order: a walk
    // through the whole store in rounds, each short enough for the loop to go on between them.
    std::vector<DocPtr> adminDumpAfter(const QString &after, int limit);
    // See DocumentStore::foldLog: after a person's documents are purged.
    void adminFoldLog();
    // What commits after `version` wrote under a prefix (oldest first, at most limit; only
    // collections named collectionId when one is given): how a derived index catches up with
    // writes made while it was not watching.
    std::vector<DocPtr> adminChangedSince(std::int64_t version, const QString &prefix, int limit,
                                          const QString &collectionId = {});
    // The version of the newest commit: a derived index that has seen everything up to here
    // need not look again.
    std::int64_t adminNewestVersion();
    // The clock of the computer this store runs on: the server's for the server's store (and an
    // embedded one), the app's own for a remote cache (where tests set it to one computer's).
    void setServerClockForTesting(std::function<Timestamp()> clock) { _serverClock = std::move(clock); }
    Timestamp serverNow() const;
    // Remote: how far this computer's clock runs ahead of the server's (negative: behind), in
    // microseconds, as last measured at a welcome (kept across restarts); none before the first.
    std::optional<std::int64_t> clockOffset() const { return _clockOffset; }
    // Sees at once whether the wall clock was set since the last look (before a time is taken).
    void noticeClockSet();
    void setLinkUp(bool up);
    void failNext(OpKind kind, const QString &pathPrefix, const QString &code, const QString &message);
    void holdAcks(bool hold);
    void setAckDelay(Micros delay);
    void setReadDelay(Micros delay) { _readDelay = delay; }
    void denyPath(const QString &prefix, bool reads, bool writes);
    void allowPath(const QString &prefix);
    const Journal &journal() const { return _journal; }
    void clearJournal() { _journal.clear(); }
    // The journal is kept from the moment a test handle asks for it: an app never reads it, and
    // it would hold the data of its last writes (a long reply's text among them).
    void keepJournal() { _journalKept = true; }
    void beforeNextTransactionCommit(std::function<void()> hook) { _beforeCommit = std::move(hook); }
    void setCacheFirstListens(bool on) { _cacheFirst = on; }
    // While held, changes are recorded and reach listeners after the release, from the event
    // loop (the test handle waits for a remote app's stream without delivering inside its call).
    void holdDeliveries(bool hold);
    void breakListeners(const QString &prefix, const QString &code, const QString &message);
    // Strict mode: queries that would need a composite index fail "failed-precondition"
    // unless one was declared for the collection id and that set of fields.
    void setStrictIndexes(bool on) { _strictIndexes = on; }
    void declareIndex(const QString &collectionId, const QStringList &fields) { _indexes.emplace_back(collectionId, fields); }
    int pendingBatchCount() const { return int(_pending.size()); }
    // The changes waiting for the server as a person counts them: a queued write that only
    // changes again what an earlier queued one changes (the same document, or the same element
    // of a list, such as an entry and then its analysis) is not another change.
    int unsentChangeCount() const;
    bool isCached(const QString &path);
    std::int64_t cacheBytes() const { return _cacheBytes; }

private:
    struct PendingBatch {
        std::int64_t id = 0;
        std::vector<Mutation> mutations;
        OpKind kind = OpKind::Set;
        std::shared_ptr<WriteCompletion> completion;
        std::vector<std::shared_ptr<WriteCompletion>> drained;  // waiting for the queue up to here
        std::int64_t ackedAt = -1;  // remote: the version the server committed it at
        std::optional<WriteBasis> basis;  // none for writes queued before it was kept
    };
    struct Overlay {
        DocPtr doc;
        bool pending = false;
    };
    struct Listener;
    struct FailRule {
        OpKind kind;
        QString prefix;
        QString code;
        QString message;
    };
    struct DenyRule {
        QString prefix;
        bool reads;
        bool writes;
    };
    struct SeenMark {
        std::int64_t bytes = 0;
        std::uint64_t seq = 0;
    };

    void open();
    void closeFiles();
    // terminate(), or the same keeping the listeners for the files opened next.
    void close(bool keepListeners);
    void post(std::function<void()> fn);
    void drain();

    // Local view: the server (or what the client saw before going offline) plus pending writes.
    Overlay localDoc(const QString &path);
    // known: how many of the document's queued writes its overlay already shows; only those after
    // them are applied (0: the whole queue, over the stored document).
    void recomputeOverlay(const QString &path, std::size_t known = 0);
    void indexPending(const PendingBatch &batch);
    // once: a one-shot read, which keeps no large collection it had to read whole.
    std::vector<DocPtr> localQuery(const QueryEngine &engine, bool cacheOnly, std::vector<bool> *pending, bool once = false);
    bool walkOrderIndex(const QueryEngine &engine, bool cacheOnly, std::vector<DocPtr> &matched);
    void appendOverlaid(const QueryEngine &engine, const std::set<QString> *overlaid, bool cacheOnly, std::vector<DocPtr> &matched);
    bool walkEqualityIndex(const QueryEngine &engine, bool cacheOnly, std::vector<DocPtr> &matched);
    QStringList scopeParents(const QueryEngine &engine);
    void markSeen(const QString &path, const DocPtr &doc);
    // The mark of a path, read from the cache file the first time it is asked; nullptr: none.
    SeenMark *seenMark(const QString &path);
    void loadAllSeen();
    void flushSeen();
    void collectGarbage();

    void checkAllowed(const QString &path, bool write) const;
    void checkIndex(const QueryEngine &engine) const;
    void consumeFailure(OpKind kind, const QString &path);
    // A client's writes as the server takes them: well-formed paths and values, allowed places.
    void checkClientWrite(const std::vector<Mutation> &mutations);
    // eachBasis: one per mutation (a folded write's), in place of basis.
    void applyOnServer(const std::vector<Mutation> &mutations, std::int64_t pendingId, bool admin,
                       const DocumentStore::AppliedWrite *applied = nullptr, const WriteBasis *basis = nullptr,
                       std::vector<ChangeSetAside> *setAside = nullptr, const std::vector<const WriteBasis *> *eachBasis = nullptr);
    // One write's result `data` on the server: keeps the fields changed later than the write
    // was made, and notes when the fields it changed did; the fields kept.
    std::vector<FieldPath> keepNewerFields(const Mutation &m, const DocPtr &cur, CloudMap &data, const WriteBasis *basis,
                                           FieldTimes &times, Timestamp now);
    // Whether a write made at basis gives way whole to a later change of its document: a delete
    // (or hide) of a document changed after it was made, or a write that would bring back a
    // document deleted after it was made. cur: the document now; existed: before this commit.
    std::optional<ChangeSetAside> laterChangeStands(const Mutation &m, const DocPtr &cur, bool existed, const WriteBasis &basis,
                                                    const FieldTimes *times, Timestamp now);
    void noteSetAside(std::vector<ChangeSetAside> setAside);
    // The queued batch as stored: kind, writes, then what it was based on.
    static QByteArray encodePending(const PendingBatch &batch);
    // Throws CloudException when the blob is damaged.
    static PendingBatch decodePending(std::int64_t id, const QByteArray &blob);
    // Remote: the batches the server acknowledged lately, as queued, should it lose them with a
    // history of its database (an asynchronous standby promoted): taken back into the queue.
    void keepAcknowledged(const PendingBatch &batch);
    void sendLostAgain(std::int64_t applied);
    std::deque<std::pair<std::int64_t, QByteArray>> _acknowledgedKept;
    qint64 _acknowledgedKeptBytes = 0;
    static void decodePendingBasis(ValueCodec::Reader &r, PendingBatch &batch);
    void journalWrites(const std::vector<Mutation> &mutations, OpKind via);
    void scheduleAck();
    void ackNext();
    void onlineChanged(bool wasOnline);
    // Whether a cache-only read may use this stored document: what the app saw before (embedded),
    // everything the server sent (remote).
    bool inCache(const QString &path) { return isRemote() || seenMark(path); }

    // A cache's mark of the person it belongs to.
    static std::int64_t personMark(const QString &uid);
    // At a welcome: sets another person's unsent writes aside; true when the cache is being
    // replaced (the stream starts again).
    bool swapKept(std::int64_t person, std::int64_t known);

    // ---- remote mode (db_core_remote.cpp)
    Timestamp ownNow() const { return serverNow(); }
    // At a welcome or a clock answer that carries the server's clock: this computer's offset
    // from it, the server's reading taken as half way through the round trip begun at `asked`
    // (Clock::monotonic, so a clock set meanwhile does not bend it).
    void measureClockOffset(const CloudMap &answer, Micros asked);
    // On the open stream: the server's clock asked for again (each quiet spell's ping).
    void askServerClock();
    // The wall clock was set by `jump`: the offset moves with it at once and is measured again.
    void clockJumped(std::int64_t jump);
    void updateLink();
    void linkOpened(const QString &token);
    void linkFrame(const QByteArray &bytes);
    void linkClosed();
    void sendPending();
    void receiveChanges(const CloudValue &docs, std::int64_t upTo);
    void advanceTo(std::int64_t version);
    void retireAcked();
    void retire(std::deque<PendingBatch>::iterator it, std::exception_ptr error);
    void failRemoteWaits(const CloudException &error);
    void setCurrent(bool current);
    void markChanged(const QString &path);
    void markAllChanged();
    void scheduleFlush();
    std::uint64_t addListener(std::shared_ptr<Listener> l);
    void flushListeners();
    bool affects(const Listener &l, const std::unordered_set<QString> &changed);
    // changed: the paths changed since the last delivery, or nullptr to evaluate in full.
    void evaluate(Listener &l, const std::unordered_set<QString> *changed);
    void evaluateDocument(Listener &l, bool cacheOnly);
    void evaluateQuery(Listener &l, bool cacheOnly, const std::unordered_set<QString> *changed);
    bool updateRows(const Listener &l, bool cacheOnly, const std::unordered_set<QString> &changed,
                    std::vector<DocPtr> &docs, std::vector<bool> &pending);
    void endWithError(const std::shared_ptr<Listener> &l, const CloudException &error);

    QString _directory;
    CloudDbSettings _settings;
    std::unique_ptr<DocumentStore> _store;
    sqlite::Database _cacheDb;
    bool _open = false;
    bool _shutDown = false;

    std::deque<PendingBatch> _pending;
    std::unordered_map<QString, std::vector<const Mutation *>> _pendingByPath;
    std::unordered_map<QString, Overlay> _overlay;
    std::unordered_map<QString, std::set<QString>> _overlayByParent;
    std::unordered_map<QString, DocPtr> _stale;
    // Marks come from the cache file as they are asked for: opening reads their totals, not
    // the mark of every document ever read.
    std::unordered_map<QString, SeenMark> _seen;
    std::unordered_set<QString> _unseen;  // asked for and not in the file
    bool _seenAllLoaded = false;
    std::unordered_set<QString> _seenDirty;
    std::unordered_set<QString> _seenDropped;
    std::uint64_t _seenSeq = 0;
    std::int64_t _cacheBytes = 0;

    std::vector<std::shared_ptr<Listener>> _listeners;
    std::map<std::uint64_t, ServerWriteObserver> _writeObservers;
    // While a client's commit is open the observers are told nothing: what it wrote is told
    // once it is stored, all of it at once (a run of writes is one commit), and forgotten if
    // it is not.
    int _noticesHeld = 0;
    std::vector<std::pair<QString, DocPtr>> _heldNotices;
    void tellWriteObservers(std::vector<std::pair<QString, DocPtr>> written);
    // Held from a commit's start; told when stored() is called, dropped otherwise.
    class HeldNotices {
    public:
        explicit HeldNotices(DbCore &core) : _core(core) { ++_core._noticesHeld; }
        ~HeldNotices() {
            if (!_told && --_core._noticesHeld == 0) _core._heldNotices.clear();
        }
        // Stored: told now, or by the outer commit this one is part of.
        void stored() {
            _told = true;
            if (--_core._noticesHeld > 0) return;
            if (auto held = std::exchange(_core._heldNotices, {}); !held.empty()) _core.tellWriteObservers(std::move(held));
        }
        HeldNotices(const HeldNotices &) = delete;
        HeldNotices &operator=(const HeldNotices &) = delete;

    private:
        DbCore &_core;
        bool _told = false;
    };
    std::map<std::uint64_t, std::function<void(int)>> _unsentObservers;
    std::map<std::uint64_t, SetAsideObserver> _setAsideObservers;
    std::map<std::uint64_t, std::function<void(bool)>> _onlineObservers;
    int _unsentTold = -1;
    bool _unsentPosted = false;
    // Tells the unsent observers the queue's length, once per turn of the event loop.
    void noteUnsent();
    std::uint64_t _nextWriteObserverId = 0;
    std::uint64_t _nextListenerId = 0;
    std::unordered_set<QString> _changed;
    bool _allChanged = false;
    bool _flushQueued = false;
    bool _holdDeliveries = false;
    bool _ackScheduled = false;
    TimerHandle _ackTimer;

    std::deque<std::function<void()>> _work;
    bool _drainPosted = false;
    std::unique_ptr<QObject> _context;

    // Remote mode: the stream, and what this cache knows of the server.
    std::shared_ptr<RemoteLink> _link;
    bool _current = false;          // connected and caught up
    bool _welcomed = false;
    std::int64_t _since = 0;        // every change up to here is in the cache
    QString _clientId;
    std::int64_t _sentUpTo = 0;     // pending ids sent on this connection
    // Write frames sent on this connection and not answered yet: their ids and sizes.
    std::map<std::int64_t, qint64> _inFlight;
    qint64 _inFlightBytes = 0;
    void answered(std::int64_t id);
    // The server's answer to a folded write it wants one batch at a time.
    void unfold(std::int64_t id);
    bool _serverFolds = false;       // its welcome said it takes folded writes
    bool _sendAgain = false;         // the next write frame is the first after an "unfold"
    std::int64_t _aloneUpTo = 0;     // batches up to here go one by one
    Micros _helloSentAt{0};         // Clock::monotonic
    std::int64_t _clockAsked = 0;   // the clock question out on this stream; 0: none
    std::int64_t _clockAskCount = 0;
    Micros _clockAskedAt{0};
    std::optional<std::int64_t> _clockOffset;
    std::int64_t _nextCommitId = 0; // commits count down from -1, apart from the queue's ids
    std::int64_t _nextSyncId = 0;
    std::map<std::int64_t, std::shared_ptr<RemoteCommit>> _commits;
    std::map<std::int64_t, std::shared_ptr<WriteCompletion>> _syncs;
    // Reads waiting for the stream's first answer, and whether this computer is taken for offline.
    std::vector<std::shared_ptr<WriteCompletion>> _currentWaits;
    TimerHandle _currentWaitTimer;
    bool _seemsOffline = false;
    QString _linkRefusal;
    void endCurrentWaits(bool offline);
    std::multimap<std::int64_t, std::shared_ptr<WriteCompletion>> _cacheWaits;

    bool _linkUp = true;
    bool _networkEnabled = true;
    bool _holdAcks = false;
    bool _cacheFirst = false;
    Micros _ackDelay{0};
    Micros _readDelay{0};
    std::function<Timestamp()> _serverClock;
    std::vector<FailRule> _failRules;
    std::vector<DenyRule> _denyRules;
    Journal _journal;
    bool _journalKept = false;
    std::function<void()> _beforeCommit;
    bool _strictIndexes = false;
    bool _keepFieldTimes = false;
    // Applying a client's run (applyClientRun): a write that fails after it began writing is
    // undone with the whole run, so its own commit takes no savepoint.
    bool _inClientRun = false;
    std::vector<std::pair<QString, QStringList>> _indexes;
};

} // namespace qh::platform::cloud::detail
