#pragma once
#include <QList>
#include <QString>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh::platform::cloud {
class CloudDb;
}

namespace qh::server {

// A server approval is answered through the action-required event named in its record: the
// answer settles the pending records of users/{uid}/agent_approvals that name that event, so
// the cards following them see it.
class AgentApprovalSettle {
public:
    AgentApprovalSettle() = delete;

    // "approved", "denied", or empty when the answer says neither.
    static QString recordStatusOf(const QString &decision, const Json *widgetResponse);
    // The records it settled, each with its id under "id" and its new status. Throws on a
    // database failure.
    static QCoro::Task<QList<Json>> settle(platform::cloud::CloudDb &db, QString uid, QString eventId, QString status);
};

} // namespace qh::server
