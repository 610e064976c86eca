#include "platform/postgres/postgres.h"

#include <libpq-fe.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include <poll.h>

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

bool Error::isPassingOutage() const {
    if (_kind == Kind::ConnectionLost) return true;
    // connection_exception, insufficient_resources (disk full, out of memory, too many
    // connections), query_canceled (the statement's time limit), lock_not_available (a lock
    // waited on past lock_timeout), admin/crash shutdown, cannot_connect_now (starting up), and a
    // race lost to another transaction (serialization failure, deadlock)
    return _sqlState.startsWith(QLatin1String("08")) || _sqlState.startsWith(QLatin1String("53"))
        || _sqlState == QLatin1String("57014") || _sqlState == QLatin1String("55P03") || _sqlState.startsWith(QLatin1String("57P0"))
        || isRetryable();
}

bool Error::isRetryable() const {
    // serialization_failure, deadlock_detected
    return _sqlState == QLatin1String("40001") || _sqlState == QLatin1String("40P01");
}

bool isConnectionString(const QString &text) {
    if (text.startsWith(QLatin1String("postgresql://")) || text.startsWith(QLatin1String("postgres://"))) return true;
    // libpq's keyword form: key=value pairs, the first one at the start.
    static const QRegularExpression keywordForm(QStringLiteral("^\\s*[A-Za-z_]+\\s*="));
    return keywordForm.match(text).hasMatch();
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

// --- Reachability

// What the connections of this process know of one database's reach, shared between them and
// the thread that tries it while it is away.
class Reachability : public std::enable_shared_from_this<Reachability> {
public:
    static std::shared_ptr<Reachability> of(const QString &uri, const Limits &limits);

    bool away(QString *why) const {
        if (!_away.load(std::memory_order_acquire)) return false;
        if (why) {
            const std::lock_guard lock(_mutex);
            *why = _why;
        }
        return true;
    }
    // Starts the thread that tries the database until it answers.
    void markAway(const QString &why);
    // The same for a server that took a statement and sent nothing back, not even its cancel
    // (frozen, or cut off): every connection of the process opened before is to a server as
    // dead, and is opened again before its next statement instead of waiting on it in turn.
    void markFrozen(const QString &why) {
        _frozen.fetch_add(1, std::memory_order_acq_rel);
        markAway(why);
    }
    int frozenCount() const { return _frozen.load(std::memory_order_acquire); }
    const QByteArray &uri() const { return _uri; }
    std::atomic<int> &lastHost() { return _lastHost; }

private:
    static void probe(std::weak_ptr<Reachability> weak);

    QByteArray _uri;
    Limits _limits;
    // Of the URI's hosts, the one that answered last: tried first, so that once a frozen primary
    // was left for its promoted standby, no connection waits on it again before the standby.
    std::atomic<int> _lastHost{0};
    std::atomic<int> _frozen{0};
    std::atomic<bool> _away{false};
    mutable std::mutex _mutex;
    QString _why;
    bool _probing = false;
};

namespace {

using SteadyClock = std::chrono::steady_clock;

// Waits until the socket is ready for `events` or the deadline passes; false at the deadline.
bool waitForSocket(PGconn *conn, short events, SteadyClock::time_point deadline, short *ready = nullptr) {
    const int fd = PQsocket(conn);
    if (fd < 0) return true;  // nothing to wait on: libpq reports the broken connection itself
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, int(std::min<std::int64_t>(left.count(), 60'000)));
        if (n > 0) {
            if (ready) *ready = p.revents;
            return true;
        }
        if (n < 0 && errno != EINTR) return true;
    }
}

// Writes out what libpq holds for the server, reading meanwhile so that a server that answers
// early cannot block it. False when the connection failed or (timedOut set) the deadline passed.
bool flushOut(PGconn *conn, SteadyClock::time_point deadline, bool *timedOut) {
    for (;;) {
        const int flushed = PQflush(conn);
        if (flushed == 0) return true;
        if (flushed < 0) return false;
        short ready = 0;
        if (!waitForSocket(conn, POLLIN | POLLOUT, deadline, &ready)) {
            *timedOut = true;
            return false;
        }
        // A broken connection shows when the answers are read.
        if ((ready & POLLIN) && !PQconsumeInput(conn)) return true;
    }
}

// Sends through `send` and collects the answer (the first error, else the last result) by the
// deadline. Null when the connection broke (libpq says why) or, with timedOut set, the deadline
// passed first.
PGresult *exchange(PGconn *conn, const std::function<int()> &send, SteadyClock::time_point deadline, bool *timedOut) {
    *timedOut = false;
    if (!send()) return nullptr;
    if (!flushOut(conn, deadline, timedOut)) return nullptr;
    PGresult *kept = nullptr;
    for (;;) {
        while (PQisBusy(conn) && PQstatus(conn) != CONNECTION_BAD) {
            if (!waitForSocket(conn, POLLIN, deadline)) {
                if (kept) PQclear(kept);
                *timedOut = true;
                return nullptr;
            }
            if (!PQconsumeInput(conn)) break;
        }
        PGresult *next = PQgetResult(conn);
        if (!next) break;
        const ExecStatusType status = PQresultStatus(next);
        const bool keptFailed = kept && PQresultStatus(kept) != PGRES_COMMAND_OK && PQresultStatus(kept) != PGRES_TUPLES_OK;
        if (keptFailed) {
            PQclear(next);
        } else {
            if (kept) PQclear(kept);
            kept = next;
        }
        // A broken connection may keep reporting itself; its first error is the answer.
        if (PQstatus(conn) == CONNECTION_BAD && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) break;
    }
    return kept;
}

bool failedStatus(const PGresult *result) {
    const ExecStatusType status = PQresultStatus(result);
    return status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
}

// The same for a pipeline: `send` queues `count` statements, then the sync goes, and every
// statement's answer (its first error, else its last result) is collected into `out`. The
// answer returned, taken out of `out` at *answered, is the first refused statement's (those
// after it come back aborted), else the last one's.
PGresult *exchangePipeline(PGconn *conn, const std::function<int()> &send, std::size_t count, SteadyClock::time_point deadline,
                           bool *timedOut, std::vector<PGresult *> &out, std::size_t *answered) {
    *timedOut = false;
    for (PGresult *r : out)
        if (r) PQclear(r);
    out.assign(count, nullptr);
    if (count == 0 || !PQenterPipelineMode(conn)) return nullptr;
    if (!send() || !PQpipelineSync(conn)) return nullptr;
    if (!flushOut(conn, deadline, timedOut)) return nullptr;
    std::size_t at = 0, refused = count;
    for (;;) {
        while (PQisBusy(conn) && PQstatus(conn) != CONNECTION_BAD) {
            if (!waitForSocket(conn, POLLIN, deadline)) {
                *timedOut = true;
                return nullptr;
            }
            if (!PQconsumeInput(conn)) break;
        }
        PGresult *next = PQgetResult(conn);
        if (!next) {
            // One statement's answers end here; a broken connection has no more.
            if (PQstatus(conn) == CONNECTION_BAD) break;
            ++at;
            continue;
        }
        const ExecStatusType status = PQresultStatus(next);
        if (status == PGRES_PIPELINE_SYNC) {
            PQclear(next);
            break;
        }
        const bool failed = status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
        if (failed && status != PGRES_PIPELINE_ABORTED && refused == count) refused = std::min(at, count - 1);
        PGresult *&slot = out[std::min(at, count - 1)];
        if (slot && failedStatus(slot)) {
            PQclear(next);
        } else {
            if (slot) PQclear(slot);
            slot = next;
        }
        if (failed && PQstatus(conn) == CONNECTION_BAD) break;
    }
    if (PQstatus(conn) != CONNECTION_BAD && !PQexitPipelineMode(conn)) return nullptr;
    *answered = refused < count ? refused : count - 1;
    return std::exchange(out[*answered], nullptr);
}

SteadyClock::time_point statementDeadline(const Limits &limits) {
    // The server cancels the statement at its limit; the margin is for that answer to arrive.
    return SteadyClock::now() + limits.statement + std::chrono::milliseconds(1000);
}

// The server answered, but with no slot left for another connection (max_connections, or only
// the slots kept for superusers): the database is there. libpq gives no SQLSTATE for a refused
// connection, so its text is read (as the server sends it, in English unless lc_messages says
// otherwise).
bool tooManyClients(const QString &message) {
    return message.contains(QLatin1String("too many clients")) || message.contains(QLatin1String("remaining connection slots are reserved"));
}

// What the server processes are called in pg_stat_activity, unless the URI names one itself.
QByteArray applicationName() {
    QString name = QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
    if (name.isEmpty()) name = QStringLiteral("quarnhold");
    return (name + u' ' + QString::number(QCoreApplication::applicationPid())).toUtf8();
}

// The hosts a URI or keyword list names, each with its port (one port for all, or one each);
// empty when it names at most one, which libpq then tries as it stands.
std::vector<std::pair<QByteArray, QByteArray>> hostsOf(const QByteArray &uri) {
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(uri.constData(), &error);
    if (error) PQfreemem(error);
    if (!options) return {};
    QList<QByteArray> hosts, ports;
    bool byAddress = false;
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        if (!o->val) continue;
        const QByteArray key(o->keyword);
        if (key == "host") hosts = QByteArray(o->val).split(',');
        else if (key == "hostaddr") byAddress = true;
        else if (key == "port") ports = QByteArray(o->val).split(',');
    }
    PQconninfoFree(options);
    // Addresses given apart from the names are left to libpq, which pairs them itself.
    if (byAddress || hosts.size() < 2) return {};
    std::vector<std::pair<QByteArray, QByteArray>> out;
    for (qsizetype i = 0; i < hosts.size(); ++i)
        out.emplace_back(hosts[i], ports.size() == hosts.size() ? ports[i] : ports.value(0));
    return out;
}

// One attempt on the URI's hosts, or on `host` alone where given, within the connect limit.
PGconn *openOne(const QByteArray &uri, const std::pair<QByteArray, QByteArray> *host, const Limits &limits, QString *why) {
    // Keepalives find a peer that vanished from the network; the URI's own settings win over
    // these, and the host and port given here over the URI's list.
    const QByteArray name = applicationName();
    std::vector<const char *> keywords{"keepalives", "keepalives_idle", "keepalives_interval", "keepalives_count",
                                       "fallback_application_name", "dbname"};
    std::vector<const char *> values{"1", "15", "5", "3", name.constData(), uri.constData()};
    if (host) {
        keywords.push_back("host");
        values.push_back(host->first.constData());
        if (!host->second.isEmpty()) {
            keywords.push_back("port");
            values.push_back(host->second.constData());
        }
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    PGconn *conn = PQconnectStartParams(keywords.data(), values.data(), 1);
    if (!conn) {
        *why = QStringLiteral("out of memory");
        return nullptr;
    }
    const auto deadline = SteadyClock::now() + limits.connect;
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    while (PQstatus(conn) != CONNECTION_BAD && polling != PGRES_POLLING_OK && polling != PGRES_POLLING_FAILED) {
        if (!waitForSocket(conn, polling == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline)) {
            PQfinish(conn);
            *why = QStringLiteral("no answer within %1 ms").arg(limits.connect.count());
            return nullptr;
        }
        polling = PQconnectPoll(conn);
    }
    if (PQstatus(conn) != CONNECTION_OK) {
        *why = errorText(PQerrorMessage(conn));
        PQfinish(conn);
        return nullptr;
    }
    PQsetNoticeProcessor(conn, quietNotices, nullptr);
    PQsetnonblocking(conn, 1);
    // Every text the layer sends and reads is UTF-8, whatever the database's default; times and
    // numbers are not read as text, so the rest of the session stays as the server sets it.
    const QByteArray setup = "SET client_encoding TO 'UTF8'; SET statement_timeout = " + QByteArray::number(qlonglong(limits.statement.count()));
    bool timedOut = false;
    PGresult *result = exchange(conn, [&] { return PQsendQuery(conn, setup.constData()); }, SteadyClock::now() + limits.connect, &timedOut);
    const bool ok = result && PQresultStatus(result) == PGRES_COMMAND_OK;
    if (result) PQclear(result);
    if (!ok) {
        *why = timedOut ? QStringLiteral("no answer within %1 ms").arg(limits.connect.count()) : errorText(PQerrorMessage(conn));
        PQfinish(conn);
        return nullptr;
    }
    return conn;
}

// A connection in non-blocking mode whose session is set up, or null with why set (and
// `crowded` when a server answered that it had no slot left). Never waits past the connect limit
// on one host, whether it refuses, is away or is frozen: where the URI names several, each has
// the limit of its own, so a frozen first host gives way to the next (which libpq, given one
// deadline for all, would never reach). They are tried from `lastHost` on, which is set to the
// one that answered, or past the first one tried when none did.
PGconn *openConnection(const QByteArray &uri, const Limits &limits, QString *why, bool *crowded, std::atomic<int> &lastHost) {
    if (crowded) *crowded = false;
    const auto hosts = hostsOf(uri);
    if (hosts.empty()) {
        PGconn *conn = openOne(uri, nullptr, limits, why);
        if (!conn && crowded) *crowded = tooManyClients(*why);
        return conn;
    }
    QStringList failures;
    bool anyCrowded = false;
    const int first = lastHost.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const std::size_t at = (std::size_t(std::max(first, 0)) + i) % hosts.size();
        const auto &host = hosts[at];
        QString failure;
        if (PGconn *conn = openOne(uri, &host, limits, &failure)) {
            lastHost.store(int(at), std::memory_order_relaxed);
            return conn;
        }
        // The next try starts past a host that failed, so that a frozen one costs its limit
        // every other try at most while the others come up (a standby being promoted).
        if (i == 0) lastHost.store(int((at + 1) % hosts.size()), std::memory_order_relaxed);
        anyCrowded = anyCrowded || tooManyClients(failure);
        failures << QString::fromUtf8(host.first) + QStringLiteral(": ") + failure;
    }
    *why = failures.join(QStringLiteral("; "));
    if (crowded) *crowded = anyCrowded;
    return nullptr;
}

std::mutex &reachMutex() {
    static std::mutex mutex;
    return mutex;
}

// One entry per database this process connects to, for as long as a connection to it lives.
std::map<QByteArray, std::weak_ptr<Reachability>> &reachByUri() {
    static auto *const known = new std::map<QByteArray, std::weak_ptr<Reachability>>();
    return *known;
}

} // namespace

std::shared_ptr<Reachability> Reachability::of(const QString &uri, const Limits &limits) {
    const QByteArray key = uri.toUtf8();
    const std::lock_guard lock(reachMutex());
    auto &known = reachByUri();
    if (auto existing = known[key].lock()) return existing;
    auto made = std::make_shared<Reachability>();
    made->_uri = key;
    made->_limits = limits;
    known[key] = made;
    return made;
}

void Reachability::markAway(const QString &why) {
    {
        const std::lock_guard lock(_mutex);
        _why = why;
        _away.store(true, std::memory_order_release);
        if (std::exchange(_probing, true)) return;
    }
    std::thread(probe, std::weak_ptr<Reachability>(shared_from_this())).detach();
}

void Reachability::probe(std::weak_ptr<Reachability> weak) {
    for (std::chrono::milliseconds pause{100};; pause = std::min(pause * 2, std::chrono::milliseconds(1000))) {
        std::this_thread::sleep_for(pause);
        auto self = weak.lock();
        if (!self) return;  // nobody connects to it any more
        QString why;
        bool crowded = false;
        PGconn *conn = openConnection(self->_uri, self->_limits, &why, &crowded, self->_lastHost);
        // A server with no slot left for the probe still answers the connections it serves.
        if (conn || crowded) {
            if (conn) PQfinish(conn);
            const std::lock_guard lock(self->_mutex);
            self->_away.store(false, std::memory_order_release);
            self->_probing = false;
            return;
        }
        const std::lock_guard lock(self->_mutex);
        self->_why = why;
    }
}

bool databaseAway(const QString &uri, QString *why) {
    std::shared_ptr<Reachability> reach;
    {
        const std::lock_guard lock(reachMutex());
        auto &known = reachByUri();
        if (auto it = known.find(uri.toUtf8()); it != known.end()) reach = it->second.lock();
    }
    return reach && reach->away(why);
}

Limits Limits::standard() {
    Limits limits;
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("QUARNHOLD_DATABASE_TIMEOUT_MS", &ok);
    if (ok && ms > 0) limits.connect = limits.statement = std::chrono::milliseconds(ms);
    return limits;
}

// --- Connection

Connection::Connection(const QString &uri, Limits limits) : _limits(limits) {
    if (!isConnectionString(uri)) throw Error({}, QStringLiteral("not a postgresql:// address nor libpq's keyword form (host=… dbname=…)"));
    QString why;
    if (!libraryAvailable(&why)) throw Error({}, QStringLiteral("libpq is not installed: ") + why);
    _reach = Reachability::of(uri, limits);
    reopen();
}

Connection::~Connection() {
    if (_conn) PQfinish(_conn);
}

Connection::Connection(Connection &&other) noexcept
    : _conn(other._conn), _prepared(std::move(other._prepared)), _later(std::move(other._later)), _preparedCount(other._preparedCount),
      _transactionLost(other._transactionLost), _frozenSeen(other._frozenSeen), _limits(other._limits), _reach(std::move(other._reach)),
      _onReopened(std::move(other._onReopened)), _opens(other._opens) {
    other._conn = nullptr;
    other._prepared.clear();
}

Connection &Connection::operator=(Connection &&other) noexcept {
    if (this != &other) {
        if (_conn) PQfinish(_conn);
        _conn = other._conn;
        _prepared = std::move(other._prepared);
        other._prepared.clear();
        _later = std::move(other._later);
        _preparedCount = other._preparedCount;
        _transactionLost = other._transactionLost;
        _frozenSeen = other._frozenSeen;
        _limits = other._limits;
        _reach = std::move(other._reach);
        _onReopened = std::move(other._onReopened);
        _opens = other._opens;
        other._conn = nullptr;
    }
    return *this;
}

void Connection::drop() {
    if (_conn) PQfinish(_conn);
    _conn = nullptr;
    _prepared.clear();
    _later.clear();
}

void Connection::reopen() {
    drop();
    QString why;
    if (_reach->away(&why))
        throw Error({}, QStringLiteral("the database cannot be reached: ") + why, Error::Kind::ConnectionLost);
    bool crowded = false;
    const int frozen = _reach->frozenCount();
    _conn = openConnection(_reach->uri(), _limits, &why, &crowded, _reach->lastHost());
    _frozenSeen = frozen;
    if (!_conn && crowded) {
        // The database answers, and every connection this process holds is still served: only
        // this one waits for a slot (it is tried again at its next statement).
        throw Error(QStringLiteral("53300"), QStringLiteral("the database has too many clients just now: ") + why,
                    Error::Kind::ConnectionLost);
    }
    if (!_conn) {
        _reach->markAway(why);
        throw Error({}, QStringLiteral("the database cannot be reached: ") + why, Error::Kind::ConnectionLost);
    }
    if (++_opens > 1 && _onReopened && !_inReopened) {
        // Not again from its own statements, should one of them open the connection once more.
        _inReopened = true;
        try {
            _onReopened();
        } catch (...) {
            _inReopened = false;
            throw;
        }
        _inReopened = false;
    }
}
PGresult *Connection::run(const char *sql, const std::function<int()> &send, const char *what) {
    return runExchange(leadingWord(sql, nullptr), repeatable(sql),
                       [&](bool *timedOut) { return exchange(_conn, send, statementDeadline(_limits), timedOut); }, what);
}

PGresult *Connection::runExchange(const QByteArray &word, bool repeat, const std::function<PGresult *(bool *)> &exchanged,
                                  const char *what) {
    const bool ending = word == "ROLLBACK" || word == "COMMIT" || word == "END";
    if (_transactionLost) {
        // The server rolled the transaction back with its connection: its end is all that is left.
        if (word == "ROLLBACK" || word == "BEGIN") _transactionLost = false;
        if (word == "ROLLBACK") return nullptr;
        if (word != "BEGIN")
            throw Error({}, QStringLiteral("the connection to the database was lost; the transaction was rolled back"),
                        Error::Kind::ConnectionLost);
    }
    QString why;
    if (_conn && PQstatus(_conn) != CONNECTION_BAD && _reach->away(&why)) {
        // Another connection found the database away: this one would wait on it too. A
        // transaction open here is given up with its connection (the server rolls it back).
        if (inTransaction()) {
            drop();
            if (word == "ROLLBACK") return nullptr;
            _transactionLost = !ending;
            throw Error({}, QStringLiteral("the database cannot be reached: ") + why + QStringLiteral("; the transaction was rolled back"),
                        Error::Kind::ConnectionLost);
        }
        if (word == "ROLLBACK") return nullptr;
        throw Error({}, QStringLiteral("the database cannot be reached: ") + why, Error::Kind::ConnectionLost);
    }
    if (_conn && _frozenSeen != _reach->frozenCount()) {
        // Opened before a server of this database stopped answering: it would wait on it too.
        const bool wasInTransaction = inTransaction();
        drop();
        if (wasInTransaction) {
            if (word == "ROLLBACK") return nullptr;
            _transactionLost = !ending;
            throw Error({}, QStringLiteral("the database stopped answering; the transaction was rolled back"), Error::Kind::ConnectionLost);
        }
    }
    if (!_conn || PQstatus(_conn) == CONNECTION_BAD) {
        if (word == "ROLLBACK") return nullptr;
        reopen();
    }
    const bool inTx = inTransaction();
    const auto answer = [&] {
        bool timedOut = false;
        PGresult *result = exchanged(&timedOut);
        if (timedOut) {
            // Not even the server's own cancel came back: it is frozen or gone from the network.
            drop();
            _reach->markFrozen(QStringLiteral("no answer within %1 ms").arg(_limits.statement.count()));
        }
        return result;
    };
    PGresult *result = answer();
    if (!result && _conn && PQstatus(_conn) != CONNECTION_BAD) throw Error({}, errorText(PQerrorMessage(_conn)));
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || (_conn && PQstatus(_conn) != CONNECTION_BAD)) return result;
    if (result) PQclear(result);
    if (word == "ROLLBACK") return nullptr;
    if (!inTx && repeat) {
        reopen();
        result = answer();
        check(result, what, !_conn || PQstatus(_conn) == CONNECTION_BAD ? Error::Kind::ConnectionLost : Error::Kind::Refused);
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
        message = _conn ? errorText(PQerrorMessage(_conn)) : QStringLiteral("the connection to the database was lost");
    }
    if (message.isEmpty()) message = QStringLiteral("%1 failed").arg(QLatin1String(what));
    throw Error(state, message, kind);
}

