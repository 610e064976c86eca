#pragma once
#include "services/ai/events/answer_engine_event.h"

namespace qh {

// The model proxy refused the turn for lack of credits; data is the refusal map.
class CreditRefusalEvent final : public AnswerEngineEvent {
public:
    Json data = Json::object();

    QString className() const override { return QStringLiteral("CreditRefusalEvent"); }
};

} // namespace qh
