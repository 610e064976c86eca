#include "services/local/local_service.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUrlQuery>
#include "core/quarnhold_paths.h"
#include "platform/async/sleep_for.h"
#include "platform/os/child_process.h"
#include "platform/os/process_start.h"
#include "platform/json_fields.h"
#include "platform/net/http.h"
#include "platform/net/line_stream.h"
#include "platform/time/clock.h"

namespace qh {

namespace {

using namespace std::chrono_literals;
constexpr auto kProbeLimit = 2s;
constexpr auto kStartPoll = 500ms;
constexpr auto kStartLimit = 90s;
constexpr auto kJobPoll = 2s;

const char *const kNotRunning = "The Quarnhold local service is not running on this computer.";

QString base36(qint64 n) { return QString::number(n, 36); }

std::optional<LocalServiceEndpoint> readEndpoint() {
    QFile f(QuarnholdPaths::localServiceEndpoint());
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return LocalService::endpointFrom(parseJson(f.readAll()));
}

} // namespace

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

std::optional<LocalServiceEndpoint> LocalService::endpointFrom(const Json &file) {
    if (!file.is_object()) return std::nullopt;
    const Json *port = json::member(file, "port");
    if (!port || !port->is_number_integer()) return std::nullopt;
    LocalServiceEndpoint e;
    e.port = port->get<int>();
    if (e.port <= 0 || e.port > 65535) return std::nullopt;
    // Keys read by nobody must still have their types, or the file is not the service's.
    const auto typed = [&](const char *key, bool (Json::*is)() const noexcept) {
        const Json *v = json::member(file, key);
        return !v || (v->*is)();
    };
    if (!typed("host", &Json::is_string) || !typed("version", &Json::is_string) || !typed("protocol", &Json::is_number_integer)
        || !typed("pid", &Json::is_number_integer) || !typed("capabilities", &Json::is_array))
        return std::nullopt;
    const QString host = json::string(file, "host").trimmed();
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
    q.addQueryItem(QStringLiteral("job"), QString::fromLatin1(QUrl::toPercentEncoding(jobId)));
    url.setQuery(q);
    return url;
}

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

QString LocalService::executable() {
    return locate(QProcessEnvironment::systemEnvironment().value(QStringLiteral("QUARNHOLD_LOCAL_SERVICE")),
                  QCoreApplication::applicationDirPath());
}

QCoro::Task<bool> LocalService::isInstalled() {
    if (!_installed) _installed = !executable().isEmpty();
    const bool installed = *_installed;
    co_return installed;
}

QCoro::Task<bool> LocalService::ensureRunning() {
    return _starting.run([this] { return _attempt(); });
}

QCoro::Task<bool> LocalService::_probe() {
    const auto e = readEndpoint();
    if (!e) co_return false;
    const QUrl health(e->baseUrl() + QStringLiteral("/health"));
    const auto r = co_await platform::net::get(health, kProbeLimit);
    if (!r.ok() || r.status != 200) co_return false;
    const Json body = parseJson(r.body);
    if (!body.is_object() || json::string(body, "service") != QLatin1String("quarnhold-local-service")) co_return false;
    // A service started anew has a token of its own.
    if (!_endpoint || _endpoint->port != e->port || _endpoint->host != e->host) _token.reset();
    _endpoint = e;
    co_return true;
}

QCoro::Task<bool> LocalService::_attempt() {
    if (co_await _probe()) co_return true;
    const QString program = executable();
    if (program.isEmpty()) {
        qDebug().noquote() << "[LocalService] no quarnhold-local-service program beside the app";
        co_return false;
    }
    // One that started before but never answered is ended first, or it would run unwatched.
    stop();
    _process = new QProcess(QCoreApplication::instance());
    _process->setWorkingDirectory(QFileInfo(program).absolutePath());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUARNHOLD_PARENT_PID"), QString::number(QCoreApplication::applicationPid()));
    env.insert(QStringLiteral("QUARNHOLD_LOCAL_LOG"), QuarnholdPaths::localServiceLog());
    _process->setProcessEnvironment(env);
    platform::endWithThisProcess(*_process);
    if (!std::exchange(_endsOnQuit, true))
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [this] { stop(); });
    const QStringList noArguments;
    if (!co_await platform::startProcess(*_process, program, noArguments)) {
        qDebug().noquote() << "[LocalService] could not start" << program;
        stop();
        co_return false;
    }
    const qint64 deadline = platform::now().micros() + std::chrono::duration_cast<platform::Micros>(kStartLimit).count();
    while (platform::now().micros() < deadline) {
        co_await platform::sleepFor(kStartPoll);
        if (co_await _probe()) co_return true;
        // It gave up (no port, no files): waiting on would wait the whole limit.
        if (!_process || _process->state() == QProcess::NotRunning) break;
    }
    co_return false;
}

