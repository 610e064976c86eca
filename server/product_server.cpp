#include "server/product_server.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QUrl>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "platform/async/fire_and_forget.h"
#include "platform/net/incoming_request.h"
#include "platform/net/server_sockets.h"
#include "server/content_plans/content_plan_endpoints.h"
#include "server/music/music_endpoints.h"
#include "server/notifications/review_endpoints.h"
#include "server/notifications/action_required_endpoints.h"
#include "server/notifications/notification_endpoints.h"
#include "server/agent/agent_endpoints.h"
#include "server/device/device_channel_server.h"
#include "server/event_stream.h"
#include "server/model/model_proxy.h"
#include "server/person_check.h"
#include "server/sign_in/sign_in_service.h"
#include "server/tools/tool_endpoints.h"

namespace qh::server {

namespace {

constexpr size_t MaxBodyBytes = 64 * 1024 * 1024;

struct Exchange {
    Request request;
    Reply reply;
    bool ready = false;
};

// What the server threads and the handlers share; a handler may finish after the server is gone.
struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    bool stopping = false;
    std::set<std::shared_ptr<EventStream>> streams;
};

QCoro::Task<Reply> answerSafely(QCoro::Task<Reply> work, Request request) {
    try {
        co_return co_await std::move(work);
    } catch (...) {
        // Neither the answer nor the log gets the error's text: it may quote what the request
        // carried (a password, a code). Handlers log what is safe to say themselves.
        qWarning().noquote() << "[server]" << request.method << request.path << "failed";
    }
    co_return Reply::detail(500, QStringLiteral("The server could not answer this request."));
}

QCoro::Task<> answer(QCoro::Task<Reply> work, std::shared_ptr<Exchange> exchange, std::shared_ptr<Shared> shared) {
    Reply reply = co_await answerSafely(std::move(work), exchange->request);
    {
        std::lock_guard lock(shared->mutex);
        exchange->reply = std::move(reply);
        exchange->ready = true;
    }
    shared->cv.notify_all();
}

} // namespace

struct ProductServer::Impl {
    Options options;
    ServerContext context;
    RouteTable routes;
    httplib::Server http;
    std::thread thread;
    int port = 0;
    bool running = false;
    QString error;
    QObject *owner = nullptr;  // lives on the app's thread; handlers hop onto it

    std::shared_ptr<Shared> shared = std::make_shared<Shared>();

    std::unique_ptr<SignInService> signIn;
    std::unique_ptr<ModelProxy> modelProxy;
    std::unique_ptr<AgentEndpoints> agent;
    std::unique_ptr<DeviceChannelServer> deviceChannel;
    std::unique_ptr<ToolEndpoints> tools;

    void serve(const httplib::Request &req, httplib::Response &res);
    QCoro::Task<Reply> dispatch(Request request);
    static bool pump(const std::shared_ptr<EventStream> &stream, int fd, httplib::DataSink &sink);
};

// ---- on the server threads

