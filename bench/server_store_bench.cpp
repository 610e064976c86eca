// The server program's document store under writes from many computers: SQLite (one process)
// beside PostgreSQL with 1, 2 and 4 processes sharing one database, at rising loads. Each
// person's two computers are document streams in a client process of this program, each
// connected to a different server process where there are several, so a write travels store →
// NOTIFY → the other process → the other computer. The computers speak the app's frames
// without its cache, so that the clients cost little and the servers are what is measured.
// Every write is checked: acknowledged, seen by the other computer once, and counted once in the
// store.
//
// Run under a throw-away cluster with a normal server's durability, a core for each of the four
// server processes (each is one thread) and four for the cluster:
//   taskset -c 7-10 pg_virtualenv -t -v 15 -o fsync=on -- taskset -c 11 \
//     build/release/bin/server_store_bench --server_cores=3-6 --postgres_cores=7-10 --client_cores=11
// (without PG* variables the PostgreSQL rows are skipped). With the 1- and 4-process rows of a
// load in one run (`--benchmark_filter=BM_StoreWrites`), the last lines compare them with the
// goal; with `--benchmark_repetitions=3 --benchmark_enable_random_interleaving=true` they compare
// the medians of runs taken in turns (one process's row alone moves by ±7 % between runs on a
// shared machine). Own flags, before Google Benchmark's:
//   --store_seconds=N   how long each writes-per-second row writes (10)
//   --load_seconds=N    how long the 100-people load writes (60)
//   --load_interval_ms=N  how often each computer of the load writes (1000)
//   --server=PATH       the server program (this build's quarnhold-server)
//   --pgbench_script=PATH  what BM_PgbenchCommits runs (bench/store_commit.pgbench)
//   --workers=N         client processes the computers are split between (4)
//   --server_cores=LIST, --client_cores=LIST, --postgres_cores=LIST
//                       the cores of each role (e.g. 2-5); the cluster's are those of the
//                       postmaster pg_virtualenv started, and of every process it started
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "claimed_port.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/db_stream_frames.h"
#include "platform/cloud/db/mutation.h"
#include "platform/cloud/db/value_codec.h"
#include "platform/json.h"
#include "platform/keychain/memory_secret_store.h"
#include "platform/postgres/postgres.h"
#include "platform/time/clock.h"
#include "postgres_test_database.h"

using namespace qh;
using namespace qh::platform::cloud;
namespace detail = qh::platform::cloud::detail;
namespace stream = qh::platform::cloud::detail::stream;
using detail::ValueCodec;

namespace {

int g_storeSeconds = 10;
int g_loadSeconds = 60;
int g_loadIntervalMs = 1000;
int g_workers = 4;
QString g_server = QStringLiteral(QH_SERVER_BIN);
QString g_pgbenchScript = QStringLiteral(QH_PGBENCH_SCRIPT);
// Cores for each role ("2-5,8"); empty: where the bench itself may run.
QString g_serverCores, g_clientCores, g_postgresCores;

// Pins a process (every thread of it) to `cores`; nothing when they are empty.
void pinTo(int pid, const QString &cores) {
    if (cores.isEmpty() || pid <= 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const QString &part : cores.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList ends = part.split(QLatin1Char('-'));
        for (int c = ends.first().toInt(); c <= ends.last().toInt(); ++c) CPU_SET(c, &set);
    }
    QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (sched_setaffinity(tid.toInt(), sizeof set, &set) != 0) std::fprintf(stderr, "[bench] could not pin %d to %s\n", pid, qPrintable(cores));
}

// The fields of /proc/PID/stat after the command, which is in parentheses and may hold spaces.
QList<QByteArray> statOf(int pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return {};
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ');
}

double processCpuSeconds(int pid) {
    const QList<QByteArray> fields = statOf(pid);
    return fields.size() > 12 ? double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK)) : 0;
}

// The cluster pg_virtualenv started for this run, known by its configuration folder on the
// postmaster's command line, and every process it started: 0 and none when not found.
int postmaster() {
    const QByteArray root = qgetenv("PG_CLUSTER_CONF_ROOT");
    if (root.isEmpty()) return 0;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly)) continue;
        const QByteArray args = cmdline.readAll();
        // Backends rename themselves ("postgres: …"); only the postmaster keeps its arguments.
        if (args.contains(root) && args.contains("config_file")) return pid.toInt();
    }
    return 0;
}

std::vector<int> clusterProcesses() {
    const int top = postmaster();
    if (!top) return {};
    std::vector<int> out{top};
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QList<QByteArray> fields = statOf(pid.toInt());
        if (fields.size() > 1 && fields[1].toInt() == top) out.push_back(pid.toInt());
    }
    return out;
}

