#pragma once
#include "services/ai/events/answer_engine_event.h"
#include <QString>

namespace qh {

// A steering message reached the running turn.
class SteerDeliveredEvent final : public AnswerEngineEvent {
public:
    QString text;

    QString className() const override { return QStringLiteral("SteerDeliveredEvent"); }
};

} // namespace qh
