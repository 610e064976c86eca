/*
 * Starts coding jobs on the shared agent session and follows each one to its end. start opens a
 * thread and a turn and returns while the turn runs; the agent's events then reach _finish, which
 * settles the job, closes its budget and may announce it. The time limit, stop and sign-out can
 * set the final state earlier, and the later end of the turn then only winds up the run. The
 * approval callbacks and _events hold one job's handlers at a time, so a new start replaces those
 * of the job before.
 */
#include "services/agent/delegation/coding_job_registry.h"

#include <QDebug>
#include <algorithm>
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "services/agent/delegation/codex_session.h"
#include "services/device/approval/approval_gate.h"
#include "services/device/channel/user_ping.h"
#include "services/device/coding/codex_app_server.h"
#include "services/device/coding/codex_shim.h"
#include "services/device/coding/project_registry.h"

namespace qh {

namespace {

// Lets old and new forms of a chat id compare equal: "c_legacy_42" loses its nine-character prefix
// and becomes "42".
QString codingChatCanon(const QString &id) {
    QString canon = id.trimmed();
    if (canon.startsWith(QLatin1String("c_legacy_"))) canon = canon.mid(9);
    return canon;
}

QString codingQuoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

} // namespace

// Blank ids match nothing, not even each other, so a job without a conversation is not taken for
// the current chat's.
bool sameChat(const QString &a, const QString &b) {
    const QString canon = codingChatCanon(a);
    return !canon.isEmpty() && canon == codingChatCanon(b);
}

CodingJobRegistry::Hooks CodingJobRegistry::installed() {
    Hooks hooks;
    hooks.gate = [](ApprovalFacts facts, ApprovalRun run, QString kind, std::function<void(const QString &)> onAsked) {
        return ApprovalGate::check(std::move(facts), std::move(run), std::move(kind), std::move(onAsked));
    };
    // This lambda may be a coroutine because it captures nothing: its arguments live in the
    // coroutine frame, not in the stored callback.
    hooks.ping = [](QString title, QString body, QString route) -> QCoro::Task<bool> {
        auto sending = UserPing::send(std::move(title), std::move(body), std::move(route));
        const Json answer = co_await std::move(sending);
        co_return json::isTrue(answer, "ok");
    };
    hooks.noteSession = [](const QString &folder, const QString &threadId) { ProjectRegistry::instance().noteSession(folder, threadId); };
    return hooks;
}

CodingJobRegistry::CodingJobRegistry(CodexSession &session, Hooks hooks) : _session(session), _hooks(std::move(hooks)) {}

CodingJobRegistry::~CodingJobRegistry() {
    *_alive = false;
    _events.cancel();
    // The limit timers and the server's callbacks refer to this registry, so they are cut off
    // before its members go.
    for (const auto &run : std::as_const(_runs)) run->limit.cancel();
    if (auto server = _session.server()) {
        server->onCommandApproval = nullptr;
        server->onFileChangeApproval = nullptr;
    }
}

CodingJobRegistry &CodingJobRegistry::instance() {
    // The session is created first as the constructor argument, so it is destroyed after this
    // registry, whose destructor still uses it.
    static CodingJobRegistry registry(CodexSession::instance());
    return registry;
}

// Makes a job and gets its turn going; it does not wait for the work to finish. A start that fails
// is told through the returned job's state and error, so callers must look at those.
QCoro::Task<std::shared_ptr<CodingJob>> CodingJobRegistry::start(QString brief, QString conversationId, bool fresh,
                                                                 CodeProject project, ApprovalRun approvals,
                                                                 bool awaited) {
    _evict();
    const QString id = QStringLiteral("code_") + QString::number(++_counter);
    auto job = std::make_shared<CodingJob>(brief, conversationId, id, project.name, project.path, platform::now());
    job->awaited = awaited;
    // Listed before the first wait, so running() already finds the job while the agent is still
    // coming up.
    _jobs.append(job);
    // The registry may be destroyed while this coroutine is suspended. An expired reference means
    // that no member may be touched, so the checks below return only the job.
    const std::weak_ptr<bool> alive = _alive;

    auto readying = _session.ensureReady(project.path);
    const std::optional<QString> notReady = co_await std::move(readying);
    if (alive.expired()) co_return job;
    // Read after the wait, because ensureReady may have replaced the server or made the bridge.
    const std::shared_ptr<CodexAppServer> server = _session.server();
    const std::shared_ptr<CodexShim> shim = _session.shim();
    if (notReady || !server || !shim) {
        job->state = CodingJobState::failed;
        job->error = notReady.value_or(QStringLiteral("The coding agent is not running."));
        job->finishedAt = platform::now();
        co_return job;
    }

    // Holds what belongs to this job's turn alone: its budget, its approval context and its limit
    // timer. It is stored under the job id before the callbacks are set, since _throughTheGate
    // looks it up there.
    auto run = std::make_shared<JobRun>();
    run->budget = shim->openBudget();
    run->approvals = std::move(approvals);
    _runs.insert(id, run);

    // Plain lambdas: a coroutine lambda's captures would die with the callback it is stored in.
    server->onCommandApproval = [this, job](CommandApprovalRequest request) {
        return _decideCommand(job, std::move(request));
    };
    server->onFileChangeApproval = [this, job](FileChangeApprovalRequest request) {
        return _decideFileChange(job, std::move(request));
    };
    // Listening begins before the thread is opened, so events sent during the start are not
    // missed.
    _events = server->listen([this, job, run](const CodexEvent &event) { _onEvent(job, event, run); });

    try {
        QString threadId;
        bool resumed = false;
        // A remembered thread is resumed unless a fresh one was asked for. If resuming fails, the
        // error is dropped and a new thread is started, so an outdated id does not fail the job.
        if (!fresh && !project.codexThreadId.isEmpty()) {
            try {
                auto resuming = server->resumeThread(project.path, _session.model(), project.codexThreadId);
                threadId = co_await std::move(resuming);
                resumed = true;
                job->logStep(QStringLiteral("Picked up where we left off in ") + project.name);
            } catch (const std::exception &) {
            }
        }
        if (!resumed) {
            auto starting = server->startThread(project.path, _session.model());
            threadId = co_await std::move(starting);
            job->logStep(QStringLiteral("Started a new session in ") + project.name);
        }
        // Set before the turn starts, so that _onEvent can tell this turn's events from those of
        // other threads.
        job->codexThreadId = threadId;
        // The thread is open: a list that cannot be saved loses only the resume next time.
        try {
            if (_hooks.noteSession) _hooks.noteSession(project.path, threadId);
        } catch (const std::exception &e) {
            qDebug().noquote() << "[coding] the session was not remembered:" << e.what();
        }
        auto turning = server->startTurn(brief, threadId);
        const QString turnId = co_await std::move(turning);
        if (alive.expired()) co_return job;
        job->codexTurnId = turnId;
    } catch (const std::exception &e) {
        if (alive.expired()) co_return job;
        // An event may have ended the job during the wait, for example when the process exited;
        // the state and error it set are kept.
        if (job->state == CodingJobState::running) {
            job->state = CodingJobState::failed;
            job->error = QStringLiteral("The coding agent could not start the job: ") + QString::fromUtf8(e.what());
            job->finishedAt = platform::now();
        }
        // With no turn running, no closing event can be relied on to release the budget and the
        // run, so it is done here.
        shim->closeBudget(run->budget);
        _runs.remove(id);
        co_return job;
    }

    // The time counts from the accepted turn, not from the call to start. The timer is kept in the
    // run so that _turnEnded can cancel it.
    run->limit = platform::Clock::current().singleShot(std::chrono::seconds(kLimitSeconds), [this, alive, job, run] {
        if (!alive.expired()) _onLimit(job, run);
    });
    co_return job;
}

// Fails a job that has used up its time and asks the agent to interrupt the turn. It does not
// settle the job; that happens in _finish when the turn's end arrives, and the failed state set
// here then stays.
void CodingJobRegistry::_onLimit(const std::shared_ptr<CodingJob> &job, const std::shared_ptr<JobRun> &run) {
    if (run->turnFinished) return;
    if (job->state == CodingJobState::running) {
        job->state = CodingJobState::failed;
        job->error = QStringLiteral("The job ran for two hours without finishing and was stopped.");
        job->finishedAt = platform::now();
    }
    // Its own budget only, and it keeps refusing until the turn really ends: a turn past the
    // limit must not go on calling the model without a ceiling.
    job->creditsSpent = run->budget->spent();
    run->budget->refuseFurther();
    const std::shared_ptr<CodexAppServer> server = _session.server();
    // An interrupt needs both the thread and the turn id. Nobody waits for it, since a timer
    // callback cannot.
    if (server && job->codexThreadId && job->codexTurnId && !job->codexTurnId->isEmpty())
        platform::fireAndForget(server->interrupt(*job->codexThreadId, *job->codexTurnId),
                                QStringLiteral("[coding] interrupt at the limit"));
}

// Winds up a run once, however many closing events arrive: turnFinished makes later calls return
// at once and keeps the budget from being closed twice.
void CodingJobRegistry::_turnEnded(const std::shared_ptr<CodingJob> &job, const std::shared_ptr<JobRun> &run) {
    if (run->turnFinished) return;
    run->turnFinished = true;
    run->limit.cancel();
    job->creditsSpent = run->budget->spent();
    // After a shutdown the bridge is gone and cannot close the budget, so the budget itself is
    // told to refuse more calls.
    if (const auto shim = _session.shim()) shim->closeBudget(run->budget);
    else run->budget->refuseFurther();
    _runs.remove(job->jobId);
}

// The common end for a finished turn and an exited process. A job already settled by stop or
// sign-out is not announced, but its run is still wound up.
void CodingJobRegistry::_finish(const std::shared_ptr<CodingJob> &job, const std::shared_ptr<JobRun> &run) {
    // Read before settling: settling wakes the code tool's wait at once, which clears `awaited`.
    const bool announce = !job->done->isSet() && !job->awaited;
    job->settle();
    _turnEnded(job, run);
    if (announce) _announce(job);
}

// Tells the person how a job ended that nobody was waiting for. A result is trimmed and cut at 200
// units plus an ellipsis; anything but a completed job uses its error or a general sentence.
void CodingJobRegistry::_announce(const std::shared_ptr<CodingJob> &job) {
    if (!_hooks.ping) return;
    const bool completed = job->state == CodingJobState::completed;
    const QString title = completed ? QStringLiteral("Finished working on ") + job->projectName
                                    : QStringLiteral("Could not finish ") + job->projectName;
    QString body;
    if (completed) {
        body = job->result.value_or(QString()).trimmed();
        if (body.isEmpty()) body = QStringLiteral("The coding job is done.");
        else if (body.size() > 200) body = body.left(200) + QStringLiteral("…");
    } else {
        body = job->error.value_or(QStringLiteral("The coding job stopped early."));
    }
    platform::fireAndForget(_hooks.ping(title, body, QStringLiteral("agent")), QStringLiteral("[coding] announce"));
}

// Ends a job by force: it asks for an interrupt, marks and settles the job, then takes the whole
// agent down. An unknown id is an error, while a job that has already ended is a success that
// reports its own state.
QCoro::Task<Json> CodingJobRegistry::stop(QString jobId) {
    const std::shared_ptr<CodingJob> job = get(jobId);
    if (!job)
        co_return Json{{"error", toStd(QStringLiteral("There is no coding job ") + codingQuoted(jobId) + QLatin1Char('.'))},
                       {"success", false}};
    if (job->state != CodingJobState::running)
        co_return Json{{"job_id", toStd(jobId)},
                       {"state", toStd(codingJobStateName(job->state))},
                       {"note", "It had already finished, so there was nothing to stop."},
                       {"success", true}};
    const std::weak_ptr<bool> alive = _alive;
    const std::shared_ptr<CodexAppServer> server = _session.server();
    if (server && job->codexThreadId && job->codexTurnId) {
        // A failed interrupt is ignored, because the shutdown below ends the process anyway.
        try {
            auto interrupting = server->interrupt(*job->codexThreadId, *job->codexTurnId);
            co_await std::move(interrupting);
        } catch (const std::exception &) {
        }
    }
    if (alive.expired()) co_return Json{{"job_id", toStd(jobId)}, {"state", "stopped"}, {"success", true}};
    // Checked again because the turn may have ended during the wait. Marking the job before the
    // shutdown also keeps an exit event from recording it as failed.
    if (job->state == CodingJobState::running) {
        job->state = CodingJobState::stopped;
        job->finishedAt = platform::now();
    }
    // Settled before the shutdown is awaited, so whoever waits for the job need not wait for the
    // process to end.
    job->settle();
    // An interrupt is only a request, and one sent before the turn had an id is none at all:
    // the agent and every process and model call it started end here. One job runs at a
    // time, so no other work goes with it; the next start brings the agent up again.
    auto ending = _session.shutdown();
    co_await std::move(ending);
    co_return Json{{"job_id", toStd(jobId)},
                   {"state", "stopped"},
                   {"note", "It has stopped, and so has every command it was running. Anything it already changed "
                            "stays changed — nothing is undone."},
                   {"success", true}};
}

// Stops and drops all listed jobs at sign-out. It cannot wait, so the interrupts are sent on their
// own and the jobs are marked and settled at once.
void CodingJobRegistry::forgetPerson() {
    const std::shared_ptr<CodexAppServer> server = _session.server();
    for (const std::shared_ptr<CodingJob> &job : std::as_const(_jobs)) {
        if (job->state != CodingJobState::running) continue;
        if (server && job->codexThreadId && job->codexTurnId)
            platform::fireAndForget(server->interrupt(*job->codexThreadId, *job->codexTurnId),
                                    QStringLiteral("[coding] stop at sign-out"));
        job->state = CodingJobState::stopped;
        job->finishedAt = platform::now();
        // Settled, so its later end announces nothing.
        job->settle();
    }
    // Clears only the list. A run stays in _runs until its turn ends, and the listener still holds
    // its job, so a late event has a valid object to work on.
    _jobs.clear();
}

// Passes a remark to the turn in progress. An empty job id means whichever job is running; a given
// id must match a listed job that is still running.
QCoro::Task<Json> CodingJobRegistry::steer(QString jobId, QString text) {
    text = text.trimmed();
    if (text.isEmpty()) co_return Json{{"error", "Steering needs something to say."}, {"success", false}};
    const std::shared_ptr<CodingJob> job = jobId.isEmpty() ? running() : get(jobId);
    if (!job) {
        const QString why = jobId.isEmpty()
            ? QStringLiteral("Nothing is running, so there is nothing to steer. Start a job instead.")
            : QStringLiteral("There is no job ") + codingQuoted(jobId) + QLatin1Char('.');
        co_return Json{{"error", toStd(why)}, {"success", false}};
    }
    if (job->state != CodingJobState::running)
        co_return Json{{"job_id", toStd(job->jobId)},
                       {"state", toStd(codingJobStateName(job->state))},
                       {"error", "That job has already finished, so it cannot be steered. Start a new one with what "
                                 "you want changed."},
                       {"success", false}};
    const std::shared_ptr<CodexAppServer> server = _session.server();
    // The ids are missing while the thread and turn are still being opened, so a job cannot be
    // steered during that time.
    if (!server || !job->codexThreadId || !job->codexTurnId)
        co_return Json{{"error", "The job is not connected, so it cannot be steered."}, {"success", false}};
    try {
        auto steering = server->steer(text, *job->codexThreadId, *job->codexTurnId);
        co_await std::move(steering);
    } catch (const std::exception &e) {
        const QString why = QString::fromUtf8(e.what());
        // The failed remark is logged too, so the job's steps show that it did not get through.
        job->logStep(QStringLiteral("Could not pass on: ") + text, why, true);
        co_return Json{{"job_id", toStd(job->jobId)}, {"error", toStd(QStringLiteral("Could not pass that on: ") + why)},
                       {"success", false}};
    }
    // Logged only after the agent took it, so "You said" does not appear for a remark that failed.
    job->logStep(QStringLiteral("You said: ") + text);
    co_return Json{{"job_id", toStd(job->jobId)},
                   {"state", toStd(codingJobStateName(job->state))},
                   {"note", "Passed on. It will take that into account from its next step — work already done is not "
                            "undone."},
                   {"success", true}};
}

// Gives the kept jobs, newest first. Sorting works on a copy, so _jobs stays in the order of
// starting; the stable sort keeps that order for equal start times.
QList<std::shared_ptr<CodingJob>> CodingJobRegistry::list() {
    _evict();
    QList<std::shared_ptr<CodingJob>> jobs = _jobs;
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const auto &a, const auto &b) { return a->startedAt.micros() > b->startedAt.micros(); });
    return jobs;
}

