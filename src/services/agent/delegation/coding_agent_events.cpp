// How the coding agent's notifications become a job's steps and state, and how its approval
// requests go through the approval gate. Part of CodingJobRegistry.
#include <QRegularExpression>
#include <QStringList>
#include "platform/json_fields.h"
#include "services/agent/delegation/coding_job_registry.h"
#include "services/agent/runs/contract_tables.h"
#include "services/device/coding/codex_shim.h"
#include "services/shell/command_rules.h"

namespace qh {

namespace {

// The limit counts UTF-16 units of the text, and the ellipsis comes on top: 130 units with a max
// of 120 give 121.
QString codingClip(const QString &text, int max) { return text.size() > max ? text.left(max) + QStringLiteral("…") : text; }

// Empty text still gives one line of two spaces, because split returns a single empty part.
QString codingIndent(const QString &text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) line.prepend(QStringLiteral("  "));
    return lines.join(QLatin1Char('\n'));
}

// The pair "\r\n" is replaced first so that it becomes one space; the single-character passes
// would make two of it.
QString codingOneLine(const QString &text) {
    QString flat = text;
    flat.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    flat.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return flat;
}

// Makes the step row for a shell command: running, refused or ran. The title holds the unwrapped
// command on one line, clipped to 120, while the detail keeps the full command. Output is clipped
// to 3000 before it is indented, so the added spaces do not use up the limit.
std::optional<CodingJobRegistry::_Row> codingCommandRow(const Json &item, bool completed) {
    const QString full = json::text(item, "command").trimmed();
    const QString shortForm = codingClip(codingOneLine(unwrapShellInvocation(full)), 120);
    const QString output = json::text(item, "aggregatedOutput").trimmed();
    const QString status = json::text(item, "status").trimmed();
    QString detail = QStringLiteral("  ") + full;
    if (!output.isEmpty()) detail += QStringLiteral("\n\n") + codingIndent(codingClip(output, 3000));
    // A running row leaves out the output even if the item already carries some; the completed row
    // brings it.
    if (!completed) return CodingJobRegistry::_Row{QStringLiteral("Running: ") + shortForm, QStringLiteral("  ") + full, false};
    if (status == QLatin1String("declined"))
        return CodingJobRegistry::_Row{QStringLiteral("Refused: ") + shortForm,
                                       QStringLiteral("  ") + full + QStringLiteral("\n\n  You did not allow this."), true};
    const Json *exit = json::member(item, "exitCode");
    // Only a numeric zero is a success. An exitCode of 2 gives "Ran: make  →  exit 2" and a failed
    // row; a missing or null code shows "exit null" and fails too.
    const bool zero = exit && exit->is_number() && exit->get<double>() == 0;
    const QString exitText = exit && !exit->is_null() ? json::text(exit) : QStringLiteral("null");
    const QString title = zero ? QStringLiteral("Ran: ") + shortForm
                               : QStringLiteral("Ran: ") + shortForm + QStringLiteral("  →  exit ") + exitText;
    return CodingJobRegistry::_Row{title, detail, !zero};
}

// Makes the step row for an edit. The title shows only the last part of each path, so "src/a.cpp"
// and "lib/b.h" give "Changed a.cpp, b.h". The detail prefers the diffs, falls back to the full
// paths, and is none when there are neither.
std::optional<CodingJobRegistry::_Row> codingFileChangeRow(const Json &item, bool completed) {
    QStringList names, labels, diffs;
    int count = 0;
    if (const Json *changes = json::array(json::member(item, "changes"))) {
        for (const Json &change : *changes) {
            // Counted before the entry is checked, so unusable entries still show in the fallback
            // label: three changes without a path give "3 file(s)".
            ++count;
            if (!change.is_object()) continue;
            const Json *path = json::member(change, "path");
            // "file" is read only when "path" is absent; a path that is present but empty does not
            // fall back to it.
            const QString name = json::text(path ? path : json::member(change, "file")).trimmed();
            if (!name.isEmpty()) {
                names << name;
                // Splits on both slash kinds, so Windows and Unix paths both shorten to their file
                // name.
                labels << name.split(QRegularExpression(QStringLiteral("[/\\\\]"))).last();
            }
            const QString diff = json::text(change, "diff").trimmed();
            if (!diff.isEmpty()) diffs << diff;
        }
    }
    const QString label = labels.isEmpty() ? QString::number(count) + QStringLiteral(" file(s)") : labels.join(QStringLiteral(", "));
    std::optional<QString> detail;
    if (!diffs.isEmpty()) detail = diffs.join(QLatin1Char('\n'));
    else if (!names.isEmpty()) detail = codingIndent(names.join(QLatin1Char('\n')));
    if (!completed) return CodingJobRegistry::_Row{QStringLiteral("Editing ") + label, detail, false};
    if (json::text(item, "status").trimmed() == QLatin1String("declined"))
        return CodingJobRegistry::_Row{QStringLiteral("Edit refused: ") + label, detail, true};
    return CodingJobRegistry::_Row{QStringLiteral("Changed ") + label, detail, false};
}

} // namespace

