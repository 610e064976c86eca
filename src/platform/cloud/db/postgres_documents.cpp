#include "platform/cloud/db/postgres_documents.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QRandomGenerator>
#include <QTimer>

#include "platform/cloud/cloud_error.h"
#include "platform/cloud/db/json_document_codec.h"
#include "platform/cloud/db/value_codec.h"
#include "platform/json.h"
#include "platform/postgres/notification_listener.h"
#include "platform/postgres/postgres.h"

namespace qh::platform::cloud::detail {

namespace pg = platform::postgres;

namespace {

// Commits take turns only where they touch the same people: a commit holds this lock shared
// and an exclusive lock per order it touches (a person's tree, or one top-level document's),
// keys pg_advisory_xact_lock(int4, int4) of a hash of the order's name. A commit that names no
// order (index and schema changes) holds this one exclusively, alone in the cluster.
constexpr std::int64_t kCommitLock = 0x51484443;  // "QHDC"
// Versions still come from one sequence, so they become visible out of order. A commit holds
// this shared from before it takes its first version, and then a lock named by that version
// (kVersionLocks + version), until its end. A reader's horizon is the version below the lowest
// such lock (or the sequence's last value); it moves only up to there, so no version is ever
// counted as seen before it is visible.
constexpr std::int64_t kInFlightLock = 0x51484946;  // "QHIF"
constexpr std::int64_t kVersionLocks = std::int64_t(0x5156) << 48;
constexpr const char kChannelName[] = "qh_documents";
const QString kDocumentsChannel = QString::fromLatin1(kChannelName);
// What a store's first notification carries after its name: a process that started.
const QString kHello = QStringLiteral(":hello");

// Paths and names compare by bytes, as SQLite compares its text: byte order of UTF-8 is code
// point order.
constexpr const char *kDocumentSchema =
    "CREATE SEQUENCE IF NOT EXISTS doc_versions;"
    "CREATE TABLE IF NOT EXISTS docs(path text COLLATE \"C\" PRIMARY KEY, parent text COLLATE \"C\" NOT NULL,"
    " cid text COLLATE \"C\" NOT NULL, data jsonb NOT NULL, create_us int8 NOT NULL, update_us int8 NOT NULL,"
    " version int8 NOT NULL, size int4 NOT NULL);"
    "CREATE INDEX IF NOT EXISTS docs_parent_version ON docs(parent, version);"
    "CREATE INDEX IF NOT EXISTS docs_cid ON docs(cid);"
    "CREATE INDEX IF NOT EXISTS docs_version ON docs(version);"
    "CREATE TABLE IF NOT EXISTS doc_tombstones(path text COLLATE \"C\" PRIMARY KEY, version int8 NOT NULL);"
    "CREATE INDEX IF NOT EXISTS doc_tombstones_version ON doc_tombstones(version);"
    "CREATE TABLE IF NOT EXISTS doc_order_indexes(parent text COLLATE \"C\" NOT NULL, field text COLLATE \"C\" NOT NULL,"
    " PRIMARY KEY(parent, field));"
    "CREATE TABLE IF NOT EXISTS doc_order_index(path text COLLATE \"C\" NOT NULL, field text COLLATE \"C\" NOT NULL,"
    " parent text COLLATE \"C\" NOT NULL, key bytea NOT NULL, PRIMARY KEY(path, field));"
    "CREATE INDEX IF NOT EXISTS doc_order_index_walk ON doc_order_index(parent, field, key, path);"
    "CREATE TABLE IF NOT EXISTS doc_pair_indexes(parent text COLLATE \"C\" NOT NULL, equal_field text COLLATE \"C\" NOT NULL,"
    " field text COLLATE \"C\" NOT NULL, PRIMARY KEY(parent, equal_field, field));"
    "CREATE TABLE IF NOT EXISTS doc_pair_index(path text COLLATE \"C\" NOT NULL, equal_field text COLLATE \"C\" NOT NULL,"
    " field text COLLATE \"C\" NOT NULL, parent text COLLATE \"C\" NOT NULL, equal_key bytea NOT NULL, key bytea NOT NULL,"
    " PRIMARY KEY(path, equal_field, field));"
    "CREATE INDEX IF NOT EXISTS doc_pair_index_walk ON doc_pair_index(parent, equal_field, field, equal_key, key, path);"
    "CREATE TABLE IF NOT EXISTS doc_applied_writes(client text PRIMARY KEY, last_id int8 NOT NULL, version int8 NOT NULL);"
    "CREATE TABLE IF NOT EXISTS doc_rejected_writes(client text NOT NULL, id int8 NOT NULL, code text NOT NULL,"
    " message text NOT NULL, PRIMARY KEY(client, id));"
    "CREATE TABLE IF NOT EXISTS doc_meta(key text PRIMARY KEY, value int8 NOT NULL);"
    "CREATE TABLE IF NOT EXISTS doc_deletions(parent text COLLATE \"C\" PRIMARY KEY, version int8 NOT NULL);"
    "CREATE TABLE IF NOT EXISTS doc_derived(path text COLLATE \"C\" NOT NULL, name text NOT NULL,"
    " parent text COLLATE \"C\" NOT NULL, value bytea NOT NULL, PRIMARY KEY(path, name));"
    "CREATE INDEX IF NOT EXISTS doc_derived_parent ON doc_derived(parent, name);"
    "CREATE TABLE IF NOT EXISTS doc_derived_gone(parent text COLLATE \"C\" NOT NULL, name text NOT NULL,"
    " version int8 NOT NULL, path text COLLATE \"C\" NOT NULL, value bytea NOT NULL, PRIMARY KEY(parent, name, version, path));"
    // Due times: the rules (fields by their segments joined with 0x1F), and a row for each
    // document that is due at all, so that a pass over what is due reads a range of its index.
    "CREATE TABLE IF NOT EXISTS doc_due_rules(name text PRIMARY KEY, cid text COLLATE \"C\" NOT NULL, time_field text NOT NULL,"
    " when_field text NOT NULL, when_value text NOT NULL, filled bool NOT NULL DEFAULT false);"
    "CREATE TABLE IF NOT EXISTS doc_due(name text NOT NULL, path text COLLATE \"C\" NOT NULL, due_us int8 NOT NULL,"
    " PRIMARY KEY(name, path));"
    "CREATE INDEX IF NOT EXISTS doc_due_walk ON doc_due(name, due_us);";

// Whether the path in `column` is one of the orders in `orders` or in one's tree.
QByteArray underOrders(const char *column) {
    const QByteArray c(column);
    return "EXISTS (SELECT 1 FROM unnest(orders) o WHERE " + c + " = o COLLATE \"C\" OR starts_with(" + c +
           ", (o || '/') COLLATE \"C\"))";
}

// The functions of the commit order (see kInFlightLock), made with the schema. A horizon is
// null while a commit holds kInFlightLock without its version's lock yet: its version is not
// known, so no reader moves on. The sequence is read before the locks: a version taken after
// that read is above it, and one taken before is either still locked or visible.
QByteArray orderFunctions() {
    const QByteArray inFlight = QByteArray::number(kInFlightLock), commit = QByteArray::number(kCommitLock);
    const QByteArray versions = QByteArray::number(kVersionLocks), space = QByteArray::number(kVersionLocks >> 32);
    const QByteArray ours = "l.locktype = 'advisory' AND l.granted AND l.objsubid = 1"
                            " AND l.database = (SELECT oid FROM pg_database WHERE datname = current_database())";
    // The orders' locks, then the changes since `seen` of what is under them.
    const QByteArray lockOrdersThenChanges =
        " FOR i IN 1 .. cardinality(hi) LOOP PERFORM pg_advisory_xact_lock(hi[i], lo[i]); END LOOP;"
        " SELECT CASE WHEN is_called THEN last_value ELSE 0 END INTO upto FROM doc_versions;"
        " RETURN QUERY SELECT d.path::text, d.version FROM docs d WHERE d.version > seen AND d.version <= upto AND " +
        underOrders("d.path") +
        " UNION ALL SELECT t.path::text, t.version FROM doc_tombstones t WHERE t.version > seen AND t.version <= upto AND " +
        underOrders("t.path") + ";";
    return "CREATE OR REPLACE FUNCTION qh_next_version() RETURNS int8 LANGUAGE plpgsql AS $f$"
           " DECLARE v int8; BEGIN"
           " PERFORM pg_advisory_xact_lock_shared(" + inFlight + ");"
           " v := nextval('doc_versions');"
           " PERFORM pg_advisory_xact_lock(" + versions + " + v);"
           // No pg_notify here: see kNotifyThenCatchUp.
           " RETURN v; END $f$;"
           // What processes of an earlier build call, sharing the database while they run: their
           // commits send no notification of their own.
           "CREATE OR REPLACE FUNCTION qh_take_version() RETURNS int8 LANGUAGE plpgsql AS $f$"
           " DECLARE v int8; BEGIN v := qh_next_version();"
           " PERFORM pg_notify('" + QByteArray(kChannelName) + "', ''); RETURN v; END $f$;"
           // One copy of the lock table (reading pg_locks holds every lock partition of the cluster
           // while it copies them, against every commit's lock taking): per process, whether it
           // holds the shared lock and the lowest version it holds.
           "CREATE OR REPLACE FUNCTION qh_horizon() RETURNS int8 LANGUAGE plpgsql AS $f$"
           " DECLARE last int8; low int8; unknown bool; BEGIN"
           " SELECT CASE WHEN is_called THEN last_value ELSE 0 END INTO last FROM doc_versions;"
           " SELECT bool_or(p.flying AND p.low IS NULL), min(p.low) INTO unknown, low FROM ("
           "   SELECT bool_or(l.classid::int8 = 0 AND l.objid::int8 = " + inFlight + ") AS flying,"
           "     min(CASE WHEN l.classid::int8 >= " + space + " THEN ((l.classid::int8 << 32) | l.objid::int8) - " + versions + " END) AS low"
           "   FROM pg_locks l WHERE " + ours + " AND ((l.classid::int8 = 0 AND l.objid::int8 = " + inFlight + ")"
           "     OR (l.classid::int8 >= " + space + " AND l.classid::int8 < " + space + " + 65536)) GROUP BY l.pid) p;"
           " IF unknown THEN RETURN NULL; END IF;"
           " IF low IS NULL THEN RETURN last; END IF;"
           " RETURN least(low - 1, last); END $f$;"
           // The horizon as the first row (its path null), then every change above `seen` up to
           // the sequence as read after it. Bounded on both sides, the range reads the version
           // index even where the tables have no statistics yet (a new or fast-growing table):
           // with one side only, the planner takes a third of the rows and scans the whole
           // table, at every commit. A change above the bound is above the horizon too, so the
           // next catching up reads it.
           "CREATE OR REPLACE FUNCTION qh_changes_since(seen int8) RETURNS TABLE(changed text, at int8) LANGUAGE plpgsql AS $f$"
           " DECLARE upto int8; BEGIN"
           " SELECT CASE WHEN is_called THEN last_value ELSE 0 END INTO upto FROM doc_versions;"
           " RETURN QUERY SELECT d.path::text, d.version FROM docs d WHERE d.version > seen AND d.version <= upto"
           "   UNION ALL SELECT t.path::text, t.version FROM doc_tombstones t WHERE t.version > seen AND t.version <= upto;"
           " END $f$;"
           // The catching up: the horizon first (its path null), then each change with its
           // document as a document read has it (a deletion's null), so that what others wrote is
           // kept in the caches instead of read again by the next commit or to be told. Without
           // this process's own commits (`own`), which it keeps already: with one process they
           // were every row, with several as many as it wrote.
           "CREATE OR REPLACE FUNCTION qh_catch_up_documents(seen int8, own int8[])"
           " RETURNS TABLE(path text, data text, create_us int8, update_us int8, version int8, size int4) LANGUAGE plpgsql AS $f$"
           " DECLARE upto int8; BEGIN"
           " path := NULL; data := NULL; create_us := 0; update_us := 0; version := qh_horizon(); size := 0; RETURN NEXT;"
           " SELECT CASE WHEN is_called THEN last_value ELSE 0 END INTO upto FROM doc_versions;"
           " RETURN QUERY SELECT d.path::text, d.data::text, d.create_us, d.update_us, d.version, d.size FROM docs d"
           "   WHERE d.version > seen AND d.version <= upto AND d.version <> ALL(own)"
           "   UNION ALL SELECT t.path::text, NULL, 0::int8, 0::int8, t.version, 0 FROM doc_tombstones t"
           "   WHERE t.version > seen AND t.version <= upto AND t.version <> ALL(own);"
           " END $f$;"
           // What processes of an earlier build call: every change, their own among them.
           "CREATE OR REPLACE FUNCTION qh_catch_up_documents(seen int8)"
           " RETURNS TABLE(path text, data text, create_us int8, update_us int8, version int8, size int4) LANGUAGE plpgsql AS $f$"
           " BEGIN RETURN QUERY SELECT * FROM qh_catch_up_documents(seen, '{}'::int8[]); END $f$;"
           // A commit's start: its locks (every commit's lock alone when it names no order), in
           // the order given, then the changes it must not read from the caches. No horizon: it
           // only decides what is told, which the catching up after the commit does, and read
           // here it would hold the person's lock over a copy of the lock table.
           "CREATE OR REPLACE FUNCTION qh_begin_commit(hi int4[], lo int4[], seen int8) RETURNS TABLE(changed text, at int8)"
           " LANGUAGE plpgsql AS $f$ BEGIN"
           " IF cardinality(hi) = 0 THEN PERFORM pg_advisory_xact_lock(" + commit + ");"
           " ELSE PERFORM pg_advisory_xact_lock_shared(" + commit + ");"
           "   FOR i IN 1 .. cardinality(hi) LOOP PERFORM pg_advisory_xact_lock(hi[i], lo[i]); END LOOP; END IF;"
           " RETURN QUERY SELECT * FROM qh_changes_since(seen); END $f$;"
           // The same for this build: only the changes of the orders it locks come back, since a
           // commit reads its own orders' documents only; with several processes every commit
           // otherwise read (and dropped from its caches) every path the others had committed
           // since its last catching up. What its commit reads elsewhere is as fresh as that.
           "CREATE OR REPLACE FUNCTION qh_lock_orders(hi int4[], lo int4[], seen int8, orders text[])"
           " RETURNS TABLE(changed text, at int8) LANGUAGE plpgsql AS $f$ DECLARE upto int8; BEGIN" +
           lockOrdersThenChanges + " END $f$;"
           // The same body inlined, not called: this is every commit's first statement.
           "CREATE OR REPLACE FUNCTION qh_begin_commit(hi int4[], lo int4[], seen int8, orders text[])"
           " RETURNS TABLE(changed text, at int8) LANGUAGE plpgsql AS $f$ DECLARE upto int8; BEGIN"
           " IF cardinality(hi) = 0 THEN PERFORM pg_advisory_xact_lock(" + commit + ");"
           "   RETURN QUERY SELECT * FROM qh_changes_since(seen); RETURN; END IF;"
           " PERFORM pg_advisory_xact_lock_shared(" + commit + ");" + lockOrdersThenChanges + " END $f$;";
}

// An order's pair of lock keys: FNV-1a of its name, the same in every process.
std::pair<std::int32_t, std::int32_t> lockOf(const QString &order) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const char c : order.toUtf8()) {
        h ^= std::uint8_t(c);
        h *= 0x100000001b3ull;
    }
    return {std::int32_t(std::uint32_t(h >> 32)), std::int32_t(std::uint32_t(h))};
}