// Goes by state, not by done: a job past its time limit no longer counts as running even if its
// turn has not ended yet.
std::shared_ptr<CodingJob> CodingJobRegistry::running() const {
    for (const auto &job : _jobs)
        if (job->state == CodingJobState::running) return job;
    return nullptr;
}

// Gives the running job only to the chat that started it, with old and new id forms treated as
// equal; other chats get null.
std::shared_ptr<CodingJob> CodingJobRegistry::runningFor(const QString &conversationId) const {
    const auto job = running();
    return job && sameChat(job->conversationId, conversationId) ? job : nullptr;
}

// Finds only jobs still listed: one that was evicted or cleared at sign-out gives null, which stop
// and steer report as unknown.
std::shared_ptr<CodingJob> CodingJobRegistry::get(const QString &jobId) const {
    for (const auto &job : _jobs)
        if (job->jobId == jobId) return job;
    return nullptr;
}

// Drops jobs that ended longer ago than the keeping time; one without an end time stays however
// old it is. This runs only from start and list, so get may still find an older job until then.
void CodingJobRegistry::_evict() {
    const qint64 cutoff = platform::now().micros() - kKeepFinishedSeconds * 1'000'000;
    _jobs.removeIf([cutoff](const auto &job) { return job->finishedAt && job->finishedAt->micros() < cutoff; });
}

} // namespace qh
