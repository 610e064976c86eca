#include "platform/postgres/postgres.h"

#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

namespace qh::platform::postgres {

namespace {

// Type oids from the server's catalogue (pg_type), fixed since its first releases.
constexpr Oid ByteaOid = 17;

// The server's notices ("already exists, skipping") are not the app's log.
void quietNotices(void *, const char *) {}

QString errorText(const char *text) {
    return QString::fromUtf8(text).trimmed();
}

// The statement's first word, upper-cased, and whether the text holds only one statement.
QByteArray leadingWord(const char *sql, bool *single) {
    const QByteArray text = QByteArray(sql).trimmed();
    if (single) *single = !text.chopped(text.endsWith(';') ? 1 : 0).contains(';');
    qsizetype end = 0;
    while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]))) ++end;
    return text.left(end).toUpper();
}

// Sending it again on a new connection cannot store anything twice: a read, or the start of a
// transaction (a SELECT may take a sequence value; one lost to a repeat is only a gap).
bool repeatable(const char *sql) {
    bool single = false;
    const QByteArray word = leadingWord(sql, &single);
    return single && (word == "SELECT" || word == "BEGIN" || word == "SHOW" || word == "SET");
}

} // namespace

Error::Error(const QString &sqlState, const QString &message, Kind kind)
    : std::runtime_error(message.toStdString()), _sqlState(sqlState), _kind(kind) {}

bool Error::isRetryable() const {
    // serialization_failure, deadlock_detected
    return _sqlState == QLatin1String("40001") || _sqlState == QLatin1String("40P01");
}

bool isPlainIdentifier(const QString &name) {
    if (name.isEmpty() || name.size() > 63) return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_')) return false;
    }
    return true;
}

// --- Params

Params &Params::null() {
    _values.push_back({});
    return *this;
}

Params &Params::add(std::int64_t value) {
    return addUtf8(QByteArray::number(qlonglong(value)));
}

Params &Params::add(bool value) {
    return addUtf8(value ? QByteArrayLiteral("true") : QByteArrayLiteral("false"));
}

Params &Params::add(double value) {
    if (std::isnan(value)) return addUtf8("NaN");
    if (std::isinf(value)) return addUtf8(value > 0 ? "Infinity" : "-Infinity");
    std::array<char, 32> buffer{};
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
    return addUtf8(QByteArray(buffer.data(), int(end - buffer.data())));
}

Params &Params::add(const QString &text) {
    return addUtf8(text.toUtf8());
}

Params &Params::addBytes(const QByteArray &bytes) {
    _values.push_back({bytes, true, ByteaOid});
    return *this;
}

Params &Params::addUtf8(const QByteArray &utf8) {
    _values.push_back({utf8, false, 0});
    return *this;
}

// --- Result

Result::Result(PGresult *result) : _result(result) {}

Result::~Result() {
    if (_result) PQclear(_result);
}

Result::Result(Result &&other) noexcept : _result(other._result) { other._result = nullptr; }

Result &Result::operator=(Result &&other) noexcept {
    if (this != &other) {
        if (_result) PQclear(_result);
        _result = other._result;
        other._result = nullptr;
    }
    return *this;
}

int Result::rows() const { return _result ? PQntuples(_result) : 0; }
int Result::columns() const { return _result ? PQnfields(_result) : 0; }
int Result::column(const char *name) const { return _result ? PQfnumber(_result, name) : -1; }

std::int64_t Result::affected() const {
    if (!_result) return 0;
    const char *n = PQcmdTuples(_result);
    return n && *n ? std::strtoll(n, nullptr, 10) : 0;
}

const char *Result::raw(int row, int col) const {
    if (!_result || row < 0 || row >= rows() || col < 0 || col >= columns())
        throw Error({}, QStringLiteral("no cell %1,%2 in a result of %3 rows").arg(row).arg(col).arg(rows()));
    return PQgetvalue(_result, row, col);
}

bool Result::isNull(int row, int col) const {
    raw(row, col);
    return PQgetisnull(_result, row, col) == 1;
}

std::int64_t Result::int64(int row, int col) const {
    const char *text = raw(row, col);
    std::int64_t value = 0;
    const char *end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || ptr != end || ptr == text)
        throw Error({}, QStringLiteral("column %1 is not an integer: %2").arg(col).arg(QString::fromUtf8(text)));
    return value;
}

double Result::real(int row, int col) const {
    const QByteArray text(raw(row, col));
    if (text == "NaN") return std::nan("");
    if (text == "Infinity") return HUGE_VAL;
    if (text == "-Infinity") return -HUGE_VAL;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(text.constData(), text.constData() + text.size(), value);
    if (ec != std::errc() || ptr != text.constData() + text.size() || text.isEmpty())
        throw Error({}, QStringLiteral("column %1 is not a number: %2").arg(col).arg(QString::fromUtf8(text)));
    return value;
}

