#include "services/agent/delegation/sub_agent_registry.h"
#include <QHash>
#include <algorithm>
#include "platform/async/cancellation_token.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "services/agent/loop/local_agent_loop.h"

namespace qh {

namespace {

// Turns the loop's events into the task's steps, text and end state.
class SubAgentEvents {
public:
    explicit SubAgentEvents(SubAgentTask &task) : _task(task) {}

    void handle(const AgentEvent &event) {
        const QString &kind = event.kind();
        if (kind == QLatin1String("tool_start")) {
            const QString name = toolName(event);
            const Json arguments = event.data() ? *event.data() : Json::object();
            const QString subject = DelegateReporter::_subjectOf(arguments);
            const QString title =
                subject.isEmpty() ? QStringLiteral("Running ") + name : name + QStringLiteral(" · ") + subject;
            std::optional<QString> detail;
            if (arguments.is_object() && !arguments.empty()) detail = DelegateReporter::argsBlock(arguments);
            // A later start of the same tool takes the name over; the earlier step stays open.
            _stepOf.insert(name, _task.beginStep(title, detail));
        } else if (kind == QLatin1String("tool_result")) {
            const QString name = toolName(event);
            const Json data = event.data() ? *event.data() : Json::object();
            const bool failed = json::isFalse(data, "success");
            const QString title = name + (failed ? QStringLiteral(" failed") : QStringLiteral(" done"));
            const std::optional<QString> detail = DelegateReporter::resultBlock(&data);
            if (const auto it = _stepOf.constFind(name); it != _stepOf.constEnd()) {
                const QString id = *it;
                _stepOf.erase(it);
                _task.endStep(id, detail, failed, title);
            } else {
                _task.logStep(title, detail, failed);
            }
        } else if (kind == QLatin1String("text")) {
            _buffer += event.content().value_or(QString());
        } else if (kind == QLatin1String("error")) {
            const QString content = event.content().value_or(QString());
            _task.error = content;
            _task.logStep(QStringLiteral("Error"), content, true);
        } else if (kind == QLatin1String("stopped")) {
            _task.state = SubAgentState::stopped;
        }
    }

    QString text() const { return _buffer; }

private:
    static QString toolName(const AgentEvent &event) { return event.name().value_or(QStringLiteral("tool")); }

    SubAgentTask &_task;
    QString _buffer;
    QHash<QString, QString> _stepOf;
};

QCoro::Task<> runSubAgent(std::shared_ptr<SubAgentTask> task, RunContext context,
                          std::optional<QString> reasoningEffort) {
    try {
        SubAgentEvents events(*task);
        auto transcript = std::make_shared<Json>(Json::array(
            {Json{{"role", "system"}, {"content", toStd(SubAgentRegistry::_subAgentPrompt(task->app))}},
             Json{{"role", "user"}, {"content", toStd(task->brief)}, {"turn_start", true}}}));
        LocalAgentLoop::RunOptions options;
        options.cancel = task->cancel;
        options.context = std::move(context);
        options.reasoningEffort = std::move(reasoningEffort);
        auto stream = task->loop->run(transcript, std::move(options));
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            events.handle(*it);
            co_await ++it;
        }
        task->result = events.text().trimmed();
        if (task->state == SubAgentState::running)
            task->state = task->error ? SubAgentState::failed : SubAgentState::completed;
    } catch (const std::exception &e) {
        task->state = SubAgentState::failed;
        task->error = QString::fromUtf8(e.what());
    } catch (...) {
        task->state = SubAgentState::failed;
        task->error = QStringLiteral("The sub-agent failed.");
    }
    task->finishedAt = platform::now();
    task->done->setValue({});
    task->closeSteps();
    task->loop->dispose();
}

} // namespace

SubAgentRegistry::SubAgentRegistry() = default;
SubAgentRegistry::~SubAgentRegistry() = default;

SubAgentRegistry &SubAgentRegistry::instance() {
    static SubAgentRegistry registry;
    return registry;
}

const QSet<QString> &SubAgentRegistry::excludedTools() {
    static const QSet<QString> tools{QStringLiteral("task"), QStringLiteral("ask_editor"),
                                     QStringLiteral("check_editor"), QStringLiteral("stop_editor"),
                                     QStringLiteral("research_board")};
    return tools;
}

