#include "platform/cloud/db/postgres_documents.h"

#include <QDebug>
#include <QTimer>

#include "platform/cloud/cloud_error.h"
#include "platform/cloud/db/json_document_codec.h"
#include "platform/cloud/db/value_codec.h"
#include "platform/postgres/notification_listener.h"
#include "platform/postgres/postgres.h"

namespace qh::platform::cloud::detail {

namespace pg = platform::postgres;

namespace {

// Every server process of one database commits under this lock (pg_advisory_xact_lock's key,
// chosen once): versions become visible in the order they were handed out, which the resume
// log of the listen stream and each process's catching up rely on.
constexpr std::int64_t kCommitLock = 0x51484443;  // "QHDC"
const QString kDocumentsChannel = QStringLiteral("qh_documents");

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

// size: of the document in the codec's bytes, as the SQLite store counts it (for cache bounds).
constexpr const char *kDocumentColumns = "SELECT path, data::text, create_us, update_us, version, size FROM docs";

QByteArray withClause(const char *head, const char *tail) { return QByteArray(head) + tail; }

} // namespace

PostgresDocuments::PostgresDocuments(DocumentStore &store, const QString &uri)
    : _store(store), _db(std::make_unique<pg::Connection>(uri)), _context(std::make_unique<QObject>()), _uri(uri) {
    // Two processes starting at once would race on the catalogue: one makes the tables.
    pg::runTransaction(
        *_db,
        [&] {
            _db->query("SELECT pg_advisory_xact_lock($1)", pg::Params::of(kCommitLock));
            _db->exec(kDocumentSchema);
        },
        pg::Transaction::ReadCommitted);
    listenForOthers();
    _seen = newestVersion();
}

PostgresDocuments::~PostgresDocuments() { _listenAgain.cancel(); }

void PostgresDocuments::listenForOthers() {
    auto listener = std::make_unique<pg::NotificationListener>(_uri);
    listener->listen(kDocumentsChannel);
    QObject::connect(listener.get(), &pg::NotificationListener::notified, _context.get(),
                     [this](const QString &, const QString &, int pid) { onNotified(pid); });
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
                catchUp();
                loadIndexes();
                announceLater();
            }
        } catch (const pg::Error &) {
            listenAgainLater();
        }
    });
}

std::int64_t PostgresDocuments::newestVersion() {
    return _db->query("SELECT GREATEST((SELECT MAX(version) FROM docs), (SELECT MAX(version) FROM doc_tombstones),"
                      " (SELECT value FROM doc_meta WHERE key = 'version_floor'), 0)")
        .scalarInt64();
}

void PostgresDocuments::loadIndexes() {
    _store._orderIndexes.clear();
    _store._pairIndexes.clear();
    _dueRules.clear();
    // One round trip: every commit reads these.
    const pg::Result rows = _db->query("SELECT 'o', parent, field, '', '' FROM doc_order_indexes"
                                       " UNION ALL SELECT 'p', parent, equal_field, field, '' FROM doc_pair_indexes"
                                       " UNION ALL SELECT 'd', name, cid, time_field || E'\\x1E' || when_field, when_value FROM doc_due_rules");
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
    return _db->query("SELECT nextval('doc_versions')").scalarInt64();
}

bool PostgresDocuments::enterScope() {
    if (_depth++ > 0) return false;
    _rollback = false;
    _scopeWritten.clear();
    try {
        _db->exec("BEGIN");
        _db->query("SELECT pg_advisory_xact_lock($1)", pg::Params::of(kCommitLock));
        catchUp();
        loadIndexes();
    } catch (...) {
        _depth = 0;
        if (_db->inTransaction()) _db->exec("ROLLBACK");
        throw;
    }
    return true;
}

void PostgresDocuments::leaveScope(bool commit) {
    // An inner scope that ends by an exception leaves the outer one to decide, unless the
    // database already refused part of the transaction.
    if (!commit && (_depth == 1 || _db->transactionFailed())) _rollback = true;
    if (--_depth > 0) return;
    if (_db->transactionFailed()) _rollback = true;
    const bool lost = _db->transactionLost();
    const std::vector<QString> written = std::move(_scopeWritten);
    _scopeWritten.clear();
    if (_rollback) {
        try {
            _db->exec("ROLLBACK");
        } catch (const pg::Error &) {}
        // What the cache took from the writes of this scope was never stored.
        _store.forgetPaths(written);
        try {
            loadIndexes();
        } catch (const pg::Error &) {}
        if (commit)
            throw pg::Error({}, QStringLiteral("A statement of the commit failed; nothing was stored"),
                            lost ? pg::Error::Kind::ConnectionLost : pg::Error::Kind::Refused);
        return;
    }
    try {
        if (!written.empty())
            pg::NotificationListener::notify(*_db, kDocumentsChannel, QString::number(_store._version));
        _db->exec("COMMIT");
    } catch (...) {
        _store.forgetPaths(written);
        // A notification lost with the connection leaves the transaction open on this side:
        // until its ROLLBACK, every later statement (the catch-up reads too) would fail.
        try {
            if (_db->inTransaction()) _db->exec("ROLLBACK");
        } catch (const pg::Error &) {}
        throw;
    }
    _seen = std::max(_seen, _store._version);
    announceLater();
}

