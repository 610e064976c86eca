// The desktop journal page over 2,000 entries: building its list, and one search keystroke.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include "desktop/shell/views/journal/desktop_journal_page_state.h"
#include "features/main/controller/home_controller.h"
#include "platform/registry/registry.h"
#include "services/privacy/journal_privacy_service.h"

using namespace qh;

namespace {

std::shared_ptr<HomeController> homeWith(int count) {
    auto home = platform::Registry::instance().put(std::make_shared<HomeController>());
    static const char *words[] = {"tea", "walk", "rain", "work", "Sam", "garden", "sleep", "music"};
    for (int i = count - 1; i >= 0; --i) {
        const qint64 ms = 1'780'000'000'000 - qint64(i) * 3'600'000 * 7;
        home->insertEntry(std::make_shared<Analysis>(Analysis::fromJson(Json{
            {"id", QStringLiteral("e%1").arg(i).toStdString()},
            {"date", QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString()},
            {"title", QStringLiteral("Day %1 with %2").arg(i).arg(words[i % 8]).toStdString()},
            {"entry", QStringLiteral("Woke early, %1 and %2, then a long stretch of quiet before the afternoon.")
                          .arg(words[i % 8], words[(i + 3) % 8]).toStdString()},
            {"analysis", "You gave yourself room today, and it showed in how the rest of it went."},
            {"chakras", {{{"name", "Heart Chakra"}, {"score", 0.4}}, {{"name", "Root Chakra"}, {"score", -0.2}}}},
            {"emotions", {"calm"}},
            {"keywords", {words[(i + 5) % 8]}}})));
    }
    return home;
}

void BM_JournalListOf2000(benchmark::State &state) {
    auto home = homeWith(2000);
    (void)JournalPrivacyService::to();
    for (auto _ : state) {
        DesktopJournalPageState page;
        benchmark::DoNotOptimize(page.rowCount());
    }
    platform::Registry::instance().remove<HomeController>();
}

void BM_JournalSearchKeystroke(benchmark::State &state) {
    auto home = homeWith(2000);
    DesktopJournalPageState page;
    const QStringList typed{"g", "ga", "gar", "gard", "garde", "garden"};
    int i = 0;
    for (auto _ : state) {
        page.setQuery(typed[i++ % typed.size()]);
        benchmark::DoNotOptimize(page.rowCount());
    }
    platform::Registry::instance().remove<HomeController>();
}

} // namespace

BENCHMARK(BM_JournalListOf2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JournalSearchKeystroke)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
