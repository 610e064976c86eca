#pragma once
#include "services/ai/events/answer_engine_event.h"
#include "services/ai/thinking_step.h"

namespace qh {

// One step of the turn's work log; index and total are 0 when the server gives none.
class ThinkingStepEvent final : public AnswerEngineEvent {
public:
    ThinkingStep step;
    qint64 index = 0;
    qint64 total = 0;

    static std::shared_ptr<const ThinkingStepEvent> fromJson(const Json &json);  // throws EventFormatError
    QString className() const override { return QStringLiteral("ThinkingStepEvent"); }
};

} // namespace qh
