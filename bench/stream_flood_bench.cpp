// How long another person's request (POST /api/v2/auth/device/start) takes while one account
// floods the document stream: five streams of 4,000 small writes each, sent from a thread of
// their own as fast as the server takes them, against the same request on a quiet server. The
// goal is a 99th percentile within 50 ms under the flood; printed as p99_ms and worst_ms, with
// how many of the flood's writes the server had acknowledged when the requests ended.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <map>
#include <QWebSocket>
#include <algorithm>
#include <atomic>
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/db_stream_frames.h"
#include "platform/cloud/db/mutation.h"
#include "platform/net/http.h"
#include "server_bench.h"

using namespace qh;
namespace stream = platform::cloud::detail::stream;
using platform::cloud::CloudMap;
using platform::cloud::detail::Mutation;
using platform::cloud::detail::OpKind;

namespace {

constexpr int kStreams = 5;
constexpr int kWritesPerStream = 4000;

struct Setup : bench::SignedInServer {
    QString floodToken;
    QString commentToken;
};
Setup *g_setup = nullptr;

// The flooding account's streams, on their thread: each says hello, waits for "current", then
// sends all of its writes at once and counts the acknowledgements.
class Flood : public QObject {
public:
    Flood(QUrl url, QString token) : _url(std::move(url)), _token(std::move(token)) {}
    std::atomic<int> acked{0};
    std::atomic<int> current{0};

    void begin() {
        for (int n = 0; n < kStreams; ++n) {
            auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
            QObject::connect(socket, &QWebSocket::connected, socket, [this, socket, n] {
                CloudMap hello{{QStringLiteral("t"), QStringLiteral("hello")}, {QStringLiteral("token"), _token},
                               {QStringLiteral("client"), QStringLiteral("flood-%1").arg(n)}, {QStringLiteral("since"), std::int64_t(0)}};
                socket->sendBinaryMessage(stream::encode(hello));
            });
            QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, [this, socket, n](const QByteArray &bytes) {
                const CloudMap f = stream::decode(bytes);
                const QString t = stream::text(f, "t");
                if (t == QLatin1String("ack")) ++acked;
                if (t != QLatin1String("current")) return;
                ++current;
                for (int i = 1; i <= kWritesPerStream; ++i) {
                    const QString path = QStringLiteral("users/flood-person/flood/s%1-%2").arg(n).arg(i);
                    CloudMap write{{QStringLiteral("t"), QStringLiteral("write")}, {QStringLiteral("id"), std::int64_t(i)},
                                   {QStringLiteral("batch"), stream::encodeBatch(OpKind::Batch, {Mutation::set(path, {{QStringLiteral("i"), i}}, false)})}};
                    socket->sendBinaryMessage(stream::encode(write));
                }
            });
            socket->open(_url);
        }
    }

private:
    QUrl _url;
    QString _token;
};

// Requests one after another, each timed, as long as more() says (at least once).
std::vector<double> timeRequests(benchmark::State &state, const std::function<bool()> &more) {
    const QUrl url(g_setup->server->origin() + "/api/v2/auth/device/start");
    const platform::net::Headers headers{{"Content-Type", "application/json"}};
    std::vector<double> took;
    for (auto _ : state) {
        do {
            const auto began = std::chrono::steady_clock::now();
            const auto response = bench::wait(platform::net::request("POST", url, headers, "{}"));
            took.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
            if (response.status != 200) state.SkipWithError("unexpected answer");
        } while (more());
    }
    return took;
}

void report(benchmark::State &state, std::vector<double> took) {
    if (took.empty()) return;
    std::sort(took.begin(), took.end());
    state.counters["p99_ms"] = took[std::min(took.size() - 1, size_t(double(took.size()) * 0.99))];
    state.counters["worst_ms"] = took.back();
    state.counters["requests"] = double(took.size());
}

void quietServer(benchmark::State &state) {
    int left = 300;
    report(state, timeRequests(state, [&left] { return --left > 0; }));
}

void whileOneAccountFloods(benchmark::State &state) {
    QUrl url(g_setup->server->origin() + "/cloud/v1/db");
    url.setScheme(QStringLiteral("ws"));
    QThread thread;
    auto *flood = new Flood(url, g_setup->floodToken);
    flood->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, flood, &QObject::deleteLater);
    thread.start();
    QMetaObject::invokeMethod(flood, [flood] { flood->begin(); });
    // Measured once every stream is sending, until the flood is acknowledged.
    while (flood->current < kStreams) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const auto done = [flood] { return flood->acked < kStreams * kWritesPerStream; };
    report(state, timeRequests(state, done));
    state.counters["flood_acked"] = double(flood->acked.load());
    while (flood->acked < kStreams * kWritesPerStream) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    thread.quit();
    thread.wait();
}