void Connection::exec(const char *sql) {
    if (!_later.empty()) {
        bool single = false;
        const QByteArray word = leadingWord(sql, &single);
        // Rolled back, what waited is not sent at all.
        if (word == "ROLLBACK") _later.clear();
        else if (single) {
            pipeline({Statement{sql, {}, false}});
            return;
        } else sendLater();
    }
    PGresult *result = run(sql, [&] { return PQsendQuery(_conn, sql); }, "statement");
    if (!result) return;
    check(result, "statement");
    PQclear(result);
}

Result Connection::query(const char *sql, const Params &params) {
    if (!_later.empty()) return std::move(pipeline({Statement{sql, params, true}}).back());
    return send(sql, params, true);
}

Result Connection::queryPlannedEachTime(const char *sql, const Params &params) {
    if (!_later.empty()) return std::move(pipeline({Statement{sql, params, false}}).back());
    return send(sql, params, false);
}

void Connection::later(const QByteArray &sql, const Params &params) {
    if (!inTransaction() || transactionFailed()) {
        query(sql, params);
        return;
    }
    _later.push_back(Statement{sql, params, true});
}

void Connection::sendLater() {
    if (!_later.empty()) pipeline({});
}

std::vector<Result> Connection::pipeline(const std::vector<Statement> &statements) {
    // What waited goes first; taken out before anything is sent, so that no statement sent on
    // the way (a PREPARE, a reopening's checks) carries it too.
    const std::vector<Statement> waiting = std::exchange(_later, {});
    std::vector<const Statement *> all;
    all.reserve(waiting.size() + statements.size());
    for (const Statement &w : waiting) all.push_back(&w);
    for (const Statement &st : statements) all.push_back(&st);
    std::vector<Result> results = runPipeline(all);
    // Only the caller's answers.
    if (results.size() == all.size()) results.erase(results.begin(), results.begin() + std::ptrdiff_t(waiting.size()));
    if (results.size() < statements.size()) results.resize(statements.size());
    return results;
}

