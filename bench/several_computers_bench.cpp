// Two of one person's computers through the server program: how soon a write on one reaches the
// other's listener (beside a plain round trip over the same link), the first sync of a home of
// 10,000 documents and the replay of 1,000 offline writes. As root the server runs in a network
// namespace of its own and this program in another, joined by a veth pair; else over loopback.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QThread>
#include <QWebSocket>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "net_hosts.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/cloud/db/write_batch.h"
#include "server_bench.h"

using namespace qh;
using namespace qh::platform::cloud;

namespace {

// Main plays two roles. The outer call starts the server program, waits until its port takes a
// connection and runs this same executable again with --inside; the inner call signs in one
// account, opens a second store for it and runs the benchmarks. The benchmarks find the origin,
// the user id and that second store through g_setup, so main fills these in before it runs them.
// Waiting in the benchmarks goes through spin, which runs the main thread's event loop, so socket
// callbacks and coroutines move on while a benchmark stands still.
struct Setup {
    QString origin;
    QString uid;
    // Declared before b, so it is destroyed after it: the store's folder outlives the store.
    QTemporaryDir folders;
    std::unique_ptr<CloudDb> b;
};
// Points at a local of main's inner role and stays null in the outer process.
Setup *g_setup = nullptr;

CloudDbSettings remoteSettings() {
    CloudDbSettings settings;
    RemoteDbSettings remote;
    QUrl stream(g_setup->origin + QStringLiteral("/cloud/v1/db"));
    stream.setScheme(stream.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    remote.streamUrl = stream;
    // Asks for the token at each call instead of holding a string. The lambda captures nothing, so
    // the coroutine has no captures that could die before it.
    remote.idToken = []() -> QCoro::Task<QString> { co_return co_await CloudProject::instance()->auth().getIdToken(); };
    settings.remote = remote;
    return settings;
}

void spin(const std::function<bool()> &done);

// Blocks the caller until the task is over by awaiting it in a small coroutine that raises a flag.
// A task that ends at once leaves the flag set before spin looks, and no event is waited for.
void waitDone(QCoro::Task<> task) {
    bool finished = false;
    // The task and the flag's address are parameters, not captures, because a coroutine keeps its
    // parameters in its own frame.
    auto run = [](QCoro::Task<> t, bool *f) -> QCoro::Task<> {
        co_await std::move(t);
        *f = true;
    };
    auto running = run(std::move(task), &finished);
    spin([&] { return finished; });
}

// The condition is tested before the first sleep. It has to be changed by something this thread's
// event loop delivers, for the sleep has no time limit.
void spin(const std::function<bool()> &done) {
    // Sleeps until an event comes: processEvents with a time limit never waits, and spinning
    // here takes the core the server and the other computer need to answer.
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Takes the samples by value, so sorting leaves the caller's order alone. No samples give 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // Of 300 samples, p = 0.99 gives index 297, the third largest. The min keeps p = 1 on the last
    // element instead of one past it.
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// A WebSocket ping answered by the server: the round trip over the same link, nothing of the cloud.
std::vector<double> pingRoundTrips(int count) {
    QWebSocket socket;
    QUrl stream(g_setup->origin + QStringLiteral("/cloud/v1/db"));
    stream.setScheme(stream.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    bool open = false;
    QObject::connect(&socket, &QWebSocket::connected, [&] { open = true; });
    socket.open(stream);
    // The handshake is finished before the first ping, so it is in none of the times.
    spin([&] { return open; });
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        bool pong = false;
        QElapsedTimer t;
        // Connected anew each round because the lambda refers to this round's pong flag; the
        // disconnect below must come before that flag goes out of scope.
        auto c = QObject::connect(&socket, &QWebSocket::pong, [&](quint64, const QByteArray &) { pong = true; });
        t.start();
        socket.ping();
        spin([&] { return pong; });
        times.push_back(double(t.nsecsElapsed()) / 1e6);
        QObject::disconnect(c);
    }
    return times;
}

void BM_ChangeSeenOnTheOtherComputer(benchmark::State &state) {
    CloudDb &a = CloudProject::instance()->db();
    CloudDb &b = *g_setup->b;
    const QString path = QStringLiteral("users/%1/bench/latency").arg(g_setup->uid);
    // -1 is a value no round writes, so the wait for 0 below can't pass before a snapshot has
    // come.
    std::int64_t seen = -1;
    platform::Subscription listening = b.doc(path).onSnapshot([&](const DocumentSnapshot &s) {
        // Snapshots from the local cache are passed over; only what the server has confirmed to
        // this store counts as seen.
        if (s.exists() && !s.metadata().fromCache) seen = s.data().value(QStringLiteral("n")).toInt();
    });
    // One round untimed: the first write waits for both streams to open and say hello.
    waitDone(a.doc(path).set(CloudMap::fromJson({{"n", 0}})));
    spin([&] { return seen == 0; });
    std::vector<double> times;
    std::int64_t n = 0;
    for (auto _ : state) {
        ++n;
        QElapsedTimer t;
        t.start();
        waitDone(a.doc(path).set(CloudMap::fromJson({{"n", n}})));
        // The time covers both waits, so it is the later of the two: a write done after 8 ms whose
        // value was heard after 6 ms counts as 8.
        spin([&] { return seen == n; });
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    // Taken after the timed loop, so the pings neither compete with the writes nor add to the
    // benchmark's own time.
    const std::vector<double> rtt = pingRoundTrips(200);
    state.counters["median_ms"] = percentile(times, 0.5);
    state.counters["p99_ms"] = percentile(times, 0.99);
    state.counters["rtt_median_ms"] = percentile(rtt, 0.5);
    state.counters["rtt_p99_ms"] = percentile(rtt, 0.99);
    // Twice the median round trip plus 5 ms: a median of 0.4 ms makes the goal 5.8 ms.
    state.counters["goal_ms"] = 2 * percentile(rtt, 0.5) + 5;
}
BENCHMARK(BM_ChangeSeenOnTheOtherComputer)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FirstSyncOf10000Documents(benchmark::State &state) {
    CloudDb &a = CloudProject::instance()->db();
    const QString home = QStringLiteral("users/%1/home").arg(g_setup->uid);
    // Static, so a repeated run of this benchmark in the same process doesn't write the home
    // again.
    static bool seeded = false;
    if (!seeded) {
        // 25 commits of 400, the last covering 9600 to 9999. The total must stay a multiple of
        // 400, or the last batch would write more documents than the wait below expects.
        for (int start = 0; start < 10000; start += 400) {
            WriteBatch batch = a.batch();
            for (int i = start; i < start + 400; ++i)
                batch.set(a.doc(home + QStringLiteral("/d%1").arg(i, 5, 10, QChar('0'))),
                          CloudMap::fromJson({{"i", i}, {"text", "an ordinary line of a person's home"}}));
            waitDone(batch.commit());
        }
        seeded = true;
    }
    int round = 0;
    for (auto _ : state) {
        // A new folder each round, so the store starts with no local copy and has to fetch the
        // whole home.
        const QString folder = g_setup->folders.filePath(QStringLiteral("fresh%1").arg(++round));
        auto fresh = std::make_unique<CloudDb>(folder, remoteSettings());
        size_t count = 0;
        bool current = false;
        platform::Subscription s = fresh->collection(home).onSnapshot([&](const QuerySnapshot &q) {
            count = q.size();
            current = !q.metadata().fromCache;
        });
        // One callback sets both values, so they describe the same snapshot: confirmed by the
        // server and complete.
        spin([&] { return current && count == 10000; });
        state.PauseTiming();
        // The listener ends before its store, and the store before the folder its files lie in.
        s.cancel();
        fresh.reset();
        QDir(folder).removeRecursively();
        state.ResumeTiming();
    }
    state.counters["goal_ms"] = 2000;
}
BENCHMARK(BM_FirstSyncOf10000Documents)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReplayOf1000OfflineWrites(benchmark::State &state) {
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = g_setup->folders.filePath(QStringLiteral("offline%1").arg(++round));
        auto offline = std::make_unique<CloudDb>(folder, remoteSettings());
        // Must come before the writes, so that they pile up locally instead of going out one by
        // one while timing is paused.
        offline->disableNetwork();
        // Each round writes to a collection of its own, so it creates documents rather than
        // overwriting the last round's.
        const QString log = QStringLiteral("users/%1/replay%2").arg(g_setup->uid).arg(round);
        for (int i = 0; i < 1000; ++i)
            platform::fireAndForget(offline->doc(log + QStringLiteral("/w%1").arg(i, 4, 10, QChar('0'))).set(CloudMap::fromJson({{"i", i}})),
                                    QStringLiteral("[bench]"));
        state.ResumeTiming();
        // The timed part starts here and so includes opening the connection as well as sending the
        // queue.
        offline->enableNetwork();
        waitDone(offline->waitForPendingWrites());
        state.PauseTiming();
        offline.reset();
        QDir(folder).removeRecursively();
        state.ResumeTiming();
    }
    state.counters["goal_ms"] = 2000;
    // Run over TLS and again over plain loopback (see main): the goal is TLS within 1.5× plain.
    state.SetLabel(g_setup->origin.startsWith(QLatin1String("https")) ? "tls" : "plain");
}
BENCHMARK(BM_ReplayOf1000OfflineWrites)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The server program, on loopback or in a namespace of its own, with the certificate it made.
struct ServerProgram {
    // Null when the server runs on loopback; main tests this to choose how to probe, whether to
    // fetch a certificate and whether a second run is needed.
    std::unique_ptr<qh::test::NetHosts> hosts;
    std::unique_ptr<QProcess> process;
    QString origin;
    QString caFile;

    // True means that the process runs, not that it listens yet, which is why main probes the port
    // afterwards.
    bool start(const QString &data, bool plainLoopback = false) {
        const bool namespaces = !plainLoopback && !qh::test::NetHosts::unavailable();
        if (namespaces) {
            hosts = std::make_unique<qh::test::NetHosts>(QStringList{"server", "a"});
            if (!hosts->ok()) return false;
            origin = QStringLiteral("https://%1:8443").arg(hosts->address("server"));
            process = hosts->prepare("server", QStringLiteral(QH_SERVER_BIN),
                                     {"--listen", "0.0.0.0:8443", "--data", data, "--public-origin", origin});
        } else {
            origin = QStringLiteral("http://127.0.0.1:18787");
            process = std::make_unique<QProcess>();
            process->setProgram(QStringLiteral(QH_SERVER_BIN));
            process->setArguments({"--listen", "127.0.0.1:18787", "--data", data});
        }
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start();
        return process->waitForStarted(5000);
    }
    // Asks the server to end and kills it after five seconds. The process is null if start gave up
    // before making one.
    ~ServerProgram() {
        if (process) {
            process->terminate();
            if (!process->waitForFinished(5000)) process->kill();
        }
    }
};

} // namespace

int main(int argc, char **argv) {
    // Inside: the computers' side, given the server's origin (and its certificate) by the outside.
    if (argc >= 3 && QByteArray(argv[1]) == "--inside") {
        QCoreApplication app(argc, argv);
        Setup setup;
        g_setup = &setup;
        setup.origin = QString::fromLocal8Bit(argv[2]);
        // Told by its suffix, because without a certificate this place holds the first benchmark
        // flag or nothing.
        if (argc >= 4 && QByteArray(argv[3]).endsWith(".pem")) {
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.addCaCertificates(QString::fromLocal8Bit(argv[3]));
            // Set before the project and the stores exist, so the sockets they open by default
            // take the added certificate.
            QSslConfiguration::setDefaultConfiguration(config);
        }
        CloudProject::Options options;
        options.dataDirectory = setup.folders.filePath(QStringLiteral("a"));
        options.serverOrigin = QUrl(setup.origin);
        CloudProject &project = CloudProject::initializeApp(options);
        SignInResult r = qh::bench::wait(project.auth().createUserWithEmailAndPassword(QStringLiteral("bench@example.org"),
                                                                                       QStringLiteral("a bench password of some length")));
        setup.uid = r.user.uid;
        project.db().reconnect();
        // Made after the sign-in its token comes from, and in a folder of its own, so what a
        // writes can reach b only through the server.
        setup.b = std::make_unique<CloudDb>(setup.folders.filePath(QStringLiteral("b")), remoteSettings());
        // The origin in argv[2] stands where the library expects the program's name, and the flags
        // follow it.
        int rest = argc - 2;
        benchmark::Initialize(&rest, argv + 2);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        // Goes before the project is shut down, since its token callback reaches for the project's
        // instance.
        setup.b.reset();
        CloudProject::shutdown();
        return 0;
    }
    QCoreApplication app(argc, argv);
    // Declared before the server, so the server has stopped by the time its data folder is
    // deleted.
    QTemporaryDir data;
    ServerProgram server;
    if (!server.start(data.filePath(QStringLiteral("server")))) {
        std::fprintf(stderr, "the server program did not start\n");
        return 1;
    }
    for (int i = 0; i < 100; ++i) {
        QThread::msleep(100);
        QProcess probe;
        const QUrl url(server.origin);
        QStringList cmd{"bash", "-c", QStringLiteral("exec 3<>/dev/tcp/%1/%2").arg(url.host()).arg(url.port())};
        if (server.hosts) {
            // Probed from the clients' namespace, so success shows that the link between the two
            // works too.
            if (server.hosts->exec("a", cmd) == 0) break;
        } else {
            probe.start(cmd.first(), cmd.mid(1));
            if (probe.waitForFinished(2000) && probe.exitCode() == 0) break;
        }
    }
    QStringList inside{"--inside", server.origin};
    if (server.hosts) {
        // The certificate the server made, as a person pins it at the first sign-in.
        std::unique_ptr<QProcess> fetch = server.hosts->start("a", QStringLiteral("openssl"),
            {"s_client", "-connect", QUrl(server.origin).host() + ":8443", "-showcerts"});
        // End of input makes s_client leave after the handshake; otherwise it would stay
        // connected, waiting for something to send.
        fetch->closeWriteChannel();
        fetch->waitForFinished(10000);
        // Picks the PEM blocks out of the surrounding text; the first is the server's own
        // certificate.
        const QList<QSslCertificate> certs = QSslCertificate::fromData(fetch->readAllStandardOutput(), QSsl::Pem);
        QFile pem(data.filePath(QStringLiteral("server.pem")));
        if (certs.isEmpty() || !pem.open(QIODevice::WriteOnly)) return 1;
        pem.write(certs.first().toPem());
        pem.close();
        inside << pem.fileName();
    }
    // The caller's own flags go last, behind the places the inner role reads by position.
    for (int i = 1; i < argc; ++i) inside << QString::fromLocal8Bit(argv[i]);
    std::unique_ptr<QProcess> run;
    if (server.hosts) {
        run = server.hosts->prepare("a", QCoreApplication::applicationFilePath(), inside);
    } else {
        run = std::make_unique<QProcess>();
        run->setProgram(QCoreApplication::applicationFilePath());
        run->setArguments(inside);
    }
    run->setProcessChannelMode(QProcess::ForwardedChannels);
    run->start();
    run->waitForStarted(5000);
    run->waitForFinished(-1);
    // Without namespaces the first run was already plain, so there is nothing to compare it with.
    if (run->exitCode() != 0 || !server.hosts) return run->exitCode();
    // The replay once more against a plain server on loopback, for its TLS row to be held against.
    ServerProgram plain;
    if (!plain.start(data.filePath(QStringLiteral("plain")), true)) return 1;
    for (int i = 0; i < 100; ++i) {
        QThread::msleep(100);
        QProcess probe;
        probe.start(QStringLiteral("bash"), {"-c", QStringLiteral("exec 3<>/dev/tcp/127.0.0.1/18787")});
        if (probe.waitForFinished(2000) && probe.exitCode() == 0) break;
    }
    QProcess again;
    again.setProcessChannelMode(QProcess::ForwardedChannels);
    // A plain origin needs no certificate, so the filter follows it directly, and only the replay
    // runs.
    again.start(QCoreApplication::applicationFilePath(),
                {"--inside", plain.origin, "--benchmark_filter=BM_ReplayOf1000OfflineWrites"});
    again.waitForStarted(5000);
    again.waitForFinished(-1);
    return again.exitCode();
}
