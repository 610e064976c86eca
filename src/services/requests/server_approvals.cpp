#include "services/requests/server_approvals.h"
#include <QHash>
#include <algorithm>
#include <QStringList>
#include <memory>
#include "base/cloud/app_cloud.h"
#include "base/streams/shared_stream.h"
#include "services/requests/ads_cards.h"
#include "services/requests/approval_preview.h"
#include "services/requests/standing_permission_cards.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/cloud/db/resource_path.h"
#include "platform/registry/process_instance.h"
#include "services/ai/events/flow_gate_event.h"
#include "services/ai/events/full_response_event.h"
#include "services/ai/events/thinking_step_event.h"
#include "services/ai/events/tool_call_event.h"
#include "services/requests/request_contract.h"
#include "services/requests/request_from.h"
#include "platform/json_fields.h"
#include "platform/text/ecma_regex.h"

namespace qh {

namespace {

QString fallbackQuestion() { return RequestContract::question(QStringLiteral("device"), QStringLiteral("fallback")); }

Json isoOrNull(const std::optional<QDateTime> &t) {
    return t ? Json(toStd(t->toUTC().toString(Qt::ISODateWithMs))) : Json();
}

QStringList gateOptionsOf(const Json &gate) {
    QStringList out;
    if (const Json *o = json::member(gate, "options"); o && o->is_array())
        for (const Json &v : *o) out << json::text(&v);
    return out;
}

std::optional<QString> optionalText(const QString &t) { return t.isEmpty() ? std::nullopt : std::optional(t); }

// A gate event's approval id, trimmed.
QString drawnApprovalId(const AnswerEngineEvent &event) {
    const FlowGateEvent *gate = event.as<FlowGateEvent>();
    return gate && gate->approvalId ? gate->approvalId->trimmed() : QString();
}

bool holdsGateFor(const QList<AnswerEngineEventPtr> &events, const QString &approvalId) {
    return std::any_of(events.cbegin(), events.cend(),
                       [&approvalId](const AnswerEngineEventPtr &e) { return e && drawnApprovalId(*e) == approvalId; });
}

// The shared record streams of threads, one per person and thread for the life of the process.
struct ServerApprovalThreadStreams {
    struct Entry {
        std::shared_ptr<SharedStream<QList<Json>>> stream;
        platform::cloud::CloudDb *db = nullptr;
    };
    QHash<QString, Entry> byKey;
};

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
    static const platform::text::EcmaRegex asked(QStringLiteral("OK: \"(.*?)\"(?: \\((.*?)\\))?(?: The question|$)"));
    const auto m = asked.match(json::text(result, "error"));
    const Json *q = json::present(result, "question");
    const Json *r = json::present(result, "reason");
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
                if (!label.isEmpty()) labels << label;
            }
    const auto preview = ApprovalPreview::toJson(ApprovalPreview::clean(json::valueOf(*card, "preview")));
    return gate(id, question, RequestFrom::s(*card, "reason"), optionalText(RequestFrom::s(*card, "event_id")),
                labels.size() == 2 ? labels : QStringList(), now, RequestFrom::date(json::member(*card, "expires_at")), preview);
}

Json ServerApprovals::merge(const Json &g, const std::optional<Json> &record, const QDateTime &now) {
    if (!record || !record->is_object()) return g;
    const Json &r = *record;
    QStringList options;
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
    out["status"] = toStd(status);
    out["selected_option"] = toStd(selected);
    if (const auto answered = timeOr("answeredAt", "answeredAt")) out["answeredAt"] = isoOrNull(answered);
    for (const char *key : {"flow", "error", "editor", "kind"})
        if (const Json *v = json::member(g, key)) out[key] = *v;
    return out;
}

Json ServerApprovals::fromRecord(const Json &record, const QDateTime &now) {
    QString question = RequestFrom::s(record, "question");
    if (question.isEmpty()) question = fallbackQuestion();
    const Json g = gate(RequestFrom::s(record, "id"), question, QString(), std::nullopt, {},
                        RequestFrom::date(json::member(record, "createdAt")), std::nullopt, std::nullopt);
    return merge(g, record, now);
}

} // namespace qh

