// The desktop journal page over 2,000 entries: building its list, and one search keystroke.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include "shell/workspace/journal/desktop_journal_page_state.h"
#include "features/home/home_controller.h"
#include "journal_bench_entries.h"
#include "platform/registry/registry.h"
#include "services/privacy/journal_privacy_service.h"

using namespace qh;

namespace {

// Puts a new HomeController in the registry before filling it with count entries.
// DesktopJournalPageState is built without arguments, so the journal is not handed to it directly;
// each benchmark removes the controller again at its end, and the next one starts from its own.
std::shared_ptr<HomeController> homeWith(int count) {
    auto home = platform::Registry::instance().put(std::make_shared<HomeController>());
    bench::fillJournal(*home, count);
    return home;
}

void BM_JournalListOf2000(benchmark::State &state) {
    auto home = homeWith(2000);
    (void)JournalPrivacyService::to();
    for (auto _ : state) {
        // The page is built inside the loop, so every pass pays for making the list from all 2,000
        // entries.
        DesktopJournalPageState page;
        benchmark::DoNotOptimize(page.rowCount());
    }
    platform::Registry::instance().remove<HomeController>();
}

void BM_JournalSearchKeystroke(benchmark::State &state) {
    auto home = homeWith(2000);
    DesktopJournalPageState page;
    // Each query differs from the one before, also at the wrap: pass 5 types "garden", pass 6
    // takes index 6 % 6 = 0 and is back at "g". The word is one of fillJournal's, so the full
    // query has matches, such as the title "Day 5 with garden".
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
