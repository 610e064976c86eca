#pragma once
#include "services/ai/events/answer_engine_event.h"
#include <QString>

namespace qh {

// The server's id of the run that carries this turn.
class RunStartedEvent final : public AnswerEngineEvent {
public:
    QString runId;

    QString className() const override { return QStringLiteral("RunStartedEvent"); }
};

} // namespace qh
