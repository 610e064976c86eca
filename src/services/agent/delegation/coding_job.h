#pragma once
#include <QHash>
#include <QString>
#include <memory>
#include <optional>
#include "platform/async/result_slot.h"
#include "platform/json.h"
#include "platform/time/timestamp.h"
#include "services/agent/delegation/delegate_reporter.h"

namespace qh {

enum class CodingJobState { running, completed, failed, stopped };

// The bare name tool results carry: "running", "completed", "failed", "stopped".
QString codingJobStateName(CodingJobState state);
// "CodingJobState." followed by the name.
QString codingJobStateText(CodingJobState state);

// One job of the outside coding agent. The coding-job registry makes it, keeps it by id and
// moves its state; this record only holds the job and reports it.
class CodingJob : public DelegateReporter {
public:
    CodingJob(QString brief, QString conversationId, QString jobId, QString projectName, QString projectPath,
              platform::Timestamp startedAt);
    ~CodingJob() override;

    // "code_" and the registry's counter.
    const QString jobId;
    const QString conversationId;
    const QString brief;
    const QString projectName;
    const QString projectPath;
    const platform::Timestamp startedAt;

    CodingJobState state = CodingJobState::running;
    // The coding agent's last message, trimmed.
    std::optional<QString> result;
    // Why it failed, or the last error the coding agent reported.
    std::optional<QString> error;
    std::optional<platform::Timestamp> finishedAt;
    // The coding agent's thread and the turn that does the job.
    std::optional<QString> codexThreadId;
    std::optional<QString> codexTurnId;
    double creditsSpent = 0;
    int approvalsAsked = 0;
    int approvalsRefused = 0;
    // Completes once, when the job is settled.
    const std::shared_ptr<platform::ResultSlot<void>> done = std::make_shared<platform::ResultSlot<void>>();
    // True while the code tool waits for this job in the foreground.
    bool awaited = false;
    // Coding-agent item id to the step begun for it, until the item completes.
    QHash<QString, QString> itemSteps;

    // Ends the job's reporting: stamps the end, fails open steps, completes done.
    void settle();
    bool isFinished() const { return done->isSet(); }
    qint64 seconds() const;
    // What the code tool shows of it.
    Json snapshot(bool includeResult = false) const;
};

} // namespace qh