// One person's public flood: person B's eight streams each write 100 comments of 500 KB on a
// public journal (at most four in flight per stream, every comment sent to every stream that
// may read it, B's own included), while person A writes a small document of their own every
// 60 ms. Printed: A's write p99 and worst (send to ack) over 200 writes, the process's peak
// memory (server and clients together, VmHWM) and how many of B's comments were taken.
constexpr int kCommentStreams = 8;
constexpr int kCommentsPerStream = 100;
constexpr int kCommentBytes = 500 * 1000;
constexpr int kSteadyWrites = 200;

QWebSocket *openStream(QObject *parent, const QUrl &url, const QString &token, const QString &client,
                       std::function<void(QWebSocket *, const CloudMap &)> onFrame) {
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, parent);
    QObject::connect(socket, &QWebSocket::connected, socket, [socket, token, client] {
        socket->sendBinaryMessage(stream::encode(CloudMap{{QStringLiteral("t"), QStringLiteral("hello")}, {QStringLiteral("token"), token},
                                                          {QStringLiteral("client"), client}, {QStringLiteral("since"), std::int64_t(0)}}));
    });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                     [socket, onFrame](const QByteArray &bytes) { onFrame(socket, stream::decode(bytes)); });
    socket->open(url);
    return socket;
}

QByteArray writeFrame(std::int64_t id, const QString &path, CloudMap data) {
    return stream::encode(CloudMap{{QStringLiteral("t"), QStringLiteral("write")}, {QStringLiteral("id"), id},
                                   {QStringLiteral("batch"), stream::encodeBatch(OpKind::Batch, {Mutation::set(path, std::move(data), false)})}});
}

class CommentFlood : public QObject {
public:
    CommentFlood(QUrl url, QString token) : _url(std::move(url)), _token(std::move(token)) {}
    std::atomic<int> answered{0};
    std::atomic<int> taken{0};
    std::atomic<int> current{0};
    std::atomic<int> reconnects{0};

    void begin() {
        _text = QString(kCommentBytes, QLatin1Char('c'));
        for (int n = 0; n < kCommentStreams; ++n) open(n);
    }

private:
    void open(int n) {
        QWebSocket *socket = openStream(this, _url, _token, QStringLiteral("comments-%1").arg(n), [this, n](QWebSocket *s, const CloudMap &f) {
            const QString t = stream::text(f, "t");
            if (t == QLatin1String("current")) {
                ++current;
                for (int k = 0; k < 4; ++k) next(s, n);
            } else if (t == QLatin1String("ack") || t == QLatin1String("reject")) {
                ++answered;
                if (t == QLatin1String("ack")) ++taken;
                _answered[n].insert(stream::integer(f, "id"));
                next(s, n);
            }
        });
        // A stream dropped for falling behind comes back and sends what was not answered.
        QObject::connect(socket, &QWebSocket::disconnected, this, [this, socket, n] {
            socket->deleteLater();
            if (int(_answered[n].size()) >= kCommentsPerStream) return;
            ++reconnects;
            _sent[n] = 0;
            open(n);
        });
    }
    void next(QWebSocket *s, int n) {
        while (_sent[n] < kCommentsPerStream) {
            const int id = ++_sent[n];
            if (_answered[n].contains(id)) continue;
            const QString path = QStringLiteral("journals/a-journal/comments/s%1-%2").arg(n).arg(id);
            s->sendBinaryMessage(writeFrame(id, path, {{QStringLiteral("creatorId"), QStringLiteral("comment-person")},
                                                       {QStringLiteral("text"), _text},
                                                       {QStringLiteral("createdAt"), std::int64_t(id)}}));
            return;
        }
    }
    QUrl _url;
    QString _token;
    QString _text;
    int _sent[kCommentStreams] = {};
    QSet<std::int64_t> _answered[kCommentStreams];
};

// Person A's steady writes, one every 60 ms, each timed from send to ack.
class SteadyWriter : public QObject {
public:
    SteadyWriter(QUrl url, QString token, QString client) : _url(std::move(url)), _token(std::move(token)), _client(std::move(client)) {}
    std::atomic<bool> ready{false};
    std::atomic<bool> done{false};
    std::vector<double> took;  // read once done