namespace qh {

std::optional<QString> ServerApprovals::signedInUid() { return AppCloud::signedInUid(); }

std::optional<Json> ServerApprovals::fromStreamEvent(const AnswerEngineEvent &event, const QDateTime &now) {
    const std::optional<Json> *card = nullptr;
    if (const auto *step = event.as<ThinkingStepEvent>()) card = &step->step.needsApproval;
    else if (const auto *call = event.as<ToolCallEvent>()) card = &call->approval;
    else if (const auto *full = event.as<FullResponseEvent>()) card = &full->approval;
    if (!card || !*card) return std::nullopt;
    return fromCard(&**card, now);
}

void ServerApprovals::addTo(QList<AnswerEngineEventPtr> &events, AnswerEngineEventPtr event, const QDateTime &now) {
    if (!event) return;
    const QString ownId = drawnApprovalId(*event);
    if (ownId.isEmpty() || !holdsGateFor(events, ownId)) events << event;
    if (event->as<FlowGateEvent>()) return;
    const std::optional<Json> gate = fromStreamEvent(*event, now);
    if (!gate) return;
    const QString id = json::text(*gate, "approvalId").trimmed();
    if (!holdsGateFor(events, id)) events << FlowGateEvent::fromJson(*gate);
}

QSet<QString> ServerApprovals::drawnIn(const QList<AnswerEngineEventPtr> &live, const QList<Json> &stored) {
    QSet<QString> ids;
    for (const AnswerEngineEventPtr &e : live)
        if (e)
            if (const QString id = drawnApprovalId(*e); !id.isEmpty()) ids.insert(id);
    for (const Json &e : stored) {
        if (!e.is_object() || json::text(e, "type") != QLatin1String("flow_gate")) continue;
        const Json *gate = json::member(e, "gate");
        const Json &g = gate && gate->is_object() ? *gate : e;
        if (const QString id = json::text(json::firstPresent(g, {"approvalId", "approval_id"})).trimmed(); !id.isEmpty()) ids.insert(id);
    }
    return ids;
}

platform::Subscription ServerApprovals::followDocument(const QString &path, RecordOf toRecord, StreamSink<std::optional<Json>> sink) {
    platform::cloud::CloudDb *db = AppCloud::db();
    if (!db) return once<std::optional<Json>>(std::nullopt, std::move(sink));
    auto shared = std::make_shared<StreamSink<std::optional<Json>>>(std::move(sink));
    return db->doc(path).onSnapshot(
        [shared, toRecord = std::move(toRecord)](const platform::cloud::DocumentSnapshot &snapshot) {
            const std::optional<Json> data = snapshot.exists() ? std::optional<Json>(snapshot.data().toJson()) : std::nullopt;
            if (shared->data) shared->data(toRecord ? toRecord(data) : data);
        },
        [](const platform::cloud::CloudException &error) {
            // The card keeps its last record.
            qDebug().noquote() << "[ServerApprovals] watch dropped an error:" << error.code();
        });
}

platform::Subscription ServerApprovals::watch(const QString &approvalId, StreamSink<std::optional<Json>> sink) {
    const QString id = approvalId.trimmed();
    const std::optional<QString> uid = AppCloud::signedInUid();
    if (!uid || id.isEmpty()) return once<std::optional<Json>>(std::nullopt, std::move(sink));
    if (StandingPermissionCards::isCardId(id)) return StandingPermissionCards::watch(id, std::move(sink));
    if (AdsCards::isCardId(id)) return AdsCards::watch(id, std::move(sink));
    if (!platform::cloud::detail::ResourcePath::checkId(id).isEmpty()) return once<std::optional<Json>>(std::nullopt, std::move(sink));
    return followDocument(QStringLiteral("users/%1/agent_approvals/%2").arg(*uid, id), {}, std::move(sink));
}

platform::Subscription ServerApprovals::ofThread(const QString &threadId, StreamSink<QList<Json>> sink) {
    const std::optional<QString> uid = AppCloud::signedInUid();
    platform::cloud::CloudDb *db = AppCloud::db();
    QString thread = threadId.trimmed();
    if (thread.startsWith(QLatin1String("c_legacy_"))) thread = thread.mid(9);
    if (!uid || !db || thread.isEmpty()) return once<QList<Json>>({}, std::move(sink));

    auto &streams = platform::processInstance<ServerApprovalThreadStreams>().byKey;
    ServerApprovalThreadStreams::Entry &entry = streams[*uid + QLatin1Char('/') + thread];
    if (!entry.stream || entry.db != db) {
        const platform::cloud::Query query =
            db->collection(QStringLiteral("users/%1/agent_approvals").arg(*uid))
                .where(QStringLiteral("conversationId"), platform::cloud::QueryOp::In,
                       platform::cloud::CloudValue(platform::cloud::CloudArray{
                           platform::cloud::CloudValue(thread), platform::cloud::CloudValue(QStringLiteral("c_legacy_") + thread)}));
        entry.db = db;
        entry.stream = std::make_shared<SharedStream<QList<Json>>>([query](StreamSink<QList<Json>> upstream) {
            return query.onSnapshot(
                [upstream](const platform::cloud::QuerySnapshot &snap) {
                    QList<Json> records;
                    for (const platform::cloud::DocumentSnapshot &doc : snap.docs()) {
                        Json record = Json::object();
                        record["id"] = toStd(doc.id());
                        const Json fields = doc.data().toJson();
                        for (const auto &[key, value] : fields.items()) record[key] = value;
                        records << std::move(record);
                    }
                    if (upstream.data) upstream.data(records);
                },
                [upstream](const platform::cloud::CloudException &e) {
                    if (upstream.error) upstream.error(std::make_exception_ptr(e));
                });
        });
    }
    return entry.stream->listen(std::move(sink.data), std::move(sink.error));
}

} // namespace qh
