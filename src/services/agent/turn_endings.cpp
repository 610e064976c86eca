#include "services/agent/turn_endings.h"
#include <QStringList>

namespace qh::turn_endings {

namespace {

const Json *member(const Json &map, const char *key) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

bool isFalse(const Json *v) { return v && v->is_boolean() && !v->get<bool>(); }
bool isTrue(const Json *v) { return v && v->is_boolean() && v->get<bool>(); }

// Absent is the empty text; text as it is; anything else in its text form.
QString textOf(const Json *v) {
    if (!v || v->is_null()) return QString();
    if (v->is_string()) return QString::fromStdString(v->get<std::string>());
    return QString::fromStdString(v->dump());
}

std::optional<QString> nonBlankText(const Json *v) {
    if (!v || !v->is_string()) return std::nullopt;
    const QString t = QString::fromStdString(v->get<std::string>()).trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// The reply's content first, then the candidates; the first that is neither empty nor
// "Completed" once trimmed, else the fallback.
QString say(const QString &content, const QStringList &candidates, const QString &fallback) {
    QStringList all{content};
    all += candidates;
    for (const QString &c : all) {
        const QString t = c.trimmed();
        if (!t.isEmpty() && t != QLatin1String("Completed")) return t;
    }
    return fallback;
}

} // namespace

bool failed(const Json &result) { return isFalse(member(result, "success")) || isFalse(member(result, "ok")); }

Json resultBody(const Json &result) {
    const Json *data = member(result, "data");
    if (data && data->is_object() && !result.contains("say") && !result.contains("status")) return *data;
    return result;
}

std::optional<QString> stopSayOf(const Json &result) {
    const Json body = resultBody(result);
    if (!isTrue(member(body, "stopped"))) return std::nullopt;
    return nonBlankText(member(body, "say"));
}

std::optional<QString> sayEndsTurn(const QString &tool, const Json &result, int callsInReply, bool steersWaiting) {
    if (failed(result)) return std::nullopt;
    if (tool == QLatin1String("activity_run")) return stopSayOf(result);
    if (tool == QLatin1String("video_render") && callsInReply == 1 && !steersWaiting) {
        const Json body = resultBody(result);
        const Json *status = member(body, "status");
        if (!status || !status->is_string() || status->get<std::string>() != "done") return std::nullopt;
        const Json *delivery = member(body, "delivery");
        if (!delivery || delivery->is_null() || isFalse(delivery) || textOf(delivery).isEmpty()) return std::nullopt;
        if (isTrue(member(body, "post_asked"))) return std::nullopt;
        return nonBlankText(member(body, "say"));
    }
    return std::nullopt;
}

std::optional<QString> coordinatorTurnEnd(const QString &tool, const Json &arguments, const Json &result,
                                          const QString &replyContent) {
    if (tool == QLatin1String("publish") && isTrue(member(result, "awaiting_approval"))) {
        return say(replyContent, {},
                   QStringLiteral("The video is ready. Publish / Not now is waiting on its Activity card — it "
                                  "publishes as soon as you approve."));
    }
    if (tool != QLatin1String("activity_run") || failed(result)) return std::nullopt;
    const QString status = textOf(member(result, "status"));
    const QString detail = textOf(member(arguments, "detail"));
    if (status == QLatin1String("done"))
        return say(replyContent, {detail}, QStringLiteral("Done — the result is saved on the Activity card."));
    if (status == QLatin1String("needs_input")) {
        const Json *needs = member(result, "needs_input");
        const QString brief = needs && needs->is_object() ? textOf(member(*needs, "brief")).trimmed() : QString();
        QStringList candidates;
        if (!brief.isEmpty()) candidates << brief;
        candidates << textOf(member(arguments, "needs")) << detail;
        return say(replyContent, candidates, QStringLiteral("Waiting for your answer in Activity."));
    }
    if (status == QLatin1String("failed"))
        return say(replyContent, {textOf(member(arguments, "error")), detail},
                   QStringLiteral("The task could not finish. Review it in Activity."));
    return std::nullopt;
}

bool approvalDeclined(const Json &result) {
    const Json *v = member(result, "approval");
    if (!v || !v->is_string()) return false;
    const QString approval = textOf(v);
    return approval == QLatin1String("denied") || approval == QLatin1String("timed_out") ||
           approval == QLatin1String("unreachable");
}

} // namespace qh::turn_endings
