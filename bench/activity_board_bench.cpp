// The activity board's snapshot for 1,000 cards (target: at most 5 ms for the snapshot and every
// group), and a read on a minute tick with no card change (target: at most 0.5 ms, memoised).
#include <benchmark/benchmark.h>

#include "activity_bench_cards.h"
#include "features/loops/board/run_status_view.h"
#include "services/loops/model/activity_snapshot.h"
#include "services/loops/model/board_column.h"
#include "services/loops/model/loop.h"

using namespace qh;

namespace {

// A fixed instant instead of the clock, so readings that depend on the time don't shift from run
// to run. The cards' dates are counted back from it and the snapshots are taken at it, so card 999
// always reads as changed 999 seconds ago.
const platform::Timestamp kNow = platform::Timestamp::fromMillis(1'780'000'000'000);

// Of 1,000 cards, 143 are done (0, 7, 14 up to 994), 666 name `primary`, and each of the 40
// conversations gets 25 cards. The 500 odd cards carry a run, spread evenly over the five states
// at 100 each, because 2 and 5 share no factor. The mixes overlap: card 7 is done and still has a
// queued run, as 7 % 5 is 2.
QList<LoopPtr> benchCards(int n) {
    return bench::benchCards(n, kNow, [](Json &doc, int i) {
        doc["state"] = i % 7 ? "committed" : "done";
        doc["conversation_id"] = "chat_" + std::to_string(i % 40);
        doc["assignee"] = i % 3 ? "primary" : "";
        if (i % 2) doc["run"] = bench::benchRun(kNow, i);
    });
}

void BM_SnapshotOf1000Cards(benchmark::State &state) {
    const QList<LoopPtr> cards = benchCards(1000);
    const QList<BoardColumn> columns = BoardColumn::forDisplay(BoardColumn::withBuiltIns({}, QStringLiteral("main")));
    for (auto _ : state) {
        // Constructed again in every iteration because a snapshot keeps what it has worked out;
        // one built before the loop would only time reads of kept results, as
        // BM_MemoisedSnapshotRead does. Cards and columns are made once and shared, so their cost
        // isn't timed, and readings a card keeps from one iteration are there for the next.
        const ActivitySnapshot snap([](const QString &a) { return a; }, cards, columns, BoardFilter{}, {}, kNow);
        benchmark::DoNotOptimize(snap.visible().size());
        benchmark::DoNotOptimize(snap.waitingCount());
        benchmark::DoNotOptimize(snap.chats().size());
        benchmark::DoNotOptimize(snap.board().size());
        benchmark::DoNotOptimize(snap.archived().size());
        benchmark::DoNotOptimize(snap.done().size() + snap.doneToday().size() + snap.workingNow().size());
        benchmark::DoNotOptimize(snap.paused().size() + snap.waitingOnYou().size() + snap.proposals().size());
        benchmark::DoNotOptimize(snap.upNextAll().size() + snap.deskSuggested().size() + snap.deskPaused().size());
        benchmark::DoNotOptimize(snap.deskToday().size() + snap.deskLater().size() + snap.deskAnytime().size());
        benchmark::DoNotOptimize(snap.agentsWithWork().size());
        // Three counts under different filters: the one the snapshot was built with, then two
        // others.
        benchmark::DoNotOptimize(snap.countFor(BoardFilter{}));
        benchmark::DoNotOptimize(snap.countFor(BoardFilter{BoardFilterMode::mine, std::nullopt, std::nullopt}));
        benchmark::DoNotOptimize(snap.countFor(BoardFilter{BoardFilterMode::agent, QStringLiteral("primary"), std::nullopt}));
    }
}
BENCHMARK(BM_SnapshotOf1000Cards)->Unit(benchmark::kMillisecond);

// The same with cards whose run readings were never taken: the first snapshot after every
// card arrived anew (copied outside the timing, each run set again, which drops its readings).
void BM_SnapshotOf1000FreshCards(benchmark::State &state) {
    // Only a pattern to copy from: no snapshot ever reads these cards.
    const QList<LoopPtr> built = benchCards(1000);
    const QList<BoardColumn> columns = BoardColumn::forDisplay(BoardColumn::withBuiltIns({}, QStringLiteral("main")));
    QList<LoopPtr> cards;
    for (auto _ : state) {
        state.PauseTiming();
        cards = {};  // the last round's cards are freed outside the timing too
        cards.reserve(built.size());
        for (const LoopPtr &c : built) {
            // LoopPtr points to a const Loop, so the run can only be replaced in a copy, which
            // then becomes a new shared card.
            Loop copy = *c;
            copy.run = copy.run.stored();
            cards << std::make_shared<const Loop>(std::move(copy));
        }
        state.ResumeTiming();
        const ActivitySnapshot snap([](const QString &a) { return a; }, cards, columns, BoardFilter{}, {}, kNow);
        benchmark::DoNotOptimize(snap.visible().size());
        benchmark::DoNotOptimize(snap.waitingCount());
        benchmark::DoNotOptimize(snap.board().size());
        benchmark::DoNotOptimize(snap.upNextAll().size() + snap.doneToday().size() + snap.workingNow().size());
    }
}
BENCHMARK(BM_SnapshotOf1000FreshCards)->Unit(benchmark::kMillisecond);

// The parts on their own: the light's counts, then the board's columns.
void BM_SnapshotCountsOf1000Cards(benchmark::State &state) {
    const QList<LoopPtr> cards = benchCards(1000);
    const QList<BoardColumn> columns = BoardColumn::forDisplay(BoardColumn::withBuiltIns({}, QStringLiteral("main")));
    for (auto _ : state) {
        // The construction is timed here and in BM_BoardColumnsOf1000Cards alike, so the two
        // results both contain it and can't simply be added together.
        const ActivitySnapshot snap([](const QString &a) { return a; }, cards, columns, BoardFilter{}, {}, kNow);
        benchmark::DoNotOptimize(snap.waitingCount());
        benchmark::DoNotOptimize(snap.chats().size());
    }
}
BENCHMARK(BM_SnapshotCountsOf1000Cards)->Unit(benchmark::kMillisecond);

void BM_BoardColumnsOf1000Cards(benchmark::State &state) {
    const QList<LoopPtr> cards = benchCards(1000);
    const QList<BoardColumn> columns = BoardColumn::forDisplay(BoardColumn::withBuiltIns({}, QStringLiteral("main")));
    for (auto _ : state) {
        const ActivitySnapshot snap([](const QString &a) { return a; }, cards, columns, BoardFilter{}, {}, kNow);
        benchmark::DoNotOptimize(snap.board().size());
    }
}
BENCHMARK(BM_BoardColumnsOf1000Cards)->Unit(benchmark::kMillisecond);

// One iteration covers all the cards, so a result of 2 ms means 2 µs for each status line.
void BM_StatusLinesOf1000Cards(benchmark::State &state) {
    const QList<LoopPtr> cards = benchCards(1000);
    for (auto _ : state)
        for (const LoopPtr &card : cards) benchmark::DoNotOptimize(RunStatusView::of(*card, kNow).text);
}
BENCHMARK(BM_StatusLinesOf1000Cards)->Unit(benchmark::kMillisecond);

// A read of a built snapshot, as a tick that changed nothing costs.
void BM_MemoisedSnapshotRead(benchmark::State &state) {
    const QList<LoopPtr> cards = benchCards(1000);
    const ActivitySnapshot snap([](const QString &a) { return a; }, cards, BoardColumn::defaults(), BoardFilter{}, {}, kNow);
    // Works out each result the loop reads. A read added to the loop needs its call here too, or
    // the first iteration would pay for building it.
    snap.waitingCount();
    snap.chats();
    snap.board();
    snap.upNextAll();
    snap.countFor(BoardFilter{});
    for (auto _ : state) {
        benchmark::DoNotOptimize(snap.waitingCount());
        benchmark::DoNotOptimize(snap.chats().size());
        benchmark::DoNotOptimize(snap.board().size());
        benchmark::DoNotOptimize(snap.upNextAll().size());
        benchmark::DoNotOptimize(snap.countFor(BoardFilter{}));
    }
}
// With no unit set, the times come in the library's default, nanoseconds.
BENCHMARK(BM_MemoisedSnapshotRead);

} // namespace

BENCHMARK_MAIN();
