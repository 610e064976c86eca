// How long another person's request or document write takes while one account, or many at once,
// flood the document stream, against the same on a quiet server; and how long fresh hellos take
// over a large public history. The goal is a 99th percentile within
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
    std::vector<std::pair<QString, QString>> many;  // the many flooding people: uid and token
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

enum class FloodKind { Documents, Comments, Characters };
struct FloodShape {
    QString (*path)(const QString &uid, int stream, int id);
    CloudMap (*body)(const QString &uid, int id);
};
// A published character near the table's bound (256 KB stored).
constexpr int kCharacterBytes = 250 * 1000;

const QString &bodyText(int bytes) {
    static std::map<int, QString> texts;
    QString &t = texts[bytes];
    if (t.isEmpty()) t = QString(bytes, QLatin1Char('c'));
    return t;
}

FloodShape shapeOf(FloodKind kind) {
    if (kind == FloodKind::Documents)
        return {[](const QString &uid, int n, int id) { return QStringLiteral("music/%1-s%2-%3").arg(uid).arg(n).arg(id); },
                [](const QString &uid, int id) {
                    return CloudMap{{QStringLiteral("userId"), uid}, {QStringLiteral("title"), QStringLiteral("Track %1").arg(id)},
                                    {QStringLiteral("lyrics"), bodyText(kDocumentBytes)}};
                }};
    if (kind == FloodKind::Characters)
        return {[](const QString &uid, int n, int id) { return QStringLiteral("characters/%1-s%2-%3").arg(uid).arg(n).arg(id); },
                [](const QString &uid, int id) {
                    return CloudMap{{QStringLiteral("userId"), uid}, {QStringLiteral("name"), QStringLiteral("Character %1").arg(id)},
                                    {QStringLiteral("story"), bodyText(kCharacterBytes)}};
                }};
    return {[](const QString &uid, int n, int id) { return QStringLiteral("journals/a-journal/comments/%1-s%2-%3").arg(uid).arg(n).arg(id); },
            [](const QString &uid, int) {
                return CloudMap{{QStringLiteral("creatorId"), uid},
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

// The flooding people's streams, on their thread: each keeps kInFlight writes unanswered until
// told to stop, or until its person's `writes` (0: no end) are all sent.
class PublicFlood : public QObject {
public:
    struct Account {
        QString uid;
        QString token;
    };
    PublicFlood(QUrl url, std::vector<Account> accounts, FloodKind kind, int writesPerAccount = 0)
        : _url(std::move(url)), _accounts(std::move(accounts)), _shape(shapeOf(kind)), _writes(writesPerAccount),
          _sentIds(_accounts.size() * kCommentStreams), _inFlight(_accounts.size() * kCommentStreams), _accountSent(_accounts.size()),
          _open(_accounts.size() * kCommentStreams) {}
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::atomic<int> answered{0};
    std::atomic<int> taken{0};
    std::atomic<int> current{0};
    std::atomic<int> reconnects{0};
    std::atomic<int> outstanding{0};  // sent and not yet answered, on the streams still open
    int streams() const { return int(_accounts.size()) * kCommentStreams; }
    QSet<QString> errors;  // what streams were told as they ended (read on its thread)
    // Every write of a flood with an end was answered (or given up with its stream).
    bool finished() const { return _writes > 0 && sent == int(_accounts.size()) * _writes && outstanding == 0; }

    void begin() {
        for (int n = 0; n < streams(); ++n) open(n);
    }
    // With holding set before begin(), the streams say hello and wait for go() to write.
    bool holding = false;
    void go() {
        holding = false;
        for (int n = 0; n < streams(); ++n)
            if (_open[std::size_t(n)]) fill(n);
    }

private:
    void fill(int n) {
        while (_inFlight[std::size_t(n)] < kInFlight && send(_open[std::size_t(n)], n)) {}
    }
    void open(int n) {
        const Account &a = _accounts[std::size_t(n / kCommentStreams)];
        QWebSocket *socket = openStream(this, _url, a.token, QStringLiteral("flood-%1").arg(n % kCommentStreams), [this, n](QWebSocket *s, const CloudMap &f) {
            const QString t = stream::text(f, "t");
            if (t == QLatin1String("current")) {
                ++current;
                _open[std::size_t(n)] = s;
                if (!holding) fill(n);
            } else if (t == QLatin1String("ack") || t == QLatin1String("reject")) {
                --_inFlight[n];
                --outstanding;
                ++answered;
                if (t == QLatin1String("ack")) ++taken;
                send(s, n);
            } else if (t == QLatin1String("error")) {
                errors.insert(stream::text(f, "message"));
            }
        });
        // A stream dropped for falling behind comes back and goes on; what it had in flight is
        // given up.
        QObject::connect(socket, &QWebSocket::disconnected, this, [this, socket, n] {
            socket->deleteLater();
            if (_open[std::size_t(n)] == socket) _open[std::size_t(n)] = nullptr;
            errors.insert(QStringLiteral("closed, code %1 \"%2\"%3").arg(int(socket->closeCode())).arg(socket->closeReason(),
                                                                                        _sentIds[std::size_t(n)] > 0 ? QString() : QStringLiteral(", before its first write")));
            outstanding -= _inFlight[n];
            _inFlight[n] = 0;
            if (stop) return;
            ++reconnects;
            // Not at once: a connection refused in its handshake would be tried again without end.
            QTimer::singleShot(50, this, [this, n] {
                if (!stop) open(n);
            });
        });
    }
    bool send(QWebSocket *s, int n) {
        const std::size_t account = std::size_t(n / kCommentStreams);
        if (stop || (_writes > 0 && _accountSent[account] >= _writes)) return false;
        ++_accountSent[account];
        const int id = ++_sentIds[std::size_t(n)];
        ++_inFlight[std::size_t(n)];
        ++outstanding;
        ++sent;
        const QString &uid = _accounts[account].uid;
        s->sendBinaryMessage(writeFrame(id, _shape.path(uid, n % kCommentStreams, id), _shape.body(uid, id)));
        return true;
    }
    QUrl _url;
    std::vector<Account> _accounts;
    FloodShape _shape;
    int _writes;
    std::vector<int> _sentIds;
    std::vector<int> _inFlight;
    std::vector<int> _accountSent;
    std::vector<QWebSocket *> _open;  // each stream's socket once current
};

// Person A's steady writes, one every 60 ms, each timed from send to ack.
class SteadyWriter : public QObject {
public:
    SteadyWriter(QUrl url, QString token, QString client) : _url(std::move(url)), _token(std::move(token)), _client(std::move(client)) {}
    std::atomic<bool> ready{false};
    std::atomic<bool> done{false};
    std::vector<double> took;  // read once done
    std::vector<std::pair<double, double>> sentAndTook;  // ms after go() each write was sent, and its time

    void begin() {
        _socket = openStream(this, _url, _token, _client, [this](QWebSocket *, const CloudMap &f) {
            const QString t = stream::text(f, "t");
            if (t == QLatin1String("current")) {
                ready = true;
            } else if (t == QLatin1String("ack")) {
                const auto at = _sentAt.find(stream::integer(f, "id"));
                if (at == _sentAt.end()) return;
                took.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - at->second).count());
                sentAndTook.emplace_back(std::chrono::duration<double, std::milli>(at->second - _began).count(), took.back());
                _sentAt.erase(at);
                if (int(took.size()) == kSteadyWrites) done = true;
            }
        });
        QObject::connect(_socket, &QWebSocket::disconnected, this, [this] { done = true; });
    }
    void go() {
        _began = std::chrono::steady_clock::now();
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
    std::chrono::steady_clock::time_point _began;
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
    auto *flood = new PublicFlood(url, {{QStringLiteral("comment-person"), g_setup->commentToken}}, kind);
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
        while (flood->current < flood->streams()) idle();
        QMetaObject::invokeMethod(steady, [steady] { steady->go(); });
        while (!steady->done) idle();
        flood->stop = true;
        while (flood->outstanding > 0) idle();
    }
    // Read before its thread ends: the writer goes with it.
    const std::vector<double> took = steady->took;
    steadyThread.quit();
    steadyThread.wait();
    report(state, took);
    state.counters["steady_acked"] = double(took.size());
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
    // Read before its thread ends: the writer goes with it.
    const std::vector<double> took = steady->took;
    steadyThread.quit();
    steadyThread.wait();
    report(state, took);
    state.counters["server_peak_mb"] = serverPeakMb();
}

// A public history of 100 of B's published documents of just under 1 MiB (104 MB, written as
// the server, past any share) that eight new streams of another person ask for at once, from
// version 0, while A writes every 60 ms. Printed: A's p99 and worst, the slowest hello (to
// "current"), and the server's peak memory.
constexpr int kHistoryDocuments = 100;
constexpr int kListeners = 8;

void eightHellosOver(benchmark::State &state, const QByteArray &history) {
    QUrl url(g_setup->origin + "/cloud/v1/db");
    url.setScheme(QStringLiteral("ws"));
    serverCommand(history);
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
    // Read before its thread ends: the writer goes with it.
    const std::vector<double> took = steady->took;
    steadyThread.quit();
    steadyThread.wait();
    report(state, took);
    state.counters["steady_acked"] = double(took.size());
    state.counters["slowest_hello_ms"] = slowest.load();
    state.counters["history_docs_heard"] = double(docsHeard.load());
    state.counters["server_peak_mb_before"] = before;
    state.counters["server_peak_mb"] = serverPeakMb();
    state.counters["clients_peak_mb"] = peakMemoryMb();
    listenThread.quit();
    listenThread.wait();
}

void whileEightHellosReadAPublicHistory(benchmark::State &state) { eightHellosOver(state, "history"); }
// The same over 100 MB of public data: 400 published characters of 250 KB, written as the server.
constexpr int kPublicCharacters = 400;
void eightHellosAfter100MBOfPublicData(benchmark::State &state) { eightHellosOver(state, "characters"); }

// Many people at once: kManyAccounts accounts of 8 streams each flood public writes (8 in
// flight a stream, from three threads of clients) while A writes every 60 ms, as above. Printed
// as above, and when the flood was all answered (0: still going when A's 200 were).
constexpr int kManyAccounts = 18;
constexpr int kFloodThreads = 3;

void whileManyAccountsFlood(benchmark::State &state, FloodKind kind, int writesPerAccount) {
    QUrl url(g_setup->origin + "/cloud/v1/db");
    url.setScheme(QStringLiteral("ws"));
    serverCommand("journal");
    std::vector<std::unique_ptr<QThread>> threads;
    std::vector<PublicFlood *> floods;
    for (int t = 0; t < kFloodThreads; ++t) {
        std::vector<PublicFlood::Account> accounts;
        for (std::size_t i = std::size_t(t); i < g_setup->many.size(); i += kFloodThreads) accounts.push_back({g_setup->many[i].first, g_setup->many[i].second});
        auto *flood = new PublicFlood(url, std::move(accounts), kind, writesPerAccount);
        flood->holding = true;
        threads.push_back(std::make_unique<QThread>());
        flood->moveToThread(threads.back().get());
        QObject::connect(threads.back().get(), &QThread::finished, flood, &QObject::deleteLater);
        threads.back()->start();
        floods.push_back(flood);
    }
    QThread steadyThread;
    auto *steady = new SteadyWriter(url, g_setup->token, QStringLiteral("steady-many"));
    steady->moveToThread(&steadyThread);
    QObject::connect(&steadyThread, &QThread::finished, steady, &QObject::deleteLater);
    steadyThread.start();
    QMetaObject::invokeMethod(steady, [steady] { steady->begin(); });
    while (!steady->ready) idle();
    const double before = serverPeakMb();
    const auto all = [&](auto what) { return std::all_of(floods.begin(), floods.end(), what); };
    double finishedMs = 0;
    for (auto _ : state) {
        for (PublicFlood *flood : floods) QMetaObject::invokeMethod(flood, [flood] { flood->begin(); });
        while (!all([](PublicFlood *f) { return f->current >= f->streams(); })) idle();
        const auto began = std::chrono::steady_clock::now();
        for (PublicFlood *flood : floods) QMetaObject::invokeMethod(flood, [flood] { flood->go(); });
        QMetaObject::invokeMethod(steady, [steady] { steady->go(); });
        while (!steady->done) {
            idle();
            if (!finishedMs && all([](PublicFlood *f) { return f->finished(); }))
                finishedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
        }
        for (PublicFlood *flood : floods) flood->stop = true;
        while (!all([](PublicFlood *f) { return f->outstanding <= 0; })) idle();
    }
    // Read before its thread ends: the writer goes with it.
    const std::vector<double> took = steady->took;
    const auto sentAndTook = steady->sentAndTook;
    steadyThread.quit();
    steadyThread.wait();
    report(state, took);
    state.counters["steady_acked"] = double(took.size());
    int taken = 0, sent = 0, reconnects = 0;
    for (PublicFlood *f : floods) {
        // Read on its own thread, which may still hear a stream close.
        QSet<QString> errors;
        QMetaObject::invokeMethod(f, [f, &errors] { errors = f->errors; }, Qt::BlockingQueuedConnection);
        for (const QString &e : errors) fprintf(stderr, "a flood stream was told: %s\n", qPrintable(e));
        taken += f->taken;
        sent += f->sent;
        reconnects += f->reconnects;
    }
    state.counters["flood_taken"] = taken;
    state.counters["flood_sent"] = sent;
    state.counters["flood_done_ms"] = finishedMs;
    // A's writes sent while the flood went on (all of them when it outlasted them).
    std::vector<double> during;
    for (const auto &[at, ms] : sentAndTook)
        if (!finishedMs || at < finishedMs) during.push_back(ms);
    std::sort(during.begin(), during.end());
    if (!during.empty()) {
        state.counters["during_p99_ms"] = during[std::min(during.size() - 1, size_t(double(during.size()) * 0.99))];
        state.counters["during_writes"] = double(during.size());
    }
    if (qEnvironmentVariableIsSet("QH_BENCH_TIMELINE"))
        for (const auto &[at, ms] : sentAndTook) fprintf(stderr, "sent at %.0f ms: %.1f ms\n", at, ms);
    state.counters["reconnects"] = reconnects;
    state.counters["server_peak_mb_before"] = before;
    state.counters["server_peak_mb"] = serverPeakMb();
    for (auto &t : threads) {
        t->quit();
        t->wait();
    }
}

// 18 accounts × 8 streams × 100 comments of 2,000 characters on A's public journal.
void whileManyAccountsFloodComments(benchmark::State &state) { whileManyAccountsFlood(state, FloodKind::Comments, kCommentStreams * 100); }
// 18 accounts × 60 published characters of 250 KB (past the minute's share: most are refused).
void whileManyAccountsFloodCharacters(benchmark::State &state) { whileManyAccountsFlood(state, FloodKind::Characters, 60); }

BENCHMARK(quietServer)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(whileOneAccountFloods)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(steadyWritesQuiet)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(whilePublicDocumentsFlood)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(whilePublicCommentsFlood)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(whileEightHellosReadAPublicHistory)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(eightHellosAfter100MBOfPublicData)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(whileManyAccountsFloodComments)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(whileManyAccountsFloodCharacters)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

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
    QStringList many;
    for (int i = 0; i < kManyAccounts; ++i) {
        const QString uid = QStringLiteral("many-%1").arg(i);
        many << uid << tokenFor(uid);
    }
    QFile out;
    out.open(stdout, QIODevice::WriteOnly);
    out.write(QStringLiteral("%1 %2 %3 %4 %5\n").arg(setup.server->origin(), QString::fromUtf8(setup.token), flood, comment, many.join(QLatin1Char(' '))).toUtf8());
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
            if (command == "journal" || command == "history" || command == "characters")
                waitFor(db.doc(QStringLiteral("journals/a-journal")).set(
                    {{QStringLiteral("userId"), QStringLiteral("bench-person")}, {QStringLiteral("title"), QStringLiteral("Open")}}));
            if (command == "history")
                for (int i = 0; i < kHistoryDocuments; ++i)
                    waitFor(db.doc(QStringLiteral("music/h%1").arg(i)).set(shapeOf(FloodKind::Documents).body(QStringLiteral("comment-person"), i)));
            if (command == "characters")
                for (int i = 0; i < kPublicCharacters; ++i)
                    waitFor(db.doc(QStringLiteral("characters/h%1").arg(i)).set(shapeOf(FloodKind::Characters).body(QStringLiteral("comment-person"), i)));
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
    if (ready.size() < 4 || ready.size() % 2) return 1;
    server = {&process, ready[0], ready[1], ready[2], ready[3], {}};
    for (qsizetype i = 4; i + 1 < ready.size(); i += 2) server.many.emplace_back(ready[i], ready[i + 1]);
    g_setup = &server;

    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    process.closeWriteChannel();
    process.waitForFinished(-1);
    return 0;
}
