#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/async/subscription.h"
#include "platform/json.h"
#include "platform/time/clock.h"
#include "services/agent/delegation/coding_job.h"
#include "services/device/approval/approval_facts.h"
#include "services/device/approval/approval_run.h"
#include "services/device/coding/code_project.h"
#include "services/device/coding/codex_event.h"
#include "services/device/approval/gate_outcome.h"

namespace qh {

class CreditCeiling;
using CodexBudget = CreditCeiling;
class CodexSession;

// Two thread ids name the same chat ("c_legacy_" prefixes and blanks aside; empty never does).
bool sameChat(const QString &a, const QString &b);
// The word shown when an approval was stopped.
QString _stoppedWord();

// Turns requests for coding work into coding jobs of the outside coding agent: opens or resumes
// its thread, starts a turn, follows the turn's events into the job's steps, puts the agent's
// approval requests through the approval gate, bounds the job to two hours, and tells the
// person on their phone when a job nobody waited for ends. One per process; a test may make
// its own on its own session.
class CodingJobRegistry {
public:
    static constexpr qint64 kKeepFinishedSeconds = 14400;
    static constexpr qint64 kLimitSeconds = 7200;

    // The neighbours a job reaches.
    struct Hooks {
        std::function<QCoro::Task<GateOutcome>(ApprovalFacts facts, ApprovalRun run, QString kind,
                                               std::function<void(const QString &)> onAsked)>
            gate;
        // A phone notification: title, body, route.
        std::function<QCoro::Task<bool>(QString title, QString body, QString route)> ping;
        // Remembers the coding agent's thread for a project folder.
        std::function<void(const QString &folder, const QString &threadId)> noteSession;
    };
    static Hooks installed();

    explicit CodingJobRegistry(CodexSession &session, Hooks hooks = installed());
    ~CodingJobRegistry();
    CodingJobRegistry(const CodingJobRegistry &) = delete;
    CodingJobRegistry &operator=(const CodingJobRegistry &) = delete;

    static CodingJobRegistry &instance();

    // The job comes back running, or already failed when it could not start. Its approvals
    // are judged with `approvals`, the context of the call that started it. An `awaited` job
    // is waited for from its first moment, so that one ending before start answers is not
    // announced.
    QCoro::Task<std::shared_ptr<CodingJob>> start(QString brief, QString conversationId, bool fresh,
                                                  CodeProject project, ApprovalRun approvals = {},
                                                  bool awaited = false);
    QCoro::Task<Json> steer(QString jobId, QString text);
    QCoro::Task<Json> stop(QString jobId);
    // Newest start first.
    QList<std::shared_ptr<CodingJob>> list();
    std::shared_ptr<CodingJob> running() const;
    std::shared_ptr<CodingJob> runningFor(const QString &conversationId) const;
    std::shared_ptr<CodingJob> get(const QString &jobId) const;
    void _evict();
    // At sign-out: interrupts every running job without waiting and forgets all jobs, so the
    // next person to sign in neither sees the previous person's work nor is told when it ends.
    void forgetPerson();

    // What one job holds only while it runs: its budget, its turn-finished signal, its limit.
    struct JobRun {
        std::shared_ptr<CodexBudget> budget;
        bool turnFinished = false;
        ApprovalRun approvals;
        platform::TimerHandle limit;
    };
    void _finish(const std::shared_ptr<CodingJob> &job, const std::shared_ptr<JobRun> &run);
    void _announce(const std::shared_ptr<CodingJob> &job);

    // How one item of the coding agent shows as a step.
    struct _Row {
        QString title;
        std::optional<QString> detail;
        bool failed = false;
    };
    void _onEvent(const std::shared_ptr<CodingJob> &job, const CodexEvent &event, const std::shared_ptr<JobRun> &run);
    static std::optional<_Row> _describe(const Json &item, bool completed);
    QCoro::Task<std::optional<QString>> _decideCommand(std::shared_ptr<CodingJob> job, CommandApprovalRequest request);
    QCoro::Task<std::optional<QString>> _decideFileChange(std::shared_ptr<CodingJob> job, FileChangeApprovalRequest request);
    QCoro::Task<GateOutcome> _throughTheGate(std::shared_ptr<CodingJob> job, ApprovalFacts facts);

private:
    void _onLimit(const std::shared_ptr<CodingJob> &job, const std::shared_ptr<JobRun> &run);
    void _turnEnded(const std::shared_ptr<CodingJob> &job, const std::shared_ptr<JobRun> &run);

    CodexSession &_session;
    Hooks _hooks;
    QList<std::shared_ptr<CodingJob>> _jobs;
    QHash<QString, std::shared_ptr<JobRun>> _runs;
    qint64 _counter = 0;
    platform::Subscription _events;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace qh