std::vector<Result> Connection::runPipeline(const std::vector<const Statement *> &statements) {
    if (statements.empty()) return {};
    const bool inTx = inTransaction();
    for (bool again = false;; again = true) {
        bool stale = false;
        std::vector<Result> out = runPipelineOnce(statements, &stale);
        // Names deallocated behind this layer's back: outside a transaction, prepared anew and
        // sent once more, as query() does.
        if (!stale || again || inTx) return out;
    }
}

std::vector<Result> Connection::runPipelineOnce(const std::vector<const Statement *> &statements, bool *stale) {
    struct Sending {
        QByteArray name;
        std::vector<Oid> types;
        std::vector<const char *> values;
        std::vector<int> lengths, formats;
    };
    std::vector<Sending> sending(statements.size());
    bool repeat = true;
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const Statement &st = *statements[i];
        Sending &out = sending[i];
        for (const auto &v : st.params._values) {
            out.types.push_back(v.type);
            out.values.push_back(v.bytes ? v.bytes->constData() : nullptr);
            out.lengths.push_back(v.bytes ? int(v.bytes->size()) : 0);
            out.formats.push_back(v.binary ? 1 : 0);
        }
        if (st.prepared) out.name = preparedName(st.sql.constData(), out.types);
        repeat = repeat && repeatable(st.sql.constData());
    }
    // Judged by its end where that is a transaction's, else by its start (a BEGIN).
    const QByteArray last = leadingWord(statements.back()->sql.constData(), nullptr);
    const QByteArray word = last == "COMMIT" || last == "ROLLBACK" || last == "END" ? last : leadingWord(statements.front()->sql.constData(), nullptr);
    std::vector<PGresult *> results;
    const auto cleared = qScopeGuard([&] {
        for (PGresult *r : results)
            if (r) PQclear(r);
    });
    std::size_t answered = 0;
    PGresult *answer = runExchange(word, repeat, [&](bool *timedOut) {
        return exchangePipeline(
            _conn,
            [&] {
                for (std::size_t i = 0; i < statements.size(); ++i) {
                    const Statement &st = *statements[i];
                    const Sending &s = sending[i];
                    const int n = int(s.values.size());
                    // Opened again since it was prepared, the connection's new server process knows no names.
                    const bool named = !s.name.isEmpty() && _prepared.count(st.sql.toStdString());
                    const int ok = named ? PQsendQueryPrepared(_conn, s.name.constData(), n, s.values.data(), s.lengths.data(), s.formats.data(), 0)
                                         : PQsendQueryParams(_conn, st.sql.constData(), n, s.types.data(), s.values.data(), s.lengths.data(),
                                                             s.formats.data(), 0);
                    if (!ok) return 0;
                }
                return 1;
            },
            statements.size(), statementDeadline(_limits), timedOut, results, &answered);
    }, "query");
    if (!answer) return {};
    results[answered] = answer;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (!results[i] || !failedStatus(results[i]) || PQresultStatus(results[i]) == PGRES_PIPELINE_ABORTED) continue;
        // Deallocated behind this layer's back (or a function it calls returns other columns now):
        // prepared anew at its next use.
        const char *state = PQresultErrorField(results[i], PG_DIAG_SQLSTATE);
        if (state && (std::strcmp(state, "26000") == 0 || std::strcmp(state, "0A000") == 0) && !sending[i].name.isEmpty()) {
            _prepared.erase(statements[i]->sql.toStdString());
            if (!inTransaction()) {
                *stale = true;
                return {};
            }
        }
        check(std::exchange(results[i], nullptr), "query");
    }
    std::vector<Result> out;
    out.reserve(results.size());
    for (PGresult *&r : results) out.emplace_back(std::exchange(r, nullptr));
    return out;
}

