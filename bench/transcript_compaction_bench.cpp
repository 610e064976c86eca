// Cost of compactTranscript before a model call: a long turn of 500 messages that must be
// compacted, and the same turn under budget (the common case: one pass adding up sizes).
#include <benchmark/benchmark.h>

#include <QString>
#include "services/agent/loop/transcript_compaction.h"

using qh::Json;

namespace {

// A turn as the loop builds it: a request, then rounds of a reply with tool calls, their
// results (reads with line-numbered content, drafts, failures) and a short remark.
Json longTurn(int messages) {
    Json t = Json::array();
    t.push_back({{"role", "system"}, {"content", std::string(4000, 's')}});
    t.push_back({{"role", "user"}, {"content", "Write the quarterly report from the files in /work/q3 and draft a post."}});
    int round = 0;
    while (int(t.size()) < messages + 1) {
        const std::string id = "call_" + std::to_string(round);
        const bool read = round % 3 != 2;
        Json args = read ? Json{{"path", "/work/q3/file" + std::to_string(round % 40) + ".md"}}
                         : Json{{"platforms", {"x", "linkedin"}}, {"text", "Q3 is in"}};
        t.push_back({{"role", "assistant"},
                     {"content", ""},
                     {"tool_calls",
                      {{{"id", id}, {"type", "function"},
                        {"function", {{"name", read ? "read" : "draft_post"}, {"arguments", args.dump()}}}}}}});
        std::string content;
        if (read) {
            std::string body;
            for (int line = 1; line <= 60; ++line) body += std::to_string(line) + "\tLine " + std::to_string(line) + " of the notes, with figures 12.5% and €3,400\n";
            content = Json{{"success", true}, {"total_lines", 60}, {"first_line", 1}, {"last_line", 60}, {"content", body}}.dump();
        } else {
            content = Json{{"success", true}, {"draft_id", "d" + std::to_string(round)}}.dump();
        }
        t.push_back({{"role", "tool"}, {"tool_call_id", id}, {"content", content}});
        t.push_back({{"role", "assistant"}, {"content", "Noted the figures of round " + std::to_string(round) + "."}});
        ++round;
    }
    return t;
}

void compactLongTurn(benchmark::State &state) {
    const Json turn = longTurn(int(state.range(0)));
    for (auto _ : state) {
        auto result = qh::compactTranscript(turn, QStringLiteral("Write the quarterly report"), 100000, 160000);
        if (result.condensed == 0) state.SkipWithError("nothing was compacted");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(compactLongTurn)->Arg(500)->Unit(benchmark::kMicrosecond);

void underBudget(benchmark::State &state) {
    const Json turn = longTurn(100);
    for (auto _ : state) {
        auto result = qh::compactTranscript(turn, QStringLiteral("Write the quarterly report"), 10000000, 16000000);
        if (result.condensed != 0) state.SkipWithError("unexpected compaction");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(underBudget)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