// Whole numbers as an array literal for a parameter: `{1,2,3}`.
template <typename It>
QByteArray intArray(It first, It last) {
    QByteArray out = "{";
    for (It it = first; it != last; ++it) out += (out.size() > 1 ? "," : "") + QByteArray::number(qlonglong(*it));
    return out + "}";
}

// The two halves of each lock key, as the functions of the commit order take them.
std::pair<QString, QString> lockArrays(const std::vector<std::pair<std::int32_t, std::int32_t>> &locks) {
    std::vector<std::int32_t> hi, lo;
    for (const auto &[h, l] : locks) {
        hi.push_back(h);
        lo.push_back(l);
    }
    return {QString::fromLatin1(intArray(hi.begin(), hi.end())), QString::fromLatin1(intArray(lo.begin(), lo.end()))};
}

// Texts as one JSON array: a parameter that no quoting of an array literal can go wrong with.
QString textList(const QStringList &texts) {
    Json list = Json::array();
    for (const QString &t : texts) list.push_back(t.toStdString());
    return QString::fromStdString(list.dump());
}

// size: of the document in the codec's bytes, as the SQLite store counts it (for cache bounds).
constexpr const char *kDocumentColumns = "SELECT path, data::text, create_us, update_us, version, size FROM docs";

QByteArray withClause(const char *head, const char *tail) { return QByteArray(head) + tail; }

