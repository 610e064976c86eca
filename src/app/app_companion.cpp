#include "app/app_companion.h"

#include <QDebug>
#include <QSet>

#include "platform/async/with_timeout.h"
#include "services/agent/loop/local_agent_loop.h"
#include "services/agent/runs/agent_event.h"
#include "services/agent/tools/local_tool_dispatcher.h"
#include "services/agent/tools/local_tools.h"
#include "services/companion/desktop_companion.h"
#include "services/companion/night_shift.h"
#include "platform/async/fire_and_forget.h"
#include "platform/time/clock.h"
#include "services/device/dispatcher/device_tools.h"
#include "services/loops/loop_runner.h"

namespace qh {

namespace {

// The companion's look: six rounds of the app's own agent loop with three tools.
QCoro::Task<DesktopCompanion::ThinkResult> thinkRun(QString system, QString user) {
    static const QSet<QString> kept{QStringLiteral("sense_now"), QStringLiteral("life_day"), QStringLiteral("journal")};
    LocalAgentLoop::Options options;
    options.maxIterations = 6;
    for (const ToolSpec &tool : kLocalTools())
        if (!kept.contains(tool.name)) options.excludeTools.insert(tool.name);
    auto tools = std::make_shared<LocalToolDispatcher>(std::make_shared<DeviceTools>());
    auto loop = std::make_shared<LocalAgentLoop>(tools, options);
    auto transcript = std::make_shared<Json>(Json::array({Json{{"role", "system"}, {"content", toStd(system)}},
                                                          Json{{"role", "user"}, {"content", toStd(user)}}}));
    LocalAgentLoop::RunOptions run;
    run.allowProseCompletion = true;
    DesktopCompanion::ThinkResult result;
    auto stream = loop->run(transcript, std::move(run));
    for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) {
        const AgentEvent &event = *it;
        const QString text = event.content().value_or(QString());
        if (event.kind() == QLatin1String("text")) result.reply += text;
        else if (event.kind() == QLatin1String("done") && result.reply.isEmpty()) result.reply += text;
        else if (event.kind() == QLatin1String("tool_start")) ++result.toolCalls;
        else if (event.kind() == QLatin1String("error") || event.kind() == QLatin1String("stopped"))
            qDebug().noquote() << "[companion] think ended early:" << event.kind();
    }
    loop->dispose();
    co_return result;
}

// One night's research: fourteen rounds that may only search and read pages, unattended.
QCoro::Task<> nightRun(QString system, QString user, NightShift::EventSink sink) {
    static const QSet<QString> kept{QStringLiteral("web_search"), QStringLiteral("fetch_page")};
    LocalAgentLoop::Options options;
    options.maxIterations = 14;
    for (const ToolSpec &tool : kLocalTools())
        if (!kept.contains(tool.name)) options.excludeTools.insert(tool.name);
    auto tools = std::make_shared<LocalToolDispatcher>(std::make_shared<DeviceTools>(false));
    auto loop = std::make_shared<LocalAgentLoop>(tools, options);
    auto transcript = std::make_shared<Json>(Json::array({Json{{"role", "system"}, {"content", toStd(system)}},
                                                          Json{{"role", "user"}, {"content", toStd(user)}}}));
    LocalAgentLoop::RunOptions run;
    run.allowProseCompletion = true;
    auto stream = loop->run(transcript, std::move(run));
    for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) {
        const AgentEvent &event = *it;
        sink(event.kind(), event.content().value_or(QString()), event.name().value_or(QString()), event.data().value_or(Json()),
             event.credits());
    }
    loop->dispose();
}

} // namespace

void AppCompanion::install() {
    DesktopCompanion &companion = DesktopCompanion::instance();
    companion.think = [](QString system, QString user) -> QCoro::Task<DesktopCompanion::ThinkResult> {
        // A look that stalls is given up on: the whole run has the idle limit of one event.
        QCoro::Task<DesktopCompanion::ThinkResult> running = thinkRun(std::move(system), std::move(user));
        const std::chrono::seconds idleLimit(480);
        DesktopCompanion::ThinkResult r = co_await platform::withTimeout(std::move(running), idleLimit);
        co_return r;
    };
    // A loop run that finished or needs the person is something the companion may speak about.
    LoopRunner::instance().companionEvent = [](Json event) { DesktopCompanion::instance().onSenseEvent(event); };
    companion.nightDue = [] { return NightShift::instance().due(platform::now().toDateTime().toLocalTime()); };
    companion.runNightShift = [] { platform::fireAndForget(NightShift::instance().run(false), QStringLiteral("[night]")); };
    NightShift::instance().work = [](QString system, QString user, NightShift::EventSink sink) -> QCoro::Task<> {
        QCoro::Task<> running = nightRun(std::move(system), std::move(user), std::move(sink));
        const std::chrono::seconds idleLimit(900);
        co_await platform::withTimeout(std::move(running), idleLimit);
    };
}

} // namespace qh
