/*
 * Runs one action of the code tool and answers it as a JSON object with a `success` flag.
 * runCodeTool fills in the services left null, reads the action and hands the longer ones to a
 * coroutine of their own. A start goes through the brief, the one-job rule and the project lookup,
 * then waits a bounded time for the job, so its answer is either the finished job or a note that
 * it is still running. Callers share the job objects of the registry, and the job's `awaited` flag
 * is true while a call here waits for it.
 */
#include "services/agent/tools/code_tool.h"
#include <QCoreApplication>
#include <chrono>
#include <stdexcept>
#include "platform/async/subscription.h"
#include "platform/async/with_timeout.h"
#include "platform/json_fields.h"
#include "services/agent/delegation/codex_session.h"
#include "services/agent/delegation/coding_job_registry.h"
#include "services/agent/delegation/delegate_step.h"
#include "services/device/coding/codex_janitor.h"
#include "services/device/coding/project_registry.h"

namespace qh {

namespace {

// A text argument, trimmed; absent or null reads as empty, another kind throws.
QString codeToolText(const Json &arguments, const char *key) {
    const Json *value = json::present(arguments, key);
    return json::strictString(value, json::throwWrongKind<std::invalid_argument>(key, "a string"))
        .value_or(QString())
        .trimmed();
}

Json codeToolFailure(const QString &error) { return Json{{"error", toStd(error)}, {"success", false}}; }

QString codeQuoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

// Keeps the order of the given projects. A negative limit lists them all; with 15, a scan that
// found 40 gives the first 15.
Json projectList(const QList<CodeProject> &projects, qsizetype limit = -1) {
    Json list = Json::array();
    for (const CodeProject &project : projects) {
        if (limit >= 0 && list.size() >= size_t(limit)) break;
        list.push_back(Json{{"name", toStd(project.name)}, {"path", toStd(project.path)}});
    }
    return list;
}

// `exactly` picks the wording and nothing else: true for a match found before the disk scan, false
// for one found after it. The candidates are listed without a limit, so the user can be asked
// about each of them.
Json ambiguousProject(const ProjectMatch &match, bool exactly) {
    const QString error = codeQuoted(match.query) +
        (exactly ? QStringLiteral(" matches more than one project. Ask the user which one they mean and pass it exactly.")
                 : QStringLiteral(" matches more than one project. Ask the user which one they mean."));
    return Json{{"error", toStd(error)}, {"candidates", projectList(match.candidates)}, {"success", false}};
}

// Turns the end of the job into `true`, so that withTimeoutOr has a value to set its `false`
// against. The slot is held by value: it stays alive in this coroutine even when the waiting
// caller has given up.
QCoro::Task<bool> codingJobSettled(std::shared_ptr<platform::ResultSlot<void>> done) {
    co_await done->wait();
    co_return true;
}

// Resumes after everything already posted to the event loop, such as steps published just
// before the job ended, has been delivered.
QCoro::Task<> codeToolPostedTurn() {
    // Shared with the posted lambda, so the slot still exists when the event runs, even if this
    // coroutine is gone by then.
    auto turn = std::make_shared<platform::ResultSlot<void>>();
    // Without an application object there is nothing to post to, so the slot is set at once;
    // otherwise the wait below would never end.
    if (auto *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [turn] { turn->setValue({}); }, Qt::QueuedConnection);
    else
        turn->setValue({});
    co_await turn->wait();
}

// Starts the job, passes its steps on while it waits, and answers with its state at the end of the
// wait. The registries are taken by reference and must outlive the whole wait; the other
// parameters are copies held by the coroutine.
QCoro::Task<Json> startInProject(CodingJobRegistry &jobs, ProjectRegistry &projects, QString brief,
                                 CodeProject project, CodeToolCall call) {
    // Confirmed in the registry and in the local copy as well, because it is the copy that goes to
    // jobs.start.
    if (!project.confirmed) {
        projects.confirm(project.path);
        project.confirmed = true;
    }
    // Trimmed and lower-cased, so " Fresh " counts as fresh; another text or no text means not
    // fresh. A value of the wrong type throws here, before a job exists.
    const bool fresh = codeToolText(call.arguments, "session").toLower() == QLatin1String("fresh");
    // Awaited from the start: a job that ends before start answers must not reach the phone.
    auto starting = jobs.start(brief, call.conversationId, fresh, project, call.approvals, /*awaited=*/true);
    const std::shared_ptr<CodingJob> job = co_await std::move(starting);
    // A job that could not start has no one waiting for it any more, so the flag is cleared before
    // the answer leaves.
    if (job->state == CodingJobState::failed) {
        job->awaited = false;
        Json answer = job->snapshot();
        answer["error"] = toStd(job->error.value_or(QStringLiteral("The coding job could not start.")));
        answer["success"] = false;
        co_return answer;
    }

    if (call.onProgress) call.onProgress(QStringLiteral("Handed the job to the coding agent…"));
    job->awaited = true;
    // The callbacks are copied into the listener, and either may be unset. onStep gets each step
    // delivered, onProgress just the titles of steps that are done or failed, so a step that is
    // reported as running and then done gives one progress line.
    platform::Subscription steps = job->listenSteps(
        [onStep = call.onStep, onProgress = call.onProgress](const std::shared_ptr<const DelegateStep> &step) {
            if (onStep) onStep(step);
            if (onProgress && (step->state == DelegateStepState::done || step->state == DelegateStepState::failed))
                onProgress(step->title);
        });
    try {
        // Running out of time is not an error: the job goes on in the background.
        auto settled = codingJobSettled(job->done);
        // The wait lasts at most kCodeForegroundSeconds, which is 360 seconds or six minutes. The
        // returned bool is dropped on purpose of the check further down, which asks the job
        // itself.
        auto bounded = platform::withTimeoutOr(std::move(settled), std::chrono::seconds(kCodeForegroundSeconds), false);
        co_await std::move(bounded);
    } catch (...) {
        // An exception from the wait must not leave the job marked as awaited or the listener
        // attached. It is passed on after both are undone.
        job->awaited = false;
        steps.cancel();
        throw;
    }
    job->awaited = false;
    // The last steps of a job that just ended are still on their way to the chat.
    auto delivered = codeToolPostedTurn();
    co_await std::move(delivered);
    // Cancelled after the posted turn, not before it: cancelling first would cut off the steps
    // that turn waits for.
    steps.cancel();

    // Decided by the job's state, not by the timeout. A job that ends at the very deadline, or
    // during the posted turn, is still answered as finished.
    if (job->isFinished()) {
        // The `true` form of the snapshot is used for finished jobs, here and in the `result`
        // action; the note below refers to the `result` it carries.
        Json answer = job->snapshot(true);
        if (job->state == CodingJobState::completed) {
            answer["note"] = "Done. Tell the user what changed, in their words — the `result` above is the coding "
                             "agent's own summary.";
            answer["success"] = true;
            co_return answer;
        }
        // A stopped job gets its own sentence even if it also holds an error; the error text is
        // for the other unfinished endings, with a general sentence when there is none.
        const QString error = job->state == CodingJobState::stopped
            ? QStringLiteral("The job was stopped before it finished. Anything it already changed stays changed.")
            : job->error.value_or(QStringLiteral("The coding job did not finish."));
        answer["error"] = toStd(error);
        answer["success"] = false;
        co_return answer;
    }
    // Time ran out with the job still going. That counts as success, and the job_id lets a later
    // call ask about it.
    Json answer = job->snapshot();
    answer["note"] = toStd(QStringLiteral("Still working in ") + job->projectName +
                           QStringLiteral(". Tell the user it is running and that they will be notified when it "
                                          "lands — then get on with something else. Check `status` with this job_id "
                                          "if they ask; do not sit in a loop polling."));
    answer["success"] = true;
    co_return answer;
}

// Checks from cheap to costly: the brief, a running job, then the project, with a disk scan as the
// last resort. Each refusal is an answer with `success` false, not an exception.
QCoro::Task<Json> startCodingWork(CodeToolCall call, CodeToolServices services) {
    const QString brief = codeToolText(call.arguments, "brief");
    if (brief.isEmpty())
        co_return codeToolFailure(QStringLiteral(
            "A coding job needs a brief. The coding agent cannot ask you what you meant, so say the whole job in one "
            "go: what to do, and what \"done\" looks like."));
    // No await lies between this check and the call of jobs.start in startInProject. One added
    // there would let another call start its job after this check had passed.
    if (const auto running = services.jobs->running()) {
        const QString error = QStringLiteral("The coding agent is already working on ") + running->projectName +
            QStringLiteral(" (") + running->jobId + QStringLiteral("): ") + codeQuoted(running->brief) +
            QStringLiteral(". Only one coding job runs at a time. Check `status`, or `stop` that one first — do not "
                           "attempt this job yourself instead.");
        co_return Json{{"error", toStd(error)}, {"job_id", toStd(running->jobId)}, {"success", false}};
    }

    ProjectRegistry &projects = *services.projects;
    const QString query = codeToolText(call.arguments, "project");
    // The known projects are tried first. Just when they give no match does a scan follow, after
    // which the same query is resolved once more. An empty query takes this path too and has its
    // own error text.
    ProjectMatch match = projects.resolve(query);
    if (match.ambiguous()) co_return ambiguousProject(match, true);
    if (!match.project) {
        const QList<CodeProject> found = projects.scan();
        match = projects.resolve(query);
        if (match.ambiguous()) co_return ambiguousProject(match, false);
        if (!match.project) {
            const QString error = query.isEmpty()
                ? QStringLiteral("There is no project to work in yet. Ask the user which project they mean — a name "
                                 "or a folder path — and pass it as `project`. Do not go hunting for it with shell "
                                 "commands.")
                : QStringLiteral("I could not find a project called ") + codeQuoted(query) +
                    QStringLiteral(". Ask the user for the folder, or the name as it appears on disk, and pass it "
                                   "as `project`. Do not go hunting for it with shell commands.");
            co_return Json{{"error", toStd(error)}, {"known_projects", projectList(found, 15)}, {"success", false}};
        }
    }
    // The brief was read out before `call` is moved away here; the project is copied into the new
    // coroutine, so it does not depend on `match`.
    auto starting = startInProject(*services.jobs, projects, brief, *match.project, std::move(call));
    co_return co_await std::move(starting);
}

// Serves both `restart` and `kill`, which differ in bringBack. The order is job, session, leftover
// processes: each await finishes before the next step begins, so the reaping looks at what remains
// after the shutdown.
QCoro::Task<Json> restartCodingAgent(CodeToolCall, CodeToolServices services, bool bringBack) {
    const auto running = services.jobs->running();
    if (running) {
        // The answer of the stop is not looked at; the shutdown follows whatever it says.
        // `running` is kept so that the job can be named at the end.
        auto stopping = services.jobs->stop(running->jobId);
        co_await std::move(stopping);
    }
    auto shutting = services.session->shutdown();
    co_await std::move(shutting);
    auto reaping = services.janitor->reapOrphans();
    const int killed = co_await std::move(reaping);

    if (!bringBack) {
        Json answer{{"processes_killed", killed}};
        if (running) answer["stopped_job"] = toStd(running->jobId);
        answer["note"] = "Everything is stopped, including any shells it had open. It starts again by itself the next "
                         "time coding work is asked for.";
        answer["success"] = true;
        co_return answer;
    }
    // An empty optional means that the session is ready; a text is the reason why it is not.
    auto readying = services.session->ensureReady();
    const std::optional<QString> reason = co_await std::move(readying);
    if (reason)
        co_return Json{{"error", toStd(QStringLiteral("Stopped everything, but could not start again: ") + *reason)},
                       {"processes_killed", killed},
                       {"success", false}};
    // A restart that stopped a job is still a success. The job is named and the note changes,
    // since the work does not resume by itself.
    Json answer{{"restarted", true}, {"processes_killed", killed}};
    if (running) answer["stopped_job"] = toStd(running->jobId);
    answer["note"] = running
        ? "The job that was running was stopped — anything it already changed stays changed. Say so, and offer to "
          "start it again."
        : "Fresh session. Project memory is on disk, so \"carry on\" still works.";
    answer["success"] = true;
    co_return answer;
}

// While a job runs, the session and the processes are left alone and just the sweep is done. With
// no job, the session is shut down and leftovers are reaped first.
QCoro::Task<Json> cleanUpAfterCodingAgent(CodeToolServices services) {
    const auto running = services.jobs->running();
    int killed = 0;
    if (!running) {
        auto shutting = services.session->shutdown();
        co_await std::move(shutting);
        auto reaping = services.janitor->reapOrphans();
        killed = co_await std::move(reaping);
    }
    auto sweeping = services.janitor->sweep(/*aggressive=*/true);
    CleanupReport report = co_await std::move(sweeping);
    // Added before the report is turned into JSON and a summary, so both include it: 2 reaped here
    // and 1 counted by the sweep make 3.
    report.processesKilled += killed;
    if (running) report.kept << QStringLiteral("the running job (") + running->jobId + QStringLiteral(") and its process");
    Json answer = report.toJson();
    answer["summary"] = toStd(report.summary());
    answer["note"] = report.didAnything()
        ? "Tell the user what was freed. Session memory for projects they still use was kept."
        : "Nothing needed cleaning — say so plainly rather than implying work was done.";
    answer["success"] = true;
    co_return answer;
}

} // namespace

QCoro::Task<Json> runCodeTool(CodeToolCall call, CodeToolServices services) {
    // Each pointer is filled in on its own, so a caller may pass one service and leave the others
    // to the process's own instances.
    if (!services.jobs) services.jobs = &CodingJobRegistry::instance();
    if (!services.session) services.session = &CodexSession::instance();
    if (!services.projects) services.projects = &ProjectRegistry::instance();
    if (!services.janitor) services.janitor = &CodexJanitor::instance();
    CodingJobRegistry &jobs = *services.jobs;

    // Trimmed and lower-cased, so " Status " is `status`; a missing or blank action means `start`.
    QString action = codeToolText(call.arguments, "action").toLower();
    if (action.isEmpty()) action = QStringLiteral("start");
    // Read before the action is chosen, so a job_id of the wrong type throws for every action,
    // even those that do not use it.
    const QString jobId = codeToolText(call.arguments, "job_id");

    if (action == QLatin1String("start")) {
        auto starting = startCodingWork(std::move(call), services);
        co_return co_await std::move(starting);
    }
    if (action == QLatin1String("status")) {
        // Without a job_id the running job is meant. A finished job can therefore be looked up by
        // its id alone.
        const auto job = jobId.isEmpty() ? jobs.running() : jobs.get(jobId);
        if (!job)
            co_return codeToolFailure(jobId.isEmpty() ? QStringLiteral("No coding job is running.")
                                                      : QStringLiteral("There is no coding job ") + codeQuoted(jobId) +
                                          QLatin1Char('.'));
        Json answer = job->snapshot();
        answer["success"] = true;
        co_return answer;
    }
    if (action == QLatin1String("result")) {
        const auto job = jobId.isEmpty() ? jobs.running() : jobs.get(jobId);
        if (!job) co_return codeToolFailure(QStringLiteral("There is no coding job ") + codeQuoted(jobId) + QLatin1Char('.'));
        if (!job->isFinished()) {
            Json answer = job->snapshot();
            answer["note"] = "Still running. Do not wait in a loop for it — get on with something else and check back.";
            answer["success"] = true;
            co_return answer;
        }
        // Success means here that the result could be read. A job that failed or was stopped also
        // gets `true`, unlike in the answer of `start`, so its own state has to be looked at.
        Json answer = job->snapshot(true);
        answer["success"] = true;
        co_return answer;
    }
    if (action == QLatin1String("steer")) {
        // `message` stands in when `brief` is absent or null. A brief that is present but blank
        // does not fall back to it.
        QString text = codeToolText(call.arguments, "brief");
        if (!json::present(call.arguments, "brief")) text = codeToolText(call.arguments, "message");
        auto steering = jobs.steer(jobId, text);
        co_return co_await std::move(steering);
    }
    if (action == QLatin1String("stop")) {
        // An empty id is replaced by that of the running job; if there is none, the call is
        // refused before the registry is asked to stop anything.
        QString id = jobId;
        if (id.isEmpty()) {
            if (const auto running = jobs.running()) id = running->jobId;
        }
        if (id.isEmpty()) co_return codeToolFailure(QStringLiteral("No coding job is running, so there is nothing to stop."));
        auto stopping = jobs.stop(id);
        co_return co_await std::move(stopping);
    }
    if (action == QLatin1String("restart") || action == QLatin1String("kill")) {
        auto restarting = restartCodingAgent(std::move(call), services, action == QLatin1String("restart"));
        co_return co_await std::move(restarting);
    }
    if (action == QLatin1String("cleanup")) {
        auto cleaning = cleanUpAfterCodingAgent(services);
        co_return co_await std::move(cleaning);
    }
    // Snapshots go out in the registry's order. The count covers the state `running` alone, so it
    // can be lower than the number of jobs listed.
    if (action == QLatin1String("list")) {
        Json snapshots = Json::array();
        int running = 0;
        for (const auto &job : jobs.list()) {
            snapshots.push_back(job->snapshot());
            if (job->state == CodingJobState::running) ++running;
        }
        co_return Json{{"jobs", std::move(snapshots)}, {"running", running}, {"success", true}};
    }
    co_return codeToolFailure(QStringLiteral("Unknown action ") + codeQuoted(action) +
                              QStringLiteral(". Use start, status, result, stop or list."));
}

} // namespace qh
