#pragma once
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <qcorotask.h>
#include "platform/async/subscription.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/json.h"

namespace qh::platform::cloud { class DocumentSnapshot; }

namespace qh {

template <typename T> class SharedStream;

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
// The open cards are offered as shared streams (one query per person, one per thread), and
// cards left open too long are retired as expired.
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
    // What became of an answer: written for the run that waits on it; or the card was raised
    // here by a run that ended with an earlier start of the application, so nothing can carry
    // it out and the card is closed as stopped; or nothing was written.
    enum class Answer { stored, runEnded, notStored };
    QCoro::Task<Answer> answer(QString cardId, bool approve, bool always = false);

    // The raiser has taken the answer.
    QCoro::Task<> settle(QString cardId);
    // Stopped while it waited: expired with the reason "stopped".
    QCoro::Task<> withdraw(QString cardId);
    // Expires a card that is still pending (time-out, nobody reachable); false when it was
    // not (answered meanwhile on one of the person's devices, or a failure).
    QCoro::Task<bool> _close(QString cardId, std::optional<QString> reason = std::nullopt);
    // The stored answer of a card: (approved, always), none while it is not answered.
    static QCoro::Task<std::optional<std::pair<bool, bool>>> answerOf(QString cardId);

    // Whether two chat thread ids name the same thread: both trimmed, a leading "c_legacy_"
    // dropped (old threads were renamed with it); an empty first id matches nothing.
    static bool sameThread(const QString &a, const QString &b);

    // The card names the active agent profile of the registered AgentsSeen, and words its push
    // question with the registered CardQuestionWords.

    // ---- the open cards, as the chat, the activity board and the requests screens show them.
    // A card is its document's data plus "id".
    using Cards = QList<platform::cloud::CloudMap>;
    using CardsFn = std::function<void(const Cards &)>;
    using ErrorFn = std::function<void(std::exception_ptr)>;

    // The signed-in person's open cards, oldest first; without a person, one empty list.
    platform::Subscription pending(CardsFn onCards, ErrorFn onError = {});
    // The open cards that belong to a thread.
    platform::Subscription pendingFor(QString threadId, CardsFn onCards, bool liveTurnHere = true, ErrorFn onError = {});
    // Every card of a thread in any state (also under its "c_legacy_" id), unsorted.
    platform::Subscription ofThread(QString threadId, CardsFn onCards, ErrorFn onError = {});
    // The open cards merged with the thread's cards, for the chat.
    platform::Subscription forThreadView(QString threadId, CardsFn onCards, ErrorFn onError = {});

    // One card as it stands, whatever its state (none once it is gone); the signed-in person's.
    using CardFn = std::function<void(const std::optional<platform::cloud::CloudMap> &)>;
    platform::Subscription card(QString cardId, CardFn onCard);

    static bool belongsToThread(const platform::cloud::CloudMap &card, const QString &threadId, bool liveTurnHere = true);
    // By id, the second list winning; sorted by creation time, unknown times last, then id.
    static Cards mergeApprovals(const Cards &first, const Cards &second);
    // Younger than 600 s, or not yet stamped.
    static bool _isLive(const platform::cloud::CloudMap &card);
    // Younger than 120 s, or not yet stamped.
    static bool _raisedWithin(const platform::cloud::CloudMap &card);
    // Milliseconds since the epoch of "createdAt"; 0 when it has none.
    static qint64 _createdMs(const platform::cloud::CloudMap &card);

private:
    void _stopWatching(const QString &cardId);
    void _retireAbandoned(const std::vector<platform::cloud::DocumentSnapshot> &docs);
    QHash<QString, std::shared_ptr<platform::Subscription>> _watching;
    // Cards being written whose watch is not in place yet.
    QSet<QString> _raising;
    // One upstream per person, and per person and thread ("uid/thread").
    QHash<QString, std::shared_ptr<SharedStream<Cards>>> _pendingShared;
    QHash<QString, std::shared_ptr<SharedStream<Cards>>> _threadShared;
    // The database each shared stream reads: a stream of a database that was replaced (a
    // new one opened) is made afresh.
    QHash<const void *, const void *> _sharedOn;
    QSet<QString> _retiring;
};

} // namespace qh
