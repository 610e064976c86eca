/*
 * Builds and updates gate maps for server approvals. The readers for tool results, job questions,
 * cards and records each pull out what their source holds and pass it to gate(), which writes the
 * same set of keys each time. merge() lays a stored record over an existing gate and builds a new
 * one, leaving its input untouched; fromRecord() makes a bare gate and sends it through merge() so
 * that both follow the same status rules. Callers pass in the current time, which serves as the
 * asking time or decides whether a pending approval has expired.
 */
#include "features/requests/server_approvals.h"
#include <QStringList>
#include "features/requests/approval_preview.h"
#include "features/requests/request_contract.h"
#include "features/requests/request_from.h"
#include "platform/json_fields.h"
#include "platform/text/ecma_regex.h"

namespace qh {

namespace {

QString fallbackQuestion() { return RequestContract::question(QStringLiteral("device"), QStringLiteral("fallback")); }

// Times are stored as UTC text with milliseconds, so 12:00 at +02:00 ends in 10:00:00.000Z. An
// absent time becomes JSON null, which keeps the key in the map.
Json isoOrNull(const std::optional<QDateTime> &t) {
    return t ? Json(toStd(t->toUTC().toString(Qt::ISODateWithMs))) : Json();
}

QStringList gateOptionsOf(const Json &gate) {
    QStringList out;
    if (const Json *o = json::member(gate, "options"); o && o->is_array())
        for (const Json &v : *o) out << json::text(&v);
    return out;
}

// Lets gate() write a null event_id for an empty text instead of an empty string.
std::optional<QString> optionalText(const QString &t) { return t.isEmpty() ? std::nullopt : std::optional(t); }

} // namespace

Json ServerApprovals::gate(const QString &approvalId, const QString &question, const QString &brief,
                           const std::optional<QString> &eventId, const QStringList &options,
                           const std::optional<QDateTime> &askedAt, const std::optional<QDateTime> &expiresAt,
                           const std::optional<Json> &preview) {
    Json g = Json::object();
    g["status"] = "pending";
    g["flow"] = "editor-review";
    g["brief"] = toStd(brief);
    g["event_id"] = eventId ? Json(toStd(*eventId)) : Json();
    g["editor"] = "primary";
    Json opts = Json::array();
    for (const QString &o : options) opts.push_back(toStd(o));
    g["options"] = opts;
    g["approvalId"] = toStd(approvalId);
    g["title"] = toStd(question);
    g["askedAt"] = isoOrNull(askedAt);
    g["expiresAt"] = isoOrNull(expiresAt);
    g["media"] = Json::array();
    g["preview"] = preview ? *preview : Json();
    return g;
}

Json ServerApprovals::fromToolResult(const Json &result, const QDateTime &now) {
    // Reads the question and an optional bracketed reason out of the error text: OK: "Post it?"
    // (Goes public) The question... gives Post it? and Goes public. The lazy groups run on until
    // the closing part fits, so a quote mark inside the question doesn't cut it short.
    static const platform::text::EcmaRegex asked(QStringLiteral("OK: \"(.*?)\"(?: \\((.*?)\\))?(?: The question|$)"));
    const auto m = asked.match(json::text(result, "error"));
    const Json *q = json::present(result, "question");
    const Json *r = json::present(result, "reason");
    // The result's own fields win over the words found in the error text.
    QString question = (q ? json::text(q) : m.captured(1)).trimmed();
    const QString reason = (r ? json::text(r) : m.captured(2)).trimmed();
    QStringList options;
    if (const Json *o = json::member(result, "options"); o && o->is_array())
        for (const Json &v : *o) options << json::text(&v);
    const QString eventId = RequestFrom::s(json::firstPresent(result, {"event_id", "eventId"}));
    if (question.isEmpty()) question = fallbackQuestion();
    const auto preview = ApprovalPreview::toJson(ApprovalPreview::clean(json::valueOf(result, "preview")));
    return gate(RequestFrom::s(result, "approval_id"), question, reason, optionalText(eventId), options, now, std::nullopt, preview);
}

std::optional<Json> ServerApprovals::fromJobQuestion(const Json &value, const QDateTime &now) {
    if (!value.is_object()) return std::nullopt;
    const QString id = RequestFrom::s(value, "approval_id");
    // Without an approval id there is nothing to tie a gate to, and a denied question has nothing
    // left to ask.
    if (id.isEmpty() || RequestFrom::s(value, "reason") == QLatin1String("denied")) return std::nullopt;
    QString question = RequestFrom::s(value, "question");
    if (question.isEmpty()) question = fallbackQuestion();
    return gate(id, question, QString(), std::nullopt, {}, now, std::nullopt, std::nullopt);
}

std::optional<Json> ServerApprovals::fromCard(const Json *card, const QDateTime &now) {
    if (!card || !card->is_object()) return std::nullopt;
    const QString id = RequestFrom::s(*card, "approval_id");
    if (id.isEmpty()) return std::nullopt;
    QString question = RequestFrom::s(*card, "question");
    if (question.isEmpty()) question = fallbackQuestion();
    QStringList labels;
    if (const Json *buttons = json::member(*card, "buttons"); buttons && buttons->is_array())
        for (const Json &b : *buttons)
            if (b.is_object()) {
                const QString label = RequestFrom::s(b, "label");
                // Buttons without a label are dropped before the count below, so three buttons of
                // which one is unlabelled still make a pair.
                if (!label.isEmpty()) labels << label;
            }
    const auto preview = ApprovalPreview::toJson(ApprovalPreview::clean(json::valueOf(*card, "preview")));
    // Labels become options only as an exact pair, because merge() takes the first option as the
    // yes and the last as the no. One label or three leave the options empty. The time now stands
    // in as the asking time.
    return gate(id, question, RequestFrom::s(*card, "reason"), optionalText(RequestFrom::s(*card, "event_id")),
                labels.size() == 2 ? labels : QStringList(), now, RequestFrom::date(json::member(*card, "expires_at")), preview);
}

// Precedence differs by field: texts and times come from the record and fall back to the gate, the
// approval id comes from the gate alone, and the status follows the record only in the cases
// listed below.
Json ServerApprovals::merge(const Json &g, const std::optional<Json> &record, const QDateTime &now) {
    if (!record || !record->is_object()) return g;
    const Json &r = *record;
    QStringList options;
    // An options array in the record replaces the gate's options even when it is empty or holds
    // only blanks; the gate's are used only when the record has no such array.
    if (const Json *o = json::member(r, "options"); o && o->is_array()) {
        for (const Json &v : *o)
            if (const QString t = json::text(&v).trimmed(); !t.isEmpty()) options << t;
    } else {
        options = gateOptionsOf(g);
    }
    const auto orGate = [&](const QString &value, const char *key) { return value.isEmpty() ? json::text(g, key) : value; };
    const auto timeOr = [&](const char *recordKey, const char *gateKey) {
        const auto t = RequestFrom::date(json::member(r, recordKey));
        return t ? t : RequestFrom::date(json::member(g, gateKey));
    };
    const std::optional<QDateTime> expires = timeOr("expiresAt", "expiresAt");

    QString status = json::text(g, "status");
    QString selected = json::text(json::firstPresent(g, {"selected_option", "selectedOption"}));
    const QString recordStatus = RequestFrom::s(r, "status");
    // A yes and a no both set the gate's status to "approved"; selected_option tells them apart.
    // With the options Allow and Deny, a "used" record selects Allow and a "denied" one selects
    // Deny. Without options the selection is empty.
    if (recordStatus == QLatin1String("approved") || recordStatus == QLatin1String("used")) {
        status = QStringLiteral("approved");
        selected = options.isEmpty() ? QString() : options.front();
    } else if (recordStatus == QLatin1String("denied")) {
        status = QStringLiteral("approved");
        selected = options.isEmpty() ? QString() : options.back();
    } else if (RequestFrom::closedAsStopped(r)) {
        status = QStringLiteral("stopped");
    } else if (recordStatus == QLatin1String("expired") || recordStatus == QLatin1String("answered_elsewhere")) {
        status = QStringLiteral("resolved");
    } else if (recordStatus == QLatin1String("pending") && expires && *expires <= now) {
        status = QStringLiteral("resolved");
    }

    std::optional<Json> preview;
    if (const Json *p = json::present(g, "preview"); p && p->is_object()) preview = *p;
    const Json *args = json::member(r, "args");
    if (args && args->is_object())
        if (auto fromTool = ApprovalPreview::toJson(ApprovalPreview::ofToolCall(RequestFrom::s(r, "tool"), *args))) preview = fromTool;

    const QString eventId = orGate(RequestFrom::s(r, "eventId"), "event_id");
    Json out = gate(json::text(g, "approvalId"), orGate(RequestFrom::s(r, "question"), "title"),
                    orGate(RequestFrom::s(r, "reason"), "brief"), optionalText(eventId), options, timeOr("createdAt", "askedAt"),
                    expires, preview);
    // Overwrites the "pending" that gate() writes for every new map.
    out["status"] = toStd(status);
    out["selected_option"] = toStd(selected);
    if (const auto answered = timeOr("answeredAt", "answeredAt")) out["answeredAt"] = isoOrNull(answered);
    // gate() starts from an empty object with fixed flow and editor values, so the old gate's are
    // copied back over them. Another field added to gates elsewhere is lost in a merge unless it
    // is listed here.
    for (const char *key : {"flow", "error", "editor", "kind"})
        if (const Json *v = json::member(g, key)) out[key] = *v;
    return out;
}

Json ServerApprovals::fromRecord(const Json &record, const QDateTime &now) {
    QString question = RequestFrom::s(record, "question");
    if (question.isEmpty()) question = fallbackQuestion();
    // The id has to be set here because merge() doesn't read it from the record. The fallback
    // question survives too, as merge() keeps the gate's title when the record's question is
    // empty.
    const Json g = gate(RequestFrom::s(record, "id"), question, QString(), std::nullopt, {},
                        RequestFrom::date(json::member(record, "createdAt")), std::nullopt, std::nullopt);
    return merge(g, record, now);
}

} // namespace qh
