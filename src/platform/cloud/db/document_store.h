#pragma once
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/cloud/db/field_path.h"
#include "platform/cloud/db/stored_doc.h"
#include "platform/sqlite/sqlite.h"

class QDataStream;

namespace qh::platform::postgres {
class Result;
}

namespace qh::platform::cloud::detail {

class PostgresDocuments;

// The authoritative documents ("the server") and the queue of unacknowledged app writes, in
// one SQLite file that no cache bound ever deletes. Documents are decoded once and kept in
// memory by collection, loaded on first touch.
class DocumentStore {
public:
    using Collection = std::map<QString, DocPtr, CodePointLess>;  // by document id

    // mendText, when set, sees every text value of each document decoded from the file.
    explicit DocumentStore(const QString &file, std::function<bool(QString &)> mendText = {});
    // A server's documents in a PostgreSQL database that other server processes may share.
    struct OnPostgres {
        QString uri;  // postgresql://…
        // This process's own queue of unacknowledged writes, which no other process may apply:
        // an SQLite file of its own.
        QString queueFile;
    };
    explicit DocumentStore(const OnPostgres &where, std::function<bool(QString &)> mendText = {});
    ~DocumentStore();
    bool onPostgres() const { return _pg != nullptr; }

    // What other processes changed, as this store now reads it (nullptr: deleted): told after
    // their commits, never inside a call into the store.
    // Told with no change when the database came back with another history (see history()).
    using ChangedElsewhere = std::function<void(const std::vector<std::pair<QString, DocPtr>> &)>;
    void setChangedElsewhere(ChangedElsewhere fn);
    // Which history of the database the versions belong to (PostgreSQL's cluster identity and
    // timeline), as a mark that is never 0; 0 where the store has no such notion (SQLite).
    std::int64_t historyMark() const;
    // The history (historyMark) its caller's versions and write ids come from, checked as each
    // outer ServerScope begins: a commit on another one is refused as unavailable before it
    // reads or writes anything. 0: unchecked.
    void expectHistory(std::int64_t mark) { _expectedHistory = mark; }

    // One server commit from its reads to its writes. On PostgreSQL it is one database
    // transaction that takes turns with the commits of the same orders (orderOf: a person's
    // tree, a top-level document; any other key a commit must be alone in, such as a client's
    // write ids): what the cache holds of them is first brought up to date with every other
    // process's commits, so that the checks a commit makes (versions read by a transaction, a
    // client's last applied write, preconditions) see the database. A scope that names no
    // order takes turns with every commit. On SQLite, where this process is the only writer, it
    // is one transaction (an inner scope a savepoint of it): a commit's reads, documents, field
    // times and applied id are stored together, and reach the disk as one. Scopes nest; the
    // outermost commits, and names every order the inner ones read or write.
    class ServerScope {
    public:
        // undoneAlone false: inside another scope, one whose failure its caller undoes with the
        // outer one (on SQLite it then takes no savepoint).
        explicit ServerScope(DocumentStore &store, const QStringList &orders = {}, bool undoneAlone = true);
        ~ServerScope();
        void commit();
        // Ends it unstored now (as its end without commit() would).
        void rollback();
        // The database refused part of it (the transaction is aborted): only rollback() is left.
        bool refused() const;
        ServerScope(const ServerScope &) = delete;
        ServerScope &operator=(const ServerScope &) = delete;

    private:
        void forgetUnstored();
        DocumentStore &_store;
        bool _outer = false;
        bool _done = false;
        // SQLite: the transaction, and what to go back to when it is not stored.
        std::unique_ptr<sqlite::Transaction> _tx;
        std::int64_t _versionAtStart = 0;
        std::int64_t _changesAtStart = 0;
    };

