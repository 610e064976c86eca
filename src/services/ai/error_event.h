#pragma once
#include "services/ai/answer_engine_event.h"
#include <QString>

namespace qh {

// The turn failed or stopped with an error.
class ErrorEvent final : public AnswerEngineEvent {
public:
    ErrorEvent() = default;
    ErrorEvent(QString message, bool isFatal) : message(std::move(message)), isFatal(isFatal) {}
    QString message;
    bool isFatal = true;

    QString className() const override { return QStringLiteral("ErrorEvent"); }
};

} // namespace qh
