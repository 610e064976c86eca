// The board's card reading and the scheduler's sweep, the two loop-engine steps that run on
// the UI thread for every change and every 30 s.
#include <benchmark/benchmark.h>
#include <QCoreApplication>

#include "services/loops/model/loop.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/loops/loop_scheduler.h"

using namespace qh;

namespace {

// A stand-alone document for LoopDocCache, which reaches the id and the map through the two
// functions passed to read().
struct BenchDoc {
    QString id;
    Json map;
};

// Makes a card whose shape depends on i, so a set of them mixes the cases: odd ones are scheduled
// and have a next_fire_at, even ones are committed with a null there, every third repeats daily
// and every fifth carries a running run. Card 15 is scheduled, daily and running, due 3,615
// seconds after now.
Json benchCard(int i, platform::Timestamp now) {
    // Turns an offset in seconds from now into UTC text; negative offsets lie in the past, so
    // at(-10) is ten seconds ago.
    const auto at = [&](std::int64_t seconds) {
        return toStd(platform::text::isoUtc(platform::Timestamp::fromMicros(now.micros() + seconds * 1'000'000)));
    };
    Json doc = {{"id", "lp_" + std::to_string(i)},
                {"text", "Card number " + std::to_string(i)},
                {"kind", "ship"},
                {"note", "A note long enough to be a real one, with a few words in it."},
                {"state", i % 2 ? "scheduled" : "committed"},
                {"due_at", at(3600 + i)},
                {"next_fire_at", i % 2 ? Json(at(3600 + i)) : Json()},
                {"has_time", true},
                {"repeat", {{"freq", i % 3 ? "none" : "daily"}, {"weekdays", Json::array()}, {"day", nullptr}, {"until", nullptr}}},
                {"created_at", at(-86'400)},
                {"updated_at", at(-i)},
                {"context", {{"content_title", "Episode"}, {"season_number", 2}}},
                {"steps", {{{"text", "First"}, {"done", true}}, {{"text", "Second"}, {"done", false}}}}};
    if (i % 5 == 0)
        doc["run"] = {{"status", "running"}, {"claim_id", "c" + std::to_string(i)}, {"updated_at", at(-10)},
                      {"stages", {"Plan", "Write", "Check"}}, {"stage", 2}, {"agent_id", "primary"}};
    return doc;
}

// Measures reading 300 documents when one of them is reported as changed.
void BM_SnapshotWithOneChange(benchmark::State &state) {
    const platform::Timestamp now = platform::now();
    std::vector<BenchDoc> docs;
    for (int i = 0; i < 300; ++i) docs.push_back({QStringLiteral("lp_%1").arg(i), benchCard(i, now)});
    LoopDocCache cache;
    QSet<QString> all;
    for (const BenchDoc &d : docs) all.insert(d.id);
    const auto idOf = [](const BenchDoc &d) { return d.id; };
    const auto mapOf = [](const BenchDoc &d) { return d.map; };
    // The first read names every id as changed and happens before the loop, so the passes start
    // from a cache that has seen all the cards.
    cache.read<BenchDoc>(docs, all, idOf, mapOf);
    int n = 0;
    for (auto _ : state) {
        // The text is new on each pass, so the card really differs from the last read. The index
        // and the id in the changed set belong together: docs[150] is "lp_150".
        docs[150].map["text"] = "Changed " + std::to_string(++n);
        const QList<LoopPtr> cards = cache.read<BenchDoc>(docs, {QStringLiteral("lp_150")}, idOf, mapOf);
        benchmark::DoNotOptimize(cards.size());
    }
}

// Sweeps 500 cards that all fall due an hour or more after now, so the passes measure going over
// cards that are not yet due. One card in five, 100 in all, has a running run last updated ten
// seconds before now.
void BM_SchedulerSweepOver500(benchmark::State &state) {
    const platform::Timestamp now = platform::now();
    QList<LoopPtr> cards;
    for (int i = 0; i < 500; ++i)
        cards << std::make_shared<const Loop>(Loop::fromFirestore(QStringLiteral("lp_%1").arg(i), benchCard(i, now)));
    LoopScheduler scheduler;
    scheduler.isActive = [] { return std::optional<bool>(true); };
    scheduler.setCards(cards);
    for (auto _ : state) {
        // A QCoro task starts running at the call, up to its first suspension. The task object is
        // kept through processEvents, which gives pending events a turn inside the timed pass.
        QCoro::Task<> sweeping = scheduler.runSweep();
        benchmark::DoNotOptimize(&sweeping);
        QCoreApplication::processEvents();
    }
}

} // namespace

BENCHMARK(BM_SnapshotWithOneChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SchedulerSweepOver500)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
