#include "fake_server.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QDir>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <atomic>
#include <mutex>
#include <chrono>
#include <thread>
#include "fake_web_socket_server.h"
#include "incoming_request.h"
#include "platform/net/server_sockets.h"
#include "platform/time/clock.h"
#include "run_task.h"

namespace qh::test {

using Micros = std::chrono::microseconds;

namespace {

// State the server threads share with the test's thread.
struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    bool stopping = false;
    std::uint64_t releases = 0;
    // Streams whose client went away before the stream's end.
    int hangUps = 0;
};

struct Exchange {
    RecordedRequest request;
    FakeReply reply;
    bool ready = false;
    // Set when the reply's delay has passed; armed when the request is recorded, so a test that
    // advances the clock right after seeing the request cannot slip in before the timer exists.
    std::shared_ptr<bool> delayPassed;
    // Releases counted when the request is recorded: a test that saw the request and released
    // at once must not have its release missed by a stream that starts writing later.
    std::uint64_t releasesSeen = 0;
};

} // namespace

struct FakeServer::Impl {
    httplib::Server http;
    std::thread thread;
    QString host;
    int port = 0;
    bool stopped = false;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    QObject context;  // lives on the test's thread; work hops onto it
    std::vector<std::unique_ptr<FakeRoute>> routes;
    QList<RecordedRequest> requests;
    QList<bool> taken;
    std::unique_ptr<FakeWebSocketServer> webSocket;

    void serve(const httplib::Request &req, httplib::Response &res);
    void dispatch(Exchange &exchange);
    bool waitOnClock(Micros duration, int fd = -1);
    bool waitUntil(const std::function<bool()> &done, int fd = -1);
    bool writeStream(const FakeStream &stream, httplib::DataSink &sink, int fd, int clientFd, std::uint64_t seen);
    bool waitClientRead(int fd, int clientFd);
    bool noteHangUp();
};

// ---- on the server threads

bool FakeServer::Impl::waitUntil(const std::function<bool()> &done, int fd) {
    std::unique_lock lock(shared->mutex);
    if (fd < 0) {
        shared->cv.wait(lock, [&] { return shared->stopping || done(); });
        return !shared->stopping;
    }
    // A stream that waits also watches its client, so a test can see a client hang up.
    while (!shared->stopping && !done()) {
        if (platform::net::peerHungUp(fd)) {
            ++shared->hangUps;
            return false;
        }
        shared->cv.wait_for(lock, std::chrono::milliseconds(10));
    }
    return !shared->stopping;
}

bool FakeServer::Impl::noteHangUp() {
    std::lock_guard lock(shared->mutex);
    if (!shared->stopping) ++shared->hangUps;
    return false;
}

bool FakeServer::Impl::waitOnClock(Micros duration, int fd) {
    if (duration.count() <= 0) return !shared->stopping;
    auto fired = std::make_shared<bool>(false);
    std::weak_ptr<Shared> weak = shared;
    QMetaObject::invokeMethod(&context, [duration, fired, weak] {
        platform::Clock::current().singleShot(duration, [fired, weak] {
            auto s = weak.lock();
            if (!s) return;
            {
                std::lock_guard lock(s->mutex);
                *fired = true;
            }
            s->cv.notify_all();
        });
    }, Qt::QueuedConnection);
    return waitUntil([&] { return *fired; }, fd);
}

