#pragma once
#include <QString>
#include <QStringList>
#include "platform/json.h"

namespace qh::server {

struct ServerContext;

// A step of the agent that this server runs only after the person's OK. Holding it writes the
// approval record (users/{uid}/agent_approvals/{id}) that the chat's gate card follows and the
// action-required event whose answer settles it, tells the person, and gives the tool reply
// that stops the model from trying again.
class AgentApprovalHold {
public:
    AgentApprovalHold() = delete;

    struct Step {
        QString tool;
        Json args = Json::object();
        QString question;
        QString reason;
        QStringList options;  // yes first, no last
        QString kind;         // the card words of the ask ("publish"), empty for the plain ones
        QString conversationId;
        QString activityId;
    };

    // The held reply: `needs_approval` with the ids, and the same facts in the form the agent's
    // loop reads from a held step. Throws on a database failure.
    static Json hold(ServerContext &context, const QString &uid, const Step &step);

    // The record of an approval, with its id under "id"; none when there is none.
    static std::optional<Json> record(ServerContext &context, const QString &uid, const QString &approvalId);
    // Marks an approved record as carried out ("used"), with what came of it.
    static void markUsed(ServerContext &context, const QString &uid, const QString &approvalId, const Json &outcome);
    // Keeps why an approved step could not be carried out; the record stays approved.
    static void markFailed(ServerContext &context, const QString &uid, const QString &approvalId, const QString &error);

    static QString eventIdOf(const QString &approvalId) { return QStringLiteral("approval-") + approvalId; }
};

} // namespace qh::server
