// The tile rows of a 300-card board: all built (a first build, and every minute tick, when each
// tile's times move on; target at most 10 ms, a tick at most 2 ms), read again from the tile
// cache when nothing changed, and a change of selection (two tiles built again).
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "features/loops/model/loop.h"
#include "features/loops/view/card_cache.h"
#include "features/loops/view/today_screen_state.h"
#include "platform/text/text_forms.h"

using namespace qh;

namespace {

const platform::Timestamp kNow = platform::Timestamp::fromMillis(1'780'000'020'000);

QList<LoopPtr> benchCards(int n) {
    const auto at = [](std::int64_t seconds) {
        return toStd(platform::text::isoUtc(platform::Timestamp::fromMicros(kNow.micros() + seconds * 1'000'000)));
    };
    static const char *const statuses[] = {"running", "needs_input", "queued", "failed", "done"};
    QList<LoopPtr> cards;
    for (int i = 0; i < n; ++i) {
        Json doc = {{"text", "Card number " + std::to_string(i)},
                    {"state", i % 7 ? "scheduled" : "done"},
                    {"due_at", at(3'600 * (i % 48) - 7'200)},
                    {"has_time", i % 2 == 0},
                    {"created_at", at(-86'400 - i)},
                    {"updated_at", at(-i)}};
        if (i % 3 == 0)
            doc["run"] = {{"status", statuses[i % 5]}, {"needs_kind", "question"}, {"asked_at", at(-600)},
                          {"updated_at", at(-30)}, {"stages", {"Plan", "Write"}}, {"stage", 1}};
        cards << std::make_shared<const Loop>(Loop::fromFirestore(QStringLiteral("lp_%1").arg(i), doc));
    }
    return cards;
}

std::vector<TodayRow> rowsOf(const QList<LoopPtr> &cards, platform::Timestamp now, CardWidgetCache *cache) {
    std::vector<TodayRow> rows;
    TodayScreenState::appendCardRows(rows, cards, now, true, [](TodayRow &) {}, TileTimeBlock::full, cache, QStringLiteral("list"));
    return rows;
}

void BM_TilesOf300CardsBuilt(benchmark::State &state) {
    const QList<LoopPtr> cards = benchCards(300);
    for (auto _ : state) {
        CardWidgetCache cache;
        cache.setStampSource([] { return QStringLiteral("true/1/2"); });
        benchmark::DoNotOptimize(rowsOf(cards, kNow, &cache).size());
    }
}
BENCHMARK(BM_TilesOf300CardsBuilt)->Unit(benchmark::kMillisecond);

void BM_TilesOf300CardsFromTheCache(benchmark::State &state) {
    const QList<LoopPtr> cards = benchCards(300);
    CardWidgetCache cache;
    cache.setStampSource([] { return QStringLiteral("true/1/2"); });
    rowsOf(cards, kNow, &cache);
    for (auto _ : state) benchmark::DoNotOptimize(rowsOf(cards, kNow, &cache).size());
}
BENCHMARK(BM_TilesOf300CardsFromTheCache)->Unit(benchmark::kMillisecond);

void BM_SelectionChangeOf300Cards(benchmark::State &state) {
    const QList<LoopPtr> cards = benchCards(300);
    CardWidgetCache cache;
    cache.setStampSource([] { return QStringLiteral("true/1/2"); });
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