// What a catching up reads: see qh_catch_up_documents.
constexpr const char *kCatchUp = "SELECT path, data, create_us, update_us, version, size FROM qh_catch_up_documents($1, $2::int8[])";
// The same that first tells the others of this process's commits since the last one, in the
// statement's own transaction. A NOTIFY inside a commit would hold the cluster's one notification
// lock from its commit record through the flush of the WAL, so that every other process's
// notifying commit waited for that flush; here it writes no WAL that must be flushed and holds
// that lock only while it queues. And it is one notification for all of a turn's commits: each
// wakes every process's listener and, through it, its process. Its payload names the sender.
constexpr const char *kNotifyThenCatchUp = "WITH told AS MATERIALIZED (SELECT pg_notify($3, $4))"
                                           " SELECT c.path, c.data, c.create_us, c.update_us, c.version, c.size"
                                           " FROM told, qh_catch_up_documents($1, $2::int8[]) c";

// The index definitions, in one statement: every commit reads these.
constexpr const char *kIndexes = "SELECT 'o', parent, field, '', '' FROM doc_order_indexes"
                                 " UNION ALL SELECT 'p', parent, equal_field, field, '' FROM doc_pair_indexes"
                                 " UNION ALL SELECT 'd', name, cid, time_field || E'\\x1E' || when_field, when_value FROM doc_due_rules";

// A commit's first statements, sent at once: the locks and the changes of its orders (see
// qh_begin_commit), the index definitions, and the last applied write of each client it names.
constexpr const char *kBeginCommit = "SELECT changed, at FROM qh_begin_commit($1::int4[], $2::int4[], $3,"
                                     " ARRAY(SELECT jsonb_array_elements_text($4::jsonb)))";
constexpr const char *kAppliedOf = "SELECT client, last_id, version FROM doc_applied_writes"
                                   " WHERE client = ANY(ARRAY(SELECT jsonb_array_elements_text($1::jsonb)))";

// The horizon (see qh_horizon); unknown only while a commit is between two statements of one
// function, so asked again.
std::int64_t horizonNow(pg::Connection &db) {
    for (int tries = 0;; ++tries) {
        const pg::Result h = db.query("SELECT qh_horizon()");
        if (!h.isNull(0, 0)) return h.int64(0, 0);
        if (tries == 1000) throw pg::Error({}, QStringLiteral("the commit order's horizon stayed unknown"), pg::Error::Kind::Refused);
    }
}

} // namespace

PostgresDocuments::PostgresDocuments(DocumentStore &store, const QString &uri)
    : _store(store), _db(std::make_unique<pg::Connection>(uri)), _uri(uri),
      _sender(QString::number(QRandomGenerator::system()->generate64(), 16)), _context(std::make_unique<QObject>()) {
    // Two processes starting at once would race on the catalogue: one makes the tables.
    pg::runTransaction(
        *_db,
        [&] {
            _db->query("SELECT pg_advisory_xact_lock($1)", pg::Params::of(kCommitLock));
            _db->exec(kDocumentSchema);
            _db->exec(orderFunctions().constData());
        },
        pg::Transaction::ReadCommitted);
    setHistory(readHistory());
    _db->onReopened([this] { checkHistory(); });
    listenForOthers();
    _seen = _announced = horizonNow(*_db);
    // Every process that shares the database learns of this one now, and answers, so that each
    // looks by itself (seeAnother) before any of them commits.
    pg::NotificationListener::notify(*_db, kDocumentsChannel, _sender + kHello);
}

void PostgresDocuments::seeAnother() {
    // A process killed between a commit and its turn's notification never tells of it (it may be
    // the first to commit at all): once another process shares the database, a process that
    // caught up on nothing for a while looks by itself.
    if (_quiet.isActive()) return;
    _quiet = Clock::current().periodic(std::chrono::seconds(2), [this] {
        if (!_caughtUpSinceQuiet) catchUpLater();
        _caughtUpSinceQuiet = false;
    });
}

QString PostgresDocuments::readHistory() {
    // The timeline of the newest WAL (a promotion starts a new one at once; the control file's
    // checkpoint timeline follows only at the next checkpoint). A standby has none of its own.
    return _db
        ->query("SELECT s.system_identifier::text || '/' || CASE WHEN pg_is_in_recovery()"
                " THEN (SELECT timeline_id FROM pg_control_checkpoint())::text"
                " ELSE ('x' || substr(pg_walfile_name(pg_current_wal_lsn()), 1, 8))::bit(32)::int8::text END"
                " FROM pg_control_system() s")
        .text(0, 0);
}

void PostgresDocuments::setHistory(const QString &history) {
    _history = history;
    const QByteArray digest = QCryptographicHash::hash(history.toUtf8(), QCryptographicHash::Sha256);
    std::int64_t mark = 0;
    for (int i = 0; i < 8; ++i) mark = (mark << 8) | std::uint8_t(digest[i]);
    _historyMark = (mark & 0x7fffffffffffffff) | 1;
}

void PostgresDocuments::checkHistory() {
    const QString now = readHistory();
    if (now == _history) return;
    qWarning().noquote() << QStringLiteral("[CloudDb] the database came back with another history (%1, was %2): its versions are read afresh")
                                .arg(now, _history);
    setHistory(now);
    ++_historyChanges;
    // Nothing kept of the old history is true of this one: what its lost commits wrote, the
    // versions seen, this process's own versions and what was to be told.
    _store.forgetEverything();
    _ownVersions.clear();
    _toAnnounce.clear();
    _notifyOwed = false;
    _catchUpOwed = false;
    _dueFilled.clear();
    _seen = _announced = _announceUpTo = horizonNow(*_db);
    _store._version = _seen;
    loadIndexes();
    // The owner drops what it built on the old history (its streams' marks), outside this statement.
    QTimer::singleShot(0, _context.get(), [this] {
        if (_store._changedElsewhere) _store._changedElsewhere({});
    });
}

PostgresDocuments::~PostgresDocuments() {
    _listenAgain.cancel();
    _lookAgain.cancel();
    _quiet.cancel();
    // A commit of the last turn the others were not told of yet.
    if (_notifyOwed && !inScope()) {
        try {
            pg::NotificationListener::notify(*_db, kDocumentsChannel, _sender);
        } catch (const pg::Error &) {}
    }
}

void PostgresDocuments::listenForOthers() {
    auto listener = std::make_unique<pg::NotificationListener>(_uri);
    listener->listen(kDocumentsChannel);
    QObject::connect(listener.get(), &pg::NotificationListener::notified, _context.get(),
                     [this](const QString &, const QString &payload, int) { onNotified(payload); });
    QObject::connect(listener.get(), &pg::NotificationListener::connectionLost, _context.get(), [this](const QString &why) {
        qWarning().noquote() << "[CloudDb] lost the notifications of other server processes:" << why;
        listenAgainLater();
    });
    _listener = std::move(listener);
}

void PostgresDocuments::listenAgainLater() {
    _listenAgain.cancel();
    _listenAgain = Clock::current().singleShot(std::chrono::seconds(1), [this] {
        try {
            listenForOthers();
            // What the others committed while nobody listened.
            if (!inScope()) {
                catchUp(true);
                announceLater();
            }
        } catch (const pg::Error &) {
            listenAgainLater();
        }
    });
}

void PostgresDocuments::loadIndexes() { indexesRead(_db->query(kIndexes)); }