// Sleeps in the event loop between events (processEvents with a time limit would spin, taking a
// core from the servers); the timer only wakes it to look at done() and the limit.
void spinUntil(const std::function<bool()> &done, int limitMs = -1) {
    QElapsedTimer t;
    t.start();
    QTimer wake;
    wake.start(20);
    while (!done() && (limitMs < 0 || t.elapsed() < limitMs))
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

template <typename T>
T finished(QCoro::Task<T> task) {
    std::optional<T> result;
    auto run = [&]() -> QCoro::Task<> { result.emplace(co_await std::move(task)); };
    auto running = run();
    spinUntil([&] { return result.has_value(); });
    return std::move(*result);
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The server processes of one row, on a fresh database (PostgreSQL) or a folder (SQLite).
struct Servers {
    std::unique_ptr<PostgresTestDatabase> database;
    QTemporaryDir root;
    std::vector<std::unique_ptr<qh::test::ClaimedPort>> ports;
    std::vector<std::unique_ptr<QProcess>> processes;
    QStringList origins;
    QString why;

    bool start(bool postgres, int count) {
        if (postgres) {
            database = std::make_unique<PostgresTestDatabase>();
            if (!database->ok()) {
                why = database->why();
                return false;
            }
            // Its backends start from the postmaster and take its cores.
            for (int pid : clusterProcesses()) pinTo(pid, g_postgresCores);
        }
        // One at a time: the first makes the schema the others find.
        for (int i = 0; i < count; ++i) {
            auto &port = *ports.emplace_back(std::make_unique<qh::test::ClaimedPort>());
            QStringList args{"--listen", QStringLiteral("127.0.0.1:%1").arg(port.number()), "--data",
                             root.filePath(QStringLiteral("server%1").arg(i))};
            if (postgres) args << "--store" << database->uri();
            auto &p = *processes.emplace_back(std::make_unique<QProcess>());
            // Every bench person signs up from loopback.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QUARNHOLD_SIGN_UPS_PER_HOUR"), QStringLiteral("100000"));
            p.setProcessEnvironment(env);
            p.setStandardOutputFile(QProcess::nullDevice());
            p.setStandardErrorFile(root.filePath(QStringLiteral("server%1.log").arg(i)));
            p.start(g_server, args);
            if (p.waitForStarted(5000)) pinTo(int(p.processId()), g_serverCores);
            if (p.state() == QProcess::NotRunning || !up(port.number())) {
                why = QStringLiteral("server process %1 did not start").arg(i);
                return false;
            }
            origins << QStringLiteral("http://127.0.0.1:%1").arg(port.number());
        }
        return true;
    }
    static bool up(int port) {
        for (int tries = 0; tries < 200; ++tries) {
            QTcpSocket s;
            s.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
            if (s.waitForConnected(200)) return true;
            QThread::msleep(50);
        }
        return false;
    }
    // CPU seconds the server processes have used so far (Linux: utime and stime of /proc/PID/stat).
    double cpuSeconds() const {
        double total = 0;
        for (const auto &p : processes) total += processCpuSeconds(int(p->processId()));
        return total;
    }
    // The same of the cluster's processes (its backends live as long as the servers' connections).
    double postgresCpuSeconds() const {
        double total = 0;
        if (database)
            for (int pid : clusterProcesses()) total += processCpuSeconds(pid);
        return total;
    }
    ~Servers() {
        for (auto &p : processes) p->terminate();
        for (auto &p : processes)
            if (!p->waitForFinished(10000)) p->kill();
        processes.clear();
    }
};

struct Person {
    QString uid;
    QString token;
};

// Accounts made through the first process (the others share its accounts on PostgreSQL); an ID
// token lasts an hour, longer than any row. The project stays open until the row ends.
std::vector<Person> signUp(const QString &origin, int count, const QString &folder) {
    CloudProject::Options options;
    options.dataDirectory = folder;
    options.serverOrigin = QUrl(origin);
    CloudProject &project = CloudProject::initializeApp(options);
    const QString run = QString::number(QRandomGenerator::global()->generate64(), 36);
    std::vector<Person> people;
    for (int i = 0; i < count; ++i) {
        SignInResult r = finished(project.auth().createUserWithEmailAndPassword(
            QStringLiteral("p%1-%2@example.org").arg(i).arg(run), QStringLiteral("a bench password of some length")));
        people.push_back({r.user.uid, finished(project.auth().getIdToken())});
    }
    return people;
}

// One of a person's computers as the server meets it: a document stream speaking the app's
// frames (hello with a real ID token, acknowledged writes with their basis, the changes pushed
// back), without the app's cache, so that a client process costs little per write and the
// figures are the servers'. One write in flight at a time, as a person's computer writing back
// to back.
struct Computer {
    QString name;  // "a" or "b", the first letter of every document it writes
    QString collection, counterPath, otherPrefix, client, token;
    QUrl url;
    std::unique_ptr<QWebSocket> socket;
    Computer *other = nullptr;
    bool current = false, done = false;
    std::vector<qint64> startedNs;        // by sequence number: when its write was sent
    std::vector<std::uint8_t> seenOther;  // by the other computer's sequence number: times it arrived
    std::int64_t seen = 0, twice = 0, acked = 0, failed = 0;
    std::int64_t counterVersion = 0;
    QByteArray counterData;  // the counter as the server last sent it
    std::int64_t inFlight = 0;
    int seq = 0;
};

struct Load {
    std::vector<std::unique_ptr<Computer>> computers;  // person i: 2i and 2i+1
    std::vector<double> latenciesMs, ackMs;
    QElapsedTimer clock;
    qint64 untilNs = 0;
    int intervalMs = 0;
    bool writing = false;
    int running = 0;
};

void sendFrame(Computer &c, const CloudMap &f) { c.socket->sendBinaryMessage(stream::encode(f)); }

void finish(Load &load, Computer &c) {
    if (std::exchange(c.done, true)) return;
    --load.running;
}

void writeNext(Load &load, Computer &c) {
    if (c.done) return;
    const qint64 now = load.clock.nsecsElapsed();
    if (now >= load.untilNs) {
        finish(load, c);
        return;
    }
    const int seq = c.seq;
    const QString path = QStringLiteral("%1/%2%3").arg(c.collection, c.name).arg(seq, 7, 10, QChar('0'));
    CloudMap bump;
    bump.insert(QStringLiteral("n"), CloudValue::increment(std::int64_t(1)));
    const std::vector<detail::Mutation> batch{
        detail::Mutation::set(path, CloudMap::fromJson({{"seq", seq}, {"text", "a line a person wrote"}}), false),
        detail::Mutation::set(c.counterPath, bump, true)};
    CloudMap f{{QStringLiteral("t"), QStringLiteral("write")}};
    f.insert(QStringLiteral("id"), std::int64_t(seq + 1));
    f.insert(QStringLiteral("batch"), stream::encodeBatch(detail::OpKind::Batch, batch));
    stream::putBasis(f, detail::WriteBasis{platform::Clock::current().now(), {{path, 0}, {c.counterPath, c.counterVersion}}});
    c.startedNs.push_back(now);
    c.inFlight = seq + 1;
    sendFrame(c, f);
}

void written(Load &load, Computer &c, bool ok) {
    const qint64 now = load.clock.nsecsElapsed();
    if (ok) {
        ++c.acked;
        if (load.writing) load.ackMs.push_back(double(now - c.startedNs.back()) / 1e6);
    } else {
        ++c.failed;
    }
    c.inFlight = 0;
    ++c.seq;
    const qint64 next = c.startedNs.back() + qint64(load.intervalMs) * 1000000;
    if (load.intervalMs > 0 && next > now) {
        QTimer::singleShot(int((next - now) / 1000000), c.socket.get(), [&load, &c] { writeNext(load, c); });
        return;
    }
    writeNext(load, c);
}

void received(Load &load, Computer &c, const QByteArray &bytes) {
    const qint64 now = load.clock.nsecsElapsed();
    const CloudMap f = stream::decode(bytes);
    const QString t = stream::text(f, "t");
    if (t == QLatin1String("changes")) {
        for (const auto &change : stream::changesFrom(f.value(QStringLiteral("docs")))) {
            if (change.path == c.counterPath) {
                if (change.version > c.counterVersion) {
                    c.counterVersion = change.version;
                    c.counterData = change.data;
                }
                continue;
            }
            if (!change.path.startsWith(c.otherPrefix)) continue;
            const auto seq = std::size_t(QStringView(change.path).mid(c.otherPrefix.size()).toInt());
            if (seq >= c.seenOther.size()) c.seenOther.resize(seq + 1024);
            if (++c.seenOther[seq] > 1) {
                ++c.twice;
                continue;
            }
            ++c.seen;
            if (load.writing && seq < c.other->startedNs.size()) load.latenciesMs.push_back(double(now - c.other->startedNs[seq]) / 1e6);
        }
    } else if (t == QLatin1String("current")) {
        c.current = true;
    } else if (t == QLatin1String("ack") || t == QLatin1String("reject")) {
        if (t == QLatin1String("reject"))
            std::fprintf(stderr, "[bench] %s: a write was refused: %s\n", qPrintable(c.client), qPrintable(stream::text(f, "message")));
        if (stream::integer(f, "id") == c.inFlight) written(load, c, t == QLatin1String("ack"));
    } else if (t == QLatin1String("error")) {
        std::fprintf(stderr, "[bench] %s: the stream ended: %s\n", qPrintable(c.client), qPrintable(stream::text(f, "message")));
        ++c.failed;
        finish(load, c);
    }
}

void connectComputer(Load &load, Computer &c) {
    c.socket = std::make_unique<QWebSocket>();
    QWebSocket *s = c.socket.get();
    QObject::connect(s, &QWebSocket::connected, s, [&c] {
        CloudMap hello{{QStringLiteral("t"), QStringLiteral("hello")}};
        hello.insert(QStringLiteral("token"), c.token);
        hello.insert(QStringLiteral("client"), c.client);
        hello.insert(QStringLiteral("since"), std::int64_t(0));
        sendFrame(c, hello);
    });
    QObject::connect(s, &QWebSocket::binaryMessageReceived, s, [&load, &c](const QByteArray &bytes) { received(load, c, bytes); });
    QObject::connect(s, &QWebSocket::disconnected, s, [&load, &c] {
        if (!c.done && load.running > 0 && !load.computers.empty()) {
            std::fprintf(stderr, "[bench] %s: disconnected\n", qPrintable(c.client));
            if (c.inFlight) ++c.failed;
            finish(load, c);
        }
    });
    s->open(c.url);
}

struct Outcome {
    std::int64_t written = 0, failed = 0, lost = 0, twice = 0, miscounted = 0;
    double seconds = 0, clientCpu = 0, serverCpu = 0, postgresCpu = 0;
    std::vector<double> latenciesMs, ackMs;
};

// `people` people (from the `first`th on), each with two computers on processes n and n+1 of
// `origins`, writing for `seconds`, each computer one write every `intervalMs` (0: back to
// back) once `go` has returned.
void runLoad(const QStringList &origins, int first, int people, int seconds, int intervalMs, const std::function<void()> &go,
             const std::function<void(const Outcome &)> &measured) {
    QTemporaryDir folders;
    QElapsedTimer setup;
    setup.start();
    const std::vector<Person> accounts = signUp(origins.first(), people, folders.filePath(QStringLiteral("signup")));
    Load load;
    load.clock.start();
    load.intervalMs = intervalMs;
    const int processes = int(origins.size());
    const QString run = QString::number(QRandomGenerator::global()->generate64(), 36);
    for (int i = 0; i < people; ++i) {
        for (int side = 0; side < 2; ++side) {
            auto c = std::make_unique<Computer>();
            c->name = side == 0 ? QStringLiteral("a") : QStringLiteral("b");
            c->collection = QStringLiteral("users/%1/bench_load").arg(accounts[i].uid);
            c->counterPath = c->collection + QStringLiteral("/count");
            c->otherPrefix = c->collection + (side == 0 ? QStringLiteral("/b") : QStringLiteral("/a"));
            c->client = QStringLiteral("bench-%1-%2%3").arg(run).arg(first + i).arg(c->name);
            c->token = accounts[i].token;
            c->url = QUrl(origins[(first + i + side) % processes] + QStringLiteral("/cloud/v1/db"));
            c->url.setScheme(QStringLiteral("ws"));
            load.computers.push_back(std::move(c));
        }
        load.computers[2 * i]->other = load.computers[2 * i + 1].get();
        load.computers[2 * i + 1]->other = load.computers[2 * i].get();
    }
    // A few handshakes at a time: the server closes the oldest of more than a few dozen
    // connections from one address still in their handshake, and here every computer of every
    // client process shares 127.0.0.1. The clock starts with every stream current.
    constexpr std::size_t kOpening = 4;
    for (std::size_t k = 0; k < load.computers.size(); k += kOpening) {
        const std::size_t end = std::min(load.computers.size(), k + kOpening);
        for (std::size_t j = k; j < end; ++j) connectComputer(load, *load.computers[j]);
        spinUntil([&] {
            for (std::size_t j = k; j < end; ++j)
                if (!load.computers[j]->current) return false;
            return true;
        }, 30000);
    }
    std::fprintf(stderr, "[bench] %zu computers current after %.1f s\n", load.computers.size(), double(setup.elapsed()) / 1000);
    go();

    const double cpuBefore = cpuSeconds();
    const qint64 from = load.clock.nsecsElapsed();
    load.untilNs = from + qint64(seconds) * 1000000000;
    load.writing = true;
    load.running = int(load.computers.size());
    for (auto &c : load.computers) {
        if (!c->current) {
            std::fprintf(stderr, "[bench] %s: its stream never became current; it does not write\n", qPrintable(c->client));
            ++c->failed;
            finish(load, *c);
            continue;
        }
        // Spread over the interval, so the load is steady rather than in waves.
        const int offset = intervalMs > 0 ? int(QRandomGenerator::global()->bounded(intervalMs)) : 0;
        Computer *self = c.get();
        QTimer::singleShot(offset, c->socket.get(), [&load, self] { writeNext(load, *self); });
    }
    spinUntil([&] { return load.running == 0; });
    Outcome out;
    out.seconds = double(load.clock.nsecsElapsed() - from) / 1e9;
    out.clientCpu = cpuSeconds() - cpuBefore;

    // What each computer should see of its other computer's acknowledged writes; 20 s for the last to arrive.
    auto missing = [](const Computer &c) { return std::max<std::int64_t>(0, c.other->acked - c.seen); };
    spinUntil([&] {
        for (const auto &c : load.computers)
            if (missing(*c)) return false;
        return true;
    }, 20000);
    load.writing = false;
    for (int i = 0; i < people; ++i) {
        Computer &a = *load.computers[2 * i];
        Computer &b = *load.computers[2 * i + 1];
        out.written += a.acked + b.acked;
        out.failed += a.failed + b.failed;
        out.lost += missing(a) + missing(b);
        out.twice += a.twice + b.twice;
        // The store's own count, as the newer of the two computers last heard it: a commit
        // applied twice would bump it twice.
        const Computer &newer = a.counterVersion >= b.counterVersion ? a : b;
        const std::int64_t n = newer.counterData.isEmpty() ? 0 : ValueCodec::decodeMap(newer.counterData).value(QStringLiteral("n")).toInt();
        if (n != a.acked + b.acked) {
            if (++out.miscounted <= 3)
                std::fprintf(stderr, "person %d: %lld + %lld writes acknowledged, the store counts %lld; seen a %lld b %lld\n", first + i,
                             (long long)a.acked, (long long)b.acked, (long long)n, (long long)a.seen, (long long)b.seen);
        }
    }
    out.latenciesMs = std::move(load.latenciesMs);
    out.ackMs = std::move(load.ackMs);
    measured(out);
    for (auto &c : load.computers) {
        c->socket->disconnect();
        c->socket->abort();
    }
    load.computers.clear();
    CloudProject::shutdown();
}

double perSecond(double cpu, double seconds) { return 100.0 * cpu / std::max(seconds, 1e-9); }

void report(benchmark::State &state, const Outcome &out, const char *what) {
    state.counters["writes"] = double(out.written);
    state.counters["writes_per_s"] = double(out.written) / out.seconds;
    state.counters["median_ms"] = percentile(out.latenciesMs, 0.5);
    state.counters["p99_ms"] = percentile(out.latenciesMs, 0.99);
    state.counters["ack_p99_ms"] = percentile(out.ackMs, 0.99);
    state.counters["lost"] = double(out.lost);
    state.counters["twice"] = double(out.twice);
    state.counters["failed"] = double(out.failed);
    state.counters["miscounted_people"] = double(out.miscounted);
    // Each of one core: all workers, all server processes, the cluster's processes.
    state.counters["clients_cpu_pct"] = perSecond(out.clientCpu, out.seconds);
    state.counters["servers_cpu_pct"] = perSecond(out.serverCpu, out.seconds);
    state.counters["postgres_cpu_pct"] = perSecond(out.postgresCpu, out.seconds);
    std::printf("%s (%s, %d process%s, %d people): %lld writes in %.1f s = %.0f/s, lost %lld, twice %lld, failed %lld, people miscounted %lld, "
                "to the other computer median %.2f ms p99 %.2f ms, acknowledged median %.2f ms p99 %.2f ms; "
                "of a core: clients %.0f %%, servers %.0f %%, PostgreSQL %.0f %%\n",
                what, state.range(0) ? "PostgreSQL" : "SQLite", int(state.range(1)), state.range(1) > 1 ? "es" : "", int(state.range(2)),
                (long long)out.written, out.seconds, double(out.written) / std::max(out.seconds, 1e-9), (long long)out.lost,
                (long long)out.twice, (long long)out.failed, (long long)out.miscounted, percentile(out.latenciesMs, 0.5),
                percentile(out.latenciesMs, 0.99), percentile(out.ackMs, 0.5), percentile(out.ackMs, 0.99),
                perSecond(out.clientCpu, out.seconds), perSecond(out.serverCpu, out.seconds), perSecond(out.postgresCpu, out.seconds));
    std::fflush(stdout);
    if (out.lost || out.twice || out.miscounted) state.SkipWithError("a write was lost or applied twice");
}

Json outcomeJson(const Outcome &o) {
    return Json{{"written", o.written}, {"failed", o.failed}, {"lost", o.lost},       {"twice", o.twice}, {"miscounted", o.miscounted},
                {"seconds", o.seconds}, {"cpu", o.clientCpu},  {"latencies", o.latenciesMs}, {"acks", o.ackMs}};
}

// The computers run in worker processes of this program, people split between them, so that no
// one client process's event loop is what the figures measure. They start writing together.
Outcome runWorkers(const Servers &servers, int people, int seconds, int intervalMs) {
    const int count = std::max(1, std::min(g_workers, people));
    std::vector<std::unique_ptr<QProcess>> workers;
    for (int w = 0, first = 0; w < count; ++w) {
        const int mine = people / count + (w < people % count ? 1 : 0);
        auto &p = *workers.emplace_back(std::make_unique<QProcess>());
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(),
                {"--worker", servers.origins.join(QLatin1Char(',')), QString::number(first), QString::number(mine),
                 QString::number(seconds), QString::number(intervalMs)});
        if (p.waitForStarted(5000)) pinTo(int(p.processId()), g_clientCores);
        first += mine;
    }
    auto line = [](QProcess &p) {
        while (!p.canReadLine())
            if (!p.waitForReadyRead(600000)) return QByteArray();
        return p.readLine().trimmed();
    };
    for (auto &p : workers)
        if (line(*p) != "ready") return {};
    // Sent to each before any result is awaited: QProcess only writes out its buffer in the event
    // loop or in a wait on that same process, so a wait on the first worker's result held the
    // others' "go" back until it ended, and the workers wrote one after another.
    for (auto &p : workers) p->write("go\n");
    for (auto &p : workers) p->waitForBytesWritten(5000);
    // The servers' and the cluster's share until the first worker is done (its writes end with the others').
    const double serversBefore = servers.cpuSeconds(), postgresBefore = servers.postgresCpuSeconds();
    Outcome out;
    bool first = true;
    for (auto &p : workers) {
        const QByteArray result = line(*p);
        if (std::exchange(first, false)) {
            out.serverCpu = servers.cpuSeconds() - serversBefore;
            out.postgresCpu = servers.postgresCpuSeconds() - postgresBefore;
        }
        // Its answer is in; what it leaves behind is not measured.
        if (!p->waitForFinished(5000)) p->kill();
        p->waitForFinished(5000);
        if (!result.startsWith("result ")) {
            ++out.failed;
            continue;
        }
        const Json j = Json::parse(result.mid(7).toStdString());
        out.written += j["written"].get<std::int64_t>();
        out.failed += j["failed"].get<std::int64_t>();
        out.lost += j["lost"].get<std::int64_t>();
        out.twice += j["twice"].get<std::int64_t>();
        out.miscounted += j["miscounted"].get<std::int64_t>();
        out.seconds = std::max(out.seconds, j["seconds"].get<double>());
        out.clientCpu += j["cpu"].get<double>();
        for (const auto &v : j["latencies"]) out.latenciesMs.push_back(v.get<double>());
        for (const auto &v : j["acks"]) out.ackMs.push_back(v.get<double>());
    }
    return out;
}

// --worker ORIGINS FIRST PEOPLE SECONDS INTERVAL_MS: one worker's people, started by "go" on stdin.
int runWorker(char **argv) {
    qh::platform::keychain::MemorySecretStore keychain;
    qh::platform::keychain::SecretStore::setCurrent(&keychain);
    const QStringList origins = QString::fromLocal8Bit(argv[2]).split(QLatin1Char(','));
    runLoad(
        origins, std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]),
        [] {
            std::printf("ready\n");
            std::fflush(stdout);
            pollfd in{0, POLLIN, 0};
            spinUntil([&] { return ::poll(&in, 1, 0) > 0; });
        },
        [](const Outcome &out) {
            std::printf("result %s\n", outcomeJson(out).dump().c_str());
            std::fflush(stdout);
        });
    qh::platform::keychain::SecretStore::setCurrent(nullptr);
    return 0;
}

