#pragma once
// A typed message to the first word of the reply on screen, taken apart into the app's own legs:
// the person's Return to the first model request at the endpoint, the end of the endpoint's
// tool-call reply to the second request (the tool step and the round around it), and the second
// reply's first text chunk to the live turn's text (the chat's flush included), and from there to
// the first frame drawn after it. The endpoint is a scripted OpenAI-compatible one on loopback
// behind the product server's model proxy; it answers at once and streams the rest of the reply
// a while after its first word, so every millisecond measured is the app's (or the proxy's) own.
// Shared by the agent page alone (`reply_path_bench`) and the whole app (`app_reply_bench`).
#include <benchmark/benchmark.h>

#include <httplib.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include "features/agent_chat/controller/live_turn.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json.h"

namespace qh::bench::reply {

using SteadyClock = std::chrono::steady_clock;

inline double msBetween(SteadyClock::time_point a, SteadyClock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

inline std::string chunkLine(const Json &delta, const Json &finish = nullptr) {
    const Json chunk{{"id", "chatcmpl-bench"}, {"object", "chat.completion.chunk"}, {"model", "bench-model"},
                     {"choices", Json::array({Json{{"index", 0}, {"delta", delta}, {"finish_reason", finish}}})}};
    return "data: " + chunk.dump() + "\n\n";
}

inline constexpr const char *Marker = "reply-path-bench";
// How long the endpoint streams after the reply's first word.
inline constexpr int RestAfterMs = 300;

// What the endpoint saw of one turn: when each request came and when its reply was written.
struct Seen {
    std::mutex lock;
    SteadyClock::time_point firstRequest{}, firstReplyEnd{}, secondRequest{}, secondFirstText{};
    int requests = 0;
    void reset() {
        std::lock_guard g(lock);
        firstRequest = firstReplyEnd = secondRequest = secondFirstText = {};
        requests = 0;
    }
};

inline Seen &seen() {
    static Seen s;
    return s;
}

// The turn's model: a tool call first (the plan tool, which the app runs itself), then text.
inline void endpointRoutes(httplib::Server &http) {
    http.Post("/v1/chat/completions", [](const httplib::Request &req, httplib::Response &res) {
        const auto arrived = SteadyClock::now();
        const Json body = Json::parse(req.body, nullptr, false);
        // Only the bench's turns: the app's own looks (titles, the companion) get a quiet reply.
        // The turn's own calls offer tools; a title or the companion's look quoting the words does not.
        const bool ours = req.body.find(Marker) != std::string::npos && body.is_object() && body.contains("tools") &&
                          body["tools"].is_array() && !body["tools"].empty();
        bool afterTool = false;
        if (body.is_object() && body.contains("messages"))
            for (const Json &m : body["messages"])
                if (m.is_object() && m.value("role", "") == "tool") afterTool = true;
        int step = 0;
        if (ours) {
            std::lock_guard g(seen().lock);
            step = ++seen().requests;
            auto &at = afterTool ? seen().secondRequest : seen().firstRequest;
            if (at == SteadyClock::time_point{}) at = arrived;
        }
        const bool toolCall = ours && !afterTool;
        res.set_chunked_content_provider("text/event-stream", [toolCall, ours, step](size_t, httplib::DataSink &sink) {
            auto send = [&](const std::string &s) { return sink.write(s.data(), s.size()); };
            send(chunkLine(Json{{"role", "assistant"}, {"content", ""}}));
            if (toolCall) {
                const Json call{{"index", 0}, {"id", "call_plan"}, {"type", "function"},
                                {"function", {{"name", "manage_tasks"},
                                              {"arguments", R"({"tasks":[{"id":"a","title":"Look it up","status":"in_progress"}],"focus_id":"a"})"}}}};
                send(chunkLine(Json{{"tool_calls", Json::array({call})}}));
                send(chunkLine(Json::object(), "tool_calls"));
            } else {
                send(chunkLine(Json{{"content", ours ? "Here" : "ok"}}));
                if (ours && step > 1) {
                    std::lock_guard g(seen().lock);
                    if (seen().secondFirstText == SteadyClock::time_point{}) seen().secondFirstText = SteadyClock::now();
                }
                // The rest a while later, as a model streams: the first word is not carried by the end.
                if (ours) std::this_thread::sleep_for(std::chrono::milliseconds(RestAfterMs));
                for (const char *word : {" is", " the", " answer."}) send(chunkLine(Json{{"content", word}}));
                send(chunkLine(Json::object(), "stop"));
            }
            send("data: {\"choices\":[],\"usage\":{\"prompt_tokens\":10,\"completion_tokens\":4}}\n\n");
            send("data: [DONE]\n\n");
            if (toolCall) {
                std::lock_guard g(seen().lock);
                if (seen().firstReplyEnd == SteadyClock::time_point{}) seen().firstReplyEnd = SteadyClock::now();
            }
            sink.done();
            return true;
        });
    });
}

// Waits in the event loop, not spinning: a spinning wait takes the cores the server's and the
// endpoint's threads need.
inline void processUntil(const std::function<bool()> &done, int limitMs = 10'000) {
    bool late = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&late] { late = true; });
    limit.start(limitMs);
    while (!done() && !late) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// The agent page as the app shows it, over the registered controller, in `window` (shown at
// `size`); null with `error` set when the page cannot be made.
inline std::unique_ptr<QObject> showAgentPage(QQmlEngine &engine, QQuickWindow &window, QString &error, QSize size = QSize(1100, 760)) {
    engine.addImportPath(QStringLiteral("qrc:/"));
    QDirIterator found(QStringLiteral(":/Quarnhold"), {QStringLiteral("DesktopAgentView.qml")}, QDir::Files, QDirIterator::Subdirectories);
    if (!found.hasNext()) {
        error = QStringLiteral("the agent page is not in the resources");
        return nullptr;
    }
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc") + found.next()), QQmlComponent::PreferSynchronous);
    std::unique_ptr<QObject> view(component.createWithInitialProperties({{"width", size.width()}, {"height", size.height()}}));
    auto *item = qobject_cast<QQuickItem *>(view.get());
    if (!item) {
        error = component.errorString();
        return nullptr;
    }
    item->setParentItem(window.contentItem());
    window.resize(size);
    window.show();
    return view;
}

// One typed message per iteration, each in a new thread, shown in `window`; the legs are medians
// over the iterations, as the state's counters.
inline void typedMessagesToFirstWord(benchmark::State &state, SearchAgentController &controller, QQuickWindow &window) {
    std::vector<double> toRequest, aroundTool, toScreen, toFrame, total, endpointOwn;
    SteadyClock::time_point shown{}, drawn{};
    const auto text = QObject::connect(controller.liveTurn(), &LiveTurn::streamingTextChanged, &controller, [&] {
        if (shown == SteadyClock::time_point{} && !controller.liveTurn()->streamingText().isEmpty())
            shown = SteadyClock::now();
    });
    const auto frame = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        if (shown != SteadyClock::time_point{} && drawn == SteadyClock::time_point{}) drawn = SteadyClock::now();
    });
    int n = 0;
    for (auto _ : state) {
        controller.startNewConversation();
        processUntil([] { return false; }, 20);
        seen().reset();
        shown = drawn = {};
        const auto typed = SteadyClock::now();
        platform::fireAndForget(controller.submitQuery(QStringLiteral("What is the answer? %1 %2").arg(Marker).arg(++n)),
                                QStringLiteral("[bench] turn"));
        processUntil([&] { return drawn != SteadyClock::time_point{}; });
        if (drawn == SteadyClock::time_point{}) {
            state.SkipWithError("the reply never reached the screen");
            break;
        }
        // The rest of the turn, untimed: its end and save.
        state.PauseTiming();
        processUntil([&] { return !controller.liveTurn()->busy(); });
        state.ResumeTiming();
        std::lock_guard g(seen().lock);
        if (seen().requests < 2) {
            state.SkipWithError("the endpoint saw fewer than two requests");
            break;
        }
        toRequest.push_back(msBetween(typed, seen().firstRequest));
        aroundTool.push_back(msBetween(seen().firstReplyEnd, seen().secondRequest));
        toScreen.push_back(msBetween(seen().secondFirstText, shown));
        toFrame.push_back(msBetween(shown, drawn));
        total.push_back(msBetween(typed, drawn));
        endpointOwn.push_back(msBetween(seen().firstRequest, seen().firstReplyEnd) +
                              msBetween(seen().secondRequest, seen().secondFirstText));
    }
    QObject::disconnect(text);
    QObject::disconnect(frame);
    auto median = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["return_to_request_ms"] = median(toRequest);
    state.counters["tool_to_request_ms"] = median(aroundTool);
    state.counters["chunk_to_text_ms"] = median(toScreen);
    state.counters["text_to_frame_ms"] = median(toFrame);
    state.counters["total_ms"] = median(total);
    state.counters["endpoint_ms"] = median(endpointOwn);
    state.counters["added_ms"] = median(total) - median(endpointOwn);
}

} // namespace qh::bench::reply