// Takes the word from the shared status table so that steps use the same label, with a fixed word
// when the table has a blank one.
QString _stoppedWord() {
    const QString label = Contract::status(QStringLiteral("stopped")).label.trimmed();
    return label.isEmpty() ? QStringLiteral("Stopped") : label;
}

// Turns one agent item into a step row; none means that no step is shown for it, which is also the
// answer for an unknown type. Messages, reasoning and compaction give a row only once completed,
// so _onEvent has no begun step to close for them and logs them in one go.
std::optional<CodingJobRegistry::_Row> CodingJobRegistry::_describe(const Json &item, bool completed) {
    const QString type = json::text(item, "type");
    if (type == QLatin1String("commandExecution")) return codingCommandRow(item, completed);
    if (type == QLatin1String("fileChange")) return codingFileChangeRow(item, completed);
    if (type == QLatin1String("agentMessage")) {
        const QString text = json::text(item, "text").trimmed();
        if (!completed || text.isEmpty()) return std::nullopt;
        return _Row{QStringLiteral("Said: ") + codingClip(codingOneLine(text), 120), codingIndent(text), false};
    }
    if (type == QLatin1String("reasoning")) {
        if (!completed) return std::nullopt;
        QStringList parts;
        if (const Json *summary = json::array(json::member(item, "summary")))
            for (const Json &s : *summary) {
                // Summary parts that are not objects, or whose text is blank, are left out; if
                // none remain there is no row.
                const QString t = s.is_object() ? json::text(s, "text").trimmed() : QString();
                if (!t.isEmpty()) parts << t;
            }
        if (parts.isEmpty()) return std::nullopt;
        const QString text = parts.join(QLatin1Char('\n'));
        return _Row{QStringLiteral("Thought: ") + codingClip(codingOneLine(text), 120), codingIndent(text), false};
    }
    if (type == QLatin1String("webSearch")) {
        const QString query = json::text(item, "query").trimmed();
        if (query.isEmpty()) return std::nullopt;
        return _Row{(completed ? QStringLiteral("Searched the web: ") : QStringLiteral("Searching the web: ")) +
                        QLatin1Char('"') + query + QLatin1Char('"'),
                    std::nullopt, false};
    }
    if (type == QLatin1String("contextCompaction")) {
        if (!completed) return std::nullopt;
        return _Row{QStringLiteral("Compacted its own history to keep going"), std::nullopt, false};
    }
    if (type == QLatin1String("mcpToolCall")) {
        const QString tool = json::text(item, "tool").trimmed();
        const QString server = json::text(item, "server").trimmed();
        if (tool.isEmpty()) return std::nullopt;
        const QString name = server.isEmpty() ? tool : server + QStringLiteral(" · ") + tool;
        return _Row{(completed ? QStringLiteral("Used ") : QStringLiteral("Using ")) + name, std::nullopt, false};
    }
    return std::nullopt;
}