QString SubAgentRegistry::_subAgentPrompt(const QString &app) {
    QString prompt = QStringLiteral("You are a sub-agent working for the Quarnhold primary agent, on the user's own\n"
                                    "computer. ");
    if (app.isEmpty()) {
        prompt += QStringLiteral("You are working on the user's computer at large.");
    } else {
        prompt += QStringLiteral("You are the ") + app + QStringLiteral(" agent. Your job is ") + app +
                  QStringLiteral(" work: drive it, use the user's Quarnhold library for assets, and save what you "
                                 "make back into the library. If asked for something that is not ") +
                  app + QStringLiteral(" work, say so rather than attempting it — the primary agent will handle it.");
    }
    prompt += QStringLiteral(
        "\n\n"
        "You were given ONE job. Do it completely, then stop. Nobody is watching you\n"
        "work, so:\n"
        "  * do not ask questions — there is no one to answer them. Make the sensible\n"
        "    call and say what you assumed in your final message.\n"
        "  * check your own work before reporting it done. Read the file back, list the\n"
        "    folder, look at the render. A tool returning success is not the same as\n"
        "    the job being done.\n"
        "\n"
        "Your final message is the ONLY thing the primary agent sees. Everything else —\n"
        "every tool call, every intermediate step — is discarded. So end with what was\n"
        "actually achieved, where the output is, and anything that went wrong or that\n"
        "you had to assume. Be specific and brief: paths and facts, not narration.\n");
    return prompt;
}

std::shared_ptr<SubAgentTask> SubAgentRegistry::start(StartOptions options) {
    _evict();
    ++_counter;
    auto task = std::make_shared<SubAgentTask>(options.app, options.brief, options.conversationId,
                                               QStringLiteral("task_") + QString::number(_counter), platform::now());
    _tasks.append(task);
    task->cancel = platform::CancellationToken::create();
    LocalAgentLoop::Options loopOptions;
    loopOptions.excludeTools = excludedTools();
    loopOptions.model = options.model;
    task->loop = std::make_shared<LocalAgentLoop>(std::move(options.tools), std::move(loopOptions));
    // Following before the run starts, so the listener sees every step.
    if (options.onStep) task->followSteps(std::move(options.onStep));
    // The run keeps the starting call's values but not its step token: stopping or ending that
    // step must not reach the sub-agent, which only its own stop ends.
    // It works in the conversation it was started for.
    RunContext context =
        options.context.without(RunContext::kToolCancel).withConversationId(options.conversationId);
    platform::fireAndForget(runSubAgent(task, std::move(context), std::move(options.reasoningEffort)),
                            QStringLiteral("[sub-agent]"));
    return task;
}

QList<std::shared_ptr<SubAgentTask>> SubAgentRegistry::list(bool runningOnly) {
    _evict();
    QList<std::shared_ptr<SubAgentTask>> tasks;
    // Newest first; among tasks started at the same moment, the later start first.
    for (auto it = _tasks.crbegin(); it != _tasks.crend(); ++it)
        if (!runningOnly || (*it)->isRunning()) tasks.append(*it);
    std::stable_sort(tasks.begin(), tasks.end(),
                     [](const auto &a, const auto &b) { return a->startedAt > b->startedAt; });
    return tasks;
}

std::shared_ptr<SubAgentTask> SubAgentRegistry::get(const QString &taskId) const {
    for (const auto &task : _tasks)
        if (task->taskId == taskId) return task;
    return nullptr;
}

Json SubAgentRegistry::stop(const QString &taskId) {
    const std::shared_ptr<SubAgentTask> task = get(taskId);
    if (!task)
        return Json{{"error", toStd(QStringLiteral("There is no task \"") + taskId + QStringLiteral("\"."))},
                    {"success", false}};
    if (!task->isRunning())
        return Json{{"task_id", toStd(task->taskId)},
                    {"state", toStd(subAgentStateName(task->state))},
                    {"note", "It had already finished, so there was nothing to stop."}};
    task->cancel->cancel();
    if (task->loop) task->loop->stopCurrentTool();
    task->state = SubAgentState::stopped;
    task->finishedAt = platform::now();
    return Json{{"task_id", toStd(task->taskId)},
                {"state", "stopped"},
                {"note", "Stopped, including the step it was running."}};
}

void SubAgentRegistry::forgetPerson() {
    const QList<std::shared_ptr<SubAgentTask>> leaving = _tasks;
    for (const std::shared_ptr<SubAgentTask> &task : leaving)
        if (task->isRunning()) stop(task->taskId);
    _tasks.clear();
}

void SubAgentRegistry::_evict() {
    const qint64 now = platform::now().micros();
    _tasks.removeIf([now](const std::shared_ptr<SubAgentTask> &task) {
        return !task->isRunning() && task->finishedAt &&
               now - task->finishedAt->micros() > kKeepFinishedSeconds * 1'000'000;
    });
}

} // namespace qh
