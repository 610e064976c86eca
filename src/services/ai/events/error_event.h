#pragma once
#include "services/ai/events/answer_engine_event.h"
#include <QString>
#include <optional>

namespace qh {

// The turn failed or stopped with an error.
class ErrorEvent final : public AnswerEngineEvent {
public:
    ErrorEvent() = default;
    ErrorEvent(QString message, bool isFatal) : message(std::move(message)), isFatal(isFatal) {}
    QString message;
    bool isFatal = true;
    // The HTTP status behind the error, when it carries one.
    std::optional<int> httpStatus;
    // The typed failure's code ("auth", "invalid_input", …), when the agent knew one.
    std::optional<QString> failureCode;

    QString className() const override { return QStringLiteral("ErrorEvent"); }
};

} // namespace qh
