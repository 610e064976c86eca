// One keystroke in a long caption of the post review sheet: the meter counts the characters a
// person sees and the highlighter finds where the over-limit run starts.
#include <benchmark/benchmark.h>
#include <QString>

#include "features/agent_chat/turn/cards/post_caption_limit.h"

using namespace qh;

namespace {

// 10,000 characters of words, emoji with skin tones and flags.
QString longCaption() {
    QString text;
    const QString parts[] = {QStringLiteral("Spring is here "), QString::fromUtf8("👍🏽 "), QStringLiteral("menu "),
                             QString::fromUtf8("🇩🇪 "), QStringLiteral("and more words. ")};
    int i = 0;
    while (PostCaptionLimit::graphemeCount(text) < 10'000) text += parts[i++ % 5];
    return text;
}

void captionKeystroke(benchmark::State &state) {
    const QString caption = longCaption();
    const auto active = PostCaptionLimit::activeLimit({QStringLiteral("instagram"), QStringLiteral("bluesky")});
    for (auto _ : state) {
        const PostCaptionLimit::Meter meter = PostCaptionLimit::meter(caption, active);
        const int over = CaptionLimitHighlighter::overStart(caption, active->limit);
        benchmark::DoNotOptimize(meter);
        benchmark::DoNotOptimize(over);
    }
}
BENCHMARK(captionKeystroke)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