void LocalService::stop() {
    QProcess *process = std::exchange(_process, nullptr);
    if (!process) return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(1000);
        }
        _endpoint.reset();
    }
    delete process;
}

QCoro::Task<QString> LocalService::token() {
    if (!_token) _token = QuarnholdPaths::localServiceToken();
    const QString token = *_token;
    co_return token;
}

QCoro::Task<Json> LocalService::invoke(QString method, Json params, std::chrono::milliseconds timeout) {
    if (!co_await ensureRunning() || !_endpoint)
        throw LocalServiceException(LocalServiceError::unavailable, QString::fromUtf8(kNotRunning));
    const QString auth = co_await token();
    const LocalServiceEndpoint e = *_endpoint;
    const Json body{{"v", 1},
                    {"id", toStd(base36(platform::now().micros()))},
                    {"method", toStd(method)},
                    {"params", params.is_object() ? params : Json::object()}};
    platform::net::Headers headers{{"content-type", "application/json"}, {"x-quarnhold-auth", auth.toUtf8()}};
    const QUrl rpc(e.baseUrl() + QStringLiteral("/rpc"));
    const QByteArray bytes = dumpJson(body);
    const auto r = co_await platform::net::request("POST", rpc, headers, bytes, timeout);
    if (r.error == platform::net::ErrorKind::Timeout)
        throw LocalServiceException(LocalServiceError::internal, QStringLiteral("The local service did not respond in time."));
    if (!r.ok()) {
        _endpoint.reset();
        throw LocalServiceException(LocalServiceError::unavailable,
                                    QStringLiteral("Lost contact with the local service: ") + r.errorString);
    }
    const Json reply = parseJson(r.body);
    if (!reply.is_object())
        throw LocalServiceException(LocalServiceError::internal,
                                    QStringLiteral("The local service returned a malformed response (HTTP %1).").arg(r.status));
    if (json::isTrue(reply, "ok")) {
        const Json result = reply.value("result", Json());
        co_return result.is_object() ? result : Json{{"value", result}};
    }
    const Json *error = json::object(json::member(reply, "error"));
    const QString code = error ? json::string(*error, "code") : QString();
    QString message = error ? json::string(*error, "message") : QString();
    if (message.isEmpty()) message = QStringLiteral("The local service reported an error.");
    throw LocalServiceException(localServiceErrorOf(code), message);
}

QCoro::AsyncGenerator<Json> LocalService::watchJob(QString jobId) {
    if (!co_await ensureRunning() || !_endpoint) co_return;
    const QString auth = co_await token();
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
            if (!line.startsWith(QLatin1String("data:"))) continue;
            Json event = parseJson(line.mid(5).trimmed().toUtf8());
            if (!event.is_object()) continue;
            co_yield event;
            if (json::string(event, "state") != QLatin1String("running")) co_return;
        }
        streamed = !lines.hasError();
        if (streamed) co_return;
    }
    // No event stream: ask for the job's state every 2 s.
    while (true) {
        const Json params{{"id", toStd(jobId)}};
        Json state = co_await invoke(QStringLiteral("jobs.get"), params);
        const bool running = json::string(state, "state") == QLatin1String("running");
        co_yield state;
        if (!running) co_return;
        co_await platform::sleepFor(kJobPoll);
    }
}

} // namespace qh