bool Result::boolean(int row, int col) const {
    const char *text = raw(row, col);
    if (text[0] == 't' && text[1] == 0) return true;
    if (text[0] == 'f' && text[1] == 0) return false;
    throw Error({}, QStringLiteral("column %1 is not a boolean").arg(col));
}

QString Result::text(int row, int col) const {
    return QString::fromUtf8(utf8(row, col));
}

QByteArray Result::utf8(int row, int col) const {
    const char *text = raw(row, col);
    return QByteArray(text, PQgetlength(_result, row, col));
}

QByteArray Result::bytes(int row, int col) const {
    const char *text = raw(row, col);
    if (PQgetisnull(_result, row, col)) return {};
    if (text[0] != '\\' || text[1] != 'x')
        throw Error({}, QStringLiteral("column %1 is not bytea").arg(col));
    size_t length = 0;
    unsigned char *decoded = PQunescapeBytea(reinterpret_cast<const unsigned char *>(text), &length);
    if (!decoded) throw Error({}, QStringLiteral("out of memory"));
    QByteArray out(reinterpret_cast<const char *>(decoded), qsizetype(length));
    PQfreemem(decoded);
    return out;
}

std::int64_t Result::scalarInt64(std::int64_t fallback) const {
    if (rows() == 0 || columns() == 0 || isNull(0, 0)) return fallback;
    return int64(0, 0);
}

// --- Connection

Connection::Connection(const QString &uri) {
    if (!uri.startsWith(QLatin1String("postgresql://")) && !uri.startsWith(QLatin1String("postgres://")))
        throw Error({}, QStringLiteral("not a postgresql:// address"));
    QString why;
    if (!libraryAvailable(&why)) throw Error({}, QStringLiteral("libpq is not installed: ") + why);
    PGconn *conn = PQconnectdb(uri.toUtf8().constData());
    if (!conn) throw Error({}, QStringLiteral("out of memory"));
    if (PQstatus(conn) != CONNECTION_OK) {
        const QString message = errorText(PQerrorMessage(conn));
        PQfinish(conn);
        throw Error({}, message);
    }
    PQsetNoticeProcessor(conn, quietNotices, nullptr);
    _conn = conn;
    // Every text the layer sends and reads is UTF-8, whatever the database's default; times and
    // numbers are not read as text, so the rest of the session stays as the server sets it.
    exec("SET client_encoding TO 'UTF8'");
}

Connection::~Connection() {
    if (_conn) PQfinish(_conn);
}

Connection::Connection(Connection &&other) noexcept
    : _conn(other._conn), _transactionLost(other._transactionLost), _backoff(other._backoff), _nextReopen(other._nextReopen) {
    other._conn = nullptr;
}

Connection &Connection::operator=(Connection &&other) noexcept {
    if (this != &other) {
        if (_conn) PQfinish(_conn);
        _conn = other._conn;
        _transactionLost = other._transactionLost;
        _backoff = other._backoff;
        _nextReopen = other._nextReopen;
        other._conn = nullptr;
    }
    return *this;
}

void Connection::reopen() {
    const auto now = std::chrono::steady_clock::now();
    if (now < _nextReopen)
        throw Error({}, QStringLiteral("the connection to the database was lost; it is opened again shortly"), Error::Kind::ConnectionLost);
    PQreset(_conn);
    if (PQstatus(_conn) != CONNECTION_OK) {
        _backoff = std::clamp(_backoff * 2, FirstBackoff, LongestBackoff);
        _nextReopen = now + _backoff;
        throw Error({}, QStringLiteral("the database cannot be reached: ") + errorText(PQerrorMessage(_conn)),
                    Error::Kind::ConnectionLost);
    }
    _backoff = {};
    _nextReopen = {};
    PGresult *result = PQexec(_conn, "SET client_encoding TO 'UTF8'");
    check(result, "statement", Error::Kind::ConnectionLost);
    PQclear(result);
}

