// How long another person's request or document write takes while one account floods the
// document stream, against the same on a quiet server. The goal is a 99th percentile within
// 50 ms under the flood, and the server within 1 GB. The server runs as a process of its own
// (this program again, with --serve), so that its peak memory is its own, not its clients'.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <map>
#include <QWebSocket>
#include <algorithm>
#include <atomic>
#include <unistd.h>
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/db_stream_frames.h"
#include "platform/cloud/db/document_owner.h"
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

// The server process, and what it told of itself when it was ready.
struct Server {
    QProcess *process = nullptr;
    QString origin;
    QString token;         // bench-person's, person A
    QString floodToken;    // flood-person's
    QString commentToken;  // comment-person's, person B
};
Server *g_setup = nullptr;

// Asks the server process for a piece of set-up (see serve()) and waits until it is done.
void serverCommand(const QByteArray &command) {
    g_setup->process->write(command + '\n');
    g_setup->process->waitForBytesWritten(-1);
    while (!g_setup->process->canReadLine()) g_setup->process->waitForReadyRead(-1);
    g_setup->process->readLine();
}

// The main thread only watches the clients' threads (the server is a process of its own): it
// looks now and then rather than spin, leaving the cores to the server and the clients.
void idle() {
    QCoreApplication::processEvents();
    QThread::msleep(2);
}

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
    const QUrl url(g_setup->origin + "/api/v2/auth/device/start");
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
    state.counters["p50_ms"] = took[took.size() / 2];
    state.counters["p99_ms"] = took[std::min(took.size() - 1, size_t(double(took.size()) * 0.99))];
    state.counters["worst_ms"] = took.back();
    state.counters["requests"] = double(took.size());
}

void quietServer(benchmark::State &state) {
    int left = 300;
    report(state, timeRequests(state, [&left] { return --left > 0; }));
}

void whileOneAccountFloods(benchmark::State &state) {
    QUrl url(g_setup->origin + "/cloud/v1/db");
    url.setScheme(QStringLiteral("ws"));
    QThread thread;
    auto *flood = new Flood(url, g_setup->floodToken);
    flood->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, flood, &QObject::deleteLater);
    thread.start();
    QMetaObject::invokeMethod(flood, [flood] { flood->begin(); });
    // Measured once every stream is sending, until the flood is acknowledged.
    while (flood->current < kStreams) idle();
    const auto done = [flood] { return flood->acked < kStreams * kWritesPerStream; };
    report(state, timeRequests(state, done));
    state.counters["flood_acked"] = double(flood->acked.load());
    while (flood->acked < kStreams * kWritesPerStream) idle();
    thread.quit();
    thread.wait();
}

// One person's public flood: person B's eight streams write the largest bodies that others read
// and the access table admits, as fast as the server takes them (eight in flight a stream), for
// as long as person A writes a small document of their own every 60 ms. Every admitted body goes
// to every stream that may read it, B's own included. Two kinds:
// B's own published music, one document of just under the table's bound on a song each, and comments on A's public journal at their longest
// text. Printed: A's write p99 and worst (send to ack) over 200 writes, the server's peak memory
// (its own process's VmHWM) and how many of B's writes were taken.
constexpr int kCommentStreams = 8;
constexpr int kInFlight = 8;
constexpr int kSteadyWrites = 200;
constexpr int kDocumentBytes = 60 * 1000;

enum class FloodKind { Documents, Comments };
struct FloodShape {
    QString (*path)(int stream, int id);
    CloudMap (*body)(int id);
};

const QString &bodyText(int bytes) {
    static std::map<int, QString> texts;
    QString &t = texts[bytes];
    if (t.isEmpty()) t = QString(bytes, QLatin1Char('c'));
    return t;
}

FloodShape shapeOf(FloodKind kind) {
    if (kind == FloodKind::Documents)
        return {[](int n, int id) { return QStringLiteral("music/b-s%1-%2").arg(n).arg(id); },
                [](int id) {
                    return CloudMap{{QStringLiteral("userId"), QStringLiteral("comment-person")}, {QStringLiteral("title"), QStringLiteral("Track %1").arg(id)},
                                    {QStringLiteral("lyrics"), bodyText(kDocumentBytes)}};
                }};
    return {[](int n, int id) { return QStringLiteral("journals/a-journal/comments/s%1-%2").arg(n).arg(id); },
            [](int) {
                return CloudMap{{QStringLiteral("creatorId"), QStringLiteral("comment-person")},
                                {QStringLiteral("creatorName"), QStringLiteral("Anonymous")},
                                {QStringLiteral("text"), bodyText(platform::cloud::kCommentTextMax)},
                                {QStringLiteral("createdAt"), platform::now()}};
            }};
}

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

// B's streams, on their thread: each keeps kInFlight writes unanswered until told to stop.
class PublicFlood : public QObject {
public:
    PublicFlood(QUrl url, QString token, FloodKind kind) : _url(std::move(url)), _token(std::move(token)), _shape(shapeOf(kind)) {}
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::atomic<int> answered{0};
    std::atomic<int> taken{0};
    std::atomic<int> current{0};
    std::atomic<int> reconnects{0};
    std::atomic<int> outstanding{0};  // sent and not yet answered, on the streams still open

