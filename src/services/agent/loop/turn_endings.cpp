/*
 * Decides from a tool's result whether the turn may end there, and picks the closing words.
 * sayEndsTurn and coordinatorTurnEnd branch on the tool's name, then read the result's fields; an
 * absent answer means this result does not end the turn. Nothing is stored between calls, so the
 * outcome depends on the arguments alone.
 */
#include "services/agent/loop/turn_endings.h"
#include "platform/json_fields.h"
#include <QStringList>

namespace qh::turn_endings {

namespace {

std::optional<QString> nonBlankText(const Json *v) {
    const QString t = json::string(v).trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// The reply's content first, then the candidates; the first that is neither empty nor
// "Completed" once trimmed, else the fallback.
QString say(const QString &content, const QStringList &candidates, const QString &fallback) {
    QStringList all{content};
    all += candidates;
    for (const QString &c : all) {
        const QString t = c.trimmed();
        // The comparison is case-sensitive and covers the whole trimmed text: " Completed " is
        // passed over, while "Completed." counts as real words.
        if (!t.isEmpty() && t != QLatin1String("Completed")) return t;
    }
    return fallback;
}

} // namespace

bool failed(const Json &result) { return json::isFalse(json::member(result, "success")) || json::isFalse(json::member(result, "ok")); }

Json resultBody(const Json &result) {
    const Json *data = json::member(result, "data");
    // A top-level "say" or "status" marks the outer map as the body, even when "data" is a map
    // too. The result is a copy, so callers keep it in a local while they hold pointers from
    // json::member into it.
    if (data && data->is_object() && !result.contains("say") && !result.contains("status")) return *data;
    return result;
}

std::optional<QString> stopSayOf(const Json &result) {
    const Json body = resultBody(result);
    if (!json::isTrue(json::member(body, "stopped"))) return std::nullopt;
    return nonBlankText(json::member(body, "say"));
}

std::optional<QString> sayEndsTurn(const QString &tool, const Json &result, int callsInReply, bool steersWaiting) {
    if (failed(result)) return std::nullopt;
    if (tool == QLatin1String("activity_run")) return stopSayOf(result);
    // A render ends the turn when it was the reply's one call and no steer waits; otherwise there
    // is still something for the turn to handle.
    if (tool == QLatin1String("video_render") && callsInReply == 1 && !steersWaiting) {
        const Json body = resultBody(result);
        const Json *status = json::member(body, "status");
        if (!status || !status->is_string() || status->get<std::string>() != "done") return std::nullopt;
        const Json *delivery = json::member(body, "delivery");
        // "done" alone is not enough: a delivery that is missing, null, false or empty as text
        // leaves the turn open.
        if (!delivery || delivery->is_null() || json::isFalse(delivery) || json::jsonText(delivery).isEmpty()) return std::nullopt;
        if (json::isTrue(json::member(body, "post_asked"))) return std::nullopt;
        return nonBlankText(json::member(body, "say"));
    }
    return std::nullopt;
}

std::optional<QString> coordinatorTurnEnd(const QString &tool, const Json &arguments, const Json &result,
                                          const QString &replyContent) {
    // Tested ahead of failed(), so a publish that awaits approval ends the turn whatever its
    // "success" says.
    if (tool == QLatin1String("publish") && json::isTrue(json::member(result, "awaiting_approval"))) {
        return say(replyContent, {},
                   QStringLiteral("The video is ready. Publish / Not now is waiting on its Activity card — it "
                                  "publishes as soon as you approve."));
    }
    if (tool != QLatin1String("activity_run") || failed(result)) return std::nullopt;
    const QString status = json::jsonText(json::member(result, "status"));
    const QString detail = json::jsonText(json::member(arguments, "detail"));
    if (status == QLatin1String("done"))
        return say(replyContent, {detail}, QStringLiteral("Done — the result is saved on the Activity card."));
    if (status == QLatin1String("needs_input")) {
        const Json *needs = json::member(result, "needs_input");
        // Stays empty unless "needs_input" is a map; the words then come from the call's own
        // "needs", then "detail".
        const QString brief = needs && needs->is_object() ? json::jsonText(json::member(*needs, "brief")).trimmed() : QString();
        QStringList candidates;
        if (!brief.isEmpty()) candidates << brief;
        candidates << json::jsonText(json::member(arguments, "needs")) << detail;
        return say(replyContent, candidates, QStringLiteral("Waiting for your answer in Activity."));
    }
    // This is the task's own status, apart from failed() above, which looks at "success" and "ok".
    if (status == QLatin1String("failed"))
        return say(replyContent, {json::jsonText(json::member(arguments, "error")), detail},
                   QStringLiteral("The task could not finish. Review it in Activity."));
    return std::nullopt;
}

// No answer in time and an unreachable person count as declined, just like a plain denial; other
// strings, or no string, give false.
bool approvalDeclined(const Json &result) {
    const Json *v = json::member(result, "approval");
    if (!v || !v->is_string()) return false;
    const QString approval = json::jsonText(v);
    return approval == QLatin1String("denied") || approval == QLatin1String("timed_out") ||
           approval == QLatin1String("unreachable");
}

} // namespace qh::turn_endings
