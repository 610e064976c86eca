// The agent loop's own cost per round: a turn of N rounds, each a model reply with one tool
// call, against an in-process model and tool that answer at once (no network, no clock).
// What is left is the loop's bookkeeping: the request note, the offer of the round's tools,
// recording the reply and result in the transcript, the stoppable step and the events.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QHash>
#include "services/agent/loop/local_agent_loop.h"
#include "services/agent/tools/local_tool_runner.h"
#include "services/agent/tools/local_tool_source.h"

using namespace qh;

namespace {

class Table : public LocalToolSource {
public:
    QStringList names() const override {
        return {QStringLiteral("read"), QStringLiteral("grep"), QStringLiteral("edit"), QStringLiteral("write"),
                QStringLiteral("bash"), QStringLiteral("manage_tasks")};
    }
    // Like the app's own table: entries built once, names looked up without building one.
    std::optional<Json> providerJson(const QString &name) const override {
        static const QHash<QString, Json> entries = [this] {
            QHash<QString, Json> out;
            for (const QString &n : names())
                out.insert(n, Json{{"type", "function"}, {"function", {{"name", toStd(n)}, {"description", "a tool"}}}});
            return out;
        }();
        const auto it = entries.constFind(name);
        if (it == entries.cend()) return std::nullopt;
        return *it;
    }
    bool holds(const QString &name) const override { return names().contains(name); }
};

class Tools : public LocalToolRunner {
public:
    Table t;
    const LocalToolSource &table() const override { return t; }
    bool isReadOnly(const QString &name) const override { return name == "read" || name == "grep"; }
    QCoro::Task<Json> runLocalTool(RunContext, QString, Json arguments, CallHooks) override {
        co_return Json{{"success", true}, {"content", std::string(400, 'c')}, {"echo", arguments}};
    }
};

QCoro::Task<int> drain(QCoro::AsyncGenerator<AgentEvent> stream) {
    int n = 0;
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        ++n;
        co_await ++it;
    }
    co_return n;
}

void roundsOfOneToolCall(benchmark::State &state) {
    const int rounds = int(state.range(0));
    auto tools = std::make_shared<Tools>();
    for (auto _ : state) {
        LocalAgentLoop loop(tools);
        int round = 0;
        loop.setModelCall([&round, rounds](InferenceRequest) -> QCoro::Task<InferenceResult> {
            InferenceResult r;
            if (++round < rounds) {
                r.content = QStringLiteral("step");
                r.toolCalls.append({QStringLiteral("c%1").arg(round), QStringLiteral("edit"),
                                    Json{{"path", "f" + std::to_string(round)}}});
            } else {
                r.content = QStringLiteral("Finished.");
            }
            co_return r;
        });
        auto transcript = std::make_shared<Json>(Json::array({Json{{"role", "user"}, {"content", "do the work"}}}));
        auto task = drain(loop.run(transcript));
        int events = 0;
        bool finished = false;
        task.then([&](int n) {
            events = n;
            finished = true;
        });
        while (!finished) QCoreApplication::processEvents();
        if (events < rounds) state.SkipWithError("the turn ended early");
    }
    state.counters["per_round_us"] =
        benchmark::Counter(double(state.iterations()) * rounds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(roundsOfOneToolCall)->Arg(20)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