void PostgresDocuments::indexesRead(const pg::Result &rows) {
    _store._orderIndexes.clear();
    _store._pairIndexes.clear();
    _dueRules.clear();
    const auto field = [](const QString &text) { return FieldPath::fromSegments(text.split(QChar(0x1F))); };
    for (int r = 0; r < rows.rows(); ++r) {
        const QString kind = rows.text(r, 0);
        if (kind == QLatin1String("o")) {
            _store._orderIndexes[rows.text(r, 1)].push_back(field(rows.text(r, 2)));
        } else if (kind == QLatin1String("p")) {
            _store._pairIndexes[rows.text(r, 1)].push_back({field(rows.text(r, 2)), field(rows.text(r, 3))});
        } else {
            const QStringList fields = rows.text(r, 3).split(QChar(0x1E));
            if (fields.size() != 2) continue;
            _dueRules[rows.text(r, 1)] = DocumentStore::DueRule{rows.text(r, 2), field(fields[0]), field(fields[1]), rows.text(r, 4)};
        }
    }
}

std::int64_t PostgresDocuments::nextVersion() {
    if (inScope() && _versionTaken) return std::exchange(_versionTaken, 0);
    const std::int64_t v = _db->query("SELECT qh_next_version()").scalarInt64();
    if (inScope()) _scopeVersions.push_back(v);
    return v;
}

std::int64_t PostgresDocuments::versionsHandedOut() {
    return std::max(_store._version, _db->query("SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM doc_versions").scalarInt64());
}

std::vector<std::pair<std::int32_t, std::int32_t>> PostgresDocuments::locksOf(const QStringList &orders) {
    std::vector<std::pair<std::int32_t, std::int32_t>> locks;
    for (const QString &order : orders) locks.push_back(lockOf(order));
    // One order of taking them in every process: two commits never wait on each other.
    std::sort(locks.begin(), locks.end());
    locks.erase(std::unique(locks.begin(), locks.end()), locks.end());
    return locks;
}

bool PostgresDocuments::enterScope(const QStringList &orders) {
    auto locks = locksOf(orders);
    if (_depth++ > 0) {
        // An inner scope of the same commit: what the outer one holds covers it, or its own
        // locks are added (every commit's lock when it names no order).
        if (_scopeLocks.empty()) return false;
        try {
            if (locks.empty()) {
                _db->query("SELECT pg_advisory_xact_lock($1)", pg::Params::of(kCommitLock));
                forgetChanged(_db->query("SELECT changed, at FROM qh_changes_since($1)", pg::Params::of(_seen)));
                _scopeLocks.clear();
                return false;
            }
            std::vector<std::pair<std::int32_t, std::int32_t>> added;
            for (const auto &lock : locks)
                if (!std::binary_search(_scopeLocks.begin(), _scopeLocks.end(), lock)) added.push_back(lock);
            if (added.empty()) return false;
            // What the outer scope left in the caches of these orders is brought up to date too.
            const auto [hi, lo] = lockArrays(added);
            forgetChanged(_db->query("SELECT changed, at FROM qh_lock_orders($1::int4[], $2::int4[], $3,"
                                     " ARRAY(SELECT jsonb_array_elements_text($4::jsonb)))",
                                     pg::Params::of(hi, lo, _seen, textList(orders))));
            for (const auto &lock : added) _scopeLocks.insert(std::upper_bound(_scopeLocks.begin(), _scopeLocks.end(), lock), lock);
        } catch (...) {
            --_depth;
            throw;
        }
        return false;
    }
    _rollback = false;
    _scopeWritten.clear();
    _scopeVersions.clear();
    _scopeApplied.clear();
    _versionTaken = 0;
    try {
        const auto [hi, lo] = lockArrays(locks);
        // One round trip: the statements after the locks read only what they hold still.
        QStringList clients;
        for (const QString &order : orders)
            if (order.startsWith(QChar(0x1F))) clients.push_back(order.mid(1));
        std::vector<pg::Statement> opening{{"BEGIN", {}, false},
                                           {kBeginCommit, pg::Params::of(hi, lo, _seen, textList(orders))},
                                           {kIndexes, {}}};
        if (!clients.isEmpty()) {
            opening.push_back({kAppliedOf, pg::Params::of(textList(clients))});
            // A client's write takes a version for its first document at once: one round trip
            // less. A write sent again, or refused, leaves it a gap, as a rollback does.
            opening.push_back({"SELECT qh_next_version()", {}});
        }
        const std::vector<pg::Result> opened = _db->pipeline(opening);
        // The paths of these orders that others committed are then all in what it reads.
        forgetChanged(opened[1]);
        _scopeLocks = std::move(locks);
        indexesRead(opened[2]);
        if (!clients.isEmpty()) {
            for (const QString &client : clients) _scopeApplied[client] = {0, 0};
            for (int r = 0; r < opened[3].rows(); ++r) _scopeApplied[opened[3].text(r, 0)] = {opened[3].int64(r, 1), opened[3].int64(r, 2)};
            _versionTaken = opened[4].scalarInt64();
            _scopeVersions.push_back(_versionTaken);
        }
    } catch (...) {
        _depth = 0;
        if (_db->inTransaction()) _db->exec("ROLLBACK");
        throw;
    }
    return true;
}

bool PostgresDocuments::transactionFailed() const { return _db->transactionFailed(); }

void PostgresDocuments::leaveScope(bool commit) {
    // An inner scope that ends by an exception leaves the outer one to decide, unless the
    // database already refused part of the transaction.
    if (!commit && (_depth == 1 || _db->transactionFailed())) _rollback = true;
    if (--_depth > 0) {
        // The writes that waited for a later statement are sent as the scope inside the
        // outermost one ends, so that a refusal of one is met where the outer one still decides.
        if (commit && _depth == 1 && !_db->transactionFailed()) _db->sendLater();
        return;
    }
    _scopeApplied.clear();
    _versionTaken = 0;
    if (_db->transactionFailed()) _rollback = true;
    const bool lost = _db->transactionLost();
    const std::vector<QString> written = std::move(_scopeWritten);
    _scopeWritten.clear();
    const std::vector<std::int64_t> versions = std::move(_scopeVersions);
    _scopeVersions.clear();
    if (_rollback) {
        try {
            _db->exec("ROLLBACK");
        } catch (const pg::Error &) {}
        // Its versions are gaps now: the others' horizons may move past them.
        if (!versions.empty()) {
            try {
                pg::NotificationListener::notify(*_db, kDocumentsChannel, _sender);
                _notifyOwed = false;
            } catch (const pg::Error &) {}
        }
        // What the cache took from the writes of this scope was never stored.
        _store.forgetPaths(written);
        // And what others committed meanwhile, whose notifications the scope let pass.
        try {
            catchUp(true);
            announceLater();
        } catch (const pg::Error &) {}
        if (commit)
            throw pg::Error({}, QStringLiteral("A statement of the commit failed; nothing was stored"),
                            lost ? pg::Error::Kind::ConnectionLost : pg::Error::Kind::Refused);
        return;
    }
    try {
        _db->exec("COMMIT");
    } catch (...) {
        _store.forgetPaths(written);
        // A COMMIT that failed may leave the transaction open on this side: until its
        // ROLLBACK, every later statement (the catch-up reads too) would fail.
        try {
            if (_db->inTransaction()) _db->exec("ROLLBACK");
        } catch (const pg::Error &) {}
        throw;
    }
    // Its writes are in the caches and told already; the horizon moves past them once every
    // lower version is visible. Read once for all the commits and notifications of this turn:
    // each read copies the cluster's lock table.
    _ownVersions.insert(versions.begin(), versions.end());
    if (!written.empty() || !versions.empty()) _notifyOwed = true;
    _catchUpOwed = true;
    catchUpLater();
}

std::int64_t PostgresDocuments::announcedVersion() {
    settleOwnCommits();
    return _announced;
}

void PostgresDocuments::settleOwnCommits() {
    // Whoever asks for the newest version or a collection's mark right after a commit of this
    // process sees that commit.
    if (_catchUpOwed && !inScope()) {
        try {
            catchUp();
            announceLater();
        } catch (const pg::Error &e) {
            // Stored all the same: the next commit or notification moves the horizon.
            qWarning().noquote() << "[CloudDb] cannot read the commit order after a commit:" << e.what();
        }
    }
}