    // Rows changed on the file so far (SQLite; 0 on PostgreSQL): whether a step wrote anything.
    std::int64_t changesMade() const;
    DocPtr get(const QString &path);
    // The same without keeping what it decoded: a pass over many documents read once.
    DocPtr peek(const QString &path);
    // The documents of one collection, kept for the reads after. A one-shot read (with
    // readOnce) of a collection not yet kept keeps it only when it is small: a long history
    // read once is not held for the rest of the run, but answered from readOnce.
    const Collection &collection(const QString &parentPath, Collection *readOnce = nullptr);
    // Past this many documents a collection read once is not kept.
    static constexpr size_t KeptOnceDocs = 500;
    // Documents read one by one (outside a kept collection) are kept up to this many and this
    // much of the file, the earliest read forgotten first, and paths known to be missing up to
    // KeptMissingPaths: a long run of reads over a large history does not hold every document
    // it ever touched.
    static constexpr size_t KeptLooseDocs = 2048;
    static constexpr std::int64_t KeptLooseBytes = 4 * 1024 * 1024;
    // A loose document larger than this in the file is not kept at all: its text would take
    // twice that decoded, and a long reply's parts are written once and seldom read again.
    static constexpr std::int64_t KeptLooseDocBytes = 64 * 1024;
    static constexpr size_t KeptMissingPaths = 8192;
    // Parent paths of every collection with this id (collection groups).
    QStringList parentsOfGroup(const QString &collectionId);
    // The walks below read the file and keep nothing they decoded: they serve jobs that pass
    // over many documents once (indexes, purges, whole-collection answers), which would
    // otherwise leave every document they saw in memory for the rest of the run.
    // Every document at or below a path prefix, in path order.
    std::vector<DocPtr> documentsUnder(const QString &prefix);
    // Each document at or below a path prefix, in the file's order, one at a time: a pass over
    // a whole collection that holds one decoded document at a time. fn must not read the store.
    void eachUnder(const QString &prefix, const std::function<void(const DocPtr &)> &fn);
    // Every document of the collections named collectionId, wherever they sit, in path order.
    std::vector<DocPtr> documentsOfGroup(const QString &collectionId);
    // At most limit documents after a path, in byte order of their paths.
    std::vector<DocPtr> documentsAfter(const QString &after, int limit);
    // Folds the write-ahead log into the file and cuts it to nothing, so what was deleted (which
    // the file overwrites) is not still readable in the log's copies of its pages. No-op on
    // PostgreSQL.
    void foldLog();
    // At most limit documents under a path prefix written by a commit after `version`, oldest
    // commit first; only those of collections named collectionId when one is given.
    std::vector<DocPtr> documentsChangedSince(std::int64_t version, const QString &prefix, int limit,
                                              const QString &collectionId = {});

    // An ordered index of one field over one collection, so that a page in that field's order
    // reads the page and not the collection. Built from the collection on first use, kept in
    // the file and in step with every commit after.
    void ensureOrderIndex(const QString &parent, const FieldPath &field);
    struct IndexRow {
        QByteArray key;
        QString path;
    };
    // Each document whose key of `field` is `key`, in path order, in one pass over the index
    // and the file, not kept; skip(path) passes one over before it is decoded. A document
    // already in memory is taken from there. fn must not read the store.
    void eachWithOrderKey(const QString &parent, const FieldPath &field, const QByteArray &key,
                          const std::function<bool(const QString &)> &skip, const std::function<void(const DocPtr &)> &fn);
    // Up to limit rows of the index in key order (descending when asked): from the key `from`
    // on (inclusive), or after the row `after`.
    std::vector<IndexRow> orderIndexRows(const QString &parent, const FieldPath &field, bool descending,
                                         const std::optional<QByteArray> &from, const std::optional<IndexRow> &after, int limit);
    // A key whose byte order never contradicts the database's order of values: a < b gives
    // key(a) <= key(b), equal values give equal keys. Coarse where exact would be long (text is
    // cut, arrays and maps are their type only), so readers take every row of a key at once.
    static QByteArray orderKey(const CloudValue &value);

    // The same for the documents whose `equal` field holds one value, in `order`'s order: a
    // page of one owner among many reads that owner's rows, not the whole order.
    void ensurePairIndex(const QString &parent, const FieldPath &equal, const FieldPath &order);
    std::vector<IndexRow> pairIndexRows(const QString &parent, const FieldPath &equal, const FieldPath &order,
                                        const QByteArray &equalKey, bool descending, const std::optional<QByteArray> &from,
                                        const std::optional<IndexRow> &after, int limit);
    // How many documents the index holds under one key: of the single-field index, those whose
    // field has `key`; of the pair index, those whose `equal` field has `equalKey` and that hold
    // `order`. Counted from the rows, no document read.
    std::int64_t orderIndexCount(const QString &parent, const FieldPath &field, const QByteArray &key);
    std::int64_t pairIndexCount(const QString &parent, const FieldPath &equal, const FieldPath &order, const QByteArray &equalKey);

