// One person's acknowledged writes over the document stream against plain SQLite doing the same
// work: one transaction a write, in WAL mode, at the same `synchronous` as the server's store
// (NORMAL; plain SQLite at FULL is printed beside it). The stream's client keeps a window of writes unanswered, as the app does, on a thread
// of its own; the server is the product server in this process. The two run in turns, five
// rounds, and the medians and their ratio are printed (goal: the stream ≥ 0.9× plain SQLite).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QWebSocket>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/db_stream_frames.h"
#include "platform/cloud/db/mutation.h"
#include "server_bench.h"

using namespace qh;
namespace stream = platform::cloud::detail::stream;
using platform::cloud::CloudMap;
using platform::cloud::detail::Mutation;
using platform::cloud::detail::OpKind;

namespace {

constexpr int kWrites = 20000;
constexpr int kDocuments = 1000;  // rewritten in turn
// The app's own window of unanswered write frames.
constexpr int kWindow = int(stream::kWindowFrames);
constexpr int kRounds = 5;
bench::SignedInServer *g_server = nullptr;

CloudMap note(int i) {
    return {{QStringLiteral("i"), std::int64_t(i)}, {QStringLiteral("text"), QStringLiteral("a note of about a hundred characters, as a person's small write carries: %1").arg(i)}};
}

// Plain SQLite: the document's path, its encoded body and a version, one transaction a write.
double plainSqlite(const QString &file, const char *synchronous, int writes = kWrites) {
    sqlite3 *db = nullptr;
    sqlite3_open(file.toUtf8().constData(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, (QByteArray("PRAGMA synchronous=") + synchronous).constData(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS docs(path TEXT PRIMARY KEY, data BLOB, version INTEGER)", nullptr, nullptr, nullptr);
    sqlite3_stmt *begin = nullptr, *put = nullptr, *commit = nullptr;
    sqlite3_prepare_v2(db, "BEGIN IMMEDIATE", -1, &begin, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO docs(path, data, version) VALUES(?, ?, ?) ON CONFLICT(path) DO UPDATE SET data = excluded.data, version = excluded.version", -1, &put, nullptr);
    sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr);
    const auto began = std::chrono::steady_clock::now();
    for (int i = 1; i <= writes; ++i) {
        const QByteArray path = QStringLiteral("users/bench-person/notes/n%1").arg(i % kDocuments).toUtf8();
        const QByteArray data = stream::encode(note(i));
        sqlite3_step(begin);
        sqlite3_reset(begin);
        sqlite3_bind_text(put, 1, path.constData(), int(path.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(put, 2, data.constData(), int(data.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(put, 3, i);
        sqlite3_step(put);
        sqlite3_reset(put);
        sqlite3_step(commit);
        sqlite3_reset(commit);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    sqlite3_finalize(begin);
    sqlite3_finalize(put);
    sqlite3_finalize(commit);
    sqlite3_close(db);
    return writes / seconds;
}

// The person's stream on its thread: hello, then kWrites writes with kWindow unanswered.
class Writer : public QObject {
public:
    Writer(QUrl url, QString token, QString client) : _url(std::move(url)), _token(std::move(token)), _client(std::move(client)) {}
    std::atomic<bool> done{false};
    std::atomic<double> seconds{0};
    QEventLoop *waiting = nullptr;  // the server's thread's loop, woken when the last answer came

    void begin() {
        _socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        QObject::connect(_socket, &QWebSocket::connected, this, [this] {
            _socket->sendBinaryMessage(stream::encode(CloudMap{{QStringLiteral("t"), QStringLiteral("hello")}, {QStringLiteral("token"), _token},
                                                               {QStringLiteral("client"), _client}, {QStringLiteral("since"), std::int64_t(0)}}));
        });
        QObject::connect(_socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &bytes) {
            const QString t = stream::text(stream::decode(bytes), "t");
            if (t == QLatin1String("current")) {
                _began = std::chrono::steady_clock::now();
                while (_sent < kWindow) send();
            } else if (t == QLatin1String("ack") || t == QLatin1String("reject")) {
                if (++_answered == kWrites) {
                    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - _began).count();
                    done = true;
                    QMetaObject::invokeMethod(waiting, &QEventLoop::quit, Qt::QueuedConnection);
                } else if (_sent < kWrites) {
                    send();
                }
            }
        });
        _socket->open(_url);
    }

private:
    void send() {
        const int i = ++_sent;
        _socket->sendBinaryMessage(stream::encode(CloudMap{
            {QStringLiteral("t"), QStringLiteral("write")},
            {QStringLiteral("id"), std::int64_t(i)},
            {QStringLiteral("batch"), stream::encodeBatch(OpKind::Batch, {Mutation::set(QStringLiteral("users/bench-person/notes/n%1").arg(i % kDocuments), note(i), false)})}}));
    }
    QUrl _url;
    QString _token;
    QString _client;
    QWebSocket *_socket = nullptr;
    int _sent = 0;
    int _answered = 0;
    std::chrono::steady_clock::time_point _began;
};

double streamWrites(int round) {
    QUrl url(g_server->server->origin() + "/cloud/v1/db");
    url.setScheme(QStringLiteral("ws"));
    QThread thread;
    auto *writer = new Writer(url, QString::fromUtf8(g_server->token), QStringLiteral("writer-%1").arg(round));
    writer->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, writer, &QObject::deleteLater);
    thread.start();
    // The server's thread waits in its event loop as the product server does: a timed
    // processEvents never sleeps, and a server spinning on poll is not what people's writes meet.
    QEventLoop waiting;
    writer->waiting = &waiting;
    QMetaObject::invokeMethod(writer, [writer] { writer->begin(); });
    if (!writer->done) waiting.exec();
    const double perSecond = kWrites / writer->seconds;
    thread.quit();
    thread.wait();
    return perSecond;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void streamAgainstPlainSqlite(benchmark::State &state) {
    // QH_WRITE_BENCH_SIDE=plain or stream runs that side alone (to profile or count its calls).
    const QByteArray side = qgetenv("QH_WRITE_BENCH_SIDE");
    std::vector<double> plain{0}, streamed{0};
    if (side != "stream") plain.clear();
    if (side != "plain") streamed.clear();
    for (auto _ : state)
        for (int round = 0; round < kRounds; ++round) {
            if (side != "stream") plain.push_back(plainSqlite(g_server->home.path() + QStringLiteral("/plain-%1.db").arg(round), "NORMAL"));
            if (side != "plain") streamed.push_back(streamWrites(round));
        }
    // For reference, the same at FULL (a sync a commit; fewer writes, each waits for the disk).
    if (side.isEmpty()) state.counters["plain_full_writes_per_s"] = plainSqlite(g_server->home.path() + QStringLiteral("/plain-full.db"), "FULL", 2000);
    state.counters["plain_writes_per_s"] = median(plain);
    state.counters["stream_writes_per_s"] = median(streamed);
    state.counters["ratio"] = median(streamed) / median(plain);
    state.counters["plain_min"] = *std::min_element(plain.begin(), plain.end());
    state.counters["plain_max"] = *std::max_element(plain.begin(), plain.end());
    state.counters["stream_min"] = *std::min_element(streamed.begin(), streamed.end());
    state.counters["stream_max"] = *std::max_element(streamed.begin(), streamed.end());
}

BENCHMARK(streamAgainstPlainSqlite)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char **argv) {
    bench::SignedInServer server;
    server.useHome();
    QCoreApplication app(argc, argv);
    if (!server.start()) return 1;
    g_server = &server;
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    server.stop();
    return 0;
}
