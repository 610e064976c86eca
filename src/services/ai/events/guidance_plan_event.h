#pragma once
#include "services/ai/events/answer_engine_event.h"

namespace qh {

// Guidance plan section: detachmentPractices {"daily", "longTerm"} and integrationPlan
// {"focus", "practices", "milestones"}.
class GuidancePlanEvent final : public AnswerEngineEvent {
public:
    Json detachmentPractices = Json::object();
    Json integrationPlan = Json::object();

    static std::shared_ptr<const GuidancePlanEvent> fromJson(const Json &json);  // throws EventFormatError
    QString className() const override { return QStringLiteral("GuidancePlanEvent"); }
};

} // namespace qh
