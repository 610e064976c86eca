#pragma once
#include <QHash>
#include <QString>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/async/subscription.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/json.h"

namespace qh {

// What raising a card reached: the card was written, and the question got to the person's
// phone.
struct ApprovalReach {
    bool written = false;
    bool delivered = false;
};

// The approval cards this computer puts to the person: one document each under
// users/{uid}/browser_approvals, answered from any of the person's devices. Raises a card (and
// pushes it to the phone when nobody is at the computer), watches it for the answer, and
// marks it released, expired or stopped. Answers and closes apply only while the card is
// still pending, so a late answer never flips an expired or stopped card.
// Still to come: the streams of open cards (pending, pendingFor, ofThread, forThreadView,
// mergeApprovals) and the retirement of abandoned cards.
class BrowserApprovalService {
public:
    static BrowserApprovalService &instance();
    BrowserApprovalService() = default;
    ~BrowserApprovalService();
    BrowserApprovalService(const BrowserApprovalService &) = delete;
    BrowserApprovalService &operator=(const BrowserApprovalService &) = delete;

    struct RaiseOptions {
        std::optional<QString> agentId;
        // Extra fields copied into the document (the gate's card fields).
        platform::cloud::CloudMap card;
        std::optional<QString> conversationId;
        // Called once with (approved, always).
        std::function<void(bool, bool)> onAnswer;
        std::optional<Json> requester;
    };
    // onDecision is called once with whether the card was approved.
    QCoro::Task<ApprovalReach> raise(QString action, QString cardId, bool attended, QString detail,
                                     std::function<void(bool)> onDecision, QString runId, std::optional<QString> url,
                                     RaiseOptions options);

    // Writes the person's answer while the card is pending; false when it was not written
    // (not signed in, a failure, or the card is no longer open).
    static QCoro::Task<bool> decide(QString cardId, bool approve, bool always = false);

    // The raiser has taken the answer.
    QCoro::Task<> settle(QString cardId);
    // Stopped while it waited: expired with the reason "stopped".
    QCoro::Task<> withdraw(QString cardId);
    // Expires a card that is still pending (time-out, nobody reachable).
    QCoro::Task<> _close(QString cardId, std::optional<QString> reason = std::nullopt);

    // Whether two chat thread ids name the same thread: both trimmed, a leading "c_legacy_"
    // dropped (old threads were renamed with it); an empty first id matches nothing.
    static bool sameThread(const QString &a, const QString &b);

    // The active agent profile as the card shows it; the agent layer installs the reader.
    struct AgentSeen {
        QString id;
        QString name;
    };
    static void setActiveAgentReader(std::function<std::optional<AgentSeen>()> reader);
    // The push question for a card (the requests' wording); the requests layer installs it.
    // Without one the question is the card's "what", else its action.
    using QuestionWords = std::function<QString(const QString &action, const QString &target, const QString &what)>;
    static void setQuestionWords(QuestionWords words);

private:
    void _stopWatching(const QString &cardId);
    QHash<QString, std::shared_ptr<platform::Subscription>> _watching;
};

} // namespace qh
