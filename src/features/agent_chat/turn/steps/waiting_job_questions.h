#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh {

class FlowGateEvent;

// What the question finder reads of one activity card whose run waits; the activity light
// fills these from the person's cards.
struct WaitingCard {
    QString id;
    std::optional<Json> conversationId;  // the card's own "conversation_id"
    QString runConversationId;
    QString runStatus;
    QString runPhase;
    std::optional<Json> needs;
    std::optional<Json> questionId;
    std::optional<Json> askedAt;         // the run's "asked_at"
    QStringList askedOptions;
    std::optional<platform::Timestamp> waitingSince;
};

// Finds the questions that background runs writing into the open thread are waiting on, as
// question gates the thread can answer in place.
class WaitingJobQuestions {
public:
    // Maps an app thread id to its stored form; the chat storage's rule.
    using ConversationIdFor = std::function<QString(const QString &)>;

    static QList<std::shared_ptr<const FlowGateEvent>> questionsFor(const QString &threadId, const QSet<QString> &leaveOut,
                                                                     const QList<WaitingCard> &cards,
                                                                     const ConversationIdFor &conversationIdFor);
    static std::optional<platform::Timestamp> askedAt(const WaitingCard &card);
};

} // namespace qh