void PostgresDocuments::catchUp() {
    // The newest version is read first: outside the commit lock another process may commit
    // between the two reads, and a version read after the rows would count its paths as seen
    // without their leaving the caches (its writes then missed by listeners, and read stale by
    // this process's next commit).
    const std::int64_t newest = newestVersion();
    const pg::Result rows = _db->query("SELECT path, version FROM docs WHERE version > $1"
                                       " UNION ALL SELECT path, version FROM doc_tombstones WHERE version > $1",
                                       pg::Params::of(_seen));
    std::vector<QString> paths;
    for (int r = 0; r < rows.rows(); ++r) {
        paths.push_back(rows.text(r, 0));
        _seen = std::max(_seen, rows.int64(r, 1));
    }
    _seen = std::max(_seen, newest);
    _store._version = std::max(_store._version, _seen);
    if (paths.empty()) return;
    _store.forgetPaths(paths);
    _toAnnounce.insert(_toAnnounce.end(), paths.begin(), paths.end());
}

void PostgresDocuments::onNotified(int senderPid) {
    if (senderPid == _db->backendPid() || inScope()) return;
    try {
        catchUp();
        loadIndexes();
    } catch (const pg::Error &e) {
        qWarning().noquote() << "[CloudDb] cannot read what another server process wrote:" << e.what();
        return;
    }
    announceLater();
}

void PostgresDocuments::announceLater() {
    if (_toAnnounce.empty() || _announcePosted) return;
    _announcePosted = true;
    QTimer::singleShot(0, _context.get(), [this] {
        _announcePosted = false;
        std::vector<QString> paths = std::move(_toAnnounce);
        _toAnnounce.clear();
        if (!_store._changedElsewhere || paths.empty()) return;
        std::sort(paths.begin(), paths.end());
        paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
        std::vector<std::pair<QString, DocPtr>> changes;
        try {
            for (const QString &p : paths) changes.emplace_back(p, _store.get(p));
        } catch (const CloudException &e) {
            qWarning().noquote() << "[CloudDb] cannot read what another server process wrote:" << e.message();
            return;
        }
        _store._changedElsewhere(changes);
    });
}

// ---- reads

void PostgresDocuments::eachDoc(const QByteArray &query, const pg::Params &params, const std::function<void(const DocPtr &)> &fn) {
    const pg::Result rows = _db->query(query, params);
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
        _db->query("DELETE FROM doc_order_index WHERE path = $1 AND field = $2", pg::Params::of(path, field));
        return;
    }
    _db->query("INSERT INTO doc_order_index(path, field, parent, key) VALUES($1, $2, $3, $4)"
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
        _db->query("DELETE FROM doc_pair_index WHERE path = $1 AND equal_field = $2 AND field = $3", pg::Params::of(path, equal, order));
        return;
    }
    _db->query("INSERT INTO doc_pair_index(path, equal_field, field, parent, equal_key, key) VALUES($1, $2, $3, $4, $5, $6)"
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
        _db->query("DELETE FROM doc_due WHERE name = $1 AND path = $2", pg::Params::of(name, path));
        return;
    }
    _db->query("INSERT INTO doc_due(name, path, due_us) VALUES($1, $2, $3) ON CONFLICT (name, path) DO UPDATE SET due_us = EXCLUDED.due_us",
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
    _db->query("INSERT INTO docs(path, parent, cid, data, create_us, update_us, version, size)"
               " VALUES($1, $2, $3, $4::jsonb, $5, $6, $7, $8)"
               " ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data, create_us = EXCLUDED.create_us,"
               " update_us = EXCLUDED.update_us, version = EXCLUDED.version, size = EXCLUDED.size",
               pg::Params::of(path, parent, lastSegment(parent))
                   .addUtf8(JsonDocumentCodec::encode(doc.data))
                   .add(doc.createTime.micros())
                   .add(doc.updateTime.micros())
                   .add(doc.version)
                   .add(doc.encodedSize));
    _db->query("DELETE FROM doc_tombstones WHERE path = $1", pg::Params::of(path));
    noteWritten(path);
}