// Applies one notification to the job it was registered for. Items, plans and errors become steps,
// while the process exit and the end of the turn both lead to _finish. The job and run come from
// the listener's captures, so events still reach a job that has left the registry's list.
void CodingJobRegistry::_onEvent(const std::shared_ptr<CodingJob> &job, const CodexEvent &event,
                                 const std::shared_ptr<JobRun> &run) {
    // Drops events of another thread. An event that names no thread, or that arrives before the
    // job knows its own thread id, goes through.
    const QString thread = json::text(event.params, "threadId").trimmed();
    if (!thread.isEmpty() && job->codexThreadId && !job->codexThreadId->isEmpty() && thread != *job->codexThreadId)
        return;
    const QString &method = event.method;
    if (method == QLatin1String("__exited__")) {
        // A job already stopped or failed keeps its state and error. _finish still runs for it,
        // because its budget and timer have to be released.
        if (job->state == CodingJobState::running) {
            job->state = CodingJobState::failed;
            const std::optional<QString> message = json::optText(json::member(event.params, "message"));
            job->error = message.value_or(QStringLiteral("The coding agent stopped unexpectedly."));
        }
        _finish(job, run);
        return;
    }
    if (method == QLatin1String("item/started") || method == QLatin1String("item/completed")) {
        const Json *item = json::object(json::member(event.params, "item"));
        if (!item) return;
        const QString id = json::text(*item, "id").trimmed();
        const bool completed = method == QLatin1String("item/completed");
        if (const std::optional<_Row> row = _describe(*item, completed)) {
            if (completed) {
                // take removes the link as the step is closed. An item with no begun step, because
                // it had no id or gave no row at its start, is logged as a finished step instead.
                const QString step = id.isEmpty() ? QString() : job->itemSteps.take(id);
                if (!step.isEmpty()) job->endStep(step, row->detail, row->failed, row->title);
                else job->logStep(row->title, row->detail, row->failed);
            } else {
                const QString step = job->beginStep(row->title, row->detail);
                // Remembered so that the completion of the same item closes this step instead of
                // adding another.
                if (!id.isEmpty()) job->itemSteps.insert(id, step);
            }
        }
        // Each non-empty message replaces the one before, so the result ends up as the last thing
        // the agent said.
        if (completed && json::text(*item, "type") == QLatin1String("agentMessage")) {
            const QString text = json::text(*item, "text").trimmed();
            if (!text.isEmpty()) job->result = text;
        }
        return;
    }
    if (method == QLatin1String("turn/plan/updated")) {
        const Json *plan = json::array(json::member(event.params, "plan"));
        if (!plan || plan->empty()) return;
        QStringList steps;
        for (const Json &entry : *plan) {
            if (!entry.is_object()) continue;
            const Json *step = json::member(entry, "step");
            // "text" is read only when an entry has no "step". Blank entries are not counted, so
            // three entries with one blank give "Planned 2 step(s)".
            const QString text = json::text(step ? step : json::member(entry, "text")).trimmed();
            if (!text.isEmpty()) steps << QStringLiteral("  • ") + text;
        }
        job->logStep(QStringLiteral("Planned %1 step(s)").arg(steps.size()),
                     steps.isEmpty() ? std::nullopt : std::optional<QString>(steps.join(QLatin1Char('\n'))));
        return;
    }
    if (method == QLatin1String("error")) {
        const QString message = json::text(json::path(event.params, {"error", "message"})).trimmed();
        const bool willRetry = json::isTrue(event.params, "willRetry");
        if (!message.isEmpty())
            job->logStep(willRetry ? QStringLiteral("Hit a problem, retrying") : QStringLiteral("Error"), message, !willRetry);
        // A final error is only noted here and the state stays as it is; the end of the turn
        // decides it. An error that will be retried leaves job->error alone.
        if (!willRetry) job->error = message.isEmpty() ? QStringLiteral("The coding agent reported an error.") : message;
        return;
    }
    if (method == QLatin1String("turn/completed")) {
        const QString status = json::text(json::path(event.params, {"turn", "status"})).trimmed();
        // Only a running job takes its state from the turn. After the time limit or a stop, the
        // turn usually ends later, and that must not overwrite the reason already recorded.
        if (job->state == CodingJobState::running) {
            if (status == QLatin1String("completed")) job->state = CodingJobState::completed;
            else if (status == QLatin1String("interrupted")) job->state = CodingJobState::stopped;
            else {
                job->state = CodingJobState::failed;
                // An error reported earlier in the turn is kept; the turn's own message, or a
                // general sentence, only fills a gap.
                if (!job->error) {
                    const QString message = json::text(json::path(event.params, {"turn", "error", "message"})).trimmed();
                    job->error = message.isEmpty() ? QStringLiteral("The job did not finish.") : message;
                }
            }
        }
        // Stored before _finish, which settles the job before _turnEnded writes the figure again.
        // Whoever settling wakes therefore reads the amount spent up to this event.
        job->creditsSpent = run->budget->spent();
        _finish(job, run);
    }
}

