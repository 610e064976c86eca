// The file tool's search over a source tree: by name, and by content literally and by pattern,
// with dependency folders and oversized files in the way.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <optional>

#include "services/device/files/local_files_tool.h"

using qh::Json;
using qh::LocalFilesTool;

namespace {

// 40 folders of 50 small source files, a node_modules folder as large again, and a few files
// above the size limit that must never be read.
const QString &tree() {
    static QTemporaryDir dir;
    static const QString root = [] {
        const QString base = dir.path() + "/tree";
        const QByteArray line = "    const value = compute(input, options); // a line of ordinary source text\n";
        const auto write = [](const QString &path, const QByteArray &bytes) {
            QFile f(path);
            if (f.open(QIODevice::WriteOnly)) f.write(bytes);
        };
        for (int d = 0; d < 40; ++d) {
            for (const QString &top : {QString("src"), QString("node_modules")}) {
                const QString folder = QStringLiteral("%1/%2/pkg%3").arg(base, top).arg(d);
                QDir().mkpath(folder);
                for (int f = 0; f < 50; ++f) {
                    QByteArray body = line.repeated(80);
                    if (f == 7) body += "    return needleValue;\n";
                    write(QStringLiteral("%1/file%2.ts").arg(folder).arg(f), body);
                }
            }
            write(QStringLiteral("%1/src/pkg%2/bundle.js").arg(base).arg(d), line.repeated(8000));
        }
        return base;
    }();
    return root;
}

void runSearch(benchmark::State &state, Json args) {
    LocalFilesTool tool;
    args["path"] = tree().toStdString();
    qint64 count = 0;
    for (auto _ : state) {
        std::optional<Json> result;
        auto task = [&]() -> QCoro::Task<> { result = co_await tool.execute(QStringLiteral("search"), args); };
        auto running = task();
        while (!result) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        count += (*result)["count"].get<qint64>();
    }
    benchmark::DoNotOptimize(count);
}

void BM_SearchByName(benchmark::State &state) { runSearch(state, {{"name", "**/pkg1*/*.ts"}, {"limit", 10000}}); }
void BM_SearchLiteral(benchmark::State &state) { runSearch(state, {{"contains", "needleValue"}, {"limit", 10000}}); }
void BM_SearchPattern(benchmark::State &state) {
    runSearch(state, {{"contains", "return \\w+Value;"}, {"regex", true}, {"limit", 10000}});
}
// The limit ends the walk early.
void BM_SearchStopsAtLimit(benchmark::State &state) { runSearch(state, {{"contains", "compute"}, {"limit", 50}}); }

} // namespace

BENCHMARK(BM_SearchByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchLiteral)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchPattern)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchStopsAtLimit)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);  // the search's worker reports back through the event loop
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