    void begin() {
        _socket = openStream(this, _url, _token, _client, [this](QWebSocket *, const CloudMap &f) {
            const QString t = stream::text(f, "t");
            if (t == QLatin1String("current")) {
                ready = true;
            } else if (t == QLatin1String("ack")) {
                const auto at = _sentAt.find(stream::integer(f, "id"));
                if (at == _sentAt.end()) return;
                took.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - at->second).count());
                _sentAt.erase(at);
                if (int(took.size()) == kSteadyWrites) done = true;
            }
        });
        QObject::connect(_socket, &QWebSocket::disconnected, this, [this] { done = true; });
    }
    void go() {
        auto *timer = new QTimer(this);
        QObject::connect(timer, &QTimer::timeout, this, [this, timer] {
            if (_id >= kSteadyWrites) return timer->stop();
            const std::int64_t id = ++_id;
            _sentAt[id] = std::chrono::steady_clock::now();
            _socket->sendBinaryMessage(writeFrame(id, QStringLiteral("users/bench-person/notes/%1-%2").arg(_client).arg(id), {{QStringLiteral("i"), id}}));
        });
        timer->start(60);
    }

private:
    QUrl _url;
    QString _token;
    QString _client;
    QWebSocket *_socket = nullptr;
    std::int64_t _id = 0;
    std::map<std::int64_t, std::chrono::steady_clock::time_point> _sentAt;
};

double peakMemoryMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

void waitFor(QCoro::Task<> task) {
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        co_await std::move(task);
        done = true;
    };
    auto running = run();
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The public journal the comments go under, A's own.
void setJournal() {
    waitFor(platform::cloud::CloudProject::instance()->db().doc(QStringLiteral("journals/a-journal")).set(
        {{QStringLiteral("userId"), QStringLiteral("bench-person")}, {QStringLiteral("title"), QStringLiteral("Open")}}));
}

