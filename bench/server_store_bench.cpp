// The server program's document store under writes from many computers: SQLite (one process)
// beside PostgreSQL with 1, 2 and 4 processes sharing one database. Each person's two computers
// are cloud-layer clients in this process, each connected to a different server process where
// there are several, so a write travels store → NOTIFY → the other process → the other computer.
// Every write is checked: seen by the other computer once, and counted once in the store.
//
// Run under a throw-away cluster: `pg_virtualenv -t -v 15 -- build/release/bin/server_store_bench`
// (without PG* variables the PostgreSQL rows are skipped). With the 1- and 4-process rows in one
// run (`--benchmark_filter=BM_StoreWrites`), the last line compares them with the goal. Own
// flags, before Google Benchmark's:
//   --store_seconds=N   how long each writes-per-second row writes (10)
//   --load_seconds=N    how long the 100-people load writes (60)
//   --load_interval_ms=N  how often each computer of the load writes (1000)
//   --server=PATH       the server program (this build's quarnhold-server)
//   --workers=N         client processes the computers are split between (12: with fewer, the
//                       clients, not the store, set the PostgreSQL rows)
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "claimed_port.h"
#include "platform/async/sleep_for.h"
#include "platform/async/subscription.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/cloud/db/write_batch.h"
#include "platform/json.h"
#include "platform/keychain/memory_secret_store.h"
#include "postgres_test_database.h"

using namespace qh;
using namespace qh::platform::cloud;

namespace {

int g_storeSeconds = 10;
int g_loadSeconds = 60;
int g_loadIntervalMs = 1000;
int g_workers = 12;
QString g_server = QStringLiteral(QH_SERVER_BIN);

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
            if (!p.waitForStarted(5000) || !up(port.number())) {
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
        for (const auto &p : processes) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(p->processId()));
            if (!stat.open(QIODevice::ReadOnly)) continue;
            const QByteArray line = stat.readAll();
            // The fields after the command, which is in parentheses and may hold spaces.
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 12) total += double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
        }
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

QCoro::Task<QString> givenToken(QString token) { co_return token; }

// One of a person's computers: its cache, its listener on the person's collection and what it has seen.
struct Computer {
    QString name;  // "a" or "b", the first letter of every document it writes
    QString collection;
    std::unique_ptr<CloudDb> db;
    platform::Subscription listening;
    std::map<QString, int> seenFromOther;  // document id → times it arrived as added
    std::int64_t acked = 0;
    std::int64_t failed = 0;
};

struct Load {
    std::vector<std::unique_ptr<Computer>> computers;  // person i: 2i and 2i+1
    std::map<QString, qint64> startedNs;               // document path → when its write began
    std::vector<double> latenciesMs;
    QElapsedTimer clock;
    bool writing = false;
};

QCoro::Task<> writeLoop(Load &load, Computer &c, qint64 untilNs, int intervalMs, int offsetMs) {
    if (offsetMs > 0) co_await platform::sleepFor(std::chrono::milliseconds(offsetMs));
    const DocumentReference counter = c.db->doc(c.collection + QStringLiteral("/count"));
    for (int seq = 0; load.clock.nsecsElapsed() < untilNs; ++seq) {
        const qint64 began = load.clock.nsecsElapsed();
        const QString id = QStringLiteral("%1%2").arg(c.name).arg(seq, 7, 10, QChar('0'));
        const DocumentReference ref = c.db->doc(c.collection + QLatin1Char('/') + id);
        load.startedNs[ref.path()] = began;
        CloudMap bump;
        bump.insert(QStringLiteral("n"), CloudValue::increment(std::int64_t(1)));
        WriteBatch batch = c.db->batch();
        batch.set(ref, CloudMap::fromJson({{"seq", seq}, {"text", "a line a person wrote"}}));
        batch.set(counter, bump, SetOptions{true});
        try {
            co_await batch.commit();
            ++c.acked;
        } catch (const std::exception &) {
            ++c.failed;
        }
        const qint64 next = began + qint64(intervalMs) * 1000000;
        const qint64 now = load.clock.nsecsElapsed();
        if (intervalMs > 0 && next > now) co_await platform::sleepFor(std::chrono::nanoseconds(next - now));
    }
}

