#pragma once
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include "platform/json.h"

namespace qh {

// The approval context of one step, as the approval gate reads it. Never changed once made.
struct ApprovalRun {
    bool attended = true;
    // Outside words were read in the run.
    bool tainted = false;
    QStringList personsMessages;
    std::optional<QString> conversationId;
    // Who asked for the step when it came from another device.
    std::optional<Json> requester;
    std::optional<QString> agentId;
    // The person's words the model passed as `confirmed`.
    std::optional<QString> confirmed;
    std::optional<QString> lastAgentMessage;
    // Approvals already given in this run.
    std::optional<QSet<QString>> allowedKeys;
};

} // namespace qh
