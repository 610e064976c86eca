#include "platform/sqlite/sqlite.h"

#include "platform/os/owner_only.h"
#include "platform/sqlite/lossless_utf8.h"

#include <sqlite3.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

namespace qh::platform::sqlite {

Error::Error(int code, const QString &message)
    : std::runtime_error(message.toStdString()), _code(code) {}

bool Error::isCorrupt() const {
    const int primary = _code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

struct Database::Cache {
    std::unordered_map<std::string, Statement> statements;
    // By where the text was, for the literals nearly every call passes: no copy or hash of
    // the text, only a comparison (the same address may hold another text next time).
    std::unordered_map<const char *, std::pair<const std::string *, Statement *>> byAddress;
};

// One worker thread per connection that asked, woken by the commit hook, checkpointing
// PASSIVE (never waiting on a lock, so the app's own commits go on meanwhile). A passive pass
// copies only the frames there were when it began, so under steady commits it never reaches the
// log's end and the log is never started afresh: once the log passes the bound, the worker
// takes the write lock between two commits, folds in the rest and waits out the readers
// (RESTART), so the next commit writes the log from its start. The file is kept, not cut and
// grown again (that costs the commits more), and journal_size_limit trims what lies past the bound.
struct Database::Checkpointer {
    std::string file;
    int pages = 1000;
    std::int64_t logBound = Database::LogBound;
    std::mutex lock;
    std::condition_variable wake;
    bool wanted = false;
    bool stopping = false;
    // Frames in the log when the last checkpoint ran: while the app keeps writing, a checkpoint
    // cannot start the log afresh, and the next one waits until as much again has been added.
    std::atomic<int> logAtLast{0};
    std::thread worker;

    // While the restart waits for the write lock or for readers, a committing connection waits
    // for it: so it tries often and gives up soon (some 0.1-0.3 s). A reader that holds an old
    // view keeps any log from starting afresh; the next try then waits for another quarter of
    // the bound.
    static constexpr int CutTries = 2500;
    static constexpr auto CutRetry = std::chrono::microseconds(50);
    int cutTries = 0;
    static int cutBusy(void *self, int) {
        auto *c = static_cast<Checkpointer *>(self);
        if (++c->cutTries > CutTries) return 0;
        std::this_thread::sleep_for(CutRetry);
        return 1;
    }

    void run() {
        sqlite3 *own = nullptr;
        std::int64_t frameBytes = 4096 + 24;
        std::int64_t cutAt = logBound;  // log bytes
        int logBefore = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> held(lock);
                wake.wait(held, [this] { return wanted || stopping; });
                if (stopping) break;
                wanted = false;
            }
            if (!own) {
                if (sqlite3_open_v2(file.c_str(), &own, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
                    sqlite3_close_v2(own);
                    own = nullptr;
                    continue;
                }
                sqlite3_busy_handler(own, &Checkpointer::cutBusy, this);
            }
            // A connection finds the file in WAL mode only once it has read it.
            if (sqlite3_exec(own, "PRAGMA schema_version", nullptr, nullptr, nullptr) != SQLITE_OK) continue;
            sqlite3_stmt *size = nullptr;
            if (sqlite3_prepare_v2(own, "PRAGMA page_size", -1, &size, nullptr) != SQLITE_OK) continue;
            if (sqlite3_step(size) == SQLITE_ROW) frameBytes = sqlite3_column_int64(size, 0) + 24;
            sqlite3_finalize(size);
            int log = 0;
            if (sqlite3_wal_checkpoint_v2(own, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, nullptr) != SQLITE_OK || log < 0) continue;
            logAtLast = log;
            if (log < logBefore) cutAt = logBound;  // started afresh since
            logBefore = log;
            const std::int64_t bytes = std::int64_t(log) * frameBytes;
            if (bytes < cutAt) continue;
            // Most of the log is in the file now: the restart holds the write lock only for the rest.
            cutTries = 0;
            if (sqlite3_wal_checkpoint_v2(own, nullptr, SQLITE_CHECKPOINT_RESTART, &log, nullptr) == SQLITE_OK) {
                logAtLast = logBefore = 0;
                cutAt = logBound;
            } else {
                cutAt = bytes + logBound / 4;
            }
        }
        if (own) sqlite3_close_v2(own);
    }
    void stop() {
        {
            std::lock_guard<std::mutex> held(lock);
            stopping = true;
        }
        wake.notify_one();
        if (worker.joinable()) worker.join();
    }
    static int afterCommit(void *self, sqlite3 *, const char *, int logPages) {
        auto *c = static_cast<Checkpointer *>(self);
        const int last = c->logAtLast;
        // A log started afresh counts from nothing again.
        const int added = logPages >= last ? logPages - last : logPages;
        if (added >= c->pages) {
            {
                std::lock_guard<std::mutex> held(c->lock);
                c->wanted = true;
            }
            c->wake.notify_one();
        }
        return SQLITE_OK;
    }
};

// Every store is the person's alone. SQLite gives the journal, WAL and shared-memory files it
// creates the main file's mode, so the main file is made 0600 before SQLite opens it; what an
// earlier version left wider is narrowed first.
static void prepareOwnerOnly(const QString &path) {
    if (path.isEmpty() || path == QLatin1String(":memory:")) return;
    os::OwnerOnly::makeFile(path);
    for (const char *suffix : {"-wal", "-shm", "-journal"}) os::OwnerOnly::narrow(path + QLatin1String(suffix));
}

Database::Database(const QString &path, bool readOnly) {
    if (!readOnly) prepareOwnerOnly(path);
    const int flags = readOnly ? SQLITE_OPEN_READONLY
                               : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        sqlite3_close_v2(db);
        throw Error(rc, msg);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    _db = db;
    _cache = new Cache;
    // What is deleted is overwritten, not left readable in free pages of the file.
    if (!readOnly) exec("PRAGMA secure_delete=ON");
}

void Database::scrub() {
    // The write-ahead log still holds every page as it was before the delete: fold it in and
    // cut it to nothing, rebuild the file without free pages, and cut the log VACUUM wrote.
    exec("PRAGMA wal_checkpoint(TRUNCATE)");
    exec("VACUUM");
    exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

Database::~Database() { close(); }

Database::Database(Database &&other) noexcept : _db(other._db), _cache(other._cache), _checkpointer(other._checkpointer) {
    other._db = nullptr;
    other._cache = nullptr;
    other._checkpointer = nullptr;
}

Database &Database::operator=(Database &&other) noexcept {
    if (this != &other) {
        close();
        std::swap(_db, other._db);
        std::swap(_cache, other._cache);
        std::swap(_checkpointer, other._checkpointer);
    }
    return *this;
}

void Database::checkpointOffThread(int pages, std::int64_t logBound) {
    if (!_db || _checkpointer) return;
    const char *file = sqlite3_db_filename(_db, "main");
    if (!file || !*file) return;  // in memory: no log to copy
    auto *c = new Checkpointer;
    c->file = file;
    c->pages = std::max(pages, 1);
    c->logBound = std::max<std::int64_t>(logBound, 1);
    // A log this connection starts afresh (after a pass that reached its end) is cut back to
    // the bound rather than kept at the longest it ever was.
    const std::string limit = "PRAGMA journal_size_limit=" + std::to_string(c->logBound);
    exec(limit.c_str());
    c->worker = std::thread([c] { c->run(); });
    _checkpointer = c;
    // Replaces the automatic checkpoint, which runs inside the commit that fills the log.
    sqlite3_wal_hook(_db, &Checkpointer::afterCommit, c);
}

void Database::close() {
    if (_checkpointer) {
        if (_db) sqlite3_wal_hook(_db, nullptr, nullptr);
        _checkpointer->stop();
        delete _checkpointer;
        _checkpointer = nullptr;
    }
    delete _cache;  // finalises cached statements before the connection goes
    _cache = nullptr;
    if (_db) sqlite3_close_v2(_db);
    _db = nullptr;
}

void Database::exec(const char *sql) {
    char *err = nullptr;
    const int rc = sqlite3_exec(_db, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const QString msg = QString::fromUtf8(err ? err : sqlite3_errmsg(_db));
        sqlite3_free(err);
        throw Error(rc, msg);
    }
}

Statement Database::prepare(const char *sql) {
    sqlite3_stmt *stmt = nullptr;
    const int rc = sqlite3_prepare_v3(_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) throw Error(rc, QString::fromUtf8(sqlite3_errmsg(_db)));
    return Statement(_db, stmt);
}

Statement &Database::cached(const char *sql) {
    if (const auto known = _cache->byAddress.find(sql); known != _cache->byAddress.end() && *known->second.first == sql) {
        known->second.second->reset();
        return *known->second.second;
    }
    auto it = _cache->statements.find(sql);
    if (it == _cache->statements.end()) it = _cache->statements.emplace(sql, prepare(sql)).first;
    _cache->byAddress[sql] = {&it->first, &it->second};
    it->second.reset();
    return it->second;
}

std::int64_t Database::lastInsertRowId() const { return sqlite3_last_insert_rowid(_db); }
int Database::changes() const { return sqlite3_changes(_db); }

bool Database::quickCheck() {
    try {
        Statement st = prepare("PRAGMA quick_check");
        return st.step() && st.text(0) == QLatin1String("ok");
    } catch (const Error &) {
        return false;
    }
}

// ---- Statement

Statement::~Statement() {
    if (_stmt) sqlite3_finalize(_stmt);
}

Statement::Statement(Statement &&other) noexcept
    : _db(other._db), _stmt(other._stmt), _needsReset(other._needsReset), _bound(std::move(other._bound)) {
    other._stmt = nullptr;
}

Statement &Statement::operator=(Statement &&other) noexcept {
    if (this != &other) {
        if (_stmt) sqlite3_finalize(_stmt);
        _db = other._db;
        _stmt = other._stmt;
        _needsReset = other._needsReset;
        _bound = std::move(other._bound);
        other._stmt = nullptr;
    }
    return *this;
}

// Bytes with an owner of their own (not raw data borrowed from someone's buffer) are bound
// where they are, held until the statement is reset: SQLite neither copies nor frees them.
const char *Statement::holdBound(const QByteArray &bytes) {
    if (bytes.isEmpty()) return nullptr;
    QByteArray held = bytes;  // shares its owner's buffer, or borrows the same raw data
    if (!held.data_ptr().isMutable()) return nullptr;
    _bound.push_back(std::move(held));
    return _bound.back().constData();
}

void Statement::check(int rc) const {
    if (rc != SQLITE_OK) throw Error(rc, QString::fromUtf8(sqlite3_errmsg(_db)));
}

#define QH_PREPARE_BIND() do { if (_needsReset) reset(); } while (0)

Statement &Statement::bind(int index, std::nullptr_t) {
    QH_PREPARE_BIND();
    check(sqlite3_bind_null(_stmt, index));
    return *this;
}

Statement &Statement::bind(int index, std::int64_t value) {
    QH_PREPARE_BIND();
    check(sqlite3_bind_int64(_stmt, index, value));
    return *this;
}

Statement &Statement::bind(int index, double value) {
    QH_PREPARE_BIND();
    check(sqlite3_bind_double(_stmt, index, value));
    return *this;
}

// Lossless, so that texts differing only in a lone surrogate half never meet as one key.
Statement &Statement::bind(int index, const QString &text) { return bindText(index, LosslessUtf8::encode(text)); }

Statement &Statement::bindText(int index, const QByteArray &utf8) {
    QH_PREPARE_BIND();
    if (const char *held = holdBound(utf8)) check(sqlite3_bind_text64(_stmt, index, held, utf8.size(), SQLITE_STATIC, SQLITE_UTF8));
    else check(sqlite3_bind_text64(_stmt, index, utf8.constData(), utf8.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement &Statement::bindBlob(int index, const QByteArray &bytes) {
    QH_PREPARE_BIND();
    // A zero-length blob must stay a blob, not NULL.
    if (const char *held = holdBound(bytes)) check(sqlite3_bind_blob64(_stmt, index, held, bytes.size(), SQLITE_STATIC));
    else check(sqlite3_bind_blob64(_stmt, index, bytes.isEmpty() ? "" : bytes.constData(), bytes.size(), SQLITE_TRANSIENT));
    return *this;
}

bool Statement::step() {
    _needsReset = true;
    const int rc = sqlite3_step(_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    const int code = sqlite3_extended_errcode(_db);
    const QString msg = QString::fromUtf8(sqlite3_errmsg(_db));
    sqlite3_reset(_stmt);
    throw Error(code ? code : rc, msg);
}

void Statement::run() {
    while (step()) {}
}

void Statement::reset() {
    sqlite3_reset(_stmt);
    sqlite3_clear_bindings(_stmt);
    _bound.clear();
    _needsReset = false;
}

bool Statement::isNull(int col) const { return sqlite3_column_type(_stmt, col) == SQLITE_NULL; }
std::int64_t Statement::int64(int col) const { return sqlite3_column_int64(_stmt, col); }
double Statement::real(int col) const { return sqlite3_column_double(_stmt, col); }
int Statement::columnType(int col) const { return sqlite3_column_type(_stmt, col); }
int Statement::columnCount() const { return sqlite3_column_count(_stmt); }

QString Statement::text(int col) const {
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(_stmt, col));
    return p ? LosslessUtf8::decode(QByteArrayView(p, sqlite3_column_bytes(_stmt, col))) : QString();
}

QByteArray Statement::blob(int col) const {
    const void *p = sqlite3_column_blob(_stmt, col);
    return p ? QByteArray(static_cast<const char *>(p), sqlite3_column_bytes(_stmt, col)) : QByteArray();
}

// ---- Transaction

// Prepared once: a server commit opens a few of these, and parsing them cost more than running them.
Transaction::Transaction(Database &db) : _db(db), _nested(!sqlite3_get_autocommit(db.handle())) {
    _db.cached(_nested ? "SAVEPOINT nested" : "BEGIN IMMEDIATE").run();
}

Transaction::~Transaction() {
    if (!_done) rollback();
}

void Transaction::commit() {
    _db.cached(_nested ? "RELEASE nested" : "COMMIT").run();
    _done = true;
}

void Transaction::rollback() {
    if (std::exchange(_done, true)) return;
    // An error that ended the whole transaction (a full disk, I/O) leaves nothing to roll back.
    if (sqlite3_get_autocommit(_db.handle())) return;
    try {
        if (!_nested) {
            _db.cached("ROLLBACK").run();
            return;
        }
        _db.cached("ROLLBACK TO nested").run();
        _db.cached("RELEASE nested").run();
    } catch (const Error &) {
    }
}

bool Transaction::ended() const { return !_done && sqlite3_get_autocommit(_db.handle()); }

} // namespace qh::platform::sqlite
