// Global replace and match over long texts with many matches: each step must cost only what
// it reads, not the rest of the text again.
#include <benchmark/benchmark.h>

#include <QString>
#include "platform/text/ecma_regex.h"

using qh::platform::text::EcmaRegex;

namespace {

// "a " repeated: state.range(0) matches of \s+ in twice as many UTF-16 units, with one
// non-BMP character now and then so that the text is not plain ASCII.
QString spacedText(qsizetype matches) {
    QString text;
    text.reserve(matches * 2 + matches / 50);
    for (qsizetype i = 0; i < matches; ++i) {
        text += (i % 100 == 99) ? QStringLiteral("\U0001F600 ") : QStringLiteral("a ");
    }
    return text;
}

void BM_GlobalReplace(benchmark::State &state) {
    const QString text = spacedText(state.range(0));
    const EcmaRegex spaces(QStringLiteral("\\s+"), EcmaRegex::Global);
    for (auto _ : state) {
        const QString out = spaces.replace(text, QStringLiteral("_"));
        benchmark::DoNotOptimize(out.constData());
    }
    state.counters["kchars"] = double(text.size()) / 1000.0;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_GlobalMatch(benchmark::State &state) {
    const QString text = spacedText(state.range(0));
    const EcmaRegex spaces(QStringLiteral("\\s+"), EcmaRegex::Global);
    for (auto _ : state) {
        const auto matches = spaces.globalMatch(text);
        if (matches.size() != state.range(0)) state.SkipWithError("wrong match count");
        benchmark::DoNotOptimize(matches.constData());
    }
    state.counters["kchars"] = double(text.size()) / 1000.0;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

// 80,000 matches in a text of about 160,000 characters, 160,000 in about 320,000.
BENCHMARK(BM_GlobalReplace)->Arg(80000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlobalMatch)->Arg(80000)->Arg(160000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