PGresult *Connection::run(const char *sql, const std::function<PGresult *()> &send, const char *what) {
    if (!_conn) throw Error({}, QStringLiteral("connection closed"));
    const QByteArray word = leadingWord(sql, nullptr);
    const bool ending = word == "ROLLBACK" || word == "COMMIT" || word == "END";
    if (_transactionLost) {
        // The server rolled the transaction back with its connection: its end is all that is left.
        if (word == "ROLLBACK" || word == "BEGIN") _transactionLost = false;
        if (word == "ROLLBACK") return nullptr;
        if (word != "BEGIN")
            throw Error({}, QStringLiteral("the connection to the database was lost; the transaction was rolled back"),
                        Error::Kind::ConnectionLost);
    }
    if (PQstatus(_conn) == CONNECTION_BAD) {
        if (word == "ROLLBACK") return nullptr;
        reopen();
    }
    const bool inTx = inTransaction();
    PGresult *result = send();
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || PQstatus(_conn) != CONNECTION_BAD) return result;
    if (result) PQclear(result);
    if (word == "ROLLBACK") return nullptr;
    if (!inTx && repeatable(sql)) {
        reopen();
        result = send();
        check(result, what, PQstatus(_conn) == CONNECTION_BAD ? Error::Kind::ConnectionLost : Error::Kind::Refused);
        return result;
    }
    if (inTx && !ending) {
        _transactionLost = true;
        throw Error({}, QStringLiteral("the connection to the database was lost; the transaction was rolled back"),
                    Error::Kind::ConnectionLost);
    }
    throw Error({}, QStringLiteral("the connection to the database was lost before its answer; the write may or may not be stored"),
                Error::Kind::OutcomeUnknown);
}

void Connection::check(PGresult *result, const char *what, Error::Kind kind) {
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
    QString state;
    QString message;
    if (result) {
        if (const char *s = PQresultErrorField(result, PG_DIAG_SQLSTATE)) state = QString::fromLatin1(s);
        message = errorText(PQresultErrorMessage(result));
        PQclear(result);
    } else {
        message = errorText(PQerrorMessage(_conn));
    }
    if (message.isEmpty()) message = QStringLiteral("%1 failed").arg(QLatin1String(what));
    throw Error(state, message, kind);
}

void Connection::exec(const char *sql) {
    PGresult *result = run(sql, [&] { return PQexec(_conn, sql); }, "statement");
    if (!result) return;
    check(result, "statement");
    PQclear(result);
}

Result Connection::query(const char *sql, const Params &params) {
    const int n = params.size();
    const auto count = static_cast<size_t>(n);
    std::vector<Oid> types(count);
    std::vector<const char *> values(count);
    std::vector<int> lengths(count);
    std::vector<int> formats(count);
    for (int i = 0; i < n; ++i) {
        const auto &v = params._values[size_t(i)];
        types[size_t(i)] = v.type;
        // An empty QByteArray's data is "", never null: only a missing value is NULL.
        values[size_t(i)] = v.bytes ? v.bytes->constData() : nullptr;
        lengths[size_t(i)] = v.bytes ? int(v.bytes->size()) : 0;
        formats[size_t(i)] = v.binary ? 1 : 0;
    }
    PGresult *result = run(
        sql, [&] { return PQexecParams(_conn, sql, n, types.data(), values.data(), lengths.data(), formats.data(), 0); }, "query");
    if (!result) return Result();
    check(result, "query");
    return Result(result);
}

QByteArray Connection::quoteIdentifier(const QString &name) {
    const QByteArray utf8 = name.toUtf8();
    char *quoted = PQescapeIdentifier(_conn, utf8.constData(), size_t(utf8.size()));
    if (!quoted) throw Error({}, errorText(PQerrorMessage(_conn)));
    QByteArray out(quoted);
    PQfreemem(quoted);
    return out;
}

int Connection::backendPid() const { return _conn ? PQbackendPID(_conn) : 0; }

bool Connection::inTransaction() const {
    if (!_conn) return false;
    if (_transactionLost) return true;
    const PGTransactionStatusType s = PQtransactionStatus(_conn);
    return s == PQTRANS_INTRANS || s == PQTRANS_INERROR;
}

bool Connection::transactionFailed() const {
    return _conn && (_transactionLost || PQtransactionStatus(_conn) == PQTRANS_INERROR);
}

// --- Transaction

Transaction::Transaction(Connection &conn, Isolation isolation) : _conn(conn) {
    _conn.exec(isolation == Serializable ? "BEGIN ISOLATION LEVEL SERIALIZABLE" : "BEGIN");
}

Transaction::~Transaction() {
    if (_done) return;
    try {
        _conn.exec("ROLLBACK");
    } catch (const Error &) {
        // A lost connection has no transaction left to roll back.
    }
}

void Transaction::commit() {
    _done = true;
    _conn.exec("COMMIT");
}

void runTransaction(Connection &conn, const std::function<void()> &fn, Transaction::Isolation isolation, int attempts) {
    bool reopened = false;
    for (int attempt = 1;; ++attempt) {
        try {
            Transaction tx(conn, isolation);
            fn();
            tx.commit();
            return;
        } catch (const Error &e) {
            // Nothing of a transaction whose connection died before COMMIT was kept.
            if (e.isConnectionLost() && !reopened) {
                reopened = true;
                continue;
            }
            if (!e.isRetryable() || attempt >= attempts) throw;
        }
    }
}

} // namespace qh::platform::postgres
