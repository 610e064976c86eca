/*
 * Parks an agent step until the person answers it. Holding writes two pending documents that name
 * each other, the approval record and the action-required event, then sends a notification and
 * builds the tool reply for the model. The approval id ties it all together: the event id is
 * derived from it, and the later calls find the record by it. Those later calls read the record
 * back, mark it used or note an error on it. They do not look at its status, so the caller keeps
 * the order.
 */
#include "server/notifications/agent_approval_hold.h"

#include <QUuid>

#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "platform/cloud/db/resource_path.h"
#include "platform/json_fields.h"
#include "server/notifications/notification_endpoints.h"
#include "server/server_context.h"

namespace qh::server {

namespace {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using platform::cloud::detail::Mutation;

// Puts the id into the path as it stands, so the methods that take an id from their caller run
// isRecordId first. hold makes its own id and needs no check.
QString approvalPath(const QString &uid, const QString &id) { return QStringLiteral("users/%1/agent_approvals/%2").arg(uid, id); }

// checkId gives back an empty text when it accepts the id, hence the isEmpty at the end.
bool isRecordId(const QString &id) {
    return !id.isEmpty() && id.size() <= 200 && platform::cloud::detail::ResourcePath::checkId(id).isEmpty();
}

Json textList(const QStringList &texts) {
    // Starts as an array so that an empty list is stored as [] and not as null.
    Json out = Json::array();
    for (const QString &t : texts) out.push_back(toStd(t));
    return out;
}

// The words the agent's loop shows the model for a held step: the question in the form the
// chat reads back for the card.
QString heldError(const QString &question, const QString &reason) {
    // With the question "Post it?" and the reason "Public page" this reads: Not run yet. It waits
    // for the user's OK: "Post it?" (Public page), followed by where to find the card. Without a
    // reason the brackets are left out.
    QString text = QStringLiteral("Not run yet. It waits for the user's OK: \"%1\"").arg(question);
    if (!reason.isEmpty()) text += QStringLiteral(" (%1)").arg(reason);
    return text + QStringLiteral(" The question is on a card in this chat, in their Activity (Waiting on you) and in notifications.");
}

} // namespace

Json AgentApprovalHold::hold(ServerContext &context, const QString &uid, const Step &step) {
    // Keeps 24 of the UUID's 32 hex digits, so an approval id has 28 characters and the event id,
    // with its "approval-" prefix, 37.
    const QString approvalId = QStringLiteral("apr_") + QUuid::createUuid().toString(QUuid::Id128).left(24);
    const QString eventId = eventIdOf(approvalId);
    const QString question = step.question.trimmed().isEmpty() ? QStringLiteral("Allow this step?") : step.question.trimmed();
    const QString reason = step.reason.trimmed();
    QStringList options;
    // Blank options drop out and the order stays, since position carries the meaning below: the
    // first one left is the yes, the last one the no.
    for (const QString &o : step.options)
        if (!o.trimmed().isEmpty()) options << o.trimmed();

    // The record keeps the tool and its arguments, so the step can be read back once it is
    // approved. Arguments that are not an object are stored as {}. All options are kept here,
    // while the event gets two at most.
    Json record{{"id", toStd(approvalId)},     {"question", toStd(question)}, {"reason", toStd(reason)},
                {"eventId", toStd(eventId)},   {"options", textList(options)}, {"status", "pending"},
                {"tool", toStd(step.tool)},    {"args", step.args.is_object() ? step.args : Json::object()}};
    // Empty ids are left out of the record, the event and the reply, so a key that is present
    // holds a real id.
    if (!step.conversationId.isEmpty()) record["conversationId"] = toStd(step.conversationId);
    if (!step.activityId.isEmpty()) record["activityId"] = toStd(step.activityId);
    CloudMap recordFields = CloudMap::fromJson(record);
    // The server timestamp is a database value with no JSON form, so it goes in after the
    // conversion from JSON.
    recordFields.insert(QStringLiteral("createdAt"), CloudValue::serverTimestamp());

    // The Activity card answers with the yes and no values a server approval settles on.
    Json choices = Json::array();
    // Options "Allow", "Always", "Deny" give Allow with "once" and Deny with "no"; "Always" gets
    // no button. A single option becomes "once" alone, and an empty list gives no choices.
    // AgentApprovalSettle::recordStatusOf reads these same two values, so change them together.
    for (qsizetype i = 0; i < options.size(); ++i)
        if (i == 0 || i == options.size() - 1)
            choices.push_back(Json{{"label", toStd(options.at(i))}, {"value", i == 0 ? "once" : "no"}});
    Json config{{"options", choices}, {"approval_kind", toStd(step.kind.isEmpty() ? QStringLiteral("generic") : step.kind)},
                {"approvalId", toStd(approvalId)}};
    if (!step.conversationId.isEmpty()) config["conversationId"] = toStd(step.conversationId);
    // The key is "activity_id" here but "activityId" in the record; the two spellings are separate
    // fields for separate readers.
    if (!step.activityId.isEmpty()) config["activity_id"] = toStd(step.activityId);
    Json event{{"eventId", toStd(eventId)},     {"status", "pending"},           {"widgetType", "approval"},
               {"title", toStd(question)},      {"body", toStd(reason)},         {"description", toStd(reason)},
               {"sourceAgent", "Companion"},    {"approvalId", toStd(approvalId)}, {"widgetConfig", config}};
    if (!step.conversationId.isEmpty()) event["conversationId"] = toStd(step.conversationId);
    CloudMap eventFields = CloudMap::fromJson(event);
    eventFields.insert(QStringLiteral("createdAt"), CloudValue::serverTimestamp());

    // One write: the card never follows a record whose answering event is missing.
    context.adminDb().adminWrite({Mutation::set(QStringLiteral("users/%1/action_required_events/%2").arg(uid, eventId), eventFields, false),
                                  Mutation::set(approvalPath(uid, approvalId), recordFields, false)});
    // Comes after the write, so the ids it carries point at stored documents. If the write throws,
    // no notification goes out.
    NotificationEndpoints::notify(context, uid, question, reason.isEmpty() ? QStringLiteral("Answer it in Activity.") : reason,
                                  Json{{"type", "action_required"}, {"route", "approvals"}, {"eventId", toStd(eventId)},
                                       {"approvalId", toStd(approvalId)}});

    // The nested form has the reason and the full option list even when they are empty; the flat
    // reply below has them only when there is something to show.
    Json asked{{"approval_id", toStd(approvalId)}, {"event_id", toStd(eventId)}, {"question", toStd(question)},
               {"reason", toStd(reason)}, {"options", textList(options)}};
    if (!step.conversationId.isEmpty()) asked["conversation_id"] = toStd(step.conversationId);
    if (!step.activityId.isEmpty()) asked["activity_id"] = toStd(step.activityId);

    // "success" is false because the step did not run; "awaiting_approval" is what tells a held
    // step from a failed one.
    Json reply{{"success", false}, {"awaiting_approval", true}, {"approval_id", toStd(approvalId)},
               {"event_id", toStd(eventId)}, {"question", toStd(question)}};
    if (!reason.isEmpty()) reply["reason"] = toStd(reason);
    // Takes the same two ends as the card's choices. With fewer than two options the key is
    // missing.
    if (options.size() >= 2) reply["options"] = textList({options.first(), options.last()});
    if (!step.conversationId.isEmpty()) reply["conversation_id"] = toStd(step.conversationId);
    if (!step.activityId.isEmpty()) reply["activity_id"] = toStd(step.activityId);
    reply["error"] = toStd(heldError(question, reason));
    reply["_instruction"] =
        "Do not call this tool again in this turn, with these or other arguments: the card covers this step. Carry on with "
        "whatever does not need it. If the request cannot be finished without it, tell the user in one sentence what needs "
        "their OK. When they answer, the step is carried out and you continue by yourself.";
    // Moves the nested form out, so nothing may use asked after this.
    reply["needs_approval"] = std::move(asked);
    return reply;
}

std::optional<Json> AgentApprovalHold::record(ServerContext &context, const QString &uid, const QString &approvalId) {
    // A malformed id gives the same empty result as a record that does not exist, without a
    // database read.
    if (!isRecordId(approvalId)) return std::nullopt;
    const auto stored = context.adminDb().adminRead(approvalPath(uid, approvalId));
    if (!stored) return std::nullopt;
    Json out{{"id", toStd(approvalId)}};
    const Json data = stored->data.toJson();
    // Stored fields are copied over the id set above. hold stores the same id in the record, so
    // the two agree.
    for (const auto &[key, value] : data.items()) out[key] = value;
    return out;
}

void AgentApprovalHold::markUsed(ServerContext &context, const QString &uid, const QString &approvalId, const Json &outcome) {
    if (!isRecordId(approvalId)) return;
    CloudMap fields{{QStringLiteral("status"), QStringLiteral("used")}, {QStringLiteral("usedAt"), CloudValue::serverTimestamp()}};
    // An outcome that is not an object is dropped, but the record still becomes "used".
    if (outcome.is_object()) fields.insert(QStringLiteral("outcome"), CloudValue::fromJson(outcome));
    context.adminDb().adminWrite({Mutation::update(approvalPath(uid, approvalId), fields)});
}

void AgentApprovalHold::markFailed(ServerContext &context, const QString &uid, const QString &approvalId, const QString &error) {
    if (!isRecordId(approvalId)) return;
    // Writes the error alone and leaves the status out, which is how the record keeps the status
    // it had.
    context.adminDb().adminWrite({Mutation::update(approvalPath(uid, approvalId), CloudMap{{QStringLiteral("error"), error}})});
}

} // namespace qh::server
