#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "services/requests/request_model.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/json.h"

namespace qh {

// One request open in a thread: the card the person could answer by typing.
struct OpenRequest {
    QString id;
    QString title;
    RequestModel model;
    // When it was asked; orders the requests, oldest first.
    QDateTime askedAt;
};

struct TypedReplyOutcome {
    // What to show instead of a model turn when the reply could answer several requests.
    QString line;
    std::optional<OpenRequest> request;
    bool yes = false;
    // The label of the button that was pressed.
    QString answer;

    // "You said Yes to "Post it"." after a request was answered.
    QString answeredLine() const;
};

// Lets a short typed "yes", "go ahead" or "no" answer the card the agent is waiting on,
// instead of starting a fresh turn that may raise the same card again. The server reads the
// reply; the guard presses the card's own button. Every failure means "not a typed reply".
class TypedReplyGuard {
public:
    static constexpr int MaxReplyChars = 80;
    static constexpr int MaxRequests = 10;
    static constexpr int MaxTitleChars = 70;
    static constexpr std::chrono::seconds ReadLimit{3};

    using OpenRequestsIn = std::function<QCoro::Task<QList<OpenRequest>>(QString threadId, bool liveTurnHere)>;
    // "yes", "no" or "neither".
    using ReplyCheck = std::function<QCoro::Task<QString>(QString question, QString message)>;
    // The label of the pressed button, or none.
    using AnswerAsItsButton = std::function<QCoro::Task<std::optional<QString>>(OpenRequest request, bool yes)>;

    TypedReplyGuard();

    OpenRequestsIn openRequestsIn;
    ReplyCheck replyCheck;
    AnswerAsItsButton answerAsItsButton;

    // None when the message is not a typed reply to an open request.
    QCoro::Task<std::optional<TypedReplyOutcome>> read(QString message, QString threadId, bool answerOnly = false,
                                                       bool turnLiveHere = false) const;

    static QCoro::Task<QList<OpenRequest>> defaultOpenRequestsIn(QString threadId, bool liveTurnHere);
    static QCoro::Task<QString> defaultReplyCheck(QString question, QString message);
    static QCoro::Task<std::optional<QString>> defaultAnswerAsItsButton(OpenRequest request, bool yes);

    // A computer ask is answered by its "allow"/"deny" buttons; anything else by its primary
    // or decline button.
    static std::optional<RequestButton> buttonFor(const RequestModel &model, bool yes);
    static QString bare(const QString &text);
    // "Which one do you mean: "A", "B" or "C"?"
    static QString line(const QList<OpenRequest> &requests);

    // The requests layer builds the cards and carries the answers back; start-up registers its
    // hooks in the registry.
    // Without a builder, the requests of that source are not offered; without a sender,
    // nothing is pressed.
    struct RequestHooks {
        // A pending server approval (its document) as its card, or none once it is settled.
        std::function<std::optional<RequestModel>(const Json &approval, const QString &id, const QString &question,
                                                  const QDateTime &askedAt)>
            approvalCard;
        // An open computer ask as its card, or none when it was already answered or lapsed.
        std::function<std::optional<RequestModel>(const platform::cloud::CloudMap &row)> computerAskCard;
        std::function<QCoro::Task<bool>(RequestModel model, RequestButton button)> send;
    };

    // A createdAt that is a database time, a date or ISO-8601 text; else now.
    static QDateTime timeOf(const Json &value);
};

} // namespace qh