// The PostgreSQL rows of BM_StoreWrites by people and process count, for the goal printed at the
// end: every run of a row where it is repeated (`--benchmark_repetitions=N`, best with
// `--benchmark_enable_random_interleaving=true`, so that the machine's drift falls on both).
struct Row {
    double writesPerSecond = 0, p99 = 0, serverCores = 0;
    std::int64_t lost = 0, twice = 0;
};
std::map<int, std::map<int, std::vector<Row>>> g_postgresRows;

// The median of the runs of one row, figure by figure; what was lost or doubled is summed.
Row medianRow(const std::vector<Row> &runs) {
    const auto median = [&](double Row::*field) {
        std::vector<double> v;
        for (const Row &r : runs) v.push_back(r.*field);
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    Row out{median(&Row::writesPerSecond), median(&Row::p99), median(&Row::serverCores), 0, 0};
    for (const Row &r : runs) {
        out.lost += r.lost;
        out.twice += r.twice;
    }
    return out;
}

void runRow(benchmark::State &state, int people, int seconds, int intervalMs, const char *what, bool keep = false) {
    for (auto _ : state) {
        Servers servers;
        if (!servers.start(state.range(0) != 0, int(state.range(1)))) {
            state.SkipWithError(servers.why.toUtf8().constData());
            return;
        }
        const Outcome out = runWorkers(servers, people, seconds, intervalMs);
        if (keep && state.range(0))
            g_postgresRows[people][int(state.range(1))].push_back({double(out.written) / std::max(out.seconds, 1e-9),
                                                                      percentile(out.latenciesMs, 0.99),
                                                                      out.serverCpu / std::max(out.seconds, 1e-9), out.lost, out.twice});
        report(state, out, what);
    }
}

// PostgreSQL's own ceiling for the same shape of statements: bench/store_commit.pgbench, one
// pgbench client for each server process (each process is one chain of statements on one
// connection), prepared, on a fresh database of the same cluster, on the servers' cores.
std::map<int, std::map<int, std::vector<double>>> g_pgbenchRows;

constexpr const char *kPgbenchTables =
    "CREATE SEQUENCE doc_versions;"
    "CREATE TABLE docs(path text COLLATE \"C\" PRIMARY KEY, parent text COLLATE \"C\" NOT NULL, data jsonb NOT NULL, version int8 NOT NULL);"
    "CREATE INDEX docs_version ON docs(version);"
    "CREATE INDEX docs_parent_version ON docs(parent, version);"
    "CREATE TABLE doc_applied_writes(client text PRIMARY KEY, last_id int8 NOT NULL, version int8 NOT NULL);"
    "CREATE TABLE doc_derived(path text COLLATE \"C\" NOT NULL, name text NOT NULL, value bytea NOT NULL, PRIMARY KEY(path, name));"
    "CREATE TABLE doc_order_indexes(parent text COLLATE \"C\" NOT NULL, field text COLLATE \"C\" NOT NULL, PRIMARY KEY(parent, field));"
    // As the store takes a version: the in-flight lock shared, then the version's own.
    "CREATE FUNCTION bench_next_version() RETURNS int8 LANGUAGE plpgsql AS $f$ DECLARE v int8; BEGIN"
    " PERFORM pg_advisory_xact_lock_shared(1363691846); v := nextval('doc_versions');"
    " PERFORM pg_advisory_xact_lock((20822::int8 << 48) + v); RETURN v; END $f$;";

void BM_PgbenchCommits(benchmark::State &state) {
    const int clients = int(state.range(0)), people = int(state.range(1));
    for (auto _ : state) {
        PostgresTestDatabase database;
        if (!database.ok()) {
            state.SkipWithError(database.why().toUtf8().constData());
            return;
        }
        for (int pid : clusterProcesses()) pinTo(pid, g_postgresCores);
        try {
            qh::platform::postgres::Connection setup(database.uri());
            setup.exec(kPgbenchTables);
        } catch (const std::exception &e) {
            state.SkipWithError(e.what());
            return;
        }
        QProcess pgbench;
        pgbench.setProcessChannelMode(QProcess::MergedChannels);
        QStringList args{"pgbench", "-n", "-M", "prepared", "-c", QString::number(clients), "-j", QString::number(clients),
                         "-T", QString::number(g_storeSeconds), "-D", QStringLiteral("people=%1").arg(people),
                         "-f", g_pgbenchScript, database.uri()};
        // Its clients stand where the server processes do: each is one chain of statements.
        if (!g_serverCores.isEmpty()) args = QStringList{"taskset", "-c", g_serverCores} + args;
        pgbench.start(args.takeFirst(), args);
        if (!pgbench.waitForStarted(5000)) {
            state.SkipWithError("pgbench did not start (Debian's postgresql-client)");
            return;
        }
        pgbench.waitForFinished(1000 * (g_storeSeconds + 60));
        const QString said = QString::fromLocal8Bit(pgbench.readAll());
        const QRegularExpressionMatch tps = QRegularExpression(QStringLiteral("tps = ([0-9.]+)")).match(said);
        if (!tps.hasMatch() || pgbench.exitCode() != 0) {
            state.SkipWithError(qPrintable(QStringLiteral("pgbench: ") + said.right(400)));
            return;
        }
        g_pgbenchRows[people][clients].push_back(tps.captured(1).toDouble());
        state.counters["writes_per_s"] = tps.captured(1).toDouble();
    }
}
BENCHMARK(BM_PgbenchCommits)
    ->ArgNames({"clients", "people"})
    ->Args({1, 256})
    ->Args({4, 256})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The store's four processes against one, beside pgbench's four clients against one at the same
// load: how near the store comes to what PostgreSQL itself gives four chains of its statements.
void reportAgainstPgbench() {
    for (const auto &[people, rows] : g_pgbenchRows) {
        const auto ones = rows.find(1), fours = rows.find(4);
        if (ones == rows.end() || fours == rows.end()) continue;
        const double one = medianOf(ones->second), four = medianOf(fours->second);
        if (one <= 0) continue;
        const double own = four / one;
        std::printf("pgbench (bench/store_commit.pgbench), %d people, 4 clients against 1: %.0f / %.0f commits/s = %.2fx\n", people, four,
                    one, own);
        const auto store = g_postgresRows.find(people);
        if (store == g_postgresRows.end() || !store->second.count(1) || !store->second.count(4)) continue;
        const double storeOne = medianRow(store->second.at(1)).writesPerSecond, storeFour = medianRow(store->second.at(4)).writesPerSecond;
        if (storeOne <= 0) continue;
        const double ratio = storeFour / storeOne;
        std::printf("the store at %d people, 4 processes against 1: %.2fx; against pgbench's %.2fx: %.2f (goal >= 0.95): %s\n", people,
                    ratio, own, ratio / own, ratio / own >= 0.95 ? "goal met" : "goal NOT met");
    }
    std::fflush(stdout);
}

// Commits of different people take no turns: at the load one process cannot take more of, four
// processes take at least three times its writes, at no more than twice its p99, none lost.
void reportScaling() {
    std::optional<Row> goalOne, goalFour;
    int goalPeople = 0;
    std::size_t goalRuns = 0;
    for (const auto &[people, rows] : g_postgresRows) {
        const auto ones = rows.find(1), fours = rows.find(4);
        if (ones == rows.end() || fours == rows.end()) continue;
        const Row one = medianRow(ones->second), four = medianRow(fours->second);
        if (one.writesPerSecond <= 0 || one.p99 <= 0) continue;
        const std::size_t runs = std::min(ones->second.size(), fours->second.size());
        std::printf("PostgreSQL, %d people, 4 processes against 1: %.0f / %.0f writes/s = %.2fx, p99 %.2f / %.2f ms = %.2fx;"
                    " one process used %.0f %% of a core%s\n",
                    people, four.writesPerSecond, one.writesPerSecond, four.writesPerSecond / one.writesPerSecond, four.p99, one.p99,
                    four.p99 / one.p99, 100.0 * one.serverCores,
                    runs > 1 ? qPrintable(QStringLiteral(" (medians of %1 runs each)").arg(runs)) : "");
        if (runs > 1)
            for (std::size_t i = 0; i < runs; ++i)
                std::printf("  run %zu: %.0f / %.0f writes/s = %.2fx\n", i + 1, fours->second[i].writesPerSecond,
                            ones->second[i].writesPerSecond, fours->second[i].writesPerSecond / ones->second[i].writesPerSecond);
        // The highest load, where one process is the furthest past its ceiling.
        goalOne = one;
        goalFour = four;
        goalPeople = people;
        goalRuns = runs;
    }
    if (!goalOne) return;
    std::int64_t lost = 0, twice = 0;
    for (const auto &[people, rows] : g_postgresRows)
        for (const auto &[n, runs] : rows) {
            const Row all = medianRow(runs);
            lost += all.lost;
            twice += all.twice;
        }
    const double writes = goalFour->writesPerSecond / goalOne->writesPerSecond, p99 = goalFour->p99 / goalOne->p99;
    const bool met = writes >= 3.5 && p99 <= 2.0 && lost == 0 && twice == 0;
    std::printf("PostgreSQL at %d people, 4 processes against 1%s: %.2fx writes/s (goal >= 3.5x), %.2fx p99 (goal <= 2x), lost %lld,"
                " twice %lld: %s\n",
                goalPeople, goalRuns > 1 ? qPrintable(QStringLiteral(" (medians of %1 runs)").arg(goalRuns)) : "", writes, p99,
                (long long)lost, (long long)twice, met ? "goal met" : "goal NOT met");
    std::fflush(stdout);
}

// People with two computers each, every computer writing back to back: what the store takes,
// and how soon it shows. The loads rise until one process takes no more.
void BM_StoreWrites(benchmark::State &state) { runRow(state, int(state.range(2)), g_storeSeconds, 0, "writes", true); }
BENCHMARK(BM_StoreWrites)
    ->ArgNames({"postgres", "processes", "people"})
    ->Args({0, 1, 16})
    ->Args({0, 1, 64})
    ->Args({0, 1, 256})
    ->Args({1, 1, 16})
    ->Args({1, 2, 16})
    ->Args({1, 4, 16})
    ->Args({1, 1, 64})
    ->Args({1, 2, 64})
    ->Args({1, 4, 64})
    ->Args({1, 1, 256})
    ->Args({1, 2, 256})
    ->Args({1, 4, 256})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 100 people with two computers each, each computer writing at a person's pace.
void BM_HundredPeopleTwoComputers(benchmark::State &state) {
    runRow(state, 100, g_loadSeconds, g_loadIntervalMs, "100 people");
}
BENCHMARK(BM_HundredPeopleTwoComputers)
    ->ArgNames({"postgres", "processes", "people"})
    ->Args({0, 1, 100})
    ->Args({1, 4, 100})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

bool takeFlag(const char *arg, const char *name, int *value) {
    const QByteArray a(arg), prefix = QByteArray("--") + name + "=";
    if (!a.startsWith(prefix)) return false;
    *value = a.mid(prefix.size()).toInt();
    return true;
}

bool takeText(const char *arg, const char *name, QString *value) {
    const QByteArray a(arg), prefix = QByteArray("--") + name + "=";
    if (!a.startsWith(prefix)) return false;
    *value = QString::fromLocal8Bit(a.mid(prefix.size()));
    return true;
}

} // namespace

