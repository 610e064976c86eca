#pragma once
#include <QDateTime>
#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh {

// Still lacks: the stream-event readers (addTo, drawnIn) and the live watches of one
// approval and of a thread.

// Every sign of an approval held by the server, turned into one shape: a gate event (the
// stored gate map), kept up to date from its record in users/{uid}/agent_approvals.
class ServerApprovals {
public:
    ServerApprovals() = delete;

    static Json fromToolResult(const Json &result, const QDateTime &now);
    static std::optional<Json> fromJobQuestion(const Json &value, const QDateTime &now);
    static std::optional<Json> fromCard(const Json *card, const QDateTime &now);
    // The gate brought up to date with its record; unchanged without one.
    static Json merge(const Json &gate, const std::optional<Json> &record, const QDateTime &now);
    static Json fromRecord(const Json &record, const QDateTime &now);

    // A server-approval gate with these values.
    static Json gate(const QString &approvalId, const QString &question, const QString &brief,
                     const std::optional<QString> &eventId, const QStringList &options, const std::optional<QDateTime> &askedAt,
                     const std::optional<QDateTime> &expiresAt, const std::optional<Json> &preview);
};

} // namespace qh
