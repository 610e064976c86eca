#pragma once
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qh::platform::sqlite {

// Raised for every failed SQLite call; code is the SQLite result code.
class Error : public std::runtime_error {
public:
    Error(int code, const QString &message);
    int code() const { return _code; }
    // True when the file is not a database or is damaged.
    bool isCorrupt() const;
private:
    int _code;
};

class Statement;

// One connection. Values only ever reach SQL through bound parameters.
class Database {
public:
    Database() = default;
    // Opens (creating) the file; ":memory:" for an in-memory database. Unless read-only, the file
    // and its journal files are made or narrowed to 0600 first.
    explicit Database(const QString &path, bool readOnly = false);
    ~Database();
    Database(Database &&other) noexcept;
    Database &operator=(Database &&other) noexcept;
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    bool isOpen() const { return _db != nullptr; }
    void close();
    // Runs statements without parameters (schema, pragmas).
    void exec(const char *sql);
    Statement prepare(const char *sql);
    // Prepared once per connection and reused.
    Statement &cached(const char *sql);
    std::int64_t lastInsertRowId() const;
    int changes() const;
    // Leaves nothing deleted readable: checkpoints and truncates the write-ahead log and
    // rebuilds the file. Throws like exec(); not inside a transaction.
    void scrub();
    // Runs a quick integrity check; false when the file is damaged.
    bool quickCheck();
    // The write-ahead log's size past which checkpointOffThread's worker starts it afresh.
    static constexpr std::int64_t LogBound = 64 * 1024 * 1024;
    // For a file in WAL mode: once a commit leaves the log past `pages`, the log is copied into
    // the file (and synced) by a worker on a connection of its own, not by the commit that
    // crossed the line. A commit is as durable as before; it only no longer waits for the copy.
    // Past `logBound` bytes the worker also has the log started afresh, taking the write lock
    // for a moment between two commits (a few ms; a commit meanwhile waits, at most about a
    // quarter of a second when a reader holds an old view).
    void checkpointOffThread(int pages = 1000, std::int64_t logBound = LogBound);
    sqlite3 *handle() const { return _db; }

private:
    sqlite3 *_db = nullptr;
    struct Cache;
    Cache *_cache = nullptr;
    struct Checkpointer;
    Checkpointer *_checkpointer = nullptr;
};

class Statement {
public:
    Statement() = default;
    Statement(sqlite3 *db, sqlite3_stmt *stmt) : _db(db), _stmt(stmt) {}
    ~Statement();
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Parameters are 1-based as in SQLite. Binding resets a statement that has run.
    Statement &bind(int index, std::nullptr_t);
    Statement &bind(int index, std::int64_t value);
    Statement &bind(int index, int value) { return bind(index, std::int64_t(value)); }
    Statement &bind(int index, bool value) { return bind(index, std::int64_t(value ? 1 : 0)); }
    Statement &bind(int index, double value);
    // Stored as LosslessUtf8 and read back by text(): every QString round-trips.
    Statement &bind(int index, const QString &text);
    Statement &bind(int index, const char *text) { return bind(index, QString::fromUtf8(text)); }
    Statement &bindBlob(int index, const QByteArray &bytes);
    Statement &bindText(int index, const QByteArray &utf8);

    // Binds all values in order, starting at 1.
    template <typename... Ts> Statement &bindAll(const Ts &...values) {
        int i = 1;
        (bind(i++, values), ...);
        return *this;
    }

    // True while a row is available.
    bool step();
    // Runs to completion (for statements without result rows).
    void run();
    void reset();

    bool isNull(int col) const;
    std::int64_t int64(int col) const;
    double real(int col) const;
    QString text(int col) const;
    QByteArray blob(int col) const;
    int columnType(int col) const;
    int columnCount() const;

private:
    void check(int rc) const;
    // Where bytes bound in place start (held in _bound), or nullptr when SQLite must copy them.
    const char *holdBound(const QByteArray &bytes);
    sqlite3 *_db = nullptr;
    sqlite3_stmt *_stmt = nullptr;
    bool _needsReset = false;
    // What the texts and blobs bound without a copy point into, until the statement is reset.
    std::vector<QByteArray> _bound;
};

// BEGIN IMMEDIATE on construction; rolls back unless commit() was called. Inside another
// transaction it is a savepoint of it: its commit keeps its statements for the outer one's,
// its rollback undoes them alone.
class Transaction {
public:
    explicit Transaction(Database &db);
    ~Transaction();
    void commit();
    void rollback();
    bool nested() const { return _nested; }
    // The database ended the transaction under it (SQLite rolls back on some errors).
    bool ended() const;
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
private:
    Database &_db;
    bool _nested = false;
    bool _done = false;
};

} // namespace qh::platform::sqlite
