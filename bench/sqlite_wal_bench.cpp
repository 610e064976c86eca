// Steady writes into the embedded store (the server's documents on SQLite), one after another
// with no pause, as a server under many computers takes them: how many a second, and the largest
// the write-ahead logs of its files grew along the way. The log is folded into the file off the
// committing thread; the run shows it stays near its bound and the commits keep their pace.
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <optional>

#include "platform/cloud/db/cloud_db.h"
#include "platform/sqlite/sqlite.h"

using namespace qh::platform::cloud;

namespace {

void wait(QCoro::Task<> task) {
    QEventLoop loop;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<> {
        co_await std::move(task);
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done) loop.exec();
}

// The write-ahead logs of every store file in the folder, together.
qint64 logBytes(const QString &folder) {
    qint64 total = 0;
    for (const QFileInfo &f : QDir(folder).entryInfoList({QStringLiteral("*-wal")}, QDir::Files)) total += f.size();
    return total;
}

// A thousand documents rewritten in turn, each about 1 KB, so the store's indexes churn too.
void BM_SteadyWrites(benchmark::State &state) {
    const auto writes = state.range(0);
    constexpr int kDocs = 1000;
    const QString text(1000, QLatin1Char('x'));
    double peakMiB = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        std::optional<CloudDb> db;
        db.emplace(dir.path() + QStringLiteral("/db"));
        qint64 peak = 0;
        for (std::int64_t i = 0; i < writes; ++i) {
            wait(db->collection("items").doc(QStringLiteral("d%1").arg(i % kDocs)).set(
                {{"n", i}, {"group", int(i % 10)}, {"text", text}}));
            if (i % 64 == 0) peak = std::max(peak, logBytes(dir.path() + QStringLiteral("/db")));
        }
        peakMiB = double(peak) / (1024.0 * 1024.0);
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    state.counters["writes_per_s"] = benchmark::Counter(double(writes), benchmark::Counter::kIsRate);
    state.counters["wal_peak_MiB"] = peakMiB;
    state.counters["bound_MiB"] = double(qh::platform::sqlite::Database::LogBound) / (1024.0 * 1024.0);
}
BENCHMARK(BM_SteadyWrites)->Arg(20'000)->Arg(100'000)->Arg(1'000'000)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
