/*
 * Keeps the record of one coding job and turns it into what is shown of it: state names, elapsed
 * seconds and a JSON snapshot. Other code changes the state and fields directly; settle() then
 * closes the reporting and wakes whoever waits on done.
 */
#include "services/agent/delegation/coding_job.h"
#include "platform/time/clock.h"

namespace qh {

QString codingJobStateName(CodingJobState state) {
    switch (state) {
    case CodingJobState::running: return QStringLiteral("running");
    case CodingJobState::completed: return QStringLiteral("completed");
    case CodingJobState::failed: return QStringLiteral("failed");
    case CodingJobState::stopped: return QStringLiteral("stopped");
    }
    // Reached only by a value outside the enum; it gives the function a result on every path.
    return QStringLiteral("running");
}

QString codingJobStateText(CodingJobState state) { return QStringLiteral("CodingJobState.") + codingJobStateName(state); }

CodingJob::CodingJob(QString brief_, QString conversationId_, QString jobId_, QString projectName_,
                     QString projectPath_, platform::Timestamp startedAt_)
    : jobId(std::move(jobId_)), conversationId(std::move(conversationId_)), brief(std::move(brief_)),
      projectName(std::move(projectName_)), projectPath(std::move(projectPath_)), startedAt(startedAt_) {}

CodingJob::~CodingJob() = default;

void CodingJob::settle() {
    // An end time set earlier, by the time limit or a stop, is kept, so seconds() does not grow
    // while the turn winds down.
    if (!finishedAt) finishedAt = platform::now();
    closeSteps();
    // Completed last, because waiters wake at once and must find the end time stamped and the
    // steps closed.
    done->setValue({});
}

qint64 CodingJob::seconds() const {
    // An unfinished job is measured up to now. The division drops the fraction: 2,900,000
    // microseconds give 2.
    const platform::Timestamp end = finishedAt.value_or(platform::now());
    return (end.micros() - startedAt.micros()) / 1'000'000;
}

Json CodingJob::snapshot(bool includeResult) const {
    Json recent = Json::array();
    for (const QString &line : recentProgress(8)) recent.push_back(toStd(line));
    // Credits go through text to round them, so 1.239 becomes the number 1.24. Approval counts
    // appear only above zero and the result only on request, but an error is included whenever
    // there is one.
    Json map{{"job_id", toStd(jobId)},
             {"state", toStd(codingJobStateName(state))},
             {"project", toStd(projectName)},
             {"brief", toStd(brief)},
             {"seconds", seconds()},
             // Two decimals, kept a number.
             {"credits_spent", QString::number(creditsSpent, 'f', 2).toDouble()}};
    if (approvalsAsked > 0) map["approvals_asked"] = approvalsAsked;
    if (approvalsRefused > 0) map["approvals_refused"] = approvalsRefused;
    map["recent"] = std::move(recent);
    if (includeResult && result) map["result"] = toStd(*result);
    if (error) map["error"] = toStd(*error);
    return map;
}

} // namespace qh