Result Connection::send(const char *sql, const Params &params, bool prepare) {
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
    for (bool again = false;; again = true) {
        const QByteArray name = prepare ? preparedName(sql, types) : QByteArray();
        PGresult *result = run(
            sql,
            [&] {
                // Opened again since it was prepared, the connection's new server process knows no names.
                if (!name.isEmpty() && _prepared.count(sql))
                    return PQsendQueryPrepared(_conn, name.constData(), n, values.data(), lengths.data(), formats.data(), 0);
                return PQsendQueryParams(_conn, sql, n, types.data(), values.data(), lengths.data(), formats.data(), 0);
            },
            "query");
        if (!result) return Result();
        if (!name.isEmpty() && PQresultStatus(result) == PGRES_FATAL_ERROR) {
            // Deallocated behind this layer's back, or a function it calls now returns other
            // columns: the statement did not run, so outside a transaction it is prepared anew and
            // sent once more.
            const char *state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
            if (state && (std::strcmp(state, "26000") == 0 || std::strcmp(state, "0A000") == 0)) {
                _prepared.erase(sql);
                if (!again && !inTransaction()) {
                    PQclear(result);
                    continue;
                }
            }
        }
        check(result, "query");
        return Result(result);
    }
}

QByteArray Connection::preparedName(const char *sql, const std::vector<unsigned int> &types) {
    // Parsing, analysing and planning each statement again took about a third of the database
    // server's time in a commit: a connection's statements are a fixed set of texts, prepared
    // once each. (A plan kept for any parameters is used only where it costs no more than the
    // plans made for the values given, which PostgreSQL decides after five executions.)
    constexpr std::size_t kMostPrepared = 500;
    if (const auto known = _prepared.find(sql); known != _prepared.end())
        return known->second.types == types ? known->second.name : QByteArray();
    // Not in a failed transaction, where the PREPARE would fail for a reason of its own.
    if (_transactionLost || !_conn || PQstatus(_conn) == CONNECTION_BAD || PQtransactionStatus(_conn) == PQTRANS_INERROR ||
        _prepared.size() >= kMostPrepared)
        return {};
    const QByteArray name = "qh_" + QByteArray::number(++_preparedCount);
    // Sent as a read: a PREPARE stores nothing, so it may be sent again where the connection was lost.
    PGresult *result = run(
        "SELECT", [&] { return PQsendPrepare(_conn, name.constData(), sql, int(types.size()), types.data()); }, "query");
    if (!result) return {};
    // What a statement cannot be prepared for (a syntax error, a missing table) it would fail on.
    check(result, "query");
    PQclear(result);
    _prepared[sql] = Prepared{name, types};
    return name;
}

