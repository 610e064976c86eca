#pragma once
#include "services/ai/events/answer_engine_event.h"

namespace qh {

// The turn ended; stopped when it ended because it was stopped.
class DoneEvent final : public AnswerEngineEvent {
public:
    bool stopped = false;

    QString className() const override { return QStringLiteral("DoneEvent"); }
};

} // namespace qh