struct Outcome {
    std::int64_t written = 0, failed = 0, lost = 0, twice = 0, miscounted = 0;
    double seconds = 0, clientCpu = 0, serverCpu = 0;
    std::vector<double> latenciesMs;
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
    std::fprintf(stderr, "[bench] %d people signed up in %.1f s\n", people, double(setup.elapsed()) / 1000);
    Load load;
    load.clock.start();
    const int processes = int(origins.size());
    for (int i = 0; i < people; ++i) {
        for (int side = 0; side < 2; ++side) {
            auto c = std::make_unique<Computer>();
            c->name = side == 0 ? QStringLiteral("a") : QStringLiteral("b");
            c->collection = QStringLiteral("users/%1/bench_load").arg(accounts[i].uid);
            QUrl stream(origins[(first + i + side) % processes] + QStringLiteral("/cloud/v1/db"));
            stream.setScheme(QStringLiteral("ws"));
            CloudDbSettings settings;
            const QString token = accounts[i].token;
            settings.remote = RemoteDbSettings{stream, [token] { return givenToken(token); }};
            c->db = std::make_unique<CloudDb>(folders.filePath(QStringLiteral("p%1%2").arg(i).arg(c->name)), settings);
            Computer *self = c.get();
            c->listening = c->db->collection(c->collection).onSnapshot([self, &load](const QuerySnapshot &q) {
                const qint64 now = load.clock.nsecsElapsed();
                for (const DocumentChange &change : q.docChanges()) {
                    const QString id = change.document.id();
                    if (change.type != DocumentChange::Type::Added || id == QLatin1String("count") || id.startsWith(self->name)) continue;
                    if (++self->seenFromOther[id] > 1) continue;
                    const auto started = load.startedNs.find(change.document.path());
                    if (load.writing && started != load.startedNs.end())
                        load.latenciesMs.push_back(double(now - started->second) / 1e6);
                }
            });
            // Current before the next one connects: the server closes the oldest of more than
            // a few dozen connections from one address still in their handshake, and here every
            // computer shares 127.0.0.1. The clock starts with every listener current.
            finished(c->db->collection(c->collection).get(Source::Server));
            load.computers.push_back(std::move(c));
        }
    }
    std::fprintf(stderr, "[bench] %zu computers current after %.1f s\n", load.computers.size(), double(setup.elapsed()) / 1000);
    go();

    const double cpuBefore = cpuSeconds();
    const qint64 from = load.clock.nsecsElapsed();
    const qint64 until = from + qint64(seconds) * 1000000000;
    load.writing = true;
    int running = 0;
    std::vector<QCoro::Task<>> loops;
    auto counted = [&running](QCoro::Task<> t) -> QCoro::Task<> {
        co_await std::move(t);
        --running;
    };
    for (size_t k = 0; k < load.computers.size(); ++k) {
        ++running;
        // Spread over the interval, so the load is steady rather than in waves.
        const int offset = intervalMs > 0 ? int(QRandomGenerator::global()->bounded(intervalMs)) : 0;
        loops.push_back(counted(writeLoop(load, *load.computers[k], until, intervalMs, offset)));
    }
    spinUntil([&] { return running == 0; });
    Outcome out;
    out.seconds = double(load.clock.nsecsElapsed() - from) / 1e9;
    out.clientCpu = cpuSeconds() - cpuBefore;