    // When a document of the collections named collectionId falls due: at the time in `time`
    // (a Timestamp, or text that parseIso reads: ISO-8601 with its zone), and only while the text
    // in `when`, trimmed, is `whenValue`. Anything else is never due.
    struct DueRule {
        QString collectionId;
        FieldPath time;
        FieldPath when;
        QString whenValue;
        bool operator==(const DueRule &) const = default;
        std::optional<std::int64_t> dueMicros(const CloudMap &data) const;
    };
    // Every document the rule finds due at or before `upTo`, earliest first. On PostgreSQL these
    // come from an index of due times (one row per document that is due at all) that every
    // process keeps in step with its commits, so that a pass reads what is due and not every
    // person's documents: the first call of a name makes it and fills it from the stored
    // documents, one collection per transaction. On SQLite, with one process, the collections are
    // read.
    std::vector<DocPtr> documentsDue(const QString &name, const DueRule &rule, Timestamp upTo);

    // The order a document's commits take turns in: its first two segments.
    static QString orderOf(const QString &path);
    // The order of a client's writes, whose last applied id its commits read.
    static QString orderOfClient(const QString &client);

    std::int64_t nextVersion();
    // The version of the newest commit; on PostgreSQL the newest every version below which is
    // visible and was told (versions of several orders become visible out of turn): what a
    // computer may resume from.
    std::int64_t newestVersion() const;
    // The same as far as known without asking the database: on PostgreSQL, this process's
    // commits since it last read the commit order may be above it. What an acknowledgement
    // carries, so that a write takes no read of the order of its own.
    std::int64_t newestVersionSoFar() const;
    // The newest version any process handed out (on PostgreSQL read from the database): no
    // computer was told of a later one, whichever process it streamed from.
    std::int64_t newestVersionHandedOut();

    struct Write {
        QString path;
        DocPtr doc;          // nullptr deletes
        QByteArray encoded;  // the doc's data, encoded
        std::int64_t deletedAt = 0;  // a deletion another store versioned (a server's, in its cache)
        // When each of its fields last changed (a server's FieldTimes), written with the row
        // where the store keeps them there; none leaves what the row held.
        std::optional<QByteArray> fieldTimes;
    };
    // A client's write as the stream received it: recorded with the commit that applies it, so
    // that a write sent again (after a lost acknowledgement or a restart) is never applied twice.
    struct AppliedWrite {
        QString client;  // the person's uid and the app's cache id
        std::int64_t id = 0;
    };
    // Writes all documents and drops the acknowledged queue entry in one SQLite transaction;
    // deletions leave a tombstone (path and version), so that a resuming reader hears of them.
    void commit(const std::vector<Write> &writes, std::int64_t acknowledgedPendingId = 0,
                const AppliedWrite *applied = nullptr);
    // The last write id of a client applied here, and the newest version when it was; {0, 0}: none.
    std::pair<std::int64_t, std::int64_t> lastApplied(const QString &client);
    // A client's write refused here: it counts as handled, and a copy sent again is refused
    // again with the same code and message (the latest 1000 refusals of each client are kept).
    void recordRejected(const AppliedWrite &write, const QString &code, const QString &message);
    std::optional<std::pair<QString, QString>> rejected(const QString &client, std::int64_t id);

    // One change after a version, in commit order: a document's stored row, or a tombstone
    // (data empty, deleted true).
    struct Change {
        QString path;
        std::int64_t version = 0;
        bool deleted = false;
        QByteArray data;  // the encoded document
        std::int64_t createMicros = 0;
        std::int64_t updateMicros = 0;
    };
    // Up to limit changes after `version`, oldest first; the stored bytes as they are, none decoded.
    std::vector<Change> changesAfter(std::int64_t version, int limit);
    // Documents as a server sent them, versions and times kept: the cache of a remote store.
    void applyChanges(const std::vector<Change> &changes);

