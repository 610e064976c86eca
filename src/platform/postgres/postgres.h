#pragma once
#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// libpq's handles, declared as its header does, so that users of this layer do not need it.
typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace qh::platform::postgres {

// Raised for every failed call; sqlState is the server's five-character code ("40001"), empty
// when the failure is the connection's own (no server, lost connection, library missing).
class Error : public std::runtime_error {
public:
    enum class Kind {
        Refused,         // the server answered with an error, or the call was wrong
        ConnectionLost,  // no live connection: nothing of the statement (or its transaction) took effect
        OutcomeUnknown,  // the connection died after a write or COMMIT was sent: it may be stored
    };
    Error(const QString &sqlState, const QString &message, Kind kind = Kind::Refused);
    const QString &sqlState() const { return _sqlState; }
    // The transaction lost a race with another one and may simply run again.
    bool isRetryable() const;
    bool isUniqueViolation() const { return _sqlState == QLatin1String("23505"); }
    bool isConnectionLost() const { return _kind == Kind::ConnectionLost; }
    bool isOutcomeUnknown() const { return _kind == Kind::OutcomeUnknown; }
    // The database is away or short of something for a while (lost, unreachable, not answering
    // in time, shutting down, starting up, out of connections or disk, a lock waited on too
    // long, a race lost to another transaction): nothing of the statement took effect, and the
    // same statement may succeed when sent again.
    bool isPassingOutage() const;

private:
    QString _sqlState;
    Kind _kind;
};

// Whether libpq can be opened here (it is opened at the first connection, not with the app);
// why not in `why`.
bool libraryAvailable(QString *why = nullptr);

// Values for one statement's $1, $2, …, sent apart from the SQL text: a value never becomes SQL.
class Params {
public:
    Params &null();
    Params &add(std::int64_t value);
    Params &add(int value) { return add(std::int64_t(value)); }
    Params &add(bool value);
    // Sent in full precision (shortest text that reads back the same double), ±Infinity and NaN too.
    Params &add(double value);
    Params &add(const QString &text);
    Params &add(const char *text) { return add(QString::fromUtf8(text)); }
    // Sent as binary bytea.
    Params &addBytes(const QByteArray &bytes);
    // Text already in UTF-8 (jsonb, a number's text).
    Params &addUtf8(const QByteArray &utf8);

    template <typename... Ts> static Params of(const Ts &...values) {
        Params p;
        (p.add(values), ...);
        return p;
    }

    int size() const { return int(_values.size()); }

private:
    friend class Connection;
    struct Value {
        std::optional<QByteArray> bytes;
        bool binary = false;
        unsigned int type = 0;  // 0: the server infers it from the statement
    };
    std::vector<Value> _values;
};

// One statement's answer, rows read by column number or name. Text results are converted on
// reading: a column read as the wrong kind throws Error.
class Result {
public:
    Result() = default;
    explicit Result(PGresult *result);
    ~Result();
    Result(Result &&other) noexcept;
    Result &operator=(Result &&other) noexcept;
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;

    int rows() const;
    int columns() const;
    // The column named `name`, -1 when there is none.
    int column(const char *name) const;
    // Rows a statement without result rows changed (UPDATE, DELETE, INSERT).
    std::int64_t affected() const;

    bool isNull(int row, int col) const;
    std::int64_t int64(int row, int col) const;
    double real(int row, int col) const;
    bool boolean(int row, int col) const;
    QString text(int row, int col) const;
    QByteArray utf8(int row, int col) const;
    // A bytea column.
    QByteArray bytes(int row, int col) const;
    // The first column of the first row, or fallback when there is no row or it is null.
    std::int64_t scalarInt64(std::int64_t fallback = 0) const;

private:
    const char *raw(int row, int col) const;
    PGresult *_result = nullptr;
};

// How long a caller waits on the database at most: to connect, and for each statement's answer
// (the server cancels a statement at this limit too; the connection is dropped when even the
// cancelled answer does not come, as from a frozen server).
struct Limits {
    std::chrono::milliseconds connect{3000};
    std::chrono::milliseconds statement{5000};
    // These defaults, or QUARNHOLD_DATABASE_TIMEOUT_MS (milliseconds, for both) when set.
    static Limits standard();
};

class Reachability;

// One statement of a pipeline: its text and values, prepared once per connection as query()
// prepares, or planned for its values each time.
struct Statement {
    QByteArray sql;
    Params params;
    bool prepared = true;
};

// One connection, opened from a postgresql:// URI or libpq's keyword form (what it leaves out
// comes from the PG* environment variables, as libpq reads them). Where it names several hosts,
// each is tried in turn with the connect limit of its own. A server that answers but has no slot
// left ("too many clients") fails that connection alone: the database is not counted away. The
// connection names the process in pg_stat_activity ("<program> <pid>") unless the URI sets
// application_name. Not shared between threads.
//
// A connection the server dropped (restart, pg_terminate_backend, network) is opened again at
// the next statement. A statement that met the loss is sent again on the new connection only
// when that cannot store anything twice: a read or BEGIN outside a transaction. Inside a
// transaction the rest of it fails as ConnectionLost until ROLLBACK (the server rolled it back);
// a COMMIT or a write on its own whose answer was lost is OutcomeUnknown, never repeated.
//
// Every connection of the process to one database shares what it knows of its reach: once one of
// them cannot connect, or gets no answer within its limit, the database counts as away and every
// statement on any of them fails at once as ConnectionLost (nobody waits on a frozen server
// again) while a thread of the layer tries to connect, every second at most; the first answer
// ends that.
class Connection {
public:
    // Throws Error when the URI is not a postgresql:// one or the server cannot be reached.
    explicit Connection(const QString &uri, Limits limits = Limits::standard());
    ~Connection();
    Connection(Connection &&other) noexcept;
    Connection &operator=(Connection &&other) noexcept;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Statements without parameters (schema, BEGIN/COMMIT); several may be separated by ';'.
    void exec(const char *sql);
    // One statement with its parameters; throws Error when the server refuses it.
    Result query(const char *sql, const Params &params = {});
    Result query(const QByteArray &sql, const Params &params = {}) { return query(sql.constData(), params); }
    // The same, planned for its values at every call instead of prepared once: for a statement
    // whose best plan follows the table's size, which a plan kept from when the table was small
    // would not (PostgreSQL plans a kept statement again only after its tables were analysed).
    Result queryPlannedEachTime(const char *sql, const Params &params = {});
    Result queryPlannedEachTime(const QByteArray &sql, const Params &params = {}) {
        return queryPlannedEachTime(sql.constData(), params);
    }
    // Statements sent at once and answered together, in one round trip (libpq's pipeline mode):
    // for statements that need none of each other's answers. The first one refused throws, and
    // those after it do not run (in a transaction, which then takes only ROLLBACK); outside a
    // transaction they run as one of their own. Single statements only (no ';' between two).
    std::vector<Result> pipeline(const std::vector<Statement> &statements);
    // A write of the open transaction whose answer nothing waits for: sent ahead of the next
    // statement, in its round trip, and its refusal thrown by that statement, which then does
    // not run. Outside a transaction it runs at once. A ROLLBACK drops what still waits.
    void later(const QByteArray &sql, const Params &params = {});
    // Sends what waits for the next statement now, alone (a refusal of it throws here).
    void sendLater();
    // Quoted for the one place SQL takes a name and no parameter (LISTEN, CREATE DATABASE).
    QByteArray quoteIdentifier(const QString &name);
    // The server process behind this connection (what a notification names as its sender).
    int backendPid() const;
    bool inTransaction() const;
    // In a transaction that a refused statement or a lost connection ended: only ROLLBACK is
    // accepted (COMMIT would silently roll back).
    bool transactionFailed() const;
    // The transaction ended with its connection (the server rolled it back); true until ROLLBACK.
    bool transactionLost() const { return _transactionLost; }
    // The live connection, or null while it is lost.
    PGconn *handle() const { return _conn; }
    const Limits &limits() const { return _limits; }
    // Runs after the connection was opened again (not at its first opening), before the
    // statement that opened it is sent: whoever ties what it knows to the server it talks to
    // checks that server there. It may run statements on this connection.
    void onReopened(std::function<void()> fn) { _onReopened = std::move(fn); }

private:
    void check(PGresult *result, const char *what, Error::Kind kind = Error::Kind::Refused);
    Result send(const char *sql, const Params &params, bool prepare);
    // Sends one statement through send, opening the connection again where it was lost and
    // sending once more where that is safe; throws like check.
    PGresult *run(const char *sql, const std::function<int()> &send, const char *what);
    // The same for any exchange: `word` is the statement its ending and repeat are judged by,
    // `answer` sends and collects (true in its argument when the deadline passed first).
    PGresult *runExchange(const QByteArray &word, bool repeat, const std::function<PGresult *(bool *)> &answer, const char *what);
    // Statements and what waited for them, as one pipeline; the answer of each.
    std::vector<Result> runPipeline(const std::vector<const Statement *> &statements);
    // One sending of it; *stale when a name it used was gone outside a transaction.
    std::vector<Result> runPipelineOnce(const std::vector<const Statement *> &statements, bool *stale);
    void reopen();
    void drop();
    // The name of `sql` prepared on this connection with these parameter types, preparing it
    // at its first use; empty where it cannot be (then it is sent unnamed).
    QByteArray preparedName(const char *sql, const std::vector<unsigned int> &types);
    struct Prepared {
        QByteArray name;
        std::vector<unsigned int> types;
    };
    PGconn *_conn = nullptr;
    // What this connection's server process has prepared: gone with the connection.
    std::map<std::string, Prepared> _prepared;
    // Writes sent with the next statement (later()).
    std::vector<Statement> _later;
    int _preparedCount = 0;
    bool _transactionLost = false;
    // How many times a server of the database had stopped answering when this one was opened.
    int _frozenSeen = 0;
    Limits _limits;
    std::shared_ptr<Reachability> _reach;
    std::function<void()> _onReopened;
    int _opens = 0;
    bool _inReopened = false;
};

// Whether every connection of this process to the database at `uri` counts it as away just now
// (why in `why`): a caller may answer at once instead of trying.
bool databaseAway(const QString &uri, QString *why = nullptr);

// BEGIN on construction (serializable when asked), ROLLBACK unless commit() ran.
class Transaction {
public:
    enum Isolation { ReadCommitted, Serializable };
    explicit Transaction(Connection &conn, Isolation isolation = ReadCommitted);
    ~Transaction();
    void commit();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

private:
    Connection &_conn;
    bool _done = false;
};

// Runs fn in a transaction of its own and commits it, running it again from the start when it
// loses a race with another transaction (serialization failure, deadlock), up to `attempts`
// times, and once more when the connection was lost before the commit was sent; the last
// failure is thrown. fn must leave nothing behind outside the database that a
// second run would repeat.
void runTransaction(Connection &conn, const std::function<void()> &fn,
                    Transaction::Isolation isolation = Transaction::Serializable, int attempts = 10);

// Whether a pooler between this process and the database hands its server sessions out per
// transaction or per statement (PgBouncer's transaction and statement modes), so that what one
// session holds (prepared statements, settings, LISTEN, session locks) can meet another client
// or be gone at the next statement. Told by the server process each statement runs on: with
// sessions of their own, directly or pooled per session, two connections never share one. Both
// connections to the same database, outside a transaction.
bool serverSessionsShared(Connection &first, Connection &second);
// Of a connection whose server sessions are shared: whether the pooler hands them out per
// statement (it refuses a transaction of several statements, PgBouncer's statement mode) rather
// than per transaction.
bool sessionsSharedPerStatement(Connection &conn);

// Whether `text` is a connection string libpq takes: a postgresql:// (or postgres://) URI, or
// its keyword form ("host=a,b port=5432 dbname=quarnhold target_session_attrs=read-write").
bool isConnectionString(const QString &text);

// The text of a value as a channel name or other identifier may hold: lower-case letters,
// digits and '_' only.
bool isPlainIdentifier(const QString &name);

} // namespace qh::platform::postgres
