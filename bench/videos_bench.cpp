// The video file cache at the size the feed reaches: a lookup (hit and miss) and a trimming pass
// over 2,000 cached files, with the folder over its 600 MiB bound so that trimming deletes.
// Files are sparse: their sizes count, not the disk.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include "services/videos/video_cache_service.h"

using namespace qh;

namespace {

constexpr int kFiles = 2000;

QString urlOf(int i) { return QStringLiteral("https://storage.example/videos/u/%1.mp4").arg(i); }

void fill(VideoCacheService &cache, const QString &folder, qint64 each) {
    QDir().mkpath(folder);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < kFiles; ++i) {
        QFile f(cache._fileFor(urlOf(i)));
        if (!f.exists()) {
            f.open(QIODevice::WriteOnly);
            f.resize(each);
        } else {
            f.open(QIODevice::ReadWrite);
        }
        f.setFileTime(now.addSecs(-i), QFileDevice::FileModificationTime);
    }
}

void BM_CacheLookupHit(benchmark::State &state) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/vc");
    VideoCacheService cache(folder);
    fill(cache, folder, 1024);
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(cache.pathIfFresh(urlOf(i++ % kFiles)));
}
BENCHMARK(BM_CacheLookupHit);

void BM_CacheLookupMiss(benchmark::State &state) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/vc");
    VideoCacheService cache(folder);
    fill(cache, folder, 1024);
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(cache.pathIfFresh(QStringLiteral("https://elsewhere/%1").arg(i++)));
}
BENCHMARK(BM_CacheLookupMiss);

// A pass that fits (nothing to delete) and one over the bound (the oldest go).
void BM_CacheTrim(benchmark::State &state) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/vc");
    VideoCacheService cache(folder);
    const qint64 each = state.range(0) ? (VideoCacheService::MaxBytes / kFiles) * 2 : 1024;
    for (auto _ : state) {
        state.PauseTiming();
        fill(cache, folder, each);
        state.ResumeTiming();
        cache._evict();
    }
    state.SetLabel(state.range(0) ? "over the bound" : "fits");
}
BENCHMARK(BM_CacheTrim)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