void ProductServer::Impl::serve(const httplib::Request &req, httplib::Response &res) {
    auto exchange = std::make_shared<Exchange>();
    Request &r = exchange->request;
    platform::net::IncomingRequest in = platform::net::incomingRequest(req);
    r.method = std::move(in.method);
    r.path = std::move(in.path);
    r.query = std::move(in.query);
    r.headers = std::move(in.headers);
    r.body = std::move(in.body);

    auto hungUp = platform::CancellationToken::create();
    r.hungUp = hungUp;

    std::shared_ptr<Shared> s = shared;
    QMetaObject::invokeMethod(owner, [this, exchange, s] {
        platform::fireAndForget(answer(dispatch(exchange->request), exchange, s), QStringLiteral("[server]"));
    }, Qt::QueuedConnection);
    {
        // While the handler works, look now and then whether the client is still there (the
        // socket is only looked up once a reply takes a while).
        std::unique_lock lock(s->mutex);
        int fd = -2;
        bool toldHandler = false;
        while (!s->cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return s->stopping || exchange->ready; })) {
            if (toldHandler) continue;
            if (fd == -2) fd = platform::net::connectionSocket(req.local_port, req.remote_port);
            if (!platform::net::peerHungUp(fd)) continue;
            toldHandler = true;
            QMetaObject::invokeMethod(owner, [hungUp] { hungUp->cancel(); }, Qt::QueuedConnection);
        }
        if (!exchange->ready) {
            res.status = 503;
            return;
        }
    }
    Reply &reply = exchange->reply;
    res.status = reply.status;
    for (const auto &[name, value] : reply.headers) res.set_header(name.toStdString(), value.toStdString());
    if (reply.stream) {
        std::shared_ptr<EventStream> stream = reply.stream;
        {
            std::lock_guard lock(s->mutex);
            if (s->stopping) {
                stream->abandon();
                res.status = 503;
                return;
            }
            s->streams.insert(stream);
        }
        const int fd = platform::net::connectionSocket(req.local_port, req.remote_port);
        res.set_header("Cache-Control", "no-cache");
        res.set_chunked_content_provider(
            reply.contentType.toStdString(), [stream, fd](size_t, httplib::DataSink &sink) { return pump(stream, fd, sink); },
            [s, stream](bool) {
                // Ended however it ended: a stream whose handler still writes learns it is over.
                stream->abandon();
                std::lock_guard lock(s->mutex);
                s->streams.erase(stream);
            });
    } else if (!reply.body.isEmpty() || !reply.contentType.isEmpty()) {
        res.set_content(reply.body.toStdString(), reply.contentType.isEmpty() ? "application/octet-stream" : reply.contentType.toStdString());
    }
}

bool ProductServer::Impl::pump(const std::shared_ptr<EventStream> &stream, int fd, httplib::DataSink &sink) {
    for (;;) {
        std::optional<QByteArray> bytes = stream->next(std::chrono::milliseconds(50));
        if (!bytes) {
            sink.done();
            return true;
        }
        if (!bytes->isEmpty()) return sink.write(bytes->constData(), size_t(bytes->size()));
        if (platform::net::peerHungUp(fd)) return false;
    }
}

// ---- on the app's thread

QCoro::Task<Reply> ProductServer::Impl::dispatch(Request request) {
    const std::optional<RouteTable::Match> match = routes.find(request.method, request.path);
    if (!match) co_return RouteTable::notOffered(request.path);
    if (match->route->access == Access::Person) {
        PersonCheck person = checkPerson(context, request.header("Authorization"));
        switch (person.result) {
        case PersonCheck::Result::Missing:
            co_return Reply::detail(401, QStringLiteral("Sign in first: this call needs your ID token."));
        case PersonCheck::Result::Invalid:
            co_return Reply::detail(401, QStringLiteral("Sign in again: your ID token is not valid or has expired."));
        case PersonCheck::Result::UnknownAccount:
            co_return Reply::detail(401, QStringLiteral("Sign in again: this account is no longer known here."));
        case PersonCheck::Result::Valid:
            break;
        }
        request.uid = person.uid;
        request.claims = std::move(person.claims);
    }
    request.params = match->params;
    Reply reply = co_await match->route->handler(std::move(request));
    co_return reply;
}

// ---- ProductServer

ProductServer::ProductServer(Options options, QObject *parent) : QObject(parent), _d(std::make_unique<Impl>()) {
    _d->options = std::move(options);
    _d->owner = this;
    _d->context.cloud = _d->options.cloud;
    _d->context.dataDirectory = _d->options.dataDirectory;
    _d->signIn = std::make_unique<SignInService>(_d->context);
    _d->modelProxy = std::make_unique<ModelProxy>(_d->context);
    _d->agent = std::make_unique<AgentEndpoints>(_d->context);
    _d->deviceChannel = std::make_unique<DeviceChannelServer>(_d->context);
    _d->signIn->addRoutes(_d->routes);
    _d->modelProxy->addRoutes(_d->routes);
    _d->agent->addRoutes(_d->routes);
    _d->deviceChannel->addRoutes(_d->routes);
    _d->tools = std::make_unique<ToolEndpoints>(_d->context);
    _d->tools->addRoutes(_d->routes);
    NotificationEndpoints::addRoutes(_d->routes);
    ActionRequiredEndpoints::addRoutes(_d->routes, _d->context);
    ReviewEndpoints::addRoutes(_d->routes, _d->context);
    ContentPlanEndpoints::addRoutes(_d->routes);
    MusicEndpoints::addRoutes(_d->routes);
}

