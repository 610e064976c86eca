// The messages inbox built from records of the local conversation cache already in memory:
// 125 / 1,250 / 12,500 cached conversations (stories and avatar chats, each with a few stored
// messages), with the growth per 10x printed at the end; from the stored text and from records
// already read, and the first page made from them. The screens read the chat store's
// index instead (history_bench's Inbox cases); these are the references.
#include <benchmark/benchmark.h>

#include "features/inbox/inbox_cache.h"
#include "growth_report.h"
#include "platform/text/text_forms.h"

using namespace qh;

namespace {

Json cachedConversations(int count) {
    Json records = Json::object();
    const std::int64_t base = 1'780'000'000'000'000;
    for (int i = 0; i < count; ++i) {
        const QString at = platform::text::isoLocal(platform::Timestamp::fromMicros(base - std::int64_t(i) * 60'000'000));
        Json messages = Json::array();
        for (int m = 0; m < 4; ++m)
            messages.push_back(Json{{"content", "Line " + std::to_string(m) + " of the conversation, long enough to be a sentence."},
                                    {"role", m % 2 ? "assistant" : "user"},
                                    {"time", at.toStdString()}});
        Json r;
        if (i % 3 == 0) {
            r = Json{{"type", "avatar"},
                     {"participants", Json::array({Json{{"userId", "me"}, {"avatarId", "me_a"}, {"avatarName", "Ada"}},
                                                   Json{{"userId", "u" + std::to_string(i)}, {"avatarName", "Other " + std::to_string(i)}}})}};
        } else {
            r = Json{{"type", "character"}, {"characterId", "c" + std::to_string(i % 400)}, {"characterName", "Character " + std::to_string(i)}};
        }
        r["lastUpdated"] = at.toStdString();
        r["messages"] = messages;
        if (i % 2) r["last_message_preview"] = "*Nell* looks at the sea";
        records["conv" + std::to_string(i)] = r;
    }
    return records;
}

void buildFromRecords(benchmark::State &state) {
    const Json records = cachedConversations(int(state.range(0)));
    const platform::Timestamp now = platform::Timestamp::fromMicros(1'780'000'000'000'000);
    for (auto _ : state) {
        InboxCache::Metadata metadata;
        const InboxCache::Build built = InboxCache::build(records, "me", metadata, {}, {}, now);
        benchmark::DoNotOptimize(built.entries.size());
    }
}

void buildFromStoredText(benchmark::State &state) {
    const std::string stored = cachedConversations(int(state.range(0))).dump();
    const platform::Timestamp now = platform::Timestamp::fromMicros(1'780'000'000'000'000);
    for (auto _ : state) {
        const Json records = parseJson(std::string_view(stored));
        InboxCache::Metadata metadata;
        const InboxCache::Build built = InboxCache::build(records, "me", metadata, {}, {}, now);
        benchmark::DoNotOptimize(built.entries.size());
    }
}

// The inbox screen's first paint: the order of the records and their first rows.
void firstPageFromRecords(benchmark::State &state) {
    const auto records = std::make_shared<const Json>(cachedConversations(int(state.range(0))));
    const platform::Timestamp now = platform::Timestamp::fromMicros(1'780'000'000'000'000);
    for (auto _ : state) {
        InboxCache::Metadata metadata;
        InboxCache::Walk walk(records, "me", {}, {}, now);
        QList<InboxEntry> entries;
        walk.next(60, metadata, entries);
        benchmark::DoNotOptimize(entries.size());
    }
}

} // namespace

void sizes(benchmark::internal::Benchmark *b) { b->Arg(125)->Arg(1250)->Arg(12500); }

BENCHMARK(buildFromRecords)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(buildFromStoredText)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(firstPageFromRecords)->Apply(sizes)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    qh::bench::GrowthReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