void PostgresDocuments::catchUp(bool indexes) {
    const QByteArray own = intArray(_ownVersions.upper_bound(_seen), _ownVersions.end());
    const int history = _historyChanges;
    try {
        std::vector<pg::Statement> reads{
            _notifyOwed ? pg::Statement{kNotifyThenCatchUp, pg::Params::of(_seen, QString::fromLatin1(own), kDocumentsChannel, _sender)}
                        : pg::Statement{kCatchUp, pg::Params::of(_seen, QString::fromLatin1(own))}};
        // The index definitions in the same round trip, where the caller reads them again.
        if (indexes) reads.push_back({kIndexes, {}});
        const std::vector<pg::Result> rows = _db->pipeline(reads);
        _notifyOwed = false;
        // Asked from a horizon of the old history: read again from the new one's.
        if (history != _historyChanges) return catchUp(indexes);
        caughtUp(rows[0]);
        if (indexes) indexesRead(rows[1]);
        _lookOwed = false;
    } catch (const pg::Error &) {
        // The others wait for that notification: asked again until the database answers.
        if (_notifyOwed) lookAgainLater();
        throw;
    }
    _catchUpOwed = false;
    _caughtUpSinceQuiet = true;
}

void PostgresDocuments::forgetChanged(const pg::Result &rows) {
    std::vector<QString> forget;
    for (int r = 0; r < rows.rows(); ++r)
        if (!_ownVersions.count(rows.int64(r, 1))) forget.push_back(rows.text(r, 0));
    if (!forget.empty()) _store.forgetPaths(forget);
}

void PostgresDocuments::caughtUp(const pg::Result &rows) {
    // The first row is the horizon: every version up to it is visible (its commit ended). A
    // change above it is dropped from the caches, since it may be visible already, but told
    // and counted as seen only once the horizon passes it, so that nothing lower is skipped.
    // One at or below it is kept as read: every change of its collection up to the horizon is
    // in these rows, and a newer one is above it.
    const std::optional<std::int64_t> horizon =
        rows.rows() > 0 && !rows.isNull(0, 4) ? std::optional<std::int64_t>(rows.int64(0, 4)) : std::nullopt;
    std::vector<QString> forget, tell;
    bool above = !horizon;
    for (int r = 1; r < rows.rows(); ++r) {
        const std::int64_t version = rows.int64(r, 4);
        if (_ownVersions.count(version)) continue;  // this process's own commit, told when made
        const QString path = rows.text(r, 0);
        if (horizon && version <= *horizon) {
            tell.push_back(path);
            _store.remember(path, rows.isNull(r, 1) ? DocPtr() : _store.decodePgRow(rows, r));
        } else {
            forget.push_back(path);
            above = true;
        }
    }
    if (horizon) _seen = std::max(_seen, *horizon);
    _ownVersions.erase(_ownVersions.begin(), _ownVersions.upper_bound(_seen));
    _store._version = std::max(_store._version, _seen);
    if (!forget.empty()) _store.forgetPaths(forget);
    // What the stream may announce waits for the paths up to it to be told.
    if (!tell.empty() || !_toAnnounce.empty()) _announceUpTo = std::max(_announceUpTo, _seen);
    else _announced = std::max(_announced, _seen);
    _toAnnounce.insert(_toAnnounce.end(), tell.begin(), tell.end());
    // A commit still in flight ends with a notification, unless its process died: then this
    // process looks again by itself.
    if (above) lookAgainLater();
}

void PostgresDocuments::lookAgainLater() {
    if (_lookAgainPosted) return;
    _lookAgainPosted = true;
    _lookAgain = Clock::current().singleShot(std::chrono::milliseconds(200), [this] {
        _lookAgainPosted = false;
        if (inScope()) return;
        try {
            catchUp();
        } catch (const pg::Error &) {
            return;  // looks again if the others are owed a notification
        }
        announceLater();
    });
}

void PostgresDocuments::onNotified(const QString &payload) {
    const bool hello = payload.endsWith(kHello);
    const QString sender = hello ? payload.chopped(kHello.size()) : payload;
    // Processes of an earlier build send no name: theirs are always another's.
    if (sender == _sender) return;
    seeAnother();
    // A process that just started hears of this one from the notification the catching up sends.
    if (hello) _notifyOwed = true;
    catchUpLater();
}

void PostgresDocuments::catchUpLater() {
    // One catching up for all that came in this turn: with several processes, notifications
    // come faster than one read each would keep up with.
    _lookOwed = true;
    if (_catchUpPosted) return;
    _catchUpPosted = true;
    QTimer::singleShot(0, _context.get(), [this] {
        _catchUpPosted = false;
        if (inScope()) return;  // its end catches up
        // A commit of this turn settled already (a reader asked for the newest version) and
        // nothing was heard since: nothing to read.
        if (!_lookOwed && !_catchUpOwed && !_notifyOwed) return;
        try {
            catchUp(true);
        } catch (const pg::Error &e) {
            qWarning().noquote() << "[CloudDb] cannot read what another server process wrote:" << e.what();
            return;
        }
        announceLater();
    });
}

void PostgresDocuments::announceLater() {
    if (_toAnnounce.empty() || _announcePosted) return;
    _announcePosted = true;
    QTimer::singleShot(0, _context.get(), [this] {
        _announcePosted = false;
        std::vector<QString> paths = std::move(_toAnnounce);
        _toAnnounce.clear();
        std::sort(paths.begin(), paths.end());
        paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
        std::vector<std::pair<QString, DocPtr>> changes;
        if (_store._changedElsewhere) {
            try {
                const std::map<QString, DocPtr> read = readUncached(paths);
                for (const QString &p : paths) {
                    const auto it = read.find(p);
                    changes.emplace_back(p, it != read.end() ? it->second : _store.get(p));
                }
            } catch (const std::exception &e) {
                // Told with the next catching up; the announced version waits for them.
                qWarning().noquote() << "[CloudDb] cannot read what another server process wrote:" << e.what();
                _toAnnounce.insert(_toAnnounce.end(), paths.begin(), paths.end());
                return;
            }
        }
        // Told from here on: the stream's frames after these changes may carry this version.
        _announced = std::max(_announced, _announceUpTo);
        if (_store._changedElsewhere && !changes.empty()) _store._changedElsewhere(changes);
    });
}

// ---- reads

std::map<QString, DocPtr> PostgresDocuments::readUncached(const std::vector<QString> &paths) {
    // In one statement: a process that hears many commits reads many paths.
    Json list = Json::array();
    for (const QString &p : paths)
        if (!_store._docs.count(p)) list.push_back(p.toStdString());
    std::map<QString, DocPtr> out;
    if (list.empty()) return out;
    for (const auto &p : list) out[QString::fromStdString(p.get<std::string>())] = nullptr;
    // As an array against the key, not a join with the set: without statistics the planner
    // would hash the set and scan every document.
    // Planned each time: a plan kept from when the table was small scans it whole once it is not.
    eachDoc(_db->queryPlannedEachTime(withClause(kDocumentColumns, " WHERE path = ANY(ARRAY(SELECT jsonb_array_elements_text($1::jsonb)))"),
                                      pg::Params::of(QString::fromStdString(list.dump()))),
            [&](const DocPtr &d) { out[d->path] = d; });
    for (const auto &[path, doc] : out) _store.remember(path, doc);
    return out;
}

void PostgresDocuments::eachDoc(const QByteArray &query, const pg::Params &params, const std::function<void(const DocPtr &)> &fn) {
    eachDoc(_db->query(query, params), fn);
}

void PostgresDocuments::eachDoc(const pg::Result &rows, const std::function<void(const DocPtr &)> &fn) {
    for (int r = 0; r < rows.rows(); ++r) fn(_store.decodePgRow(rows, r));
}

DocPtr PostgresDocuments::peek(const QString &path) {
    DocPtr found;
    eachDoc(withClause(kDocumentColumns, " WHERE path = $1"), pg::Params::of(path), [&](const DocPtr &d) { found = d; });
    return found;
}

void PostgresDocuments::collection(const QString &parent, DocumentStore::Collection &out) {
    eachDoc(withClause(kDocumentColumns, " WHERE parent = $1"), pg::Params::of(parent),
            [&](const DocPtr &d) { out.emplace(lastSegment(d->path), d); });
}

