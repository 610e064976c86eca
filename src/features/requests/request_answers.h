#pragma once
#include <QString>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "services/requests/request_model.h"
#include "platform/json.h"

namespace qh {

// What an action-required event's respond call carries besides the event id.
struct EventAnswer {
    QString decision;
    std::optional<Json> widgetResponse;
    std::optional<QString> editedText;
};

// Sends a pressed button's answer back by the channel of the request's source and reports
// only whether the source took it. The event and run channels live above this area; start-up
// registers them. Without one, that channel answers false.
class RequestAnswers {
public:
    struct Channels {
        // The respond endpoint of action-required events: whether the server took it.
        std::function<QCoro::Task<bool>(QString eventId, EventAnswer answer)> respond;
        // A loop run's answer: the raw result map of the server bridge.
        std::function<QCoro::Task<Json>(QString loopId, QString text, QString questionId)> answerRun;
    };

    RequestAnswers() = delete;

    // Never throws.
    static QCoro::Task<bool> send(RequestModel request, RequestButton button, std::optional<QString> words = std::nullopt);

    // "approve", "reject" or "submitted".
    static QString eventDecision(const RequestModel &request, const QString &value);
    // {"rating": n} for "rating:<n>", else {"value": value}.
    static Json eventResponse(const QString &value);
    // Whether a run answer's result counts as taken.
    static bool runAnswerTaken(const Json &result);

private:
    static QCoro::Task<bool> event(RequestModel request, QString value, std::optional<QString> words);
    static QCoro::Task<bool> runAnswer(RequestModel request, QString label);
    static QCoro::Task<bool> respond(QString eventId, EventAnswer answer);
};

} // namespace qh
