// The video file cache at the size the feed reaches: a lookup (hit and miss) and a trimming pass
// over 2,000 cached files, with the folder over its 600 MiB bound so that trimming deletes.
// Files are sparse: their sizes count, not the disk.
// And the resident memory the feed's player window takes: the current page and three on each
// side, real players prepared on local 720 x 1280 clips (made with ffmpeg; skipped without it).
#include "resident.h"
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QProcess>
#include <qcorotask.h>
#include <memory>
#include <vector>
#include "platform/media/video_player_handle.h"
#include "repositories/reels_repository.h"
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

// Resident memory of this process in KiB, from /proc.
using qh::bench::residentKiB;

void BM_PlayerWindowResidentMemory(benchmark::State &state) {
    QTemporaryDir dir;
    const QString clip = dir.path() + QStringLiteral("/clip.mp4");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=720x1280:rate=30:duration=4",
                                            "-f", "lavfi", "-i", "sine=frequency=440:duration=4", "-shortest", "-c:v", "libx264",
                                            "-pix_fmt", "yuv420p", clip});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    // Each page its own file, as the cache keeps them.
    const int window = 2 * ReelsRepository::PoolRadius + 1;
    QStringList files;
    for (int i = 0; i < window; ++i) {
        const QString file = dir.path() + QStringLiteral("/clip%1.mp4").arg(i);
        QFile::copy(clip, file);
        files << file;
    }
    double perPlayer = 0;
    double whole = 0;
    for (auto _ : state) {
        const qint64 before = residentKiB();
        std::vector<std::shared_ptr<platform::VideoPlayerHandle>> players;
        for (const QString &file : files) {
            auto player = platform::VideoPlayerHandle::create(false, file);
            if (!QCoro::waitFor(player->prepare())) {
                state.SkipWithError("a player did not prepare");
                return;
            }
            player->seekTo(0);
            players.push_back(std::move(player));
        }
        // The current page plays; its neighbours wait prepared.
        players[ReelsRepository::PoolRadius]->play();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 500);
        const qint64 after = residentKiB();
        for (auto &p : players) p->dispose();
        players.clear();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
        whole = double(after - before) / 1024.0;
        perPlayer = whole / window;
    }
    state.counters["window_MiB"] = whole;
    state.counters["per_player_MiB"] = perPlayer;
    state.SetLabel(QStringLiteral("%1 players").arg(window).toStdString());
}
BENCHMARK(BM_PlayerWindowResidentMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
