#pragma once
#include "services/ai/events/answer_engine_event.h"

namespace qh {

// The server accepted a steer for the running turn.
class SteeredEvent final : public AnswerEngineEvent {
public:

    QString className() const override { return QStringLiteral("SteeredEvent"); }
};

} // namespace qh