void whilePublicCommentsFlood(benchmark::State &state) {
    QUrl url(g_setup->server->origin() + "/cloud/v1/db");
    url.setScheme(QStringLiteral("ws"));
    setJournal();
    QThread floodThread, steadyThread;
    auto *flood = new CommentFlood(url, g_setup->commentToken);
    auto *steady = new SteadyWriter(url, QString::fromUtf8(g_setup->token), QStringLiteral("steady"));
    flood->moveToThread(&floodThread);
    steady->moveToThread(&steadyThread);
    QObject::connect(&floodThread, &QThread::finished, flood, &QObject::deleteLater);
    QObject::connect(&steadyThread, &QThread::finished, steady, &QObject::deleteLater);
    floodThread.start();
    steadyThread.start();
    QMetaObject::invokeMethod(steady, [steady] { steady->begin(); });
    while (!steady->ready) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double before = peakMemoryMb();
    for (auto _ : state) {
        QMetaObject::invokeMethod(flood, [flood] { flood->begin(); });
        while (flood->current < kCommentStreams) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QMetaObject::invokeMethod(steady, [steady] { steady->go(); });
        while (!steady->done || flood->answered < kCommentStreams * kCommentsPerStream)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    steadyThread.quit();
    steadyThread.wait();
    report(state, steady->took);
    state.counters["steady_acked"] = double(steady->took.size());
    state.counters["comments_taken"] = double(flood->taken.load());
    state.counters["reconnects"] = double(flood->reconnects.load());
    state.counters["peak_mb_before"] = before;
    state.counters["peak_mb"] = peakMemoryMb();
    floodThread.quit();
    floodThread.wait();
}

// A's 200 writes, one every 60 ms, on a quiet server: the row the two below compare with.
void steadyWritesQuiet(benchmark::State &state) {
    QUrl url(g_setup->server->origin() + "/cloud/v1/db");
    url.setScheme(QStringLiteral("ws"));
    QThread steadyThread;
    auto *steady = new SteadyWriter(url, QString::fromUtf8(g_setup->token), QStringLiteral("steady-quiet"));
    steady->moveToThread(&steadyThread);
    QObject::connect(&steadyThread, &QThread::finished, steady, &QObject::deleteLater);
    steadyThread.start();
    QMetaObject::invokeMethod(steady, [steady] { steady->begin(); });
    while (!steady->ready) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    for (auto _ : state) {
        QMetaObject::invokeMethod(steady, [steady] { steady->go(); });
        while (!steady->done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    steadyThread.quit();
    steadyThread.wait();
    report(state, steady->took);
    state.counters["peak_mb"] = peakMemoryMb();
}

// A public history of 200 comments of 500 KB (100 MB, written as the server, past any share)
// that eight new streams of another person ask for at once, from version 0, while A writes every
// 60 ms. Printed: A's p99 and worst, the slowest hello (to "current"), and the peak memory.
constexpr int kHistoryComments = 200;
constexpr int kListeners = 8;

void whileEightHellosReadAPublicHistory(benchmark::State &state) {
    QUrl url(g_setup->server->origin() + "/cloud/v1/db");
    url.setScheme(QStringLiteral("ws"));
    setJournal();
    auto &db = platform::cloud::CloudProject::instance()->db();
    const QString text(kCommentBytes, QLatin1Char('h'));
    for (int i = 0; i < kHistoryComments; ++i)
        waitFor(db.doc(QStringLiteral("journals/a-journal/comments/h%1").arg(i)).set(
            {{QStringLiteral("creatorId"), QStringLiteral("comment-person")}, {QStringLiteral("text"), text}, {QStringLiteral("createdAt"), std::int64_t(i)}}));
    QThread listenThread, steadyThread;
    auto *listeners = new QObject;
    auto *steady = new SteadyWriter(url, QString::fromUtf8(g_setup->token), QStringLiteral("steady-hellos"));
    listeners->moveToThread(&listenThread);
    steady->moveToThread(&steadyThread);
    QObject::connect(&listenThread, &QThread::finished, listeners, &QObject::deleteLater);
    QObject::connect(&steadyThread, &QThread::finished, steady, &QObject::deleteLater);
    listenThread.start();
    steadyThread.start();
    QMetaObject::invokeMethod(steady, [steady] { steady->begin(); });
    while (!steady->ready) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double before = peakMemoryMb();
    std::atomic<int> current{0};
    std::atomic<double> slowest{0};
    std::atomic<qint64> docsHeard{0};
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        QMetaObject::invokeMethod(steady, [steady] { steady->go(); });
        const QString token = g_setup->commentToken;
        QMetaObject::invokeMethod(listeners, [listeners, url, token, &current, &slowest, &docsHeard, began] {
            for (int n = 0; n < kListeners; ++n)
                openStream(listeners, url, token, QStringLiteral("listener-%1").arg(n), [&current, &slowest, &docsHeard, began](QWebSocket *, const CloudMap &f) {
                    if (stream::text(f, "t") == QLatin1String("changes"))
                        docsHeard += qint64(stream::changesFrom(f.value(QStringLiteral("docs"))).size());
                    if (stream::text(f, "t") != QLatin1String("current")) return;
                    slowest = std::max(slowest.load(), std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
                    ++current;
                });
        });
        while (!steady->done || current < kListeners) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    steadyThread.quit();
    steadyThread.wait();
    report(state, steady->took);
    state.counters["steady_acked"] = double(steady->took.size());
    state.counters["slowest_hello_ms"] = slowest.load();
    state.counters["history_docs_heard"] = double(docsHeard.load());
    state.counters["peak_mb_before"] = before;
    state.counters["peak_mb"] = peakMemoryMb();
    listenThread.quit();
    listenThread.wait();
}

BENCHMARK(quietServer)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(whileOneAccountFloods)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(steadyWritesQuiet)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(whilePublicCommentsFlood)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(whileEightHellosReadAPublicHistory)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv) {
    Setup setup;
    setup.useHome();
    QCoreApplication app(argc, argv);
    if (!setup.start()) return 1;
    auto *cloud = platform::cloud::CloudProject::instance();
    platform::cloud::CloudUser flooder;
    flooder.uid = QStringLiteral("flood-person");
    cloud->authBackend().saveUser(flooder);
    bench::wait(cloud->auth().signInWithCustomToken(cloud->authBackend().createCustomToken(flooder.uid)));
    setup.floodToken = bench::wait(cloud->auth().getIdToken());
    platform::cloud::CloudUser commenter;
    commenter.uid = QStringLiteral("comment-person");
    cloud->authBackend().saveUser(commenter);
    bench::wait(cloud->auth().signInWithCustomToken(cloud->authBackend().createCustomToken(commenter.uid)));
    setup.commentToken = bench::wait(cloud->auth().getIdToken());
    g_setup = &setup;

    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    setup.stop();
    return 0;
}