QByteArray Connection::quoteIdentifier(const QString &name) {
    if (!_conn) reopen();
    const QByteArray utf8 = name.toUtf8();
    char *quoted = PQescapeIdentifier(_conn, utf8.constData(), size_t(utf8.size()));
    if (!quoted) throw Error({}, errorText(PQerrorMessage(_conn)));
    QByteArray out(quoted);
    PQfreemem(quoted);
    return out;
}

int Connection::backendPid() const { return _conn ? PQbackendPID(_conn) : 0; }

bool Connection::inTransaction() const {
    if (_transactionLost) return true;
    if (!_conn) return false;
    const PGTransactionStatusType s = PQtransactionStatus(_conn);
    return s == PQTRANS_INTRANS || s == PQTRANS_INERROR;
}

bool Connection::transactionFailed() const {
    return _transactionLost || (_conn && PQtransactionStatus(_conn) == PQTRANS_INERROR);
}

bool serverSessionsShared(Connection &first, Connection &second) {
    // Sent unnamed: a name prepared on one server process is what a shared one trips over.
    const auto pidOf = [](Connection &conn) { return conn.queryPlannedEachTime("SELECT pg_backend_pid()").scalarInt64(); };
    std::vector<std::int64_t> firsts, seconds;
    // A pooler gives a client the server process it freed last (PgBouncer's default) or the next
    // in turn: a few rounds meet the one the other connection just left, or a change of one's own.
    for (int round = 0; round < 4; ++round) {
        firsts.push_back(pidOf(first));
        seconds.push_back(pidOf(second));
    }
    const auto changes = [](const std::vector<std::int64_t> &pids) {
        return std::any_of(pids.begin(), pids.end(), [&](std::int64_t p) { return p != pids.front(); });
    };
    const bool met = std::any_of(firsts.begin(), firsts.end(),
                                 [&](std::int64_t p) { return std::find(seconds.begin(), seconds.end(), p) != seconds.end(); });
    return met || changes(firsts) || changes(seconds);
}

bool sessionsSharedPerStatement(Connection &conn) {
    try {
        conn.exec("BEGIN");
    } catch (const Error &) {
        // "transaction blocks not allowed in statement pooling mode"
        return true;
    }
    try {
        conn.exec("ROLLBACK");
    } catch (const Error &) {}
    return false;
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
