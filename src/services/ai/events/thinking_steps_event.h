#pragma once
#include <QList>
#include "services/ai/events/answer_engine_event.h"
#include "services/ai/thinking_step.h"

namespace qh {

// Several steps of the work log at once.
class ThinkingStepsEvent final : public AnswerEngineEvent {
public:
    QList<ThinkingStep> steps;

    static std::shared_ptr<const ThinkingStepsEvent> fromJson(const Json &json);  // throws EventFormatError
    QString className() const override { return QStringLiteral("ThinkingStepsEvent"); }
};

} // namespace qh
