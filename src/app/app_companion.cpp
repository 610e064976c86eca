/*
 * Runs the local agent loop for two jobs, an attended look and a longer unattended night, and
 * hooks both into the companion and the night shift. Both jobs go through readTurn, which hands
 * the loop's events to a callback while an IdleLimit, rearmed by events and streamed pieces,
 * cancels a run that falls silent. The look gathers the events into one result, whereas the night
 * passes them straight to its caller's sink. install() fills the hooks, and the singletons behind
 * them are mostly looked up again at call time.
 */
#include "app/app_companion.h"

#include <QDebug>
#include <QSet>

#include "kit/notifications/desktop_notification_service.h"
#include "platform/async/cancellation_token.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/with_timeout.h"
#include "platform/time/clock.h"
#include "services/agent/loop/loop_sink.h"
#include "services/agent/runs/agent_event.h"
#include "services/agent/tools/local_tool_dispatcher.h"
#include "services/agent/tools/local_tools.h"
#include "services/device/dispatcher/device_tools.h"
#include "services/loops/loop_runner.h"

namespace qh {

namespace {

// The loop's option lists exclusions, so `kept` is inverted here: a local tool it doesn't name is
// withheld. A tool newly added to kLocalTools() therefore stays out of both jobs until one of
// their sets names it.
std::shared_ptr<LocalAgentLoop> loopWith(const QSet<QString> &kept, int rounds, bool attended, LocalAgentLoop::ModelCall model) {
    LocalAgentLoop::Options options;
    options.maxIterations = rounds;
    for (const ToolSpec &tool : kLocalTools())
        if (!kept.contains(tool.name)) options.excludeTools.insert(tool.name);
    auto tools = std::make_shared<LocalToolDispatcher>(std::make_shared<DeviceTools>(attended));
    auto loop = std::make_shared<LocalAgentLoop>(tools, options);
    // An empty function tests false, so the loop keeps its own model call unless the caller
    // supplied one.
    if (model) loop->setModelCall(std::move(model));
    return loop;
}

// The limit between two signs of life of a run: an event, or a piece of text, reasoning or
// progress. Not a limit on the whole run: a long night that keeps working is not cut.
struct IdleLimit : std::enable_shared_from_this<IdleLimit> {
    explicit IdleLimit(std::chrono::seconds limit) : limit(limit) {}
    ~IdleLimit() { timer.cancel(); }
    // Moves the deadline to a full limit from now: with 480 seconds, a sign of life at second 470
    // puts it at second 950. Once expired, the limit stays so, and a late piece of text cannot
    // start the timer again.
    void rearm() {
        timer.cancel();
        if (expired) return;
        // weak_from_this() needs an owning shared_ptr, so the limit has to be made with
        // make_shared. The weak pointer also keeps a pending timer from prolonging the limit's
        // life.
        timer = platform::Clock::current().singleShot(std::chrono::duration_cast<platform::Micros>(limit),
                                                      [weak = weak_from_this()] {
                                                          if (auto self = weak.lock()) {
                                                              // Set before cancelling, so code that cancel() wakes
                                                              // at once already sees the expiry.
                                                              self->expired = true;
                                                              self->cancel->cancel();
                                                          }
                                                      });
    }
    // Only the arrival of a piece counts, its value is ignored. A sink that outlives the limit
    // does nothing.
    template <typename T>
    std::shared_ptr<LoopSink<T>> sink() {
        return LoopSink<T>::create([weak = weak_from_this()](const T &) {
            if (auto self = weak.lock()) self->rearm();
        });
    }
    const std::chrono::seconds limit;
    const std::shared_ptr<platform::CancellationToken> cancel = platform::CancellationToken::create();
    platform::TimerHandle timer;
    bool expired = false;
};

// Reads one turn over the two prompts and hands each event on; a run that shows no sign of
// life for `idle` is stopped and fails with a time-out.
QCoro::Task<> readTurn(std::shared_ptr<LocalAgentLoop> loop, QString system, QString user, std::chrono::seconds idle,
                       std::function<void(const AgentEvent &)> each) {
    auto transcript = std::make_shared<Json>(Json::array({Json{{"role", "system"}, {"content", toStd(system)}},
                                                          Json{{"role", "user"}, {"content", toStd(user)}}}));
    auto limit = std::make_shared<IdleLimit>(idle);
    LocalAgentLoop::RunOptions run;
    run.allowProseCompletion = true;
    run.cancel = limit->cancel;
    run.sinks.text = limit->sink<QString>();
    run.sinks.reasoning = limit->sink<QString>();
    run.sinks.progress = limit->sink<QString>();
    // Armed before the run starts, so a run that never delivers a first event is cut too.
    limit->rearm();
    auto stream = loop->run(transcript, std::move(run));
    for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) {
        // An event that arrives after the expiry is dropped and doesn't reach `each`.
        if (limit->expired) break;
        limit->rearm();
        each(*it);
    }
    loop->dispose();
    // Tested again after the loop, because a cancelled stream may simply end without another
    // event; without this the time-out would pass for a normal finish. The throw comes after
    // dispose(), so a timed-out loop is disposed as well.
    if (limit->expired) throw platform::TimeoutError();
}

} // namespace