    // Small numbers the store keeps about itself (a cache's resume point, its client id).
    std::int64_t metaValue(const QString &key, std::int64_t fallback = 0);
    void setMetaValue(const QString &key, std::int64_t value);

    // Enough for an answer derived from one collection to follow it by what changed: the
    // version of its newest write (from an index of parent and version) and of its last
    // deletion (a commit that deletes takes a version of its own), no document read. Versions
    // never go back, not even after the newest documents are deleted, so an equal mark is an
    // unchanged collection.
    struct CollectionMark {
        std::int64_t newestVersion = 0;
        std::int64_t lastDeletion = 0;
        bool operator==(const CollectionMark &) const = default;
    };
    CollectionMark collectionMark(const QString &parent);
    // A mark as such an answer keeps it beside its values: the newest write's version, then the
    // last deletion's, each a qint64.
    friend QDataStream &operator<<(QDataStream &out, const CollectionMark &mark);
    friend QDataStream &operator>>(QDataStream &in, CollectionMark &mark);
    // The collection's documents written after `version`, oldest write first.
    std::vector<DocPtr> collectionChangedSince(const QString &parent, std::int64_t version);
    // The same one document at a time, none of them kept: a catch-up over many writes holds one
    // decoded document at a time. fn must not read the store.
    void eachChangedSince(const QString &parent, std::int64_t version, const std::function<void(const DocPtr &)> &fn);
    // The ids of the collection's documents, and how many there are, none read.
    QStringList collectionIds(const QString &parent);
    std::int64_t collectionCount(const QString &parent);

    // Values such an answer keeps in the same file, under the path of the document or collection
    // each was made from, so that they go wherever the documents go: deleting a document drops
    // its values, and deleting a collection's last document those of the collection. `name`
    // keeps the values of different answers apart. No query, listener or version sees them.
    std::optional<QByteArray> derivedValue(const QString &name, const QString &path);
    // The values of the documents of one collection, by document path.
    std::vector<std::pair<QString, QByteArray>> derivedValuesIn(const QString &name, const QString &parent);
    // What was kept under `name` of the documents of one collection that commits after `version`
    // deleted, by document path, oldest deletion first: an answer that follows the collection
    // takes them back out without reading what it kept of every document. They stay until the
    // next writeDerived of that name in that collection (of a document's value or its own).
    std::vector<std::pair<QString, QByteArray>> derivedGoneSince(const QString &name, const QString &parent, std::int64_t version);
    // In one transaction; nullopt removes.
    void writeDerived(const QString &name, const std::vector<std::pair<QString, std::optional<QByteArray>>> &values);

    // A server's field times of a document are a derived value under this name. On SQLite those
    // of a stored document live in its row (one row a write, not two), those of a deleted one
    // (when it went) among the derived values; PostgreSQL keeps all of them there.
    static const QString FieldTimesName;
    bool keepsFieldTimesInRows() const { return !_pg; }
    std::optional<QByteArray> fieldTimes(const QString &path);

    std::vector<std::pair<std::int64_t, QByteArray>> pendingRows();
    std::int64_t addPending(const QByteArray &batch);
    // A batch taken back into the queue under the id it had.
    void restorePending(std::int64_t id, const QByteArray &batch);
    void removePending(std::int64_t id);
    void clearPending();

private:
    friend class PostgresDocuments;
    DocPtr decodeRow(sqlite::Statement &st, int first);
    // A row of path, data, create_us, update_us, version, size from PostgreSQL.
    DocPtr decodePgRow(const postgres::Result &rows, int row);
    // Drops what the caches hold of these paths (and their collections).
    void forgetPaths(const std::vector<QString> &paths);
    // Drops every cached document and collection (another history of the database).
    void forgetEverything();
    std::unique_ptr<PostgresDocuments> _pg;
    std::int64_t _expectedHistory = 0;
    // SQLite: ServerScopes open now. Inside one a commit's statements need no savepoint of
    // their own: the scope's undoes them when it is not stored.
    int _scopesOpen = 0;
    ChangedElsewhere _changedElsewhere;
    // Hands each row's document to fn, one at a time.
    void eachRow(sqlite::Statement &st, const std::function<void(const DocPtr &)> &fn);
    void remember(const QString &path, const DocPtr &doc);
    void keepLoose(const QString &path, std::int64_t bytes);
    // Brings the index rows of one document in line with its new version (nullptr: deleted).
    void indexDocument(const QString &path, const DocPtr &doc, const StoredDoc *previous, bool previousKnown);
    // The index rows of one write of a commit, against what the file holds for its path before it:
    // an earlier write of the commit, the version read before, or known to be missing.
    void indexWrite(const Write &w, const QString &parent, std::unordered_map<QString, DocPtr> &written);

