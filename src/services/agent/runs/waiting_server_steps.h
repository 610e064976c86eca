#pragma once
#include <QHash>
#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh {

// The tools of one turn whose step waits for the person's OK on a card. Made fresh for every
// turn, so a refusal never outlives it.
class WaitingServerSteps {
public:
    // Remembers the tool when its result waits on a card (`awaiting_approval` true and a
    // non-blank `approval_id`).
    void note(const QString &tool, const Json &result);

    // The not-run answer for a tool that already waits, whatever the arguments; none otherwise.
    std::optional<Json> refusal(const QString &tool) const;

private:
    QHash<QString, QString> _approvalIds;
};

} // namespace qh
