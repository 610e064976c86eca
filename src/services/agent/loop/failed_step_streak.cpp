/*
 * Counts failed tool results in two ways and words the reason for stopping. note() updates a run
 * that a success clears and per-error tallies that successes leave alone. message() and failure()
 * build their report from those counters and the last error.
 */
#include "services/agent/loop/failed_step_streak.h"
#include <QRegularExpression>
#include "platform/json_fields.h"

namespace qh {

namespace {

QString errorText(const Json &result) {
    const Json *error = json::present(result, "error");
    if (!error) error = json::member(result, "message");
    if (const Json *inner = error ? json::member(*error, "message") : nullptr) error = inner;
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return json::jsonText(error).replace(space, QStringLiteral(" ")).trimmed();
}

} // namespace

bool FailedStepStreak::note(const Json &result) {
    if (stopped()) return true;
    if (!result.is_object()) return false;
    // These results neither extend nor reset the run.
    if (json::isTrue(result, "not_run") || json::isTrue(result, "stopped_by_user") || json::isTrue(result, "awaiting_approval"))
        return false;
    if (!json::isFalse(result, "success") && !json::isFalse(result, "ok")) {
        streak = 0;
        return false;
    }
    ++streak;
    lastError = errorText(result);
    static const QRegularExpression digits(QStringLiteral("[0-9]+"));
    // Digit runs collapse so that errors differing only in numbers share a tally: "Timeout after
    // 30 s" and "timeout after 45 s" both become "timeout after # s".
    const QString signature = lastError.toLower().replace(digits, QStringLiteral("#")).left(160);
    if (!signature.isEmpty()) {
        const int n = ++repeats[signature];
        if (n > mostRepeats) mostRepeats = n;
    }
    return stopped();
}

QString FailedStepStreak::message() const {
    QString error = lastError.isEmpty() ? QStringLiteral("the tool gave no reason") : lastError;
    if (error.size() > 200) error = error.left(199) + QStringLiteral("…");
    // When both limits are reached, the wording for failures in a row wins.
    const QString head = streak < kLimit
        ? QStringLiteral("Stopped: the same error came back %1 times").arg(mostRepeats)
        : QStringLiteral("Stopped after %1 failed steps in a row").arg(streak);
    return head + QStringLiteral(". Last error: ") + error;
}

Failure FailedStepStreak::failure() const {
    return Failure::of(QStringLiteral("unknown"), message());
}

} // namespace qh