ProductServer::~ProductServer() { stop(); }

bool ProductServer::start() {
    Impl &d = *_d;
    if (d.running) return true;
    if (!d.context.cloud) {
        d.error = QStringLiteral("no cloud project to serve");
        return false;
    }
    if (!d.context.dataDirectory.isEmpty()) {
        QDir().mkpath(d.context.dataDirectory);
        QFile::setPermissions(d.context.dataDirectory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    d.http.new_task_queue = [] { return new httplib::ThreadPool(8); };
    d.http.set_payload_max_length(MaxBodyBytes);
    // The accept loop notices stop() only between waits.
    d.http.set_idle_interval(0, 10000);
    // Small writes (one streamed event) go out at once instead of waiting on the peer's ack.
    d.http.set_tcp_nodelay(true);
    d.http.set_keep_alive_timeout(5);
    const auto handler = [impl = &d](const httplib::Request &req, httplib::Response &res) { impl->serve(req, res); };
    // Every path reaches the route table, which answers 501 for what it does not serve.
    d.http.Get(".*", handler);
    d.http.Post(".*", handler);
    d.http.Put(".*", handler);
    d.http.Patch(".*", handler);
    d.http.Delete(".*", handler);
    d.port = d.options.port ? (d.http.bind_to_port("127.0.0.1", d.options.port) ? d.options.port : -1)
                            : d.http.bind_to_any_port("127.0.0.1");
    if (d.port <= 0) {
        d.error = QStringLiteral("cannot listen on 127.0.0.1:%1").arg(d.options.port);
        d.port = 0;
        return false;
    }
    {
        std::lock_guard lock(d.shared->mutex);
        d.shared->stopping = false;
    }
    auto ended = std::make_shared<std::atomic<bool>>(false);
    d.thread = std::thread([impl = &d, ended] {
        impl->http.listen_after_bind();
        *ended = true;
    });
    // The library's stop() does nothing until its loop runs: a stop that came first would leave
    // the thread listening for ever.
    while (!d.http.is_running() && !*ended) std::this_thread::sleep_for(std::chrono::microseconds(100));
    d.running = true;
    d.context.origin = origin();
    if (!d.deviceChannel->listen()) qWarning().noquote() << "[server] the device channel could not listen";
    qInfo().noquote() << "[server] serving on" << d.context.origin;
    return true;
}

void ProductServer::stop() {
    Impl &d = *_d;
    if (!d.running) return;
    d.running = false;
    std::set<std::shared_ptr<EventStream>> open;
    {
        std::lock_guard lock(d.shared->mutex);
        d.shared->stopping = true;
        open.swap(d.shared->streams);
    }
    d.shared->cv.notify_all();
    for (const auto &stream : open) stream->abandon();
    d.deviceChannel->close();
    d.http.stop();
    // Kept-alive connections would otherwise hold their threads until they time out.
    platform::net::shutdownConnections(d.port);
    if (d.thread.joinable()) d.thread.join();
}

bool ProductServer::isRunning() const { return _d->running; }
quint16 ProductServer::port() const { return quint16(_d->port); }
QString ProductServer::origin() const {
    return _d->port ? QStringLiteral("http://127.0.0.1:%1").arg(_d->port) : QString();
}
QString ProductServer::errorString() const { return _d->error; }
RouteTable &ProductServer::routes() { return _d->routes; }
ServerContext &ProductServer::context() { return _d->context; }
DeviceChannelServer &ProductServer::deviceChannel() { return *_d->deviceChannel; }

} // namespace qh::server
