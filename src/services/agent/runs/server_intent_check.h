#pragma once
#include <QString>
#include <QStringList>
#include <memory>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/device/approval/approval_facts.h"
#include "services/device/approval/intent_check.h"

namespace qh {

class WebClient;

// Asks the product server whether the person's own recent messages ask for an action, so the
// approval gate can let a "covered" action run without a card. Every failure answers false,
// which makes the gate ask the person.
class ServerIntentCheck : public FactsIntentCheck {
public:
    ServerIntentCheck();
    ~ServerIntentCheck() override;

    QCoro::Task<bool> covers(QStringList messages, QString actionText) override;
    QCoro::Task<bool> coversFacts(QStringList messages, ApprovalFacts facts) override;

    // The request body: the last messages, each cut, and the action ("target" only when set).
    static Json body(const QStringList &messages, const QString &summary, const QString &target);

private:
    QCoro::Task<bool> ask(QStringList messages, QString summary, QString target);
    std::unique_ptr<WebClient> _client;
};

} // namespace qh
