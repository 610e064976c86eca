/*
 * Turns the answer to an action-required event into a new status on the approval records that wait
 * for it. recordStatusOf first reduces the answer to a status, then settle looks up the records by
 * event id and updates the pending ones. An empty status links the two: it means no decision, and
 * settle then does nothing.
 */
#include "server/notifications/agent_approval_settle.h"

#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/json_fields.h"

namespace qh::server {

namespace cloud = platform::cloud;

// A plain decision wins over the widget's response. The response may be an object with a "value"
// or a bare text, so {"value": " once "} and "once" both give "approved".
QString AgentApprovalSettle::recordStatusOf(const QString &decision, const Json *widgetResponse) {
    if (decision == QLatin1String("approve")) return QStringLiteral("approved");
    if (decision == QLatin1String("reject")) return QStringLiteral("denied");
    QString value;
    if (widgetResponse && widgetResponse->is_object()) value = json::text(*widgetResponse, "value").trimmed();
    else value = json::string(widgetResponse).trimmed();
    if (value == QLatin1String("once") || value == QLatin1String("run")) return QStringLiteral("approved");
    if (value == QLatin1String("no")) return QStringLiteral("denied");
    return {};
}

// The texts are taken by value because the coroutine may suspend; db is a reference and must
// outlive the task.
QCoro::Task<QList<Json>> AgentApprovalSettle::settle(cloud::CloudDb &db, QString uid, QString eventId, QString status) {
    if (status.isEmpty() || eventId.isEmpty()) co_return {};
    const cloud::Query waiting = db.collection(QStringLiteral("users/%1/agent_approvals").arg(uid))
                                     .where(QStringLiteral("eventId"), QStringLiteral("=="), cloud::CloudValue(eventId));
    const cloud::QuerySnapshot found = co_await waiting.get();
    QList<Json> settled;
    for (const cloud::DocumentSnapshot &doc : found.docs()) {
        // A record that already has an answer is passed over, so a repeated answer neither changes
        // it nor returns it.
        if (doc.data().value(QStringLiteral("status")).toString() != QLatin1String("pending")) continue;
        cloud::CloudMap fields{{QStringLiteral("status"), status}, {QStringLiteral("answeredAt"), cloud::CloudValue::serverTimestamp()}};
        co_await doc.reference().update(fields);
        Json record{{"id", toStd(doc.id())}};
        const Json data = doc.data().toJson();
        for (const auto &[key, value] : data.items()) record[key] = value;
        // The data was read before the update and still says "pending", so the new status is set
        // after the copy.
        record["status"] = toStd(status);
        settled << std::move(record);
    }
    co_return settled;
}

} // namespace qh::server
