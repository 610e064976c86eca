/*
 * Converts a work-log step between its map and the struct. Most fields are read strictly, so a
 * wrong kind fails the step, while the image and the client ids are filtered leniently: what does
 * not fit is dropped and the step survives. Writing leaves out absent optional fields, but always
 * writes the plain texts, even when empty.
 */
#include "services/ai/thinking_step.h"
#include <QRegularExpression>
#include "services/ai/approval_card.h"
#include "services/ai/events/event_json.h"

namespace qh {

ThinkingStep ThinkingStep::fromJson(const Json &json) {
    using J = EventJson;
    ThinkingStep s;
    s.step = J::strictInt(J::at(json, "step"), "step").value_or(0);
    s.stepId = J::strictText(J::at(json, "step_id"), "step_id");
    s.tool = J::strictText(J::at(json, "tool"), "tool").value_or(QString());
    s.summary = J::strictText(J::at(json, "summary"), "summary").value_or(QString());
    s.details = J::strictText(J::at(json, "details"), "details").value_or(QString());
    // A step that gives no status counts as finished.
    s.status = J::strictText(J::at(json, "status"), "status").value_or(QStringLiteral("completed"));
    s.timestamp = J::strictText(J::at(json, "timestamp"), "timestamp");
    s.image = _safeImage(J::at(json, "image"));
    s.startedAt = J::truncatedInt(J::at(json, "started_at"));
    s.completedAt = J::truncatedInt(J::at(json, "completed_at"));
    s.needsApproval = approvalCardOf(J::at(json, "needs_approval"));
    s.clientIds = _ids(J::at(json, "client_ids"));
    return s;
}

Json ThinkingStep::toJson() const {
    using J = EventJson;
    Json m = Json::object();
    m["step"] = step;
    if (stepId) m["step_id"] = J::std(*stepId);
    m["tool"] = J::std(tool);
    m["summary"] = J::std(summary);
    m["details"] = J::std(details);
    m["status"] = J::std(status);
    if (timestamp) m["timestamp"] = J::std(*timestamp);
    if (image) m["image"] = J::std(*image);
    if (needsApproval) m["needs_approval"] = *needsApproval;
    // An empty list needs no key, since a missing one is read back as an empty list.
    if (!clientIds.isEmpty()) m["client_ids"] = J::list(clientIds);
    return m;
}

std::optional<QString> ThinkingStep::_safeImage(const Json *value) {
    if (!value || !value->is_string()) return std::nullopt;
    const QString t = EventJson::text(value);
    if (t.isEmpty()) return std::nullopt;
    // Web addresses pass; any other scheme (file:, data:, javascript:, a drive letter) could
    // point the renderer at this computer's files, so only plain relative names remain.
    static const QRegularExpression web(QStringLiteral("^https?://"), QRegularExpression::CaseInsensitiveOption);
    // This test must come before the next one, because "https:" also has the form of a scheme and
    // would be refused there. A web address may therefore contain "..".
    if (web.match(t).hasMatch()) return t;
    static const QRegularExpression scheme(QStringLiteral("^[a-zA-Z][a-zA-Z0-9+.-]*:"));
    // "img/a.png" passes, while "/a.png", "../a.png" and "C:a.png" are refused. Two dots are
    // refused anywhere in the name, so "a..b.png" fails too.
    if (t.startsWith(u'/') || t.startsWith(u'\\') || t.contains(QStringLiteral("..")) || scheme.match(t).hasMatch())
        return std::nullopt;
    return t;
}

QStringList ThinkingStep::_ids(const Json *value) {
    QStringList out;
    if (!value || !value->is_array()) return out;
    for (const Json &e : *value) {
        // A null entry becomes a null pointer, so it is handled like a missing value and not as
        // the word "null".
        const QString t = EventJson::trimmedText(e.is_null() ? nullptr : &e);
        if (!t.isEmpty()) out << t;
    }
    return out;
}

} // namespace qh