    // What each computer should see of its other computer's acknowledged writes; 20 s for the last to arrive.
    auto missing = [&](const Computer &c, const Computer &other) {
        std::int64_t seen = 0;
        for (const auto &[id, times] : c.seenFromOther) seen += times > 0;
        return std::max<std::int64_t>(0, other.acked - seen);
    };
    spinUntil([&] {
        for (int i = 0; i < people; ++i)
            if (missing(*load.computers[2 * i], *load.computers[2 * i + 1]) || missing(*load.computers[2 * i + 1], *load.computers[2 * i]))
                return false;
        return true;
    }, 20000);
    load.writing = false;
    for (int i = 0; i < people; ++i) {
        Computer &a = *load.computers[2 * i];
        Computer &b = *load.computers[2 * i + 1];
        out.written += a.acked + b.acked;
        out.failed += a.failed + b.failed;
        out.lost += missing(a, b) + missing(b, a);
        for (const Computer *c : {&a, &b})
            for (const auto &[id, times] : c->seenFromOther) out.twice += times > 1;
        // The store's own count: a commit applied twice would bump it twice.
        const DocumentSnapshot count = finished(a.db->doc(a.collection + QStringLiteral("/count")).get(Source::Server));
        const QuerySnapshot all = finished(a.db->collection(a.collection).get(Source::Server));
        const std::int64_t stored = all.size() - (count.exists() ? 1 : 0);
        const std::int64_t n = count.exists() ? count.data().value(QStringLiteral("n")).toInt() : 0;
        if (n != a.acked + b.acked || stored != a.acked + b.acked) {
            if (++out.miscounted <= 3)
                std::fprintf(stderr, "person %d: %lld + %lld writes acknowledged, the store counts %lld and holds %lld; seen a %zu b %zu\n", i,
                             (long long)a.acked, (long long)b.acked, (long long)n, (long long)stored, a.seenFromOther.size(),
                             b.seenFromOther.size());
        }
    }
    out.latenciesMs = std::move(load.latenciesMs);
    // Told before the computers close (200 caches take their time, none of it measured).
    measured(out);
    for (auto &c : load.computers) c->listening.cancel();
    load.computers.clear();
    CloudProject::shutdown();
}

void report(benchmark::State &state, const Outcome &out, const char *what) {
    state.counters["writes"] = double(out.written);
    state.counters["writes_per_s"] = double(out.written) / out.seconds;
    state.counters["median_ms"] = percentile(out.latenciesMs, 0.5);
    state.counters["p99_ms"] = percentile(out.latenciesMs, 0.99);
    state.counters["lost"] = double(out.lost);
    state.counters["twice"] = double(out.twice);
    state.counters["failed"] = double(out.failed);
    state.counters["miscounted_people"] = double(out.miscounted);
    state.counters["clients_cpu_pct"] = 100.0 * out.clientCpu / out.seconds;  // of one core, all workers
    state.counters["servers_cpu_pct"] = 100.0 * out.serverCpu / out.seconds;  // of one core, all server processes
    std::printf("%s (%s, %d process%s): %lld writes in %.1f s, lost %lld, twice %lld, failed %lld, people miscounted %lld, "
                "write to the other computer's listener median %.2f ms p99 %.2f ms; clients %.0f %% and servers %.0f %% of a core\n",
                what, state.range(0) ? "PostgreSQL" : "SQLite", int(state.range(1)), state.range(1) > 1 ? "es" : "",
                (long long)out.written, out.seconds, (long long)out.lost, (long long)out.twice, (long long)out.failed,
                (long long)out.miscounted, percentile(out.latenciesMs, 0.5), percentile(out.latenciesMs, 0.99),
                100.0 * out.clientCpu / std::max(out.seconds, 1e-9), 100.0 * out.serverCpu / std::max(out.seconds, 1e-9));
    std::fflush(stdout);
    if (out.lost || out.twice || out.miscounted) state.SkipWithError("a write was lost or applied twice");
}

