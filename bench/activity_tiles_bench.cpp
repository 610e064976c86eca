// The tile rows of a 300-card board: all built when the cards arrive (target at most 10 ms) and
// on every minute tick, when each tile's times move on (target at most 2 ms); read again from
// the tile cache when nothing changed; and a change of selection (two tiles built again).
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "activity_bench_cards.h"
#include "services/loops/model/loop.h"
#include "features/loops/today/card_cache.h"
#include "features/loops/today/today_screen_state.h"

using namespace qh;

namespace {

const platform::Timestamp kNow = platform::Timestamp::fromMillis(1'780'000'020'000);

QList<LoopPtr> benchCards(int n) {
    return bench::benchCards(n, kNow, [](Json &doc, int i) {
        doc["state"] = i % 7 ? "scheduled" : "done";
        doc["due_at"] = bench::isoAt(kNow, 3'600 * (i % 48) - 7'200);
        doc["has_time"] = i % 2 == 0;
        if (i % 3 == 0) doc["run"] = bench::benchRun(kNow, i);
    });
}

std::vector<TodayRow> rowsOf(const QList<LoopPtr> &cards, platform::Timestamp now, CardWidgetCache *cache) {
    std::vector<TodayRow> rows;
    TodayScreenState::appendCardRows(rows, cards, now, TileSlots::stacked, [](TodayRow &) {}, TileTimeBlock::full, cache, QStringLiteral("list"));
    return rows;
}

// The first build after the cards arrived: none of their readings taken yet (the copies are
// made outside the timing).
void BM_TilesOf300FreshCardsBuilt(benchmark::State &state) {
    const QList<LoopPtr> built = benchCards(300);
    QList<LoopPtr> cards;
    for (auto _ : state) {
        state.PauseTiming();
        cards = {};
        for (const LoopPtr &c : built) {
            Loop copy = *c;
            copy.run = copy.run.stored();
            cards << std::make_shared<const Loop>(std::move(copy));
        }
        CardWidgetCache cache;
        cache.setStampSourceForTesting([] { return QStringLiteral("true/1/2"); });
        state.ResumeTiming();
        benchmark::DoNotOptimize(rowsOf(cards, kNow, &cache).size());
    }
}
BENCHMARK(BM_TilesOf300FreshCardsBuilt)->Unit(benchmark::kMillisecond);

// A minute tick: the same cards, every tile's times read again.
void BM_TilesOf300CardsMinuteTick(benchmark::State &state) {
    const QList<LoopPtr> cards = benchCards(300);
    CardWidgetCache cache;
    cache.setStampSourceForTesting([] { return QStringLiteral("true/1/2"); });
    platform::Timestamp now = kNow;
    rowsOf(cards, now, &cache);
    for (auto _ : state) {
        now = platform::Timestamp::fromMicros(now.micros() + 60'000'000);
        benchmark::DoNotOptimize(rowsOf(cards, now, &cache).size());
    }
}
BENCHMARK(BM_TilesOf300CardsMinuteTick)->Unit(benchmark::kMillisecond);

void BM_TilesOf300CardsFromTheCache(benchmark::State &state) {
    const QList<LoopPtr> cards = benchCards(300);
    CardWidgetCache cache;
    cache.setStampSourceForTesting([] { return QStringLiteral("true/1/2"); });
    rowsOf(cards, kNow, &cache);
    for (auto _ : state) benchmark::DoNotOptimize(rowsOf(cards, kNow, &cache).size());
}
BENCHMARK(BM_TilesOf300CardsFromTheCache)->Unit(benchmark::kMillisecond);

void BM_SelectionChangeOf300Cards(benchmark::State &state) {
    const QList<LoopPtr> cards = benchCards(300);
    CardWidgetCache cache;
    cache.setStampSourceForTesting([] { return QStringLiteral("true/1/2"); });
    int selected = 0;
    std::int64_t built = 0;
    const auto pass = [&] {
        for (const LoopPtr &card : cards)
            cache.card(card, {card == cards[selected]}, kNow, [&] {
                ++built;
                return TodayScreenState::cardRow(*card, kNow);
            });
    };
    pass();
    built = 0;
    std::int64_t passes = 0;
    for (auto _ : state) {
        selected = (selected + 1) % int(cards.size());
        pass();
        ++passes;
    }
    state.counters["tiles_built_per_change"] = passes ? double(built) / double(passes) : 0;
}
BENCHMARK(BM_SelectionChangeOf300Cards)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
