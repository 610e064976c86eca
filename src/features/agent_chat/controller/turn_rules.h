#pragma once
#include <QStringList>
#include <QList>
#include <QString>
#include <optional>
#include "platform/time/clock.h"
#include "services/ai/events/answer_engine_event.h"
#include "services/chat/agent_chat_message.h"
#include "services/chat/chat_media_attachment.h"
#include "services/chat/failure_sentences.h"

// How a turn's failure reads, what a retry takes back, how a stopped reply is sealed and what
// is announced when it ends.
namespace qh::turn_rules {

using EventList = QList<AnswerEngineEventPtr>;

// ---- Errors ----
using failure_sentences::failureSentences;
using failure_sentences::humanizeAgentError;
using failure_sentences::isKeyRefused;
using failure_sentences::isOutOfCredits;
using failure_sentences::OfflineSentence;
// What the failure card adds under its sentence. The endpoint is the person's own, so its
// reason (the key, the window size, the status) is theirs to act on, and the button says
// what would help.
struct FailureHelp {
    QString detail;      // the endpoint's reason; empty when it only repeats the sentence
    QString retryLabel;  // "Try again", or what would help instead
    bool newChat = false;  // the thread itself is too long: the prompt goes to a new chat
};
// The message whose turn failed, when the thread's last reply is a stored failure; empty otherwise.
QString failedTurnPrompt(const QList<AgentChatMessage> &messages);
FailureHelp failureHelp(const QString &sentence, const QString &reason, const std::optional<QString> &failureCode);

// ---- Retry ----
// A person's message with no reply is offered for a retry after this.
inline constexpr platform::Micros UnansweredAfter{90'000'000};
struct RetryPlan {
    QList<ChatMediaAttachment> attachments;
    QList<AgentChatMessage> kept;
};
// The attachments that can be sent again (those with a URL).
QList<ChatMediaAttachment> attachmentsWithUrl(const std::optional<QList<ChatMediaAttachment>> &list);
RetryPlan planRetry(const QList<AgentChatMessage> &messages, const QString &prompt,
                    const QList<ChatMediaAttachment> &fallback);
QList<AgentChatMessage> droppedByRetry(const QList<AgentChatMessage> &messages, const QList<AgentChatMessage> &kept);
std::optional<AgentChatMessage> unansweredTailOf(const QList<AgentChatMessage> &messages, bool localTurnLive,
                                                 bool liveElsewhere, platform::Timestamp now);

// ---- Stopping ----
QString stoppedReplyText(const QString &responseText, const std::optional<QString> &what, const QString &streamingText);
// Gates still waiting become stopped copies; the other events stay the same objects.
EventList closeHeldCardsAsStopped(const EventList &events);
// What was still arriving when the turn stopped (the running steps' words), or none.
std::optional<QString> stillArrivingIn(const EventList &events);

// ---- The end of a turn ----
inline constexpr int AnnounceLimit = 140;
// "…" after the first 139 characters of a text longer than 140.
QString announcementBody(const QString &reply);
// The stored progress of a turn may go once its reply is saved, or when nothing was said before
// the app left.
bool mayClearProgress(bool saved, bool detachedAndBlank);

} // namespace qh::turn_rules