void PostgresDocuments::deleteDoc(const QString &path, std::int64_t version) {
    _db->query("DELETE FROM docs WHERE path = $1", pg::Params::of(path));
    _db->query("INSERT INTO doc_tombstones(path, version) VALUES($1, $2) ON CONFLICT (path) DO UPDATE SET version = EXCLUDED.version",
               pg::Params::of(path, version));
    noteWritten(path);
}

void PostgresDocuments::noteDeletions(const std::set<QString> &parents, std::int64_t version) {
    _db->query("INSERT INTO doc_meta(key, value) VALUES('version_floor', $1) ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value",
               pg::Params::of(version));
    for (const QString &parent : parents) {
        _db->query("INSERT INTO doc_deletions(parent, version) VALUES($1, $2) ON CONFLICT (parent) DO UPDATE SET version = EXCLUDED.version",
                   pg::Params::of(parent, version));
        // The collection's own values go with its last document.
        _db->query("DELETE FROM doc_derived WHERE path = $1 AND NOT EXISTS (SELECT 1 FROM docs WHERE parent = $1)", pg::Params::of(parent));
    }
}

void PostgresDocuments::setApplied(const DocumentStore::AppliedWrite &applied, std::int64_t version) {
    _db->query("INSERT INTO doc_applied_writes(client, last_id, version) VALUES($1, $2, $3)"
               " ON CONFLICT (client) DO UPDATE SET last_id = EXCLUDED.last_id, version = EXCLUDED.version",
               pg::Params::of(applied.client, applied.id, version));
}

std::pair<std::int64_t, std::int64_t> PostgresDocuments::lastApplied(const QString &client) {
    const pg::Result rows = _db->query("SELECT last_id, version FROM doc_applied_writes WHERE client = $1", pg::Params::of(client));
    if (rows.rows() == 0) return {0, 0};
    return {rows.int64(0, 0), rows.int64(0, 1)};
}

void PostgresDocuments::recordRejected(const DocumentStore::AppliedWrite &write, const QString &code, const QString &message) {
    setApplied(write, _store._version);
    _db->query("INSERT INTO doc_rejected_writes(client, id, code, message) VALUES($1, $2, $3, $4)"
               " ON CONFLICT (client, id) DO UPDATE SET code = EXCLUDED.code, message = EXCLUDED.message",
               pg::Params::of(write.client, write.id, code, message));
    _db->query("DELETE FROM doc_rejected_writes WHERE client = $1 AND id <= $2", pg::Params::of(write.client, write.id - 1000));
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
    const pg::Result rows = _db->query("SELECT (SELECT MAX(version) FROM docs WHERE parent = $1),"
                                       " (SELECT version FROM doc_deletions WHERE parent = $1)",
                                       pg::Params::of(parent));
    DocumentStore::CollectionMark mark;
    if (!rows.isNull(0, 0)) mark.newestVersion = rows.int64(0, 0);
    if (!rows.isNull(0, 1)) mark.lastDeletion = rows.int64(0, 1);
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
    // Inside a commit's scope its transaction holds these writes too.
    std::optional<pg::Transaction> tx;
    if (!inScope()) tx.emplace(*_db);
    std::set<QString> collections;
    for (const auto &[path, value] : values) collections.insert({parentOf(path), path});
    for (const QString &parent : collections)
        _db->query("DELETE FROM doc_derived_gone WHERE parent = $1 AND name = $2", pg::Params::of(parent, name));
    for (const auto &[path, value] : values) {
        if (!value) {
            _db->query("DELETE FROM doc_derived WHERE path = $1 AND name = $2", pg::Params::of(path, name));
            continue;
        }
        _db->query("INSERT INTO doc_derived(path, name, parent, value) VALUES($1, $2, $3, $4)"
                   " ON CONFLICT (path, name) DO UPDATE SET parent = EXCLUDED.parent, value = EXCLUDED.value",
                   pg::Params::of(path, name, parentOf(path)).addBytes(*value));
    }
    if (tx) tx->commit();
}

void PostgresDocuments::forgetDerivedOf(const QString &path, std::int64_t deletion) {
    _db->query("INSERT INTO doc_derived_gone(parent, name, version, path, value)"
               " SELECT parent, name, $1, path, value FROM doc_derived WHERE path = $2 ON CONFLICT DO NOTHING",
               pg::Params::of(deletion, path));
    _db->query("DELETE FROM doc_derived WHERE path = $1", pg::Params::of(path));
}

} // namespace qh::platform::cloud::detail
