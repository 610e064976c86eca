#pragma once
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "services/requests/request_model.h"
#include "services/ai/credit_refusal.h"
#include "services/ai/turn_brake.h"

namespace qh {

// What a chat shows under a turn the server stopped: a credit refusal as a request, and the
// line of a brake.
class TurnGuards {
public:
    TurnGuards() = delete;

    static RequestModel creditRefusalRequest(const CreditRefusal &refusal);
    // "credit_refusal_" + the refused model's id.
    static QString creditRefusalKey(const CreditRefusal &refusal);
    // Answers the refusal card: "use_suggestion" switches to the suggested model.
    static QCoro::Task<bool> answerCreditRefusal(CreditRefusal refusal, RequestButton button,
                                                 std::function<QCoro::Task<bool>(QString model)> useModel);
    static QString brakeLine(const std::optional<TurnBrake> &brake);

    // Makes a card controller draw the refusal and answer it through useModel.
    static void bindCreditRefusal(class RequestCardController &card, const CreditRefusal &refusal,
                                  std::function<QCoro::Task<bool>(QString model)> useModel);
};

// The words of the turn-guard views, for QML.
class TurnGuardViews : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    // The brake row's line for a round count (absent, null or a number).
    Q_INVOKABLE static QString brakeLine(const QVariant &count);
};

} // namespace qh