QCoro::Task<DesktopCompanion::ThinkResult> AppCompanion::look(QString system, QString user, LocalAgentLoop::ModelCall model) {
    static const QSet<QString> kept{QStringLiteral("sense_now"), QStringLiteral("life_day"), QStringLiteral("journal")};
    // Shared with the event callback, which writes to it while this coroutine is suspended.
    auto result = std::make_shared<DesktopCompanion::ThinkResult>();
    QCoro::Task<> reading = readTurn(loopWith(kept, 6, true, std::move(model)), std::move(system), std::move(user), LookIdleLimit,
                                     [result](const AgentEvent &event) {
                                         const QString text = event.content().value_or(QString());
                                         // Text pieces are joined in order, and the content of
                                         // "done" counts only if none came before: "Hel", "lo",
                                         // then "done" with "Hello" gives "Hello", not the reply
                                         // twice.
                                         if (event.kind() == QLatin1String("text")) result->reply += text;
                                         else if (event.kind() == QLatin1String("done") && result->reply.isEmpty()) result->reply += text;
                                         else if (event.kind() == QLatin1String("tool_start")) ++result->toolCalls;
                                         else if (event.kind() == QLatin1String("error") || event.kind() == QLatin1String("stopped"))
                                             qDebug().noquote() << "[companion] think ended early:" << event.kind();
                                     });
    // A time-out is rethrown here and the partial reply is lost with it. An "error" or "stopped"
    // event alone doesn't throw, so the caller then gets whatever was gathered.
    co_await std::move(reading);
    DesktopCompanion::ThinkResult out = *result;
    co_return out;
}

QCoro::Task<> AppCompanion::night(QString system, QString user, NightShift::EventSink sink, LocalAgentLoop::ModelCall model) {
    static const QSet<QString> kept{QStringLiteral("web_search"), QStringLiteral("fetch_page")};
    QCoro::Task<> reading = readTurn(loopWith(kept, 14, false, std::move(model)), std::move(system), std::move(user), NightIdleLimit,
                                     [sink = std::move(sink)](const AgentEvent &event) {
                                         // Absent optional fields reach the sink as empty strings
                                         // or a default Json, so it needs no presence checks.
                                         sink(event.kind(), event.content().value_or(QString()), event.name().value_or(QString()),
                                              event.data().value_or(Json()), event.credits());
                                     });
    co_await std::move(reading);
}

void AppCompanion::install() {
    DesktopCompanion &companion = DesktopCompanion::instance();
    // The lambda leaves out the model argument, so its empty default applies and the loop's own
    // model call is used.
    companion.think = [](QString system, QString user) { return look(std::move(system), std::move(user)); };
    companion.showThinking = [](std::optional<QString> picture, QString text, std::optional<QString> agentName) {
        return DesktopNotificationService::instance().showThinking(std::move(picture), std::move(text), std::move(agentName));
    };
    // A loop run that finished or needs the person is something the companion may speak about.
    LoopRunner::instance().companionEvent = [](Json event) { DesktopCompanion::instance().onSenseEvent(event); };
    // Whether a night is due is judged by the person's local time, taken from the platform clock.
    companion.nightDue = [] { return NightShift::instance().due(platform::now().toDateTime().toLocalTime()); };
    companion.runNightShift = [](bool force) {
        // The companion doesn't wait for the night: the task runs detached, and its outcome isn't
        // returned through this hook.
        platform::fireAndForget(NightShift::instance().run(force), QStringLiteral("[night]"));
    };
    NightShift::instance().work = [](QString system, QString user, NightShift::EventSink sink) {
        return night(std::move(system), std::move(user), std::move(sink));
    };
}

} // namespace qh
