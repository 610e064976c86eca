#pragma once
#include <QObject>
#include <QString>
#include <map>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "platform/cloud/db/document_store.h"
#include "platform/time/clock.h"

namespace qh::platform::postgres {
class Connection;
class NotificationListener;
class Params;
class Result;
} // namespace qh::platform::postgres

namespace qh::platform::cloud::detail {

// DocumentStore's rows in PostgreSQL, for a server whose processes share one database: the same
// tables as the SQLite file (documents as jsonb in JsonDocumentCodec's form, index keys as bytea
// so that they order as SQLite orders its blobs), versions from one sequence, and a notification
// on every commit so that each process's caches and listeners follow the others' writes.
class PostgresDocuments {
public:
    PostgresDocuments(DocumentStore &store, const QString &uri);
    ~PostgresDocuments();

    postgres::Connection &db() { return *_db; }

    // Which history of the database this process follows: the cluster's system identifier and
    // timeline. Another one (an asynchronous standby promoted, a restore) may lack commits this
    // process saw and hand their versions out again, so every mark kept of the old one is dropped.
    const QString &history() const { return _history; }
    // The same as a number that is never 0.
    std::int64_t historyMark() const { return _historyMark; }

    // The newest version the stream may announce: every version up to it is visible and its
    // paths were told to the store's owner. The indexes every process keeps up.
    std::int64_t announcedVersion();
    // The same without reading the database: this process's own commits since the last
    // catching up are not in it yet (an acknowledgement may carry less, never more).
    std::int64_t announcedSoFar() const { return _announced; }
    void loadIndexes();
    void indexesRead(const postgres::Result &rows);
    std::int64_t nextVersion();
    std::int64_t versionsHandedOut();

    // ServerScope: the outermost begins the transaction, takes the locks of its orders (a
    // person's tree, a top-level document; none: every commit's) and catches up.
    bool enterScope(const QStringList &orders);
    void leaveScope(bool commit);
    // The open transaction met an error: the server takes nothing more of it but its end.
    bool transactionFailed() const;
    bool inScope() const { return _depth > 0; }
    // Paths written in the open scope: forgotten if it rolls back.
    void noteWritten(const QString &path) { _scopeWritten.push_back(path); }

    DocPtr peek(const QString &path);
    void collection(const QString &parent, DocumentStore::Collection &out);
    QStringList parentsOfGroup(const QString &collectionId);
    void eachUnder(const QString &prefix, const std::function<void(const DocPtr &)> &fn);
    void eachOfGroup(const QString &collectionId, const std::function<void(const DocPtr &)> &fn);
    std::vector<DocPtr> documentsChangedSince(std::int64_t version, const QString &prefix, int limit, const QString &collectionId);
    std::vector<DocPtr> documentsAfter(const QString &after, int limit);

    void addOrderIndex(const QString &parent, const QString &field, const std::vector<std::pair<QString, QByteArray>> &rows);
    void setOrderRow(const QString &path, const QString &field, const QString &parent, const std::optional<QByteArray> &key);
    std::vector<DocumentStore::IndexRow> orderIndexRows(const QString &parent, const QString &field, bool descending,
                                                        const std::optional<QByteArray> &from,
                                                        const std::optional<DocumentStore::IndexRow> &after, int limit);
    void addPairIndex(const QString &parent, const QString &equal, const QString &order,
                      const std::vector<std::tuple<QString, QByteArray, QByteArray>> &rows);
    void setPairRow(const QString &path, const QString &equal, const QString &order, const QString &parent,
                    const std::optional<std::pair<QByteArray, QByteArray>> &keys);
    std::vector<DocumentStore::IndexRow> pairIndexRows(const QString &parent, const QString &equal, const QString &order,
                                                       const QByteArray &equalKey, bool descending,
                                                       const std::optional<QByteArray> &from,
                                                       const std::optional<DocumentStore::IndexRow> &after, int limit);
    std::int64_t orderIndexCount(const QString &parent, const QString &field, const QByteArray &key);
    std::int64_t pairIndexCount(const QString &parent, const QString &equal, const QString &order, const QByteArray &equalKey);

    // Due times (DocumentStore::documentsDue): the rows of one write of a commit (doc null: deleted),
    // and the due documents of a rule, its index made and filled at the first call of its name.
    void keepDue(const QString &path, const QString &parent, const StoredDoc *doc);
    std::vector<DocPtr> documentsDue(const QString &name, const DocumentStore::DueRule &rule, std::int64_t upToMicros);

    void writeDoc(const QString &path, const QString &parent, const StoredDoc &doc);
    void deleteDoc(const QString &path, std::int64_t version);
    void noteDeletions(const std::set<QString> &parents, std::int64_t version);
    void setApplied(const DocumentStore::AppliedWrite &applied, std::int64_t version);
    std::pair<std::int64_t, std::int64_t> lastApplied(const QString &client);
    void recordRejected(const DocumentStore::AppliedWrite &write, const QString &code, const QString &message);
    std::optional<std::pair<QString, QString>> rejected(const QString &client, std::int64_t id);
    std::vector<DocumentStore::Change> changesAfter(std::int64_t version, int limit);