Json outcomeJson(const Outcome &o) {
    return Json{{"written", o.written}, {"failed", o.failed}, {"lost", o.lost}, {"twice", o.twice}, {"miscounted", o.miscounted},
                {"seconds", o.seconds}, {"cpu", o.clientCpu}, {"latencies", o.latenciesMs}};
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
        first += mine;
    }
    auto line = [](QProcess &p) {
        while (!p.canReadLine())
            if (!p.waitForReadyRead(600000)) return QByteArray();
        return p.readLine().trimmed();
    };
    for (auto &p : workers)
        if (line(*p) != "ready") return {};
    for (auto &p : workers) p->write("go\n");
    // The servers' share until the first worker is done (its writes end with the others').
    const double serversBefore = servers.cpuSeconds();
    Outcome out;
    bool first = true;
    for (auto &p : workers) {
        const QByteArray result = line(*p);
        if (std::exchange(first, false)) out.serverCpu = servers.cpuSeconds() - serversBefore;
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

// The PostgreSQL rows of BM_StoreWrites by process count, for the goal printed at the end.
struct Row {
    double writesPerSecond = 0, p99 = 0, clientCores = 0;
    std::int64_t lost = 0, twice = 0;
};
std::map<int, Row> g_postgresRows;

void runRow(benchmark::State &state, int people, int seconds, int intervalMs, const char *what, bool keep = false) {
    for (auto _ : state) {
        Servers servers;
        if (!servers.start(state.range(0) != 0, int(state.range(1)))) {
            state.SkipWithError(servers.why.toUtf8().constData());
            return;
        }
        const Outcome out = runWorkers(servers, people, seconds, intervalMs);
        if (keep && state.range(0))
            g_postgresRows[int(state.range(1))] = {double(out.written) / std::max(out.seconds, 1e-9), percentile(out.latenciesMs, 0.99),
                                                   out.clientCpu / std::max(out.seconds, 1e-9), out.lost, out.twice};
        report(state, out, what);
    }
}

// Commits of different people take no turns: four processes take at least three times one
// process's writes, at no more than twice its p99, none lost.
void reportScaling() {
    const auto one = g_postgresRows.find(1), four = g_postgresRows.find(4);
    if (one == g_postgresRows.end() || four == g_postgresRows.end() || one->second.writesPerSecond <= 0 || one->second.p99 <= 0) return;
    const double writes = four->second.writesPerSecond / one->second.writesPerSecond;
    const double p99 = four->second.p99 / one->second.p99;
    std::int64_t lost = 0, twice = 0;
    for (const auto &[n, row] : g_postgresRows) {
        lost += row.lost;
        twice += row.twice;
    }
    const bool met = writes >= 3.0 && p99 <= 2.0 && lost == 0 && twice == 0;
    std::printf("PostgreSQL, 4 processes against 1: %.0f / %.0f writes/s = %.2fx (goal >= 3x), p99 %.2f / %.2f ms = %.2fx (goal <= 2x),"
                " lost %lld, twice %lld: %s\n",
                four->second.writesPerSecond, one->second.writesPerSecond, writes, four->second.p99, one->second.p99, p99,
                (long long)lost, (long long)twice, met ? "goal met" : "goal NOT met");
    // Every computer writes back to back, so a row whose client processes were near full
    // measured the clients, not the store.
    for (const auto &[n, row] : g_postgresRows)
        if (row.clientCores > 0.8 * g_workers)
            std::printf("  the %d-process row kept its %d client processes %.0f %% busy: it shows what they send, not what the store takes"
                        " (more with --workers)\n",
                        n, g_workers, 100.0 * row.clientCores / g_workers);
    std::fflush(stdout);
}

// 16 people, each computer writing back to back: what the store takes, and how soon it shows.
void BM_StoreWrites(benchmark::State &state) { runRow(state, 16, g_storeSeconds, 0, "writes", true); }
BENCHMARK(BM_StoreWrites)
    ->ArgNames({"postgres", "processes"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Args({1, 4})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 100 people with two computers each, each computer writing at a person's pace.
void BM_HundredPeopleTwoComputers(benchmark::State &state) {
    runRow(state, 100, g_loadSeconds, g_loadIntervalMs, "100 people");
}
BENCHMARK(BM_HundredPeopleTwoComputers)
    ->ArgNames({"postgres", "processes"})
    ->Args({0, 1})
    ->Args({1, 4})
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
            !takeText(argv[i], "server", &g_server))
            argv[kept++] = argv[i];
    argc = kept;
    QCoreApplication app(argc, argv);
    if (argc == 7 && QByteArray(argv[1]) == "--worker") return runWorker(argv);
    qh::platform::keychain::MemorySecretStore keychain;
    qh::platform::keychain::SecretStore::setCurrent(&keychain);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    reportScaling();
    benchmark::Shutdown();
    qh::platform::keychain::SecretStore::setCurrent(nullptr);
    return 0;
}