QStringList PostgresDocuments::parentsOfGroup(const QString &collectionId) {
    const pg::Result rows = _db->query("SELECT DISTINCT parent FROM docs WHERE cid = $1", pg::Params::of(collectionId));
    QStringList out;
    for (int r = 0; r < rows.rows(); ++r) out.push_back(rows.text(r, 0));
    return out;
}

void PostgresDocuments::eachUnder(const QString &prefix, const std::function<void(const DocPtr &)> &fn) {
    if (prefix.isEmpty()) {
        eachDoc(QByteArray(kDocumentColumns), {}, fn);
        return;
    }
    // '0' follows '/' in byte order, so [prefix/, prefix0) holds everything below.
    eachDoc(withClause(kDocumentColumns, " WHERE path = $1 OR (path >= $2 AND path < $3)"),
            pg::Params::of(prefix, prefix + QLatin1Char('/'), prefix + QLatin1Char('0')), fn);
}

void PostgresDocuments::eachOfGroup(const QString &collectionId, const std::function<void(const DocPtr &)> &fn) {
    eachDoc(withClause(kDocumentColumns, " WHERE cid = $1"), pg::Params::of(collectionId), fn);
}

std::vector<DocPtr> PostgresDocuments::documentsChangedSince(std::int64_t version, const QString &prefix, int limit,
                                                             const QString &collectionId) {
    std::vector<DocPtr> out;
    auto keep = [&](const DocPtr &d) { out.push_back(d); };
    if (collectionId.isEmpty())
        eachDoc(withClause(kDocumentColumns, " WHERE version > $1 AND starts_with(path, $2) ORDER BY version LIMIT $3"),
                pg::Params::of(version, prefix, limit), keep);
    else
        eachDoc(withClause(kDocumentColumns, " WHERE version > $1 AND starts_with(path, $2) AND cid = $3 ORDER BY version LIMIT $4"),
                pg::Params::of(version, prefix, collectionId, limit), keep);
    return out;
}

std::vector<DocPtr> PostgresDocuments::documentsAfter(const QString &after, int limit) {
    std::vector<DocPtr> out;
    eachDoc(withClause(kDocumentColumns, " WHERE path > $1 ORDER BY path LIMIT $2"), pg::Params::of(after, limit),
            [&](const DocPtr &d) { out.push_back(d); });
    return out;
}

// ---- indexes

void PostgresDocuments::addOrderIndex(const QString &parent, const QString &field,
                                      const std::vector<std::pair<QString, QByteArray>> &rows) {
    _db->query("INSERT INTO doc_order_indexes(parent, field) VALUES($1, $2) ON CONFLICT DO NOTHING", pg::Params::of(parent, field));
    _db->query("DELETE FROM doc_order_index WHERE parent = $1 AND field = $2", pg::Params::of(parent, field));
    for (const auto &[path, key] : rows)
        _db->query("INSERT INTO doc_order_index(path, field, parent, key) VALUES($1, $2, $3, $4)",
                   pg::Params::of(path, field, parent).addBytes(key));
}

void PostgresDocuments::setOrderRow(const QString &path, const QString &field, const QString &parent,
                                    const std::optional<QByteArray> &key) {
    if (!key) {
        _db->later("DELETE FROM doc_order_index WHERE path = $1 AND field = $2", pg::Params::of(path, field));
        return;
    }
    _db->later("INSERT INTO doc_order_index(path, field, parent, key) VALUES($1, $2, $3, $4)"
               " ON CONFLICT (path, field) DO UPDATE SET parent = EXCLUDED.parent, key = EXCLUDED.key",
               pg::Params::of(path, field, parent).addBytes(*key));
}

namespace {

std::vector<DocumentStore::IndexRow> indexRowsOf(const pg::Result &rows) {
    std::vector<DocumentStore::IndexRow> out;
    out.reserve(size_t(rows.rows()));
    for (int r = 0; r < rows.rows(); ++r) out.push_back({rows.bytes(r, 0), rows.text(r, 1)});
    return out;
}

} // namespace

std::vector<DocumentStore::IndexRow> PostgresDocuments::orderIndexRows(const QString &parent, const QString &field, bool descending,
                                                                       const std::optional<QByteArray> &from,
                                                                       const std::optional<DocumentStore::IndexRow> &after, int limit) {
    constexpr const char *walk = "SELECT key, path FROM doc_order_index WHERE parent = $1 AND field = $2";
    if (after) {
        return indexRowsOf(_db->query(
            withClause(walk, descending ? " AND (key, path) < ($3, $4) ORDER BY key DESC, path DESC LIMIT $5"
                                 : " AND (key, path) > ($3, $4) ORDER BY key, path LIMIT $5"),
            pg::Params::of(parent, field).addBytes(after->key).add(after->path).add(limit)));
    }
    // Every key starts with a type rank far below 0xFF, and the empty key is below all.
    const QByteArray bound = from ? *from : descending ? QByteArray(1, char(0xFF)) : QByteArray();
    return indexRowsOf(_db->query(withClause(walk, descending ? " AND key <= $3 ORDER BY key DESC, path DESC LIMIT $4"
                                                     : " AND key >= $3 ORDER BY key, path LIMIT $4"),
                                pg::Params::of(parent, field).addBytes(bound).add(limit)));
}

void PostgresDocuments::addPairIndex(const QString &parent, const QString &equal, const QString &order,
                                     const std::vector<std::tuple<QString, QByteArray, QByteArray>> &rows) {
    _db->query("INSERT INTO doc_pair_indexes(parent, equal_field, field) VALUES($1, $2, $3) ON CONFLICT DO NOTHING",
               pg::Params::of(parent, equal, order));
    _db->query("DELETE FROM doc_pair_index WHERE parent = $1 AND equal_field = $2 AND field = $3", pg::Params::of(parent, equal, order));
    for (const auto &[path, equalKey, key] : rows)
        _db->query("INSERT INTO doc_pair_index(path, equal_field, field, parent, equal_key, key) VALUES($1, $2, $3, $4, $5, $6)",
                   pg::Params::of(path, equal, order, parent).addBytes(equalKey).addBytes(key));
}

void PostgresDocuments::setPairRow(const QString &path, const QString &equal, const QString &order, const QString &parent,
                                   const std::optional<std::pair<QByteArray, QByteArray>> &keys) {
    if (!keys) {
        _db->later("DELETE FROM doc_pair_index WHERE path = $1 AND equal_field = $2 AND field = $3", pg::Params::of(path, equal, order));
        return;
    }
    _db->later("INSERT INTO doc_pair_index(path, equal_field, field, parent, equal_key, key) VALUES($1, $2, $3, $4, $5, $6)"
               " ON CONFLICT (path, equal_field, field) DO UPDATE SET parent = EXCLUDED.parent, equal_key = EXCLUDED.equal_key,"
               " key = EXCLUDED.key",
               pg::Params::of(path, equal, order, parent).addBytes(keys->first).addBytes(keys->second));
}

std::vector<DocumentStore::IndexRow> PostgresDocuments::pairIndexRows(const QString &parent, const QString &equal, const QString &order,
                                                                      const QByteArray &equalKey, bool descending,
                                                                      const std::optional<QByteArray> &from,
                                                                      const std::optional<DocumentStore::IndexRow> &after, int limit) {
    constexpr const char *walk =
        "SELECT key, path FROM doc_pair_index WHERE parent = $1 AND equal_field = $2 AND field = $3 AND equal_key = $4";
    if (after) {
        return indexRowsOf(_db->query(
            withClause(walk, descending ? " AND (key, path) < ($5, $6) ORDER BY key DESC, path DESC LIMIT $7"
                                 : " AND (key, path) > ($5, $6) ORDER BY key, path LIMIT $7"),
            pg::Params::of(parent, equal, order).addBytes(equalKey).addBytes(after->key).add(after->path).add(limit)));
    }
    const QByteArray bound = from ? *from : descending ? QByteArray(1, char(0xFF)) : QByteArray();
    return indexRowsOf(_db->query(withClause(walk, descending ? " AND key <= $5 ORDER BY key DESC, path DESC LIMIT $6"
                                                     : " AND key >= $5 ORDER BY key, path LIMIT $6"),
                                pg::Params::of(parent, equal, order).addBytes(equalKey).addBytes(bound).add(limit)));
}

