// The keyed list model on long lists: one streamed row update, an insert in the middle followed
// by a lookup, and a replace-all where a few rows changed, as a transcript or history sees them.
#include <benchmark/benchmark.h>

#include "platform/models/keyed_list_model.h"

using qh::platform::KeyedListModel;

namespace {

// A row in the shape KeyedListModel is used with here: a key, a list of role names, a value by
// position and equality. The three benchmarks address rows by key, so ids have to be unique within
// a model.
struct BenchRow {
    QString id;
    QString text;
    int progress = 0;

    QString key() const { return id; }
    static QList<QByteArray> roleNames() { return {"rowId", "text", "progress"}; }
    // Positions follow the order of roleNames: 0 is rowId, 1 is text, and progress takes 2 through
    // the default. A role added there needs its case here.
    QVariant value(int position) const {
        switch (position) {
        case 0: return id;
        case 1: return text;
        default: return progress;
        }
    }
    bool operator==(const BenchRow &) const = default;
};

// Ids are the row numbers as text, which lets the benchmarks name the last row without searching:
// of 100 rows it is "99".
std::vector<BenchRow> benchRows(int count) {
    std::vector<BenchRow> rows;
    rows.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) rows.push_back(BenchRow{QString::number(i), QStringLiteral("message %1").arg(i), 0});
    return rows;
}

void streamedUpdate(benchmark::State &state) {
    const int count = int(state.range(0));
    KeyedListModel<BenchRow> model;
    model.replaceAll(benchRows(count));
    const QString last = QString::number(count - 1);
    int progress = 0;
    // The key stays on the last row while progress grows each pass, so no update repeats the
    // content already held.
    for (auto _ : state) benchmark::DoNotOptimize(model.update(BenchRow{last, QStringLiteral("streaming"), ++progress}));
}

void middleInsertThenLookup(benchmark::State &state) {
    const int count = int(state.range(0));
    KeyedListModel<BenchRow> model;
    model.replaceAll(benchRows(count));
    const QString last = QString::number(count - 1);
    for (auto _ : state) {
        // With 100 rows the new one goes in at 50 and pushes "99" from index 99 to 100, so the
        // lookup has to answer with a moved position. The removal restores the length and frees
        // the key "x" for the next pass; its cost is part of the timing.
        model.insert(count / 2, BenchRow{QStringLiteral("x"), QString(), 0});
        benchmark::DoNotOptimize(model.indexOf(last));
        model.remove(QStringLiteral("x"));
    }
}

void replaceAllFewChanged(benchmark::State &state) {
    const int count = int(state.range(0));
    KeyedListModel<BenchRow> model;
    std::vector<BenchRow> next = benchRows(count);
    model.replaceAll(next);
    int round = 0;
    for (auto _ : state) {
        ++round;
        // At most two rows differ from what the model holds, and no key or position changes. Round
        // 1 touches rows 1 and 7; of 100 rows, round 50 hits row 50 twice, since 350 % 100 is 50
        // as well.
        next[static_cast<size_t>(round % count)].progress = round;
        next[static_cast<size_t>((round * 7) % count)].text = QString::number(round);
        benchmark::DoNotOptimize(model.replaceAll(next));
    }
}

} // namespace

BENCHMARK(streamedUpdate)->Arg(100)->Arg(10000);
BENCHMARK(middleInsertThenLookup)->Arg(100)->Arg(10000);
BENCHMARK(replaceAllFewChanged)->Arg(100)->Arg(10000);
BENCHMARK_MAIN();
