// The local service's catalogue and scanner at library sizes: a page of 80 from 20,000 assets,
// by a name query and by kind alone, and a scan of a folder of 10,000 files.
#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include "local-service/library_scanner.h"
#include "local-service/media_catalog.h"
#include "growth_report.h"
#include <map>
#include <memory>

using namespace qh;
using namespace qh::localservice;

namespace {

QTemporaryDir &folder() {
    static QTemporaryDir dir;
    return dir;
}

// n assets of three kinds, a seventh named "rain", a fifth tagged "beach".
std::vector<Json> syntheticAssets(int n) {
    std::vector<Json> assets;
    static const char *const kinds[] = {"audio", "visual-image", "visual-video"};
    for (int i = 0; i < n; ++i)
        assets.push_back(Json{{"id", "asset-" + std::to_string(i)},
                              {"kind", kinds[i % 3]},
                              {"name", "take " + std::to_string(i) + (i % 7 == 0 ? " rain" : " street")},
                              {"relPath", "x/" + std::to_string(i)},
                              {"bytes", 1000 + i},
                              {"tags", Json::array({"holiday", i % 5 == 0 ? "beach" : "city"})},
                              {"dateForSort", "2025-01-" + std::to_string(10 + i % 20) + "T10:00:00Z"}});
    return assets;
}

MediaCatalog &catalog() {
    static MediaCatalog *c = [] {
        auto *cat = new MediaCatalog(folder().path() + QStringLiteral("/library"));
        const std::vector<Json> assets = syntheticAssets(20000);
        cat->add(assets);
        return cat;
    }();
    return *c;
}

void BM_SearchPageOf80From20000(benchmark::State &state) {
    MediaCatalog &c = catalog();
    SearchQuery q;
    q.q = state.range(0) ? QStringLiteral("rain") : QString();
    q.kind = state.range(0) ? QStringLiteral("all") : QStringLiteral("audio");
    for (auto _ : state) {
        Json page = c.search(q);
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_SearchPageOf80From20000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same page over 1,000, 10,000 and 100,000 assets (the last is a library of years).
MediaCatalog &catalogOf(int n) {
    static std::map<int, std::unique_ptr<MediaCatalog>> made;
    auto &c = made[n];
    if (!c) {
        c = std::make_unique<MediaCatalog>(folder().path() + QStringLiteral("/library%1").arg(n));
        c->add(syntheticAssets(n));
    }
    return *c;
}

// Second argument: 0 the first page of one kind, 1 a search keystroke by name.
void BM_LibraryFirstPage(benchmark::State &state) {
    MediaCatalog &c = catalogOf(int(state.range(0)));
    SearchQuery q;
    q.q = state.range(1) ? QStringLiteral("rain") : QString();
    q.kind = state.range(1) ? QStringLiteral("all") : QStringLiteral("audio");
    for (auto _ : state) {
        Json page = c.search(q);
        benchmark::DoNotOptimize(page);
    }
    state.counters["assets"] = double(state.range(0));
}
BENCHMARK(BM_LibraryFirstPage)->ArgsProduct({{1000, 10000, 100000}, {0, 1}})->UseRealTime()->Unit(benchmark::kMillisecond);

// What the first search after a removal pays at 100,000 assets: a removal moves every index
// along (kind counts, date order, word index) rather than building it again, and one of an id
// the catalogue does not hold touches nothing.
// Argument: 0 a page by kind after the removal, 1 a word search after it.
void BM_FirstSearchAfterARemoval(benchmark::State &state) {
    MediaCatalog &c = catalogOf(100000);
    SearchQuery q;
    q.q = state.range(0) ? QStringLiteral("rain") : QString();
    q.kind = state.range(0) ? QStringLiteral("all") : QStringLiteral("audio");
    for (auto _ : state) {
        c.remove({QStringLiteral("no-such-asset")});  // nothing goes: nothing may be indexed again
        Json page = c.search(q);
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_FirstSearchAfterARemoval)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ScanOf10000Files(benchmark::State &state) {
    const QString root = folder().path() + QStringLiteral("/scan");
    if (!QDir(root).exists()) {
        for (int d = 0; d < 100; ++d) {
            const QString dir = root + QStringLiteral("/folder %1").arg(d);
            QDir().mkpath(dir);
            for (int f = 0; f < 100; ++f) {
                static const char *const exts[] = {"jpg", "wav", "mp4", "txt"};
                QFile file(dir + QStringLiteral("/file %1.%2").arg(f).arg(QLatin1String(exts[f % 4])));
                file.open(QIODevice::WriteOnly);
                file.write("x");
            }
        }
    }
    for (auto _ : state) {
        const auto files = LibraryScanner::walk(root, QString(), nullptr);
        Json summary = LibraryScanner::summarise(root, files, false);
        benchmark::DoNotOptimize(summary);
    }
}
BENCHMARK(BM_ScanOf10000Files)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::GrowthReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
