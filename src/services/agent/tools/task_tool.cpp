/*
 * Turns one call of the task tool into a JSON answer by passing the requested action to a
 * sub-agent registry. `start` hands over a brief and answers at once with a snapshot, `wait`
 * suspends until the chosen tasks are done or a limit passes, and the other actions answer
 * straight from the registry. Tasks belong to the registry and outlast the call that started them,
 * so later calls find them again by id. Each answer carries a `success` flag, and failures found
 * here put their text under `error`.
 */
#include "services/agent/tools/task_tool.h"
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <stdexcept>
#include "platform/async/with_timeout.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "services/agent/delegation/delegate_step.h"
#include "services/agent/tools/local_tool_runner.h"
#include "services/agent/delegation/sub_agent_registry.h"

namespace qh {

namespace {

// A text argument, trimmed; absent or null reads as empty, another kind throws.
QString taskToolText(const Json &arguments, const char *key) {
    const Json *value = json::present(arguments, key);
    return json::strictString(value, json::throwWrongKind<std::invalid_argument>(key, "a string"))
        .value_or(QString())
        .trimmed();
}

Json taskToolFailure(const QString &error) { return Json{{"error", toStd(error)}, {"success", false}}; }

QString quotedTaskId(const QString &id) { return QLatin1Char('"') + id + QLatin1Char('"'); }

// A missing id is still quoted, so the model reads: No task "".
Json noTaskAnswer(const QString &id) { return taskToolFailure(QStringLiteral("No task ") + quotedTaskId(id) + QLatin1Char('.')); }

// Takes the list by value so that the coroutine's own shared pointers keep the tasks alive while
// it is suspended. It waits for them one after another, which ends only when the last one is done,
// whatever their order.
QCoro::Task<bool> allTasksDone(QList<std::shared_ptr<SubAgentTask>> tasks) {
    for (const auto &task : tasks) {
        co_await task->done->wait();
    }
    co_return true;
}

// Both texts are read before the brief is checked, so an `app` of the wrong kind throws even when
// the brief is empty. Nothing is started without a brief.
Json startTask(TaskToolCall &call, SubAgentRegistry &registry) {
    const QString brief = taskToolText(call.arguments, "brief");
    const QString app = taskToolText(call.arguments, "app").toLower();
    if (brief.isEmpty())
        return taskToolFailure(QStringLiteral(
            "A sub-agent needs a brief. It cannot ask you what you meant, so say the whole job in one go."));
    SubAgentRegistry::StartOptions options;
    options.app = app;
    options.brief = brief;
    options.conversationId = call.conversationId;
    options.model = call.model;
    options.reasoningEffort = call.reasoningEffort;
    options.tools = call.tools;
    options.context = call.context;
    // Wrapped only when set: a lambda around an empty function would look callable and throw when
    // called. It captures its own copy because the task goes on after `call` is gone.
    if (call.onStep)
        options.onStep = [onStep = call.onStep](const std::shared_ptr<const DelegateStep> &step) { onStep(step); };
    const std::shared_ptr<SubAgentTask> task = registry.start(std::move(options));
    Json answer = task->snapshot();
    answer["note"] = "Started in the background. Do any other work you have; when there is nothing left to do but "
                     "wait for it, call `wait` (it returns the result the moment the task finishes). Never sleep or "
                     "poll `status` in a loop.";
    answer["success"] = true;
    return answer;
}

// Owns its call, since it is suspended while the tasks run; the registry is a plain pointer and
// must outlive the wait.
QCoro::Task<Json> waitForTasks(TaskToolCall call, SubAgentRegistry *registry) {
    QStringList wanted;
    const QString one = taskToolText(call.arguments, "task_id");
    if (!one.isEmpty()) wanted << one;
    // Both spellings are merged without duplicates: `task_id` "a" with `task_ids` ["a", " b ", ""]
    // gives a, b.
    if (const Json *ids = json::array(json::member(call.arguments, "task_ids"))) {
        for (const Json &entry : *ids) {
            const QString id = json::text(&entry).trimmed();
            if (!id.isEmpty() && !wanted.contains(id)) wanted << id;
        }
    }
    const std::optional<qint64> askedSeconds = json::strictClampedInt(
        json::present(call.arguments, "timeout_seconds"),
        json::throwWrongKind<std::invalid_argument>("timeout_seconds", "a number"));

    QList<std::shared_ptr<SubAgentTask>> tasks;
    QStringList missing;
    // Without a usable id the wait covers this conversation's tasks, or those of every
    // conversation when the call has no conversation id. Ids that are named are looked up with no
    // conversation check.
    if (wanted.isEmpty()) {
        for (const auto &task : registry->list(true))
            if (call.conversationId.isEmpty() || task->conversationId == call.conversationId) tasks << task;
    } else {
        for (const QString &id : wanted) {
            if (auto task = registry->get(id))
                tasks << task;
            else
                missing << id;
        }
    }
    Json unknown = Json::array();
    for (const QString &id : missing) unknown.push_back(toStd(id));

    // Having nothing to wait for is a success when no id was given, and a failure when each id
    // given is unknown.
    if (tasks.isEmpty()) {
        Json answer{{"finished", Json::array()}, {"still_running", Json::array()}};
        if (!missing.isEmpty()) answer["unknown"] = unknown;
        answer["note"] = "Nothing is running to wait for.";
        answer["success"] = missing.isEmpty();
        if (!missing.isEmpty())
            answer["error"] = toStd(QStringLiteral("No task ") + missing.join(QStringLiteral(", ")) + QLatin1Char('.'));
        co_return answer;
    }

    // No value means 120 seconds; 0 becomes 1 and 5000 becomes 600.
    const qint64 limit = std::clamp<qint64>(askedSeconds.value_or(120), 1, 600);
    const platform::Timestamp began = platform::now();
    // The tasks keep running when the limit passes.
    auto allDone = allTasksDone(tasks);
    // The outcome is not read: the loop below asks each task for its state, so one that ends right
    // at the limit still counts as finished.
    auto bounded = platform::withTimeoutOr(std::move(allDone), std::chrono::seconds(limit), false);
    co_await std::move(bounded);

    Json finished = Json::array();
    Json stillRunning = Json::array();
    for (const auto &task : tasks) {
        if (task->isRunning())
            stillRunning.push_back(task->snapshot());
        else
            finished.push_back(task->snapshot(true));
    }
    // Counted here because the array is moved into the answer next.
    const auto running = stillRunning.size();
    // Whole seconds, rounded down: 2,999,999 microseconds give 2.
    Json answer{{"waited_seconds", (platform::now().micros() - began.micros()) / 1'000'000},
                {"finished", std::move(finished)},
                {"still_running", std::move(stillRunning)}};
    if (!missing.isEmpty()) answer["unknown"] = unknown;
    if (running > 0)
        answer["note"] = toStd(QStringLiteral("Timed out with ") + QString::number(running) +
                               QStringLiteral(" still running. Call `wait` again, or `stop` what is no longer needed."));
    // Reaching the limit or having some unknown ids is still a success; the note and `unknown`
    // tell the model about it.
    answer["success"] = true;
    co_return answer;
}

} // namespace

// The action is trimmed and lowercased first, so " Wait " works like "wait".
QCoro::Task<Json> runTaskTool(TaskToolCall call, SubAgentRegistry *registry) {
    if (!registry) registry = &SubAgentRegistry::instance();
    const QString action = taskToolText(call.arguments, "action").toLower();
    if (action == QLatin1String("start")) co_return startTask(call, *registry);
    if (action == QLatin1String("wait")) {
        auto waiting = waitForTasks(std::move(call), registry);
        co_return co_await std::move(waiting);
    }
    if (action == QLatin1String("status")) {
        const QString id = taskToolText(call.arguments, "task_id");
        const auto task = registry->get(id);
        if (!task) co_return noTaskAnswer(id);
        Json answer = task->snapshot();
        answer["success"] = true;
        co_return answer;
    }
    if (action == QLatin1String("result")) {
        const QString id = taskToolText(call.arguments, "task_id");
        const auto task = registry->get(id);
        if (!task) co_return noTaskAnswer(id);
        // Asking too early is not an error: the model gets the plain snapshot and is pointed to
        // `wait`.
        if (task->isRunning()) {
            Json answer = task->snapshot();
            answer["note"] = "Still running. Do other work, or call `wait` to be handed the result when it finishes; "
                             "do not poll.";
            answer["success"] = true;
            co_return answer;
        }
        Json answer = task->snapshot(true);
        answer["success"] = true;
        co_return answer;
    }
    if (action == QLatin1String("stop")) {
        Json answer = registry->stop(taskToolText(call.arguments, "task_id"));
        // The registry reports a failed stop through an `error` key, and the flag is derived from
        // that.
        answer["success"] = !answer.contains("error");
        co_return answer;
    }
    if (action == QLatin1String("list")) {
        Json snapshots = Json::array();
        int running = 0;
        // Covers the tasks of all conversations, unlike a `wait` without ids.
        for (const auto &task : registry->list()) {
            snapshots.push_back(task->snapshot());
            if (task->isRunning()) ++running;
        }
        co_return Json{{"tasks", std::move(snapshots)}, {"running", running}, {"success", true}};
    }
    // A missing action also ends here, quoted as an empty name.
    co_return taskToolFailure(QStringLiteral("Unknown action ") + quotedTaskId(action) +
                              QStringLiteral(". Use start, wait, status, result, stop or list."));
}

} // namespace qh
