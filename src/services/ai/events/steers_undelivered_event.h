#pragma once
#include <QString>
#include <QStringList>
#include "services/ai/events/answer_engine_event.h"

namespace qh {

// Steering messages that did not reach the turn; reason "stopped" means the turn was stopped.
class SteersUndeliveredEvent final : public AnswerEngineEvent {
public:
    QStringList messages;
    QString reason;

    bool stopped() const { return reason == QLatin1String("stopped"); }
    QString className() const override { return QStringLiteral("SteersUndeliveredEvent"); }
};

} // namespace qh