int main(int argc, char **argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i)
        if (!takeFlag(argv[i], "store_seconds", &g_storeSeconds) && !takeFlag(argv[i], "load_seconds", &g_loadSeconds) &&
            !takeFlag(argv[i], "load_interval_ms", &g_loadIntervalMs) && !takeFlag(argv[i], "workers", &g_workers) &&
            !takeText(argv[i], "server", &g_server) && !takeText(argv[i], "pgbench_script", &g_pgbenchScript) && !takeText(argv[i], "server_cores", &g_serverCores) &&
            !takeText(argv[i], "client_cores", &g_clientCores) && !takeText(argv[i], "postgres_cores", &g_postgresCores))
            argv[kept++] = argv[i];
    argc = kept;
    QCoreApplication app(argc, argv);
    if (argc == 7 && QByteArray(argv[1]) == "--worker") return runWorker(argv);
    qh::platform::keychain::MemorySecretStore keychain;
    qh::platform::keychain::SecretStore::setCurrent(&keychain);
    benchmark::Initialize(&argc, argv);
    const std::vector<int> cluster = clusterProcesses();
    std::printf("cores: servers %s, clients %s, PostgreSQL %s (%zu processes found)\n", qPrintable(g_serverCores.isEmpty() ? QStringLiteral("any") : g_serverCores),
                qPrintable(g_clientCores.isEmpty() ? QStringLiteral("any") : g_clientCores),
                qPrintable(g_postgresCores.isEmpty() ? QStringLiteral("any") : g_postgresCores), cluster.size());
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    reportScaling();
    reportAgainstPgbench();
    benchmark::Shutdown();
    qh::platform::keychain::SecretStore::setCurrent(nullptr);
    return 0;
}
