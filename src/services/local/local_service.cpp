/*
 * Finds, starts, proves and talks to the helper program that serves this app over HTTP on the
 * local computer. ensureRunning leads to _attempt, which keeps a service that is still proven,
 * else probes the one named in the endpoint file, else starts the program and probes until it
 * answers. A successful _probe sets endpoint, token, socket and peer together, and _forget clears
 * them together. Requests await ensureRunning and then check _stillProven with no suspension
 * before the token is used, since any await may let that state change.
 */
#include "services/local/local_service.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <unistd.h>
#include "core/quarnhold_paths.h"
#include "platform/async/sleep_for.h"
#include "platform/os/child_process.h"
#include "platform/os/loopback_listener.h"
#include "platform/os/process_start.h"
#include "platform/json_fields.h"
#include "platform/net/http.h"
#include "platform/net/line_stream.h"
#include "platform/time/clock.h"

namespace qh {

namespace {

using namespace std::chrono_literals;
// Bounds the challenge request of one probe, so a listener that accepts but stays silent holds up
// a start only briefly.
constexpr auto kProbeLimit = 2s;
constexpr auto kStartPoll = 500ms;
// The whole wait for a new service. With a 500 ms pause before each probe it allows fewer than 180
// probes.
constexpr auto kStartLimit = 90s;
constexpr auto kJobPoll = 2s;

const char *const kNotRunning = "The Quarnhold local service is not running on this computer.";

// Shortens a number for use as a request id: 35 becomes "z" and 36 becomes "10".
QString base36(qint64 n) { return QString::number(n, 36); }

std::optional<LocalServiceEndpoint> readEndpoint() {
    // Only the private folder's: a copy in a folder the agent writes names whatever it likes.
    QFile f(QuarnholdPaths::localServicePrivateDir() + QStringLiteral("/endpoint.json"));
    // A missing or unreadable file is the normal state before the service has run, so it gives
    // none without a message.
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return LocalService::endpointFrom(parseJson(f.readAll()));
}

} // namespace

// The switch has no default, so a compiler can warn when a new enumerator is not handled; the
// return after it covers values outside the enumeration.
QString localServiceErrorName(LocalServiceError error) {
    switch (error) {
    case LocalServiceError::unavailable: return QStringLiteral("unavailable");
    case LocalServiceError::internal: return QStringLiteral("internal");
    case LocalServiceError::unauthorized: return QStringLiteral("unauthorized");
    case LocalServiceError::badRequest: return QStringLiteral("badRequest");
    case LocalServiceError::noLibrary: return QStringLiteral("noLibrary");
    case LocalServiceError::notIndexed: return QStringLiteral("notIndexed");
    case LocalServiceError::modelMissing: return QStringLiteral("modelMissing");
    case LocalServiceError::spaceMismatch: return QStringLiteral("spaceMismatch");
    case LocalServiceError::busy: return QStringLiteral("busy");
    }
    return QStringLiteral("internal");
}

QString toString(LocalServiceError error) { return QStringLiteral("LocalServiceError.") + localServiceErrorName(error); }

// Maps the error code of a reply to the enumeration. The match is exact, so "BUSY" gives busy
// while "busy", an empty or an unknown code gives internal. There is no entry for unavailable,
// which this class raises itself when it cannot reach the service.
LocalServiceError localServiceErrorOf(const QString &code) {
    static const std::pair<const char *, LocalServiceError> table[] = {
        {"UNAUTHORIZED", LocalServiceError::unauthorized}, {"BAD_REQUEST", LocalServiceError::badRequest},
        {"NO_LIBRARY", LocalServiceError::noLibrary},       {"NOT_INDEXED", LocalServiceError::notIndexed},
        {"MODEL_MISSING", LocalServiceError::modelMissing}, {"SPACE_MISMATCH", LocalServiceError::spaceMismatch},
        {"BUSY", LocalServiceError::busy}};
    for (const auto &[name, kind] : table)
        if (code == QLatin1String(name)) return kind;
    return LocalServiceError::internal;
}

// The base class is initialised before the members, so m is still whole when what() is built and
// is moved only afterwards.
LocalServiceException::LocalServiceException(LocalServiceError e, QString m)
    : std::runtime_error(m.toStdString()), error(e), message(std::move(m)) {}

QString LocalServiceException::toString() const {
    return QStringLiteral("LocalServiceException(") + localServiceErrorName(error) + QStringLiteral("): ") + message;
}

LocalService &LocalService::instance() {
    static LocalService service;
    return service;
}

bool LocalService::isLoopbackHost(const QString &host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// Checks the parsed endpoint file and gives none at the first thing that does not fit. Port is the
// one required key; the others may be absent but not wrongly typed.
std::optional<LocalServiceEndpoint> LocalService::endpointFrom(const Json &file) {
    if (!file.is_object()) return std::nullopt;
    const Json *port = json::member(file, "port");
    if (!port || !port->is_number_integer()) return std::nullopt;
    LocalServiceEndpoint e;
    e.port = port->get<int>();
    // Valid ports are 1 to 65535, so 0 and 70000 are both refused. The later casts to quint16 rely
    // on this range.
    if (e.port <= 0 || e.port > 65535) return std::nullopt;
    // Keys read by nobody must still have their types, or the file is not the service's.
    const auto typed = [&](const char *key, bool (Json::*is)() const noexcept) {
        const Json *v = json::member(file, key);
        return !v || (v->*is)();
    };
    // Passes each key with the Json type test it must satisfy.
    if (!typed("host", &Json::is_string) || !typed("version", &Json::is_string) || !typed("protocol", &Json::is_number_integer)
        || !typed("pid", &Json::is_number_integer) || !typed("capabilities", &Json::is_array))
        return std::nullopt;
    const QString host = json::string(file, "host").trimmed();
    // An absent or blank host leaves the endpoint's default in place, which then goes through the
    // same loopback check.
    if (!host.isEmpty()) e.host = host;
    // The token (and, for the mesh, the ID token) go wherever the file points: only to this computer.
    if (!isLoopbackHost(e.host)) {
        qDebug().noquote() << "[LocalService] endpoint names a host that is not this computer; ignored";
        return std::nullopt;
    }
    return e;
}

QUrl LocalService::eventsUrl(const LocalServiceEndpoint &endpoint, const QString &jobId) {
    QUrl url(endpoint.baseUrl() + QStringLiteral("/events"));
    QUrlQuery q;
    // Encoded beforehand because QUrlQuery takes percent sequences as already encoded: the id
    // "a&b" is sent as job=a%26b and stays one parameter.
    q.addQueryItem(QStringLiteral("job"), QString::fromLatin1(QUrl::toPercentEncoding(jobId)));
    url.setQuery(q);
    return url;
}

// Returns the absolute path of the first runnable candidate, or an empty string. A named path that
// is not an executable file is passed over and the search goes on beside the app.
QString LocalService::locate(const QString &named, const QString &appDir) {
    const auto runnable = [](const QString &path) {
        const QFileInfo f(path);
        return f.isFile() && f.isExecutable();
    };
    if (!named.isEmpty() && runnable(named)) return QFileInfo(named).absoluteFilePath();
    // Beside the app as this build lays it out, then the shipped layouts' folders.
    const QString program = QStringLiteral("quarnhold-local-service");
    const QString folder = QStringLiteral("/local_service/") + program;
    for (const QString &path : {appDir + u'/' + program, appDir + folder, appDir + QStringLiteral("/../Resources") + folder,
                                appDir + QStringLiteral("/data/assets") + folder})
        if (runnable(path)) return QFileInfo(path).absoluteFilePath();
    return {};
}

// The environment variable takes precedence over the folders around the app.
QString LocalService::executable() {
    return locate(QProcessEnvironment::systemEnvironment().value(QStringLiteral("QUARNHOLD_LOCAL_SERVICE")),
                  QCoreApplication::applicationDirPath());
}

QCoro::Task<bool> LocalService::isInstalled() {
    // The first answer is kept for the life of this object, a negative one too. _attempt does not
    // use it but calls executable itself, so a program added later can still be started.
    if (!_installed) _installed = !executable().isEmpty();
    const bool installed = *_installed;
    co_return installed;
}

// The way to _attempt for all callers in this class. They go through _starting instead of calling
// it directly, because an attempt replaces _process and the proven state.
QCoro::Task<bool> LocalService::ensureRunning() {
    return _starting.run([this] { return _attempt(); });
}

// HMAC-SHA256 with the token as key, written as 64 hex digits. For port 8123 and nonce "ab" the
// message is "quarnhold-local-service|8123|ab". The port is part of it, so a proof made for
// another port does not match.
QByteArray LocalService::proofFor(const QString &token, int port, const QByteArray &nonce) {
    const QByteArray message = "quarnhold-local-service|" + QByteArray::number(port) + '|' + nonce;
    return QMessageAuthenticationCode::hash(message, token.toUtf8(), QCryptographicHash::Sha256).toHex();
}

// Asks the listener to show that it knows the token without sending the token. The endpoint and
// token come in by value, so the check is not disturbed if the members change while it waits.
QCoro::Task<bool> LocalService::_answersChallenge(LocalServiceEndpoint e, QString token) {
    QByteArray raw(32, Qt::Uninitialized);
    // fillRange counts in 32-bit words, so the 32 bytes are 8 words; the byte count must stay a
    // multiple of 4. A fresh nonce for each challenge keeps an earlier proof from being used
    // again.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), raw.size() / 4);
    const QByteArray nonce = raw.toHex();
    const Json challenge{{"nonce", nonce.toStdString()}};
    const platform::net::Headers headers{{"content-type", "application/json"}};
    const auto r = co_await platform::net::request("POST", QUrl(e.baseUrl() + QStringLiteral("/prove")), headers,
                                                   dumpJson(challenge), kProbeLimit);
    // Any transport error or other status counts as no proof; it does not throw.
    if (!r.ok() || r.status != 200) co_return false;
    const QByteArray given = json::string(parseJson(r.body), "proof").toLatin1();
    const QByteArray want = proofFor(token, e.port, nonce);
    // Compared in full whatever the first difference, so the answer's timing tells nothing.
    if (given.size() != want.size()) co_return false;
    char diff = 0;
    // Collects the differing bits of all positions, so diff ends as 0 only when every byte is
    // equal.
    for (qsizetype i = 0; i < want.size(); ++i) diff |= char(given[i] ^ want[i]);
    co_return diff == 0;
}

// Tests the service named in the endpoint file and takes it over if it passes. The members are
// written only after the last check, so a failed probe leaves the earlier state as it was.
QCoro::Task<bool> LocalService::_probe() {
    const auto e = readEndpoint();
    if (!e) co_return false;
    // The port's one listening socket must be this user's, and the token must answer for it.
    const auto listener = platform::os::LoopbackListener::on(quint16(e->port));
    // A listener of another user is turned away before any request is made to it.
    if (!listener || listener->uid != ::geteuid()) co_return false;
    const QString token = QuarnholdPaths::localServiceToken();
    if (token.isEmpty()) co_return false;
    // Remembers the child as it was before the await. A QPointer becomes null if stop deletes the
    // process meanwhile, and the later comparison with _process notices a replacement.
    QPointer<QProcess> process = _process;
    const bool answered = co_await _answersChallenge(*e, token);
    if (!answered) {
        qDebug().noquote() << "[LocalService] the listener at the endpoint did not answer the challenge; not used";
        co_return false;
    }
    // The socket that answered is the one checked, and no other has joined it since.
    const auto now = platform::os::LoopbackListener::on(quint16(e->port));
    // The inode identifies the socket itself, so a different process that took over the same port
    // during the challenge is noticed.
    if (!now || now->inode != listener->inode) co_return false;
    // A running child is not enough to count as started: that very process must hold the proven
    // socket. Otherwise the peer is merely proven, as when the service was already running before
    // this app, and _call refuses to send it the ID token.
    const bool started = process && process == _process && process->state() == QProcess::Running
                         && platform::os::LoopbackListener::heldBy(process->processId(), listener->inode);
    _endpoint = e;
    _token = token;
    _socket = listener->inode;
    _peer = started ? LocalServicePeer::started : LocalServicePeer::proven;
    co_return true;
}

// A check without network traffic or suspension, so its answer still holds for the statements that
// follow it directly. A started peer must also still be running; a proven one has no child to look
// at.
bool LocalService::_stillProven() const {
    if (!_endpoint || !_token || _peer == LocalServicePeer::none) return false;
    if (_peer == LocalServicePeer::started && (!_process || _process->state() != QProcess::Running)) return false;
    const auto listener = platform::os::LoopbackListener::on(quint16(_endpoint->port));
    // The same port with another inode means that the service has restarted or been replaced, and
    // it has to be proven again.
    return listener && listener->inode == _socket;
}

// Drops the proven state as a whole, so no token is left beside a missing endpoint. The child
// process is not touched; ending it is the task of stop.
void LocalService::_forget() {
    _endpoint.reset();
    _token.reset();
    _peer = LocalServicePeer::none;
    _socket = 0;
}

// Goes from cheap to costly: keep what is proven, probe what the file names, and only then start
// the program. False means that no service could be proven, whatever the cause.
QCoro::Task<bool> LocalService::_attempt() {
    // The one proven is kept while the private folder still names it.
    const auto named = readEndpoint();
    if (named && _stillProven() && named->port == _endpoint->port && named->host == _endpoint->host) co_return true;
    // Cleared before probing, so that a failure further on cannot leave a stale address or token
    // in use.
    _forget();
    if (co_await _probe()) co_return true;
    const QString program = executable();
    if (program.isEmpty()) {
        qDebug().noquote() << "[LocalService] no quarnhold-local-service program beside the app";
        co_return false;
    }
    // One that started before but never answered is ended first, or it would run unwatched.
    stop();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both values are worked out before anything is started. Without a private folder the attempt
    // ends here, with no process created.
    try {
        // Where it writes what this app believes: the private folder, never the product folder.
        env.insert(QStringLiteral("QUARNHOLD_PRIVATE_DIR"), QuarnholdPaths::localServiceDir());
        env.insert(QStringLiteral("QUARNHOLD_LOCAL_LOG"), QuarnholdPaths::localServiceLog());
    } catch (const QuarnholdPathsError &e) {
        qDebug().noquote() << "[LocalService] no private folder:" << e.what();
        co_return false;
    }
    env.insert(QStringLiteral("QUARNHOLD_LIBRARY_POINTER"), QuarnholdPaths::libraryPointer());
    // Gives the child the process id of this app.
    env.insert(QStringLiteral("QUARNHOLD_PARENT_PID"), QString::number(QCoreApplication::applicationPid()));
    // The address of an earlier run would only be probed in vain until the new one is written.
    QFile::remove(QuarnholdPaths::localServiceEndpoint());
    // Earlier versions' files in the product folder are never read again: the app's own go.
    QuarnholdPaths::removeOldLocalServiceFiles();
    // The application object is the parent, so Qt deletes the process with it if stop has not done
    // so before.
    _process = new QProcess(QCoreApplication::instance());
    _process->setWorkingDirectory(QFileInfo(program).absolutePath());
    _process->setProcessEnvironment(env);
    // Set before the start, so that it covers the child from its first moment.
    platform::endWithThisProcess(*_process);
    // exchange returns the old value: false the first time, which makes the connection, and true
    // on later starts, which skip it. Without it each restart would add another handler.
    if (!std::exchange(_endsOnQuit, true))
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [this] { stop(); });
    const QStringList noArguments;
    if (!co_await platform::startProcess(*_process, program, noArguments)) {
        qDebug().noquote() << "[LocalService] could not start" << program;
        // Deletes the process object that never ran and sets _process back to null.
        stop();
        co_return false;
    }
    const qint64 deadline = platform::now().micros() + std::chrono::duration_cast<platform::Micros>(kStartLimit).count();
    while (platform::now().micros() < deadline) {
        // Sleeps before the first probe, as a new process needs a moment to listen and write its
        // endpoint file.
        co_await platform::sleepFor(kStartPoll);
        if (co_await _probe()) co_return true;
        // It gave up (no port, no files): waiting on would wait the whole limit.
        if (!_process || _process->state() == QProcess::NotRunning) break;
    }
    // After a timeout the child is left running. The next attempt probes first, so a slow start
    // can still be accepted then; if that fails too, stop ends it.
    co_return false;
}

void LocalService::stop() {
    // Empties the member first, so a second call finds nothing to do and the same process is never
    // ended or deleted twice.
    QProcess *process = std::exchange(_process, nullptr);
    if (!process) return;
    platform::endChild(*process);
    // Only a started peer is lost with the child. A merely proven service does not depend on it
    // and stays usable.
    if (_peer == LocalServicePeer::started) _forget();
    delete process;
}

// Returns an empty string when no service is proven, which callers must test for. The second check
// matters because the service may go away between the end of the attempt and the resumption here.
QCoro::Task<QString> LocalService::token() {
    const bool running = co_await ensureRunning();
    co_return running && _stillProven() ? *_token : QString();
}

QCoro::Task<Json> LocalService::invoke(QString method, Json params, std::chrono::milliseconds timeout) {
    return _call(std::move(method), std::move(params), timeout, false);
}

// As invoke, but refused unless this app started the service itself.
QCoro::Task<Json> LocalService::invokeWithIdToken(QString method, Json params, std::chrono::milliseconds timeout) {
    return _call(std::move(method), std::move(params), timeout, true);
}

QCoro::Task<Json> LocalService::_call(QString method, Json params, std::chrono::milliseconds timeout, bool carriesIdToken) {
    // Proven again right before the token goes out: nothing is awaited between here and the send.
    if (!co_await ensureRunning() || !_stillProven())
        throw LocalServiceException(LocalServiceError::unavailable, QString::fromUtf8(kNotRunning));
    // Checked before the request is built, so the params with the ID token do not leave this
    // process when the peer is merely proven.
    if (carriesIdToken && _peer != LocalServicePeer::started) {
        qDebug().noquote() << "[LocalService] not sending a sign-in token to a service this app did not start:" << method;
        throw LocalServiceException(LocalServiceError::unauthorized,
                                    QStringLiteral("The local service running on this computer was not started by this app, "
                                                   "so it is not given your sign-in."));
    }
    // Local copies, because another call may run _forget while this one waits for its reply.
    const QString auth = *_token;
    const LocalServiceEndpoint e = *_endpoint;
    const Json body{{"v", 1},
                    {"id", toStd(base36(platform::now().micros()))},
                    {"method", toStd(method)},
                    {"params", params.is_object() ? params : Json::object()}};
    platform::net::Headers headers{{"content-type", "application/json"}, {"x-quarnhold-auth", auth.toUtf8()}};
    const QUrl rpc(e.baseUrl() + QStringLiteral("/rpc"));
    const QByteArray bytes = dumpJson(body);
    const auto r = co_await platform::net::request("POST", rpc, headers, bytes, timeout);
    // Tested before the general failure because a slow answer does not show that the service is
    // gone: the proven state is kept. Other transport failures clear it, so the next call starts
    // again from a probe.
    if (r.error == platform::net::ErrorKind::Timeout)
        throw LocalServiceException(LocalServiceError::internal, QStringLiteral("The local service did not respond in time."));
    if (!r.ok()) {
        _forget();
        throw LocalServiceException(LocalServiceError::unavailable,
                                    QStringLiteral("Lost contact with the local service: ") + r.errorString);
    }
    // The body decides, not the HTTP status, so an error object sent with a failing status still
    // gives its own code and message. The status appears only when the body is no JSON object.
    const Json reply = parseJson(r.body);
    if (!reply.is_object())
        throw LocalServiceException(LocalServiceError::internal,
                                    QStringLiteral("The local service returned a malformed response (HTTP %1).").arg(r.status));
    if (json::isTrue(reply, "ok")) {
        const Json result = reply.value("result", Json());
        // Callers can count on an object: a result of 5 comes back as {"value": 5}, and a missing
        // one as {"value": null}.
        co_return result.is_object() ? result : Json{{"value", result}};
    }
    // A reply without a usable error object still throws, with an empty code that maps to internal
    // and the general message below.
    const Json *error = json::object(json::member(reply, "error"));
    const QString code = error ? json::string(*error, "code") : QString();
    QString message = error ? json::string(*error, "message") : QString();
    if (message.isEmpty()) message = QStringLiteral("The local service reported an error.");
    throw LocalServiceException(localServiceErrorOf(code), message);
}

// Yields the job's states until one is not "running". It prefers the event stream and falls back
// to polling if the stream cannot be opened or breaks off. With no proven service it ends without
// yielding anything.
QCoro::AsyncGenerator<Json> LocalService::watchJob(QString jobId) {
    if (!co_await ensureRunning() || !_stillProven()) co_return;
    const QString auth = *_token;
    const QUrl url = eventsUrl(*_endpoint, jobId);
    const platform::net::Headers headers{{"x-quarnhold-auth", auth.toUtf8()}};
    auto request = platform::net::Request::of("GET", url, headers);
    request.timeout = std::chrono::seconds(30);
    auto stream = co_await platform::net::openStream(std::move(request));
    bool streamed = false;
    if (stream.head.ok() && stream.head.status == 200 && stream.reply) {
        platform::net::LineStream lines;
        auto gen = lines.lines();
        lines.attach(stream.reply.get());
        for (auto it = co_await gen.begin(); it != gen.end(); co_await ++it) {
            const QString line = *it;
            // Only the data lines of the event stream matter; the other lines are skipped. The
            // line data: {"state":"running"} loses its first five characters and is trimmed before
            // parsing.
            if (!line.startsWith(QLatin1String("data:"))) continue;
            Json event = parseJson(line.mid(5).trimmed().toUtf8());
            if (!event.is_object()) continue;
            co_yield event;
            // Checked after the yield, so the caller also receives the final state.
            if (json::string(event, "state") != QLatin1String("running")) co_return;
        }
        // A stream that closes without error ends the generator. One that fails goes on to the
        // polling below, so the caller may see a state it has already received.
        streamed = !lines.hasError();
        if (streamed) co_return;
    }
    // No event stream: ask for the job's state every 2 s.
    while (true) {
        const Json params{{"id", toStd(jobId)}};
        // Goes through the normal call path, which proves the service again each time; a
        // LocalServiceException from it reaches whoever is reading the generator.
        Json state = co_await invoke(QStringLiteral("jobs.get"), params);
        const bool running = json::string(state, "state") == QLatin1String("running");
        // Yields before sleeping, so the first state arrives at once and a finished job ends
        // without a further wait.
        co_yield state;
        if (!running) co_return;
        co_await platform::sleepFor(kJobPoll);
    }
}

} // namespace qh