bool FakeServer::Impl::waitClientRead(int fd, int clientFd) {
    if (fd < 0 || clientFd < 0) {
        std::fprintf(stderr, "FakeServer: awaitRead needs a client in this process; the stream is cut\n");
        return false;
    }
    // Every byte acknowledged (so in the client's receive queue or read), then none left there.
    const auto taken = [fd, clientFd] {
        int unacknowledged = 0, unread = 0;
        return ::ioctl(fd, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0 &&
               ::ioctl(clientFd, SIOCINQ, &unread) == 0 && unread == 0;
    };
    while (!taken()) {
        {
            std::unique_lock lock(shared->mutex);
            if (shared->stopping) return false;
        }
        if (platform::net::peerHungUp(fd)) return noteHangUp();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool FakeServer::Impl::writeStream(const FakeStream &stream, httplib::DataSink &sink, int fd, int clientFd,
                                   std::uint64_t seen) {
    // Releases are counted from the request's arrival: a test that reacts to the request or to
    // the bytes ahead of a hold may release it before this thread has reached the hold.
    for (const FakeStream::Step &step : stream.steps()) {
        switch (step.kind) {
        case FakeStream::Step::Kind::Write: {
            const qsizetype piece = step.chunk > 0 ? step.chunk : std::max<qsizetype>(step.bytes.size(), 1);
            for (qsizetype at = 0; at < step.bytes.size(); at += piece) {
                if (at > 0 && !waitOnClock(step.chunkDelay, fd)) return false;
                const qsizetype n = std::min(piece, step.bytes.size() - at);
                if (!sink.write(step.bytes.constData() + at, size_t(n))) return noteHangUp();
            }
            break;
        }
        case FakeStream::Step::Kind::Pause:
            if (!waitOnClock(step.duration, fd)) return false;
            break;
        case FakeStream::Step::Kind::Hold: {
            if (!waitUntil([&] { return shared->releases > seen; }, fd)) return false;
            std::lock_guard lock(shared->mutex);
            seen = shared->releases;
            break;
        }
        case FakeStream::Step::Kind::Cut:
            // Qt 6.4 may take a close that lands together with the last bytes as the end of the
            // body; a moment apart, the client reads the bytes first and sees the break.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            return false;  // the library drops the connection without the last chunk
        case FakeStream::Step::Kind::AwaitRead:
            if (!waitClientRead(fd, clientFd)) return false;
            break;
        }
    }
    sink.done();
    return true;
}

void FakeServer::Impl::serve(const httplib::Request &req, httplib::Response &res) {
    auto exchange = std::make_shared<Exchange>();
    RecordedRequest &r = exchange->request;
    platform::net::IncomingRequest in = platform::net::incomingRequest(req);
    r.method = std::move(in.method);
    r.path = std::move(in.path);
    r.query = std::move(in.query);
    r.headers = std::move(in.headers);
    r.body = std::move(in.body);

    QMetaObject::invokeMethod(&context, [this, exchange] { dispatch(*exchange); }, Qt::QueuedConnection);
    const bool answered = waitUntil([&] { return exchange->ready; });
    const FakeReply &reply = exchange->reply;
    const std::shared_ptr<bool> passed = exchange->delayPassed;
    if (!answered || (passed && !waitUntil([&] { return *passed; })) || reply.drop
        || (reply.noAnswer && !waitUntil([] { return false; }))) {
        platform::net::shutdownConnections(req.local_port, req.remote_port);
        return;
    }

    res.status = reply.status;
    QByteArray contentType;
    for (const auto &[name, value] : reply.headers) {
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0) contentType = value;
        else res.set_header(name.toStdString(), value.toStdString());
    }
    if (reply.stream) {
        auto stream = std::make_shared<FakeStream>(*reply.stream);
        const std::string type = (contentType.isEmpty() ? stream->type() : contentType).toStdString();
        const int fd = platform::net::connectionSocket(req.local_port, req.remote_port);
        // The client's end of the same connection, when the client runs in this process.
        const int clientFd = platform::net::connectionSocket(req.remote_port, req.local_port);
        const std::uint64_t seen = exchange->releasesSeen;
        res.set_chunked_content_provider(type, [this, stream, fd, clientFd, seen](size_t, httplib::DataSink &sink) {
            return writeStream(*stream, sink, fd, clientFd, seen);
        });
    } else if (!reply.body.isEmpty() || !contentType.isEmpty()) {
        res.set_content(reply.body.toStdString(), contentType.isEmpty() ? "application/octet-stream" : contentType.toStdString());
    }
}

// ---- on the test's thread

void FakeServer::Impl::dispatch(Exchange &exchange) {
    RecordedRequest &request = exchange.request;
    request.time = platform::now();
    FakeRoute *route = nullptr;
    for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
        QMap<QString, QString> params;
        if ((*it)->matches(request, &params)) {
            route = it->get();
            request.params = params;
            break;
        }
    }
    {
        std::lock_guard lock(shared->mutex);
        exchange.releasesSeen = shared->releases;
    }
    requests.append(request);
    taken.append(false);
    FakeReply reply;
    if (!route) {
        reply = FakeReply::jsonValue(404, Json{{"detail", "Not Found"}, {"path", request.path.toStdString()}});
    } else {
        try {
            reply = route->answer(request);
        } catch (const std::exception &e) {
            reply = FakeReply::jsonValue(500, Json{{"detail", std::string("script failed: ") + e.what()}});
        }
    }
    std::shared_ptr<bool> passed;
    if (reply.delay.count() > 0) {
        passed = std::make_shared<bool>(false);
        std::weak_ptr<Shared> weak = shared;
        platform::Clock::current().singleShot(reply.delay, [passed, weak] {
            auto s = weak.lock();
            if (!s) return;
            {
                std::lock_guard lock(s->mutex);
                *passed = true;
            }
            s->cv.notify_all();
        });
    }
    {
        std::lock_guard lock(shared->mutex);
        exchange.reply = std::move(reply);
        exchange.delayPassed = std::move(passed);
        exchange.ready = true;
    }
    shared->cv.notify_all();
}

FakeServer::FakeServer() : FakeServer(QStringLiteral("127.0.0.1")) {}

FakeServer::FakeServer(const QString &host) : _d(std::make_unique<Impl>()) {
    _d->host = host;
    // A client that hangs up mid-write must not kill the test process.
    std::signal(SIGPIPE, SIG_IGN);
    httplib::Server &http = _d->http;
    // One request per connection: nothing idles in keep-alive when the server stops.
    http.set_keep_alive_max_count(1);
    http.set_tcp_nodelay(true);
    http.new_task_queue = [] { return new httplib::ThreadPool(16); };
    // Answers carry exactly the scripted bytes: no compression whatever the client accepts.
    http.set_pre_routing_handler([](const httplib::Request &req, httplib::Response &) {
        const_cast<httplib::Request &>(req).headers.erase("Accept-Encoding");
        return httplib::Server::HandlerResponse::Unhandled;
    });
    auto handler = [d = _d.get()](const httplib::Request &req, httplib::Response &res) { d->serve(req, res); };
    http.Get(".*", handler);
    http.Post(".*", handler);
    http.Put(".*", handler);
    http.Patch(".*", handler);
    http.Delete(".*", handler);
    http.Options(".*", handler);
    _d->port = http.bind_to_any_port(host.toStdString());
    if (_d->port <= 0) throw std::runtime_error("fake server: cannot bind a port on " + host.toStdString());
    auto ended = std::make_shared<std::atomic<bool>>(false);
    _d->thread = std::thread([d = _d.get(), ended] {
        d->http.listen_after_bind();
        *ended = true;
    });
    // stop() only acts on a running server: wait until the accept loop is up, or a quick
    // shutdown would leave that thread blocked in accept() for good.
    while (!http.is_running() && !*ended) std::this_thread::sleep_for(std::chrono::microseconds(100));
}

FakeServer::~FakeServer() { shutdown(); }

void FakeServer::shutdown() {
    if (_d->stopped) return;
    _d->stopped = true;
    // The port stops listening before any held connection is dropped: a client that resends
    // a dropped request (Qt does for GET) is refused, not accepted by a server going away.
    _d->http.stop();
    {
        std::lock_guard lock(_d->shared->mutex);
        _d->shared->stopping = true;
    }
    _d->shared->cv.notify_all();
    platform::net::shutdownConnections(_d->port);
    if (_d->thread.joinable()) _d->thread.join();
    _d->webSocket.reset();
}

quint16 FakeServer::port() const { return quint16(_d->port); }

QUrl FakeServer::baseUrl() const { return QUrl(QStringLiteral("http://%1:%2").arg(_d->host).arg(_d->port)); }

QUrl FakeServer::url(const QString &pathAndQuery) const {
    return QUrl(baseUrl().toString() + pathAndQuery);
}

FakeRoute &FakeServer::on(QByteArray method, QString pattern) {
    _d->routes.push_back(std::make_unique<FakeRoute>(std::move(method), std::move(pattern)));
    return *_d->routes.back();
}

const QList<RecordedRequest> &FakeServer::requests() const { return _d->requests; }

QList<RecordedRequest> FakeServer::requestsTo(QByteArrayView method, const QString &pattern) const {
    QList<RecordedRequest> out;
    for (const RecordedRequest &r : _d->requests)
        if (r.method.compare(method, Qt::CaseInsensitive) == 0 && FakeRoute::matchPath(pattern, r.path, nullptr))
            out.append(r);
    return out;
}

std::optional<RecordedRequest> FakeServer::waitForRequest(QByteArrayView method, const QString &pattern,
                                                          std::chrono::milliseconds limit) {
    std::optional<RecordedRequest> found;
    auto look = [&] {
        if (found) return true;
        for (qsizetype i = 0; i < _d->requests.size(); ++i) {
            const RecordedRequest &r = _d->requests[i];
            if (_d->taken[i] || r.method.compare(method, Qt::CaseInsensitive) != 0
                || !FakeRoute::matchPath(pattern, r.path, nullptr))
                continue;
            _d->taken[i] = true;
            found = r;
            return true;
        }
        return false;
    };
    qh::test::waitUntil(look, limit);
    return found;
}

int FakeServer::clientHangUps() const {
    std::lock_guard lock(_d->shared->mutex);
    return _d->shared->hangUps;
}

void FakeServer::release() {
    {
        std::lock_guard lock(_d->shared->mutex);
        ++_d->shared->releases;
    }
    _d->shared->cv.notify_all();
}

FakeWebSocketServer &FakeServer::webSocket() {
    if (!_d->webSocket) _d->webSocket = std::make_unique<FakeWebSocketServer>();
    return *_d->webSocket;
}

} // namespace qh::test