    void begin() {
        for (int n = 0; n < kCommentStreams; ++n) open(n);
    }

private:
    void open(int n) {
        QWebSocket *socket = openStream(this, _url, _token, QStringLiteral("flood-%1").arg(n), [this, n](QWebSocket *s, const CloudMap &f) {
            const QString t = stream::text(f, "t");
            if (t == QLatin1String("current")) {
                ++current;
                while (_inFlight[n] < kInFlight && send(s, n)) {}
            } else if (t == QLatin1String("ack") || t == QLatin1String("reject")) {
                --_inFlight[n];
                --outstanding;
                ++answered;
                if (t == QLatin1String("ack")) ++taken;
                send(s, n);
            }
        });
        // A stream dropped for falling behind comes back and goes on; what it had in flight is
        // given up.
        QObject::connect(socket, &QWebSocket::disconnected, this, [this, socket, n] {
            socket->deleteLater();
            outstanding -= _inFlight[n];
            _inFlight[n] = 0;
            if (stop) return;
            ++reconnects;
            open(n);
        });
    }
    bool send(QWebSocket *s, int n) {
        if (stop) return false;
        const int id = ++_sentIds[n];
        ++_inFlight[n];
        ++outstanding;
        ++sent;
        s->sendBinaryMessage(writeFrame(id, _shape.path(n, id), _shape.body(id)));
        return true;
    }
    QUrl _url;
    QString _token;
    FloodShape _shape;
    int _sentIds[kCommentStreams] = {};
    int _inFlight[kCommentStreams] = {};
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

double peakMemoryMb(const QString &process = QStringLiteral("self")) {
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

double serverPeakMb() { return peakMemoryMb(QString::number(g_setup->process->processId())); }

void waitFor(QCoro::Task<> task) {
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        co_await std::move(task);
        done = true;
    };
    auto running = run();
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void whilePublicFlood(benchmark::State &state, FloodKind kind) {
    QUrl url(g_setup->origin + "/cloud/v1/db");
    url.setScheme(QStringLiteral("ws"));
    serverCommand("journal");
    QThread floodThread, steadyThread;
    auto *flood = new PublicFlood(url, g_setup->commentToken, kind);
    auto *steady = new SteadyWriter(url, g_setup->token, QStringLiteral("steady"));
    flood->moveToThread(&floodThread);
    steady->moveToThread(&steadyThread);
    QObject::connect(&floodThread, &QThread::finished, flood, &QObject::deleteLater);
    QObject::connect(&steadyThread, &QThread::finished, steady, &QObject::deleteLater);
    floodThread.start();
    steadyThread.start();
    QMetaObject::invokeMethod(steady, [steady] { steady->begin(); });
    while (!steady->ready) idle();
    const double before = serverPeakMb();
    for (auto _ : state) {
        QMetaObject::invokeMethod(flood, [flood] { flood->begin(); });
        while (flood->current < kCommentStreams) idle();
        QMetaObject::invokeMethod(steady, [steady] { steady->go(); });
        while (!steady->done) idle();
        flood->stop = true;
        while (flood->outstanding > 0) idle();
    }
    steadyThread.quit();
    steadyThread.wait();
    report(state, steady->took);
    state.counters["steady_acked"] = double(steady->took.size());
    state.counters["flood_taken"] = double(flood->taken.load());
    state.counters["flood_sent"] = double(flood->sent.load());
    state.counters["reconnects"] = double(flood->reconnects.load());
    state.counters["server_peak_mb_before"] = before;
    state.counters["server_peak_mb"] = serverPeakMb();
    state.counters["clients_peak_mb"] = peakMemoryMb();
    floodThread.quit();
    floodThread.wait();
}

void whilePublicDocumentsFlood(benchmark::State &state) { whilePublicFlood(state, FloodKind::Documents); }
void whilePublicCommentsFlood(benchmark::State &state) { whilePublicFlood(state, FloodKind::Comments); }

// A's 200 writes, one every 60 ms, on a quiet server: the row the two below compare with.
void steadyWritesQuiet(benchmark::State &state) {
    QUrl url(g_setup->origin + "/cloud/v1/db");
    url.setScheme(QStringLiteral("ws"));
    QThread steadyThread;
    auto *steady = new SteadyWriter(url, g_setup->token, QStringLiteral("steady-quiet"));
    steady->moveToThread(&steadyThread);
    QObject::connect(&steadyThread, &QThread::finished, steady, &QObject::deleteLater);
    steadyThread.start();
    QMetaObject::invokeMethod(steady, [steady] { steady->begin(); });
    while (!steady->ready) idle();
    for (auto _ : state) {
        QMetaObject::invokeMethod(steady, [steady] { steady->go(); });
        while (!steady->done) idle();
    }
    steadyThread.quit();
    steadyThread.wait();
    report(state, steady->took);
    state.counters["server_peak_mb"] = serverPeakMb();
}

// A public history of 100 of B's published documents of just under 1 MiB (104 MB, written as
// the server, past any share) that eight new streams of another person ask for at once, from
// version 0, while A writes every 60 ms. Printed: A's p99 and worst, the slowest hello (to
// "current"), and the server's peak memory.
constexpr int kHistoryDocuments = 100;
constexpr int kListeners = 8;

void whileEightHellosReadAPublicHistory(benchmark::State &state) {
    QUrl url(g_setup->origin + "/cloud/v1/db");
    url.setScheme(QStringLiteral("ws"));
    serverCommand("history");
    QThread listenThread, steadyThread;
    auto *listeners = new QObject;
    auto *steady = new SteadyWriter(url, g_setup->token, QStringLiteral("steady-hellos"));
    listeners->moveToThread(&listenThread);
    steady->moveToThread(&steadyThread);
    QObject::connect(&listenThread, &QThread::finished, listeners, &QObject::deleteLater);
    QObject::connect(&steadyThread, &QThread::finished, steady, &QObject::deleteLater);
    listenThread.start();
    steadyThread.start();
    QMetaObject::invokeMethod(steady, [steady] { steady->begin(); });
    while (!steady->ready) idle();
    const double before = serverPeakMb();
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
        while (!steady->done || current < kListeners) idle();
    }
    steadyThread.quit();
    steadyThread.wait();
    report(state, steady->took);
    state.counters["steady_acked"] = double(steady->took.size());
    state.counters["slowest_hello_ms"] = slowest.load();
    state.counters["history_docs_heard"] = double(docsHeard.load());
    state.counters["server_peak_mb_before"] = before;
    state.counters["server_peak_mb"] = serverPeakMb();
    state.counters["clients_peak_mb"] = peakMemoryMb();
    listenThread.quit();
    listenThread.wait();
}

BENCHMARK(quietServer)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(whileOneAccountFloods)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(steadyWritesQuiet)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(whilePublicDocumentsFlood)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(whilePublicCommentsFlood)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(whileEightHellosReadAPublicHistory)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

QString tokenFor(const QString &uid) {
    auto *cloud = platform::cloud::CloudProject::instance();
    platform::cloud::CloudUser user;
    user.uid = uid;
    cloud->authBackend().saveUser(user);
    bench::wait(cloud->auth().signInWithCustomToken(cloud->authBackend().createCustomToken(user.uid)));
    return bench::wait(cloud->auth().getIdToken());
}

// The server process: the product server on a temporary home, its three people's tokens on the
// first line of stdout, then a line of stdin for each piece of set-up the clients ask for,
// answered with a line once it is stored ("journal": A's public journal; "history": B's
// published documents, written as the server). It ends with its stdin.
int serve(int argc, char **argv) {
    bench::SignedInServer setup;
    setup.useHome();
    QCoreApplication app(argc, argv);
    if (!setup.start()) return 1;
    const QString flood = tokenFor(QStringLiteral("flood-person"));
    const QString comment = tokenFor(QStringLiteral("comment-person"));
    QFile out;
    out.open(stdout, QIODevice::WriteOnly);
    out.write(QStringLiteral("%1 %2 %3 %4\n").arg(setup.server->origin(), QString::fromUtf8(setup.token), flood, comment).toUtf8());
    out.flush();
    auto &db = platform::cloud::CloudProject::instance()->db();
    QFile in;
    in.open(stdin, QIODevice::ReadOnly);
    QSocketNotifier notifier(0, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n <= 0) return QCoreApplication::quit();
        pending.append(buffer, n);
        while (pending.contains('\n')) {
            const qsizetype end = pending.indexOf('\n');
            const QByteArray command = pending.left(end);
            pending.remove(0, end + 1);
            if (command == "journal" || command == "history")
                waitFor(db.doc(QStringLiteral("journals/a-journal")).set(
                    {{QStringLiteral("userId"), QStringLiteral("bench-person")}, {QStringLiteral("title"), QStringLiteral("Open")}}));
            if (command == "history")
                for (int i = 0; i < kHistoryDocuments; ++i)
                    waitFor(db.doc(QStringLiteral("music/h%1").arg(i)).set(shapeOf(FloodKind::Documents).body(i)));
            out.write("ok\n");
            out.flush();
        }
    });
    const int code = QCoreApplication::exec();
    setup.stop();
    return code;
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && qstrcmp(argv[1], "--serve") == 0) return serve(argc, argv);
    QCoreApplication app(argc, argv);
    Server server;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve")});
    if (!process.waitForStarted(-1)) return 1;
    while (!process.canReadLine())
        if (!process.waitForReadyRead(-1)) return 1;
    const QStringList ready = QString::fromUtf8(process.readLine()).trimmed().split(QLatin1Char(' '));
    if (ready.size() != 4) return 1;
    server = {&process, ready[0], ready[1], ready[2], ready[3]};
    g_setup = &server;

    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    process.closeWriteChannel();
    process.waitForFinished(-1);
    return 0;
}
