#pragma once
#include <QString>
#include <QStringList>
#include <memory>
#include <qcorotask.h>
#include "services/device/approval/approval_facts.h"

namespace qh {

// Whether the person's own messages already ask for an action, so that an ask caused only by
// outside words can be settled without a card. Start-up registers the server's check in the
// registry; until then nothing is ever covered and the card is raised.
class IntentCheck {
public:
    virtual ~IntentCheck() = default;
    // line: the action in one line ("Delete a file: /home/ada/x").
    virtual QCoro::Task<bool> covers(QStringList messages, QString line) = 0;

    // The registered check, else one that covers nothing.
    static std::shared_ptr<IntentCheck> instance();
};

// The richer form that judges the whole facts.
class FactsIntentCheck : public IntentCheck {
public:
    virtual QCoro::Task<bool> coversFacts(QStringList messages, ApprovalFacts facts) = 0;
};

} // namespace qh
