#pragma once
#include "services/ai/events/answer_engine_event.h"
#include <QString>

namespace qh {

// A piece of the model's reasoning text.
class ReasoningChunkEvent final : public AnswerEngineEvent {
public:
    QString text;

    QString className() const override { return QStringLiteral("ReasoningChunkEvent"); }
};

} // namespace qh