std::int64_t PostgresDocuments::orderIndexCount(const QString &parent, const QString &field, const QByteArray &key) {
    return _db->query("SELECT COUNT(*) FROM doc_order_index WHERE parent = $1 AND field = $2 AND key = $3",
                      pg::Params::of(parent, field).addBytes(key))
        .scalarInt64();
}

std::int64_t PostgresDocuments::pairIndexCount(const QString &parent, const QString &equal, const QString &order,
                                               const QByteArray &equalKey) {
    return _db->query("SELECT COUNT(*) FROM doc_pair_index WHERE parent = $1 AND equal_field = $2 AND field = $3 AND equal_key = $4",
                      pg::Params::of(parent, equal, order).addBytes(equalKey))
        .scalarInt64();
}

// ---- due times

void PostgresDocuments::setDueRow(const QString &name, const QString &path, const std::optional<std::int64_t> &due) {
    if (!due) {
        _db->later("DELETE FROM doc_due WHERE name = $1 AND path = $2", pg::Params::of(name, path));
        return;
    }
    _db->later("INSERT INTO doc_due(name, path, due_us) VALUES($1, $2, $3) ON CONFLICT (name, path) DO UPDATE SET due_us = EXCLUDED.due_us",
               pg::Params::of(name, path, *due));
}

void PostgresDocuments::keepDue(const QString &path, const QString &parent, const StoredDoc *doc) {
    if (_dueRules.empty()) return;
    const QString collectionId = lastSegment(parent);
    for (const auto &[name, rule] : _dueRules)
        if (rule.collectionId == collectionId) setDueRow(name, path, doc ? rule.dueMicros(doc->data) : std::nullopt);
}

void PostgresDocuments::ensureDueIndex(const QString &name, const DocumentStore::DueRule &rule) {
    if (auto known = _dueFilled.find(name); known != _dueFilled.end() && known->second == rule) return;
    const auto keyOf = [](const FieldPath &f) { return f.segments().join(QChar(0x1F)); };
    bool filled = false;
    {
        // Once committed, every process keeps the rule's rows from its next commit on.
        DocumentStore::ServerScope scope(_store);
        const pg::Result stored = _db->query("SELECT cid, time_field, when_field, when_value, filled FROM doc_due_rules WHERE name = $1",
                                             pg::Params::of(name));
        const bool same = stored.rows() == 1 && stored.text(0, 0) == rule.collectionId && stored.text(0, 1) == keyOf(rule.time) &&
                          stored.text(0, 2) == keyOf(rule.when) && stored.text(0, 3) == rule.whenValue;
        if (same) {
            filled = stored.boolean(0, 4);
        } else {
            _db->query("INSERT INTO doc_due_rules(name, cid, time_field, when_field, when_value, filled) VALUES($1, $2, $3, $4, $5, false)"
                       " ON CONFLICT (name) DO UPDATE SET cid = EXCLUDED.cid, time_field = EXCLUDED.time_field,"
                       " when_field = EXCLUDED.when_field, when_value = EXCLUDED.when_value, filled = false",
                       pg::Params::of(name, rule.collectionId, keyOf(rule.time), keyOf(rule.when), rule.whenValue));
            _db->query("DELETE FROM doc_due WHERE name = $1", pg::Params::of(name));
        }
        scope.commit();
    }
    if (!filled) {
        // A collection (one person's) per transaction under the commit lock: no statement grows
        // with everyone, and no commit meanwhile writes a row this one then overwrites.
        for (const QString &parent : parentsOfGroup(rule.collectionId)) {
            DocumentStore::ServerScope scope(_store);
            eachDoc(withClause(kDocumentColumns, " WHERE parent = $1"), pg::Params::of(parent),
                    [&](const DocPtr &d) { setDueRow(name, d->path, rule.dueMicros(d->data)); });
            scope.commit();
        }
        _db->query("UPDATE doc_due_rules SET filled = true WHERE name = $1 AND cid = $2 AND time_field = $3 AND when_field = $4"
                   " AND when_value = $5",
                   pg::Params::of(name, rule.collectionId, keyOf(rule.time), keyOf(rule.when), rule.whenValue));
    }
    _dueFilled[name] = rule;
}

std::vector<DocPtr> PostgresDocuments::documentsDue(const QString &name, const DocumentStore::DueRule &rule, std::int64_t upToMicros) {
    ensureDueIndex(name, rule);
    std::vector<DocPtr> out;
    eachDoc("SELECT d.path, d.data::text, d.create_us, d.update_us, d.version, d.size FROM doc_due u JOIN docs d ON d.path = u.path"
            " WHERE u.name = $1 AND u.due_us <= $2 ORDER BY u.due_us, u.path",
            pg::Params::of(name, upToMicros), [&](const DocPtr &d) { out.push_back(d); });
    return out;
}

// ---- writes

void PostgresDocuments::writeDoc(const QString &path, const QString &parent, const StoredDoc &doc) {
    // Its tombstone goes in the same statement, which goes with the commit's next one.
    _db->later("WITH gone AS (DELETE FROM doc_tombstones WHERE path = $1)"
               " INSERT INTO docs(path, parent, cid, data, create_us, update_us, version, size)"
               " VALUES($1, $2, $3, $4::jsonb, $5, $6, $7, $8)"
               " ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data, create_us = EXCLUDED.create_us,"
               " update_us = EXCLUDED.update_us, version = EXCLUDED.version, size = EXCLUDED.size",
               pg::Params::of(path, parent, lastSegment(parent))
                   .addUtf8(JsonDocumentCodec::encode(doc.data))
                   .add(doc.createTime.micros())
                   .add(doc.updateTime.micros())
                   .add(doc.version)
                   .add(doc.encodedSize));
    noteWritten(path);
}

void PostgresDocuments::deleteDoc(const QString &path, std::int64_t version) {
    _db->later("DELETE FROM docs WHERE path = $1", pg::Params::of(path));
    _db->later("INSERT INTO doc_tombstones(path, version) VALUES($1, $2) ON CONFLICT (path) DO UPDATE SET version = EXCLUDED.version",
               pg::Params::of(path, version));
    noteWritten(path);
}

void PostgresDocuments::noteDeletions(const std::set<QString> &parents, std::int64_t version) {
    // The sequence keeps versions from going back (no floor row every deleting commit would wait
    // on). Commits of two orders may delete from one collection: the later version stays.
    for (const QString &parent : parents) {
        _db->later("INSERT INTO doc_deletions(parent, version) VALUES($1, $2)"
                   " ON CONFLICT (parent) DO UPDATE SET version = GREATEST(doc_deletions.version, EXCLUDED.version)",
                   pg::Params::of(parent, version));
        // The collection's own values go with its last document.
        _db->later("DELETE FROM doc_derived WHERE path = $1 AND NOT EXISTS (SELECT 1 FROM docs WHERE parent = $1)", pg::Params::of(parent));
    }
}

void PostgresDocuments::setApplied(const DocumentStore::AppliedWrite &applied, std::int64_t version) {
    if (auto known = _scopeApplied.find(applied.client); known != _scopeApplied.end()) known->second = {applied.id, version};
    _db->later("INSERT INTO doc_applied_writes(client, last_id, version) VALUES($1, $2, $3)"
               " ON CONFLICT (client) DO UPDATE SET last_id = EXCLUDED.last_id, version = EXCLUDED.version",
               pg::Params::of(applied.client, applied.id, version));
}

std::pair<std::int64_t, std::int64_t> PostgresDocuments::lastApplied(const QString &client) {
    // Read with the commit's first statements, under the client's lock.
    if (auto known = _scopeApplied.find(client); known != _scopeApplied.end()) return known->second;
    const pg::Result rows = _db->query("SELECT last_id, version FROM doc_applied_writes WHERE client = $1", pg::Params::of(client));
    if (rows.rows() == 0) return {0, 0};
    return {rows.int64(0, 0), rows.int64(0, 1)};
}

void PostgresDocuments::recordRejected(const DocumentStore::AppliedWrite &write, const QString &code, const QString &message) {
    setApplied(write, _store._version);
    _db->later("INSERT INTO doc_rejected_writes(client, id, code, message) VALUES($1, $2, $3, $4)"
               " ON CONFLICT (client, id) DO UPDATE SET code = EXCLUDED.code, message = EXCLUDED.message",
               pg::Params::of(write.client, write.id, code, message));
    _db->later("DELETE FROM doc_rejected_writes WHERE client = $1 AND id <= $2", pg::Params::of(write.client, write.id - 1000));
}