    sqlite::Database _db;
    std::function<bool(QString &)> _mendText;
    std::unordered_map<QString, DocPtr> _docs;
    std::unordered_set<QString> _missing;
    std::unordered_map<QString, Collection> _collections;
    // The loose documents in the order they were read: each path's latest turn, and the turns
    // (a path read again has an earlier turn left behind, passed over when it comes up).
    struct LooseTurn {
        std::uint64_t turn = 0;
        std::int64_t bytes = 0;  // of the file
    };
    std::unordered_map<QString, LooseTurn> _looseTurn;
    std::deque<std::pair<QString, std::uint64_t>> _looseOrder;
    std::uint64_t _nextLooseTurn = 0;
    std::int64_t _looseBytes = 0;
    void forgetLoose(const QString &path);
    std::unordered_map<QString, std::vector<FieldPath>> _orderIndexes;  // by collection path
    struct PairIndex {
        FieldPath equal, order;
        bool operator==(const PairIndex &) const = default;
    };
    std::unordered_map<QString, std::vector<PairIndex>> _pairIndexes;  // by collection path
    static std::optional<std::pair<QByteArray, QByteArray>> pairKeys(const StoredDoc *doc, const PairIndex &index);
    // The indexes whose counts per key the file keeps: collection, equal field (empty for a
    // single-field index) and order field, by their names in the tables.
    std::set<std::tuple<QString, QString, QString>> _counted;
    void countIndex(const QString &parent, const QString &equalName, const QString &orderName);
    void forgetCounts(const QString &parent, const QString &equalName, const QString &orderName);
    // One row of an index moved from one key to another (nullopt: none).
    void moveCount(const QString &parent, const QString &equalName, const QString &orderName, const std::optional<QByteArray> &from,
                   const std::optional<QByteArray> &to);
    std::int64_t _version = 0;

    void ensureParentVersionIndex();
    bool _parentVersionIndex = false;
    void ensureDerivedTable();
    // A file from before the field times moved into the rows: they are moved there once.
    void moveFieldTimesIntoRows();
    // The row of a stored document rewritten; false when there was none.
    bool updateRow(const Write &w);
    // Read at open: the table exists, so deletions drop what was derived from their documents.
    bool _derivedTable = false;
    // Nothing kept of deleted documents, so a value written has none to end (else a statement
    // a write). Read at open, cleared by a deletion that keeps some; never set again while open.
    bool _derivedGoneEmpty = false;
    // Derived values as last read or written here (nullopt: none), by name and path: a write
    // reads its document's again before it writes it. SQLite only; forgotten with the documents.
    std::unordered_map<QString, std::unordered_map<QString, std::optional<QByteArray>>> _derivedKnown;
    qint64 _derivedKnownBytes = 0;
    static constexpr qint64 KeptDerivedBytes = 8 * 1024 * 1024;
    void knowDerived(const QString &name, const QString &path, const std::optional<QByteArray> &value);
    void forgetDerivedPath(const QString &path);
    // The counter as it was at the last deletion, so that a reopen never hands out a version
    // that deleted documents had; and each collection's last deletion.
    void loadVersionFloor();
    void noteDeletions(const std::set<QString> &parents, std::int64_t version);
    void forgetDerivedOf(const QString &path, std::int64_t deletion);
};

} // namespace qh::platform::cloud::detail
