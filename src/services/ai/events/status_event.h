#pragma once
#include "services/ai/events/answer_engine_event.h"
#include <QString>

namespace qh {

// A status line; an empty one is not shown.
class StatusEvent final : public AnswerEngineEvent {
public:
    QString status;

    QString className() const override { return QStringLiteral("StatusEvent"); }
};

} // namespace qh