// Sends one request through the approval gate and shows the wait as a step. The step begins only
// when the gate calls onAsked, so a request decided without asking leaves no waiting step. The
// callers turn the outcome into the agent's reply.
QCoro::Task<GateOutcome> CodingJobRegistry::_throughTheGate(std::shared_ptr<CodingJob> job, ApprovalFacts facts) {
    // The context of the code tool call that started this job, never a later or earlier one.
    const std::shared_ptr<JobRun> jobRun = _runs.value(job->jobId);
    // Once the run has been removed, an empty context is used in its place.
    const ApprovalRun context = jobRun ? jobRun->approvals : ApprovalRun{};
    ApprovalRun run;
    // Set on every request; only the taint, the person's messages and, if the job has none, the
    // conversation id come from the starting call.
    run.attended = true;
    run.tainted = context.tainted;
    run.personsMessages = context.personsMessages;
    run.conversationId = job->conversationId.isEmpty() ? context.conversationId : std::optional(job->conversationId);
    // Shared with the callback, which fills it while this coroutine is suspended. If it is still
    // empty after the gate returns, there is no step to close.
    auto step = std::make_shared<QString>();
    // Copied out because facts is moved into the gate below, and the target is needed again when
    // the step ends.
    const QString target = facts.target;
    auto onAsked = [job, step, target](const QString &) {
        job->approvalsAsked += 1;
        *step = job->beginStep(QStringLiteral("Waiting for your approval"), target, DelegateStepState::waiting);
    };
    // With no gate there is nobody to ask, so the request counts as unreachable; it is not let
    // through.
    if (!_hooks.gate) co_return GateOutcome::answered(ApprovalAnswer::unreachable);
    auto checking = _hooks.gate(std::move(facts), std::move(run), QStringLiteral("code"), onAsked);
    const GateOutcome outcome = co_await std::move(checking);
    if (!step->isEmpty()) {
        QString title = QStringLiteral("You allowed it");
        switch (outcome.answer.value_or(ApprovalAnswer::allowed)) {
        case ApprovalAnswer::unreachable: title = QStringLiteral("Could not reach you to ask, so it was refused"); break;
        case ApprovalAnswer::timedOut: title = QStringLiteral("No answer in five minutes, so it was refused"); break;
        case ApprovalAnswer::denied: title = QStringLiteral("You declined it"); break;
        case ApprovalAnswer::stopped: title = _stoppedWord(); break;
        // Both kinds of yes keep the title set above. Whether the step counts as failed comes from
        // outcome.allows, not from the title.
        case ApprovalAnswer::allowed:
        case ApprovalAnswer::always: break;
        }
        job->endStep(*step, target, !outcome.allows, title);
    }
    co_return outcome;
}

// Answers the agent's request to run a command. The rules judge the inner command against the
// project folder, while the person sees the command as the agent sent it, set through withTarget.
QCoro::Task<std::optional<QString>> CodingJobRegistry::_decideCommand(std::shared_ptr<CodingJob> job, CommandApprovalRequest request) {
    const ApprovalFacts facts =
        CommandRules::facts(request.innerCommand(), job->projectPath, job->projectPath).withTarget(request.command);
    auto gating = _throughTheGate(job, facts);
    const GateOutcome outcome = co_await std::move(gating);
    // A refusal by rule is counted as asked and refused and logged here with its reason, so the
    // person can see why the agent was held back.
    if (outcome.refusedByRule) {
        job->approvalsAsked += 1;
        job->approvalsRefused += 1;
        job->logStep(QStringLiteral("Refused: ") + outcome.reason, QStringLiteral("  ") + request.command, true);
        co_return QStringLiteral("decline");
    }
    // The reply depends on how the yes came about. An allow without an answer gives
    // "acceptForSession"; one with an answer gives "accept", or the amendment form when the
    // request proposed an amendment.
    if (outcome.allows && !outcome.answer) co_return QStringLiteral("acceptForSession");
    if (outcome.allows)
        co_return request.proposedExecpolicyAmendment.isEmpty() ? QStringLiteral("accept")
                                                                : QStringLiteral("acceptWithExecpolicyAmendment");
    // Reached by every other refusal, so a timeout or an unreachable person counts as refused just
    // as a plain no does.
    job->approvalsRefused += 1;
    co_return QStringLiteral("decline");
}

// Answers the agent's request to write outside its project. With the root "/srv/data" and the
// reason "Needs fixtures", the person reads "Needs fixtures", a blank line and "It wants write
// access to /srv/data."
QCoro::Task<std::optional<QString>> CodingJobRegistry::_decideFileChange(std::shared_ptr<CodingJob> job, FileChangeApprovalRequest request) {
    const QString root = request.grantRoot;
    const QString shown = root.isEmpty() ? QStringLiteral("outside the project") : root;
    const QString sentence = QStringLiteral("It wants write access to ") + shown + QLatin1Char('.');
    ApprovalFacts facts = ApprovalFacts::of(ApprovalClass::editOutside,
                                            QStringLiteral("Let the coding agent change files outside ") + job->projectName,
                                            request.reason.isEmpty() ? sentence : request.reason + QStringLiteral("\n\n") + sentence,
                                            QStringLiteral("it is outside the project it was given"));
    // Set only when the request names a folder; without one there is nothing specific to note.
    if (!root.isEmpty()) facts.rememberNote = root;
    auto gating = _throughTheGate(job, facts);
    const GateOutcome outcome = co_await std::move(gating);
    if (outcome.allows) co_return QStringLiteral("acceptForSession");
    // Only a refusal that carries an answer is added to the count; the agent gets "decline" either
    // way.
    if (outcome.answer) job->approvalsRefused += 1;
    co_return QStringLiteral("decline");
}

} // namespace qh
