#pragma once
#include "services/ai/events/answer_engine_event.h"

namespace qh {

// An event of a type nobody knows; keeps the whole map it came from.
class UnknownEvent final : public AnswerEngineEvent {
public:
    Json raw = Json::object();

    QString className() const override { return QStringLiteral("UnknownEvent"); }
};

} // namespace qh
