// The coding agent's model shim: converting a long Responses request to chat form, and framing
// a long answer with tool calls as Responses events. Goal: each under 5 ms in the dev build.
#include <benchmark/benchmark.h>

#include "services/device/coding/responses_stream_builder.h"

using namespace qh;

namespace {

// 200 input items as a long coding session sends them: messages, calls and their outputs.
Json longRequest() {
    Json input = Json::array();
    for (int i = 0; i < 200; ++i) {
        const std::string id = "call_" + std::to_string(i / 4);
        switch (i % 4) {
        case 0:
            input.push_back(Json{{"type", "message"}, {"role", "user"},
                                 {"content", Json::array({Json{{"type", "input_text"}, {"text", std::string(400, 'u')}}})}});
            break;
        case 1:
            input.push_back(Json{{"type", "reasoning"}, {"summary", Json::array()}});
            break;
        case 2:
            input.push_back(Json{{"type", "function_call"}, {"call_id", id}, {"name", "shell"},
                                 {"arguments", R"({"command":["bash","-lc","rg -n TODO src"]})"}});
            break;
        default:
            input.push_back(Json{{"type", "function_call_output"}, {"call_id", id}, {"output", std::string(2000, 'o')}});
        }
    }
    Json tools = Json::array();
    for (int i = 0; i < 12; ++i)
        tools.push_back(Json{{"type", "function"}, {"name", "tool_" + std::to_string(i)}, {"description", "Does a thing."},
                             {"parameters", Json{{"type", "object"}, {"properties", Json::object()}}}});
    return Json{{"model", "auto"}, {"instructions", std::string(6000, 'i')}, {"input", input}, {"tools", tools}, {"stream", true}};
}

void convertRequest(benchmark::State &state) {
    const Json body = longRequest();
    for (auto _ : state) benchmark::DoNotOptimize(responsesToChat(body));
}
BENCHMARK(convertRequest)->Unit(benchmark::kMillisecond);

void frameAnswer(benchmark::State &state) {
    ShimTurn turn;
    turn.reasoning = QString(2000, QLatin1Char('r'));
    turn.text = QString(20000, QChar(0x00e9));
    for (int i = 0; i < 8; ++i)
        turn.toolCalls << ShimToolCall{QStringLiteral("call_%1").arg(i), QStringLiteral("apply_patch"),
                                       QStringLiteral("{\"patch\":\"%1\"}").arg(QString(500, QLatin1Char('p')))};
    for (auto _ : state) benchmark::DoNotOptimize(responsesSseFrames(turn, QStringLiteral("quarnhold"), QStringLiteral("resp_1")));
}
BENCHMARK(frameAnswer)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