std::optional<std::pair<QString, QString>> PostgresDocuments::rejected(const QString &client, std::int64_t id) {
    const pg::Result rows = _db->query("SELECT code, message FROM doc_rejected_writes WHERE client = $1 AND id = $2", pg::Params::of(client, id));
    if (rows.rows() == 0) return std::nullopt;
    return std::pair{rows.text(0, 0), rows.text(0, 1)};
}

std::vector<DocumentStore::Change> PostgresDocuments::changesAfter(std::int64_t version, int limit) {
    const pg::Result rows = _db->query("SELECT path, version, false, data::text, create_us, update_us FROM docs WHERE version > $1"
                                       " UNION ALL SELECT path, version, true, NULL, 0, 0 FROM doc_tombstones WHERE version > $1"
                                       " ORDER BY 2 LIMIT $2",
                                       pg::Params::of(version, limit));
    std::vector<DocumentStore::Change> out;
    out.reserve(size_t(rows.rows()));
    for (int r = 0; r < rows.rows(); ++r) {
        DocumentStore::Change c;
        c.path = rows.text(r, 0);
        c.version = rows.int64(r, 1);
        c.deleted = rows.boolean(r, 2);
        if (!c.deleted) {
            // The stream carries the codec's bytes, as the SQLite store keeps them.
            c.data = ValueCodec::encodeMap(JsonDocumentCodec::decode(rows.utf8(r, 3)));
            c.createMicros = rows.int64(r, 4);
            c.updateMicros = rows.int64(r, 5);
        }
        out.push_back(std::move(c));
    }
    return out;
}

// ---- small numbers and marks

std::int64_t PostgresDocuments::metaValue(const QString &key, std::int64_t fallback) {
    return _db->query("SELECT value FROM doc_meta WHERE key = $1", pg::Params::of(key)).scalarInt64(fallback);
}

void PostgresDocuments::setMetaValue(const QString &key, std::int64_t value) {
    _db->query("INSERT INTO doc_meta(key, value) VALUES($1, $2) ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value",
               pg::Params::of(key, value));
}

DocumentStore::CollectionMark PostgresDocuments::collectionMark(const QString &parent) {
    settleOwnCommits();
    const pg::Result rows = _db->query("SELECT (SELECT MAX(version) FROM docs WHERE parent = $1),"
                                       " (SELECT version FROM doc_deletions WHERE parent = $1)",
                                       pg::Params::of(parent));
    // No further than this process's horizon: a version above it may have a lower one still in
    // flight in the collection (another person's, in a published one), which an answer
    // following the collection from this mark would then never read.
    DocumentStore::CollectionMark mark;
    if (!rows.isNull(0, 0)) mark.newestVersion = std::min(rows.int64(0, 0), _seen);
    if (!rows.isNull(0, 1)) mark.lastDeletion = std::min(rows.int64(0, 1), _seen);
    return mark;
}

std::int64_t PostgresDocuments::collectionCount(const QString &parent) {
    return _db->query("SELECT COUNT(*) FROM docs WHERE parent = $1", pg::Params::of(parent)).scalarInt64();
}

QStringList PostgresDocuments::changedPathsSince(const QString &parent, std::int64_t version) {
    const pg::Result rows = _db->query("SELECT path FROM docs WHERE parent = $1 AND version > $2 ORDER BY version", pg::Params::of(parent, version));
    QStringList out;
    for (int r = 0; r < rows.rows(); ++r) out.push_back(rows.text(r, 0));
    return out;
}

void PostgresDocuments::eachChangedSince(const QString &parent, std::int64_t version, const std::function<void(const DocPtr &)> &fn) {
    eachDoc(withClause(kDocumentColumns, " WHERE parent = $1 AND version > $2 ORDER BY version"), pg::Params::of(parent, version), fn);
}

QStringList PostgresDocuments::collectionIds(const QString &parent) {
    const pg::Result rows = _db->query("SELECT path FROM docs WHERE parent = $1", pg::Params::of(parent));
    QStringList out;
    for (int r = 0; r < rows.rows(); ++r) out.push_back(lastSegment(rows.text(r, 0)));
    return out;
}

// ---- derived values

std::optional<QByteArray> PostgresDocuments::derivedValue(const QString &name, const QString &path) {
    const pg::Result rows = _db->query("SELECT value FROM doc_derived WHERE path = $1 AND name = $2", pg::Params::of(path, name));
    if (rows.rows() == 0) return std::nullopt;
    return rows.bytes(0, 0);
}

std::vector<std::pair<QString, QByteArray>> PostgresDocuments::derivedValuesIn(const QString &name, const QString &parent) {
    const pg::Result rows = _db->query("SELECT path, value FROM doc_derived WHERE parent = $1 AND name = $2", pg::Params::of(parent, name));
    std::vector<std::pair<QString, QByteArray>> out;
    for (int r = 0; r < rows.rows(); ++r) out.emplace_back(rows.text(r, 0), rows.bytes(r, 1));
    return out;
}

std::vector<std::pair<QString, QByteArray>> PostgresDocuments::derivedGoneSince(const QString &name, const QString &parent,
                                                                                std::int64_t version) {
    const pg::Result rows = _db->query("SELECT path, value FROM doc_derived_gone WHERE parent = $1 AND name = $2 AND version > $3"
                                       " ORDER BY version",
                                       pg::Params::of(parent, name, version));
    std::vector<std::pair<QString, QByteArray>> out;
    for (int r = 0; r < rows.rows(); ++r) out.emplace_back(rows.text(r, 0), rows.bytes(r, 1));
    return out;
}

void PostgresDocuments::writeDerived(const QString &name, const std::vector<std::pair<QString, std::optional<QByteArray>>> &values) {
    // One statement, so atomic inside a commit's scope or outside one, and one round trip: a
    // stream write keeps its documents' field times here. A path's last value counts.
    if (values.empty()) return;
    std::map<QString, std::optional<QByteArray>> last;
    for (const auto &[path, value] : values) last[path] = value;
    // A value written in a collection, of one of its documents or its own, ends what was kept
    // of its deleted documents.
    std::set<QString> collections;
    for (const auto &[path, value] : last) collections.insert({parentOf(path), path});
    Json gone = Json::array(), cleared = Json::array(), rows = Json::array();
    for (const QString &parent : collections) gone.push_back(parent.toStdString());
    for (const auto &[path, value] : last) {
        if (!value) cleared.push_back(path.toStdString());
        else rows.push_back(Json::array({path.toStdString(), parentOf(path).toStdString(), value->toHex().toStdString()}));
    }
    // Arrays against the keys, not joins with the sets: without statistics the planner would
    // hash them and scan the tables.
    _db->later("WITH gone AS (DELETE FROM doc_derived_gone WHERE name = $1"
               "   AND parent = ANY(ARRAY(SELECT jsonb_array_elements_text($2::jsonb)))),"
               " cleared AS (DELETE FROM doc_derived WHERE name = $1 AND path = ANY(ARRAY(SELECT jsonb_array_elements_text($3::jsonb))))"
               " INSERT INTO doc_derived(path, name, parent, value)"
               " SELECT e->>0, $1, e->>1, decode(e->>2, 'hex') FROM jsonb_array_elements($4::jsonb) e"
               " ON CONFLICT (path, name) DO UPDATE SET parent = EXCLUDED.parent, value = EXCLUDED.value",
               pg::Params::of(name, QString::fromStdString(gone.dump()), QString::fromStdString(cleared.dump()),
                              QString::fromStdString(rows.dump())));
}

void PostgresDocuments::forgetDerivedOf(const QString &path, std::int64_t deletion) {
    _db->later("INSERT INTO doc_derived_gone(parent, name, version, path, value)"
               " SELECT parent, name, $1, path, value FROM doc_derived WHERE path = $2 ON CONFLICT DO NOTHING",
               pg::Params::of(deletion, path));
    _db->later("DELETE FROM doc_derived WHERE path = $1", pg::Params::of(path));
}

} // namespace qh::platform::cloud::detail
