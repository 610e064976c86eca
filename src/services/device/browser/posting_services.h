#pragma once
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// What the posting tools use of the posting browser, its ledger, the LinkedIn sponsoring
// routines and the local service. Those live in their own subsystems, which register one of
// these in the service registry at start-up; a tool set may carry its own (tests).
// An empty member means that service is not on this computer yet.
struct PostingServices {
    using Progress = std::function<void(const Json &progress)>;

    // PostOutcomes.guard: none when the post may go ahead, else the map to answer with.
    std::function<QCoro::Task<std::optional<Json>>(Json arguments, bool confirmedNotPosted)> guard;
    // PostOutcomes.attempt: the result map of one posting attempt.
    std::function<QCoro::Task<Json>(Json arguments, Progress onProgress)> attempt;
    // SocialPostBrowser.runRoutine: the routine's result map; failures come back as maps.
    std::function<QCoro::Task<Json>(QString routine, Json routineArguments, QString avatar, QString avatarId,
                                    Progress onProgress)>
        runRoutine;
    // SocialPostBrowser.avatarOf and avatarIdOf.
    std::function<QString(const Json &arguments)> avatarOf;
    std::function<QString(const Json &arguments)> avatarIdOf;

    // LinkedInSponsorBrowser: none when the step and arguments are usable, else the refusal.
    std::function<std::optional<QString>(const QString &step, const Json &arguments)> sponsorCheckArgs;
    std::function<Json(const Json &arguments)> sponsorRoutineArgs;
    std::function<bool(const QString &step)> sponsorChangesSomething;
    // None when the server's answer covers this call, else the refusal.
    std::function<std::optional<QString>(const Json &grant, const Json &arguments)> sponsorGrantRefusal;
    std::function<std::optional<QString>(const QString &step)> sponsorRoutineFor;
    std::function<Json(const QString &step, const Json &result, const Json &arguments)> sponsorAnswer;

    // LocalService.invoke: the method's result map; a failure is thrown.
    std::function<QCoro::Task<Json>(QString method, Json params, std::chrono::seconds timeout)> localService;
};

} // namespace qh