    std::int64_t metaValue(const QString &key, std::int64_t fallback);
    void setMetaValue(const QString &key, std::int64_t value);
    DocumentStore::CollectionMark collectionMark(const QString &parent);
    std::int64_t collectionCount(const QString &parent);
    QStringList changedPathsSince(const QString &parent, std::int64_t version);
    void eachChangedSince(const QString &parent, std::int64_t version, const std::function<void(const DocPtr &)> &fn);
    QStringList collectionIds(const QString &parent);

    std::optional<QByteArray> derivedValue(const QString &name, const QString &path);
    std::vector<std::pair<QString, QByteArray>> derivedValuesIn(const QString &name, const QString &parent);
    std::vector<std::pair<QString, QByteArray>> derivedGoneSince(const QString &name, const QString &parent, std::int64_t version);
    void writeDerived(const QString &name, const std::vector<std::pair<QString, std::optional<QByteArray>>> &values);
    void forgetDerivedOf(const QString &path, std::int64_t deletion);

private:
    QString readHistory();
    // At every reconnection: on another history, the caches, the horizon and what was to be
    // told are dropped and taken afresh from the database, and the store's owner is told.
    void checkHistory();
    // Reads what other processes committed since this one last looked, drops it from the
    // caches and keeps the paths to tell the store's owner.
    void catchUp(bool indexes = false);
    void caughtUp(const postgres::Result &rows);
    // A commit's start: drops what others committed above the horizon from the caches, and
    // leaves the horizon and what to tell to the catching up after it.
    void forgetChanged(const postgres::Result &rows);
    // With a change above the horizon: looks again by itself, should its commit's process die.
    void lookAgainLater();
    static std::vector<std::pair<std::int32_t, std::int32_t>> locksOf(const QStringList &orders);
    void announceLater();
    void onNotified(const QString &payload);
    // Another process shares the database: the look-again timer starts.
    void seeAnother();
    // Catches up once this turn's commits and notifications are in.
    void catchUpLater();
    // Catches up now if a commit of this process ended since the last time.
    void settleOwnCommits();
    // The paths not in the caches, read in one statement and kept (null: no document).
    std::map<QString, DocPtr> readUncached(const std::vector<QString> &paths);
    // Opens the connection that hears the other processes' commits; when it is lost, it is
    // opened again (every second until it answers) and what was missed meanwhile caught up.
    void listenForOthers();
    void listenAgainLater();
    void eachDoc(const QByteArray &sql, const postgres::Params &params, const std::function<void(const DocPtr &)> &fn);
    void eachDoc(const postgres::Result &rows, const std::function<void(const DocPtr &)> &fn);

    void ensureDueIndex(const QString &name, const DocumentStore::DueRule &rule);
    void setDueRow(const QString &name, const QString &path, const std::optional<std::int64_t> &due);

    DocumentStore &_store;
    std::unique_ptr<postgres::Connection> _db;
    // Every process's rules, as the database has them at the start of each commit, by name.
    std::map<QString, DocumentStore::DueRule> _dueRules;
    // The rules whose index this process saw filled.
    std::map<QString, DocumentStore::DueRule> _dueFilled;
    QString _uri;
    QString _history;
    std::int64_t _historyMark = 0;
    void setHistory(const QString &history);
    // Bumped by every change of history: a catching up that met one reads again from the new horizon.
    int _historyChanges = 0;
    // What this store's notifications carry, to know its own: a server process's pid means
    // nothing through a pooler, whose client connections have no server process of their own.
    QString _sender;
    std::unique_ptr<postgres::NotificationListener> _listener;
    TimerHandle _listenAgain;
    TimerHandle _lookAgain;
    TimerHandle _quiet;
    bool _lookAgainPosted = false;
    bool _catchUpPosted = false;
    bool _catchUpOwed = false;  // a commit of this process ended after the last catching up
    bool _notifyOwed = false;   // a commit of this process the others were not told of yet
    bool _caughtUpSinceQuiet = false;
    bool _lookOwed = false;     // asked to catch up since the last catching up
    // The last applied write of each client the open commit names, read at its start and kept
    // up by its own writes.
    std::map<QString, std::pair<std::int64_t, std::int64_t>> _scopeApplied;
    std::int64_t _versionTaken = 0;  // taken with the open commit's first statements, not handed out yet
    std::unique_ptr<QObject> _context;  // queued announcements die with the store
    int _depth = 0;
    bool _rollback = false;
    std::int64_t _seen = 0;  // the horizon: every commit up to this version is in the caches
    std::int64_t _announced = 0;     // ... and told
    std::int64_t _announceUpTo = 0;  // told once the paths waiting to be told are
    // Versions this process committed above the horizon: already in its caches and told.
    std::set<std::int64_t> _ownVersions;
    std::vector<std::int64_t> _scopeVersions;
    std::vector<std::pair<std::int32_t, std::int32_t>> _scopeLocks;  // sorted; empty: every commit's lock
    std::vector<QString> _scopeWritten;
    std::vector<QString> _toAnnounce;
    bool _announcePosted = false;
};

} // namespace qh::platform::cloud::detail
