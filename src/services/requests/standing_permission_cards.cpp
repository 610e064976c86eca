#include "services/requests/standing_permission_cards.h"
#include <QRegularExpression>
#include <QStringList>
#include "services/requests/request_from.h"
#include "services/requests/server_approvals.h"
#include "platform/json_fields.h"
#include "platform/registry/process_instance.h"
#include "platform/text/ecma_regex.h"

namespace qh {

namespace {

struct SeenPermissionCards {
    QStringList order;
    QHash<QString, Json> records;
};

QStringList twoLabels(const Json *options, bool fromMaps) {
    QStringList labels;
    if (options && options->is_array())
        for (const Json &o : *options) {
            const QString t = fromMaps ? (o.is_object() ? RequestFrom::s(o, "label") : QString()) : json::text(&o).trimmed();
            if (!t.isEmpty()) labels << t;
        }
    return labels.size() == 2 ? labels : QStringList();
}

Json labelsJson(const QStringList &labels) {
    Json out = Json::array();
    for (const QString &l : labels) out.push_back(toStd(l));
    return out;
}

// An app thread id ("chat_" and digits, of any count) as the records store it: the thread
// documents' own mapping, which this layer cannot reach.
QString threadKey(const QString &id) {
    static const QRegularExpression appThread(QStringLiteral("\\Achat_[0-9]+\\z"));
    const QString t = id.trimmed();
    return appThread.match(t).hasMatch() ? QStringLiteral("c_legacy_") + t : t;
}

} // namespace

bool StandingPermissionCards::isCardId(const QString &text) {
    static const platform::text::EcmaRegex pattern(QStringLiteral("^sp_[a-f0-9]{8,40}$"));
    return pattern.hasMatch(text.trimmed());
}

bool StandingPermissionCards::isCard(const ActionRequiredItem &item) {
    return isCardId(item.eventId) && item.widgetConfig.approvalKind == QLatin1String("standing_permission");
}

std::optional<Json> StandingPermissionCards::fromToolResult(const Json *result, const QDateTime &now) {
    if (!result || !result->is_object()) return std::nullopt;
    const Json *offer = json::member(*result, "permission_card");
    if (!offer || !offer->is_object()) {
        const Json *data = json::member(*result, "data");
        offer = data && data->is_object() ? json::member(*data, "permission_card") : nullptr;
    }
    if (!offer || !offer->is_object()) return std::nullopt;
    const QString id = RequestFrom::s(json::firstPresent(*offer, {"event_id", "id"}));
    if (!isCardId(id)) return std::nullopt;
    return ServerApprovals::gate(id, RequestFrom::s(*offer, "question"), RequestFrom::s(*offer, "reason"), id,
                                 twoLabels(json::member(*offer, "options"), false), now, std::nullopt, std::nullopt);
}

Json StandingPermissionCards::recordOf(const ActionRequiredItem &item) {
    Json r = Json::object();
    r["id"] = toStd(item.eventId);
    r["eventId"] = toStd(item.eventId);
    r["status"] = "pending";
    r["question"] = toStd(item.title.trimmed());
    if (const QStringList labels = twoLabels(json::member(item.widgetConfig.raw, "options"), true); !labels.isEmpty())
        r["options"] = labelsJson(labels);
    r["reason"] = toStd((item.body.isEmpty() ? item.description : item.body).trimmed());
    r["conversationId"] = toStd(item.widgetConfig.conversationId.value_or(QString()).trimmed());
    if (item.createdAt) r["createdAt"] = toStd(item.createdAt->toUTC().toString(Qt::ISODateWithMs));
    r["gate"] = "standing_permission";
    return r;
}

QList<Json> StandingPermissionCards::recordsOf(const QList<ActionRequiredItem> &items, const QString &threadId) {
    QList<Json> out;
    const QString thread = threadKey(threadId);
    if (thread.isEmpty()) return out;
    const auto seen = platform::personState<SeenPermissionCards>();
    QSet<QString> kept;
    for (const ActionRequiredItem &item : items) {
        if (!isCard(item) || item.status != QLatin1String("pending")) continue;
        const Json record = recordOf(item);
        const QString conversation = threadKey(json::text(record, "conversationId"));
        if (conversation.isEmpty() || conversation != thread) continue;
        if (!seen->records.contains(item.eventId)) seen->order << item.eventId;
        seen->records.insert(item.eventId, record);
        kept.insert(item.eventId);
        out << record;
    }
    for (const QString &id : seen->order) {
        if (kept.contains(id)) continue;
        Json record = seen->records.value(id);
        if (threadKey(json::text(record, "conversationId")) != thread) continue;
        record["status"] = "answered_elsewhere";
        out << record;
    }
    return out;
}

std::optional<Json> StandingPermissionCards::answerOf(const QString &cardId, const std::optional<Json> &document) {
    if (!document || !document->is_object()) return std::nullopt;
    const Json &d = *document;
    const QString status = RequestFrom::s(d, "status").toLower();
    const Json *answerValue = json::member(d, "widgetResponse");
    if (!answerValue) answerValue = json::member(d, "widget_response");
    QString answer;
    if (answerValue && answerValue->is_string()) answer = json::string(answerValue);
    else if (answerValue && answerValue->is_object()) answer = json::text(json::firstMember(*answerValue, {"value", "selected"}));
    QString mapped;
    if (status == QLatin1String("approved")) mapped = QStringLiteral("approved");
    else if (status == QLatin1String("rejected") || status == QLatin1String("declined")) mapped = QStringLiteral("denied");
    else if (status.isEmpty() || status == QLatin1String("pending")) mapped = QStringLiteral("pending");
    else if (answer == QLatin1String("once") || answer == QLatin1String("run")) mapped = QStringLiteral("approved");
    else if (answer == QLatin1String("no")) mapped = QStringLiteral("denied");
    else mapped = QStringLiteral("expired");

    Json r = Json::object();
    r["id"] = toStd(cardId);
    r["eventId"] = toStd(cardId);
    r["status"] = toStd(mapped);
    if (const QString q = RequestFrom::s(d, "title"); !q.isEmpty()) r["question"] = toStd(q);
    const Json *config = json::member(d, "widgetConfig");
    if (config && config->is_object())
        if (const QStringList labels = twoLabels(json::member(*config, "options"), true); !labels.isEmpty())
            r["options"] = labelsJson(labels);
    if (const QString reason = RequestFrom::s(d, "body"); !reason.isEmpty()) r["reason"] = toStd(reason);
    for (const auto &[from, to] : {std::pair{"createdAt", "createdAt"}, {"expiresAt", "expiresAt"}, {"resolvedAt", "answeredAt"}})
        if (const Json *v = json::member(d, from)) r[to] = *v;
    return r;
}

platform::Subscription StandingPermissionCards::watch(const QString &cardId, StreamSink<std::optional<Json>> sink) {
    const QString id = cardId.trimmed();
    const std::optional<QString> uid = ServerApprovals::signedInUid();
    if (!uid || !isCardId(id)) return ServerApprovals::once<std::optional<Json>>(std::nullopt, std::move(sink));
    return ServerApprovals::followDocument(QStringLiteral("users/%1/action_required_events/%2").arg(*uid, id),
                                           [id](const std::optional<Json> &data) { return answerOf(id, data); }, std::move(sink));
}

} // namespace qh
