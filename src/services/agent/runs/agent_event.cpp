/*
 * Builds the events of an agent turn: a kind string plus whichever optional fields that kind
 * carries. Kinds with plain text and kinds about a tool go through two private helpers, and the
 * rest fill their fields directly. A field that a factory leaves alone stays nullopt, so a reader
 * can tell an absent value from an empty text or zero credits.
 */
#include "services/agent/runs/agent_event.h"
#include "services/ai/credit_refusal.h"

namespace qh {

AgentEvent AgentEvent::withContent(QString kind, const QString &content) {
    AgentEvent e(std::move(kind));
    e._content = content;
    return e;
}

AgentEvent AgentEvent::forTool(QString kind, const QString &name, const Json &data) {
    AgentEvent e(std::move(kind));
    e._name = name;
    e._data = data;
    return e;
}

AgentEvent AgentEvent::text(const QString &content) { return withContent(QStringLiteral("text"), content); }

AgentEvent AgentEvent::reasoning(const QString &content) { return withContent(QStringLiteral("reasoning"), content); }

AgentEvent AgentEvent::toolStart(const QString &name, const Json &arguments) {
    return forTool(QStringLiteral("tool_start"), name, arguments);
}

AgentEvent AgentEvent::toolResult(const QString &name, const Json &result) {
    return forTool(QStringLiteral("tool_result"), name, result);
}

AgentEvent AgentEvent::needsApproval(const Json &approval) {
    AgentEvent e(QStringLiteral("needs_approval"));
    e._data = approval;
    return e;
}

AgentEvent AgentEvent::done(const QString &finalText) { return withContent(QStringLiteral("done"), finalText); }

AgentEvent AgentEvent::error(const QString &message, const std::optional<Json> &failure) {
    AgentEvent e = withContent(QStringLiteral("error"), message);
    // The failure sits under its own key, so data() is an object with one member. Without a
    // failure, data() stays nullopt instead of holding a JSON null.
    if (failure) e._data = Json{{"failure", *failure}};
    return e;
}

AgentEvent AgentEvent::stopped(const QString &words) { return withContent(QStringLiteral("stopped"), words); }

AgentEvent AgentEvent::usage(double credits) {
    AgentEvent e(QStringLiteral("usage"));
    e._credits = credits;
    return e;
}

AgentEvent AgentEvent::steer(const QString &content) { return withContent(QStringLiteral("steer"), content); }

AgentEvent AgentEvent::compacted(int condensed) {
    // The count survives only inside the text: compacted(3) carries "Condensed 3 earlier steps"
    // and no number field.
    return withContent(QStringLiteral("compacted"), QStringLiteral("Condensed %1 earlier steps").arg(condensed));
}

AgentEvent AgentEvent::creditRefusal(const CreditRefusal &refusal) {
    AgentEvent e(QStringLiteral("credit_refusal"));
    Json data = Json::object();
    data["message"] = refusal.message.toStdString();
    // Amounts are written only when known, since a 0 would read as a real amount. The same holds
    // for the suggestion and its estimate below.
    if (refusal.required) data["required"] = *refusal.required;
    if (refusal.available) data["available"] = *refusal.available;
    data["model"] = refusal.model.toStdString();
    data["model_label"] = refusal.modelLabel.toStdString();
    if (refusal.suggestion) {
        Json s = Json::object();
        s["model"] = refusal.suggestion->model.toStdString();
        s["label"] = refusal.suggestion->label.toStdString();
        if (refusal.suggestion->credits) s["estimated_credits"] = *refusal.suggestion->credits;
        data["suggestion"] = std::move(s);
    }
    e._data = std::move(data);
    return e;
}

QString AgentEvent::toString() const {
    // A tool start for "search" prints "AgentEvent(tool_start search)"; content and data stay out
    // of the log form.
    return QStringLiteral("AgentEvent(") + _kind + (_name ? QStringLiteral(" ") + *_name : QString()) + QLatin1Char(')');
}

} // namespace qh
