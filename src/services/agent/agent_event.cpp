#include "services/agent/agent_event.h"
#include "services/ai/credit_refusal.h"

namespace qh {

AgentEvent AgentEvent::text(const QString &content) {
    AgentEvent e(QStringLiteral("text"));
    e._content = content;
    return e;
}

AgentEvent AgentEvent::reasoning(const QString &content) {
    AgentEvent e(QStringLiteral("reasoning"));
    e._content = content;
    return e;
}

AgentEvent AgentEvent::toolStart(const QString &name, const Json &arguments) {
    AgentEvent e(QStringLiteral("tool_start"));
    e._name = name;
    e._data = arguments;
    return e;
}

AgentEvent AgentEvent::toolResult(const QString &name, const Json &result) {
    AgentEvent e(QStringLiteral("tool_result"));
    e._name = name;
    e._data = result;
    return e;
}

AgentEvent AgentEvent::needsApproval(const Json &approval) {
    AgentEvent e(QStringLiteral("needs_approval"));
    e._data = approval;
    return e;
}

AgentEvent AgentEvent::done(const QString &finalText) {
    AgentEvent e(QStringLiteral("done"));
    e._content = finalText;
    return e;
}

AgentEvent AgentEvent::error(const QString &message) {
    AgentEvent e(QStringLiteral("error"));
    e._content = message;
    return e;
}

AgentEvent AgentEvent::stopped(const QString &words) {
    AgentEvent e(QStringLiteral("stopped"));
    e._content = words;
    return e;
}

AgentEvent AgentEvent::usage(double credits) {
    AgentEvent e(QStringLiteral("usage"));
    e._credits = credits;
    return e;
}

AgentEvent AgentEvent::steer(const QString &content) {
    AgentEvent e(QStringLiteral("steer"));
    e._content = content;
    return e;
}

AgentEvent AgentEvent::compacted(int condensed) {
    AgentEvent e(QStringLiteral("compacted"));
    e._content = QStringLiteral("Condensed %1 earlier steps").arg(condensed);
    return e;
}

AgentEvent AgentEvent::creditRefusal(const CreditRefusal &refusal) {
    AgentEvent e(QStringLiteral("credit_refusal"));
    Json data = Json::object();
    data["message"] = refusal.message.toStdString();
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
    return QStringLiteral("AgentEvent(") + _kind + (_name ? QStringLiteral(" ") + *_name : QString()) + QLatin1Char(')');
}

} // namespace qh
