#pragma once
#include <QList>
#include <QString>
#include <optional>
#include "platform/json.h"
#include "platform/time/clock.h"
#include "services/chat/agent_chat_conversation.h"
#include "services/chat/agent_chat_message.h"

// Which thread is which, and when the stored copy of the open thread is ahead of the screen.
namespace qh::thread_rules {

// Two thread ids name one thread: both non-empty after trimming, equal in stored form.
bool isSameThread(const std::optional<QString> &a, const std::optional<QString> &b);
// "chat_" and 9999999999999 minus the epoch milliseconds, 13 digits (newer threads sort first).
QString newThreadId(qint64 epochMillis);
// The title source of a seeded thread whose only text is the agent's.
QString seededTitleSource(const QString &assistantText);
// The screen's messages before the page's first position, then the page.
QList<AgentChatMessage> mergeServerPage(const QList<AgentChatMessage> &onScreen, const QList<AgentChatMessage> &page);

// Where the running turn's reply goes: the message that answers the person's message promptId
// (metadata "replyToClientId"), else a new one right after that message's turn, before the
// words another computer added meanwhile. Without the prompt among the messages, the last
// message when it is an agent's reply to no other message. replyAt -1: insert at insertAt.
struct ReplyPlace {
    qsizetype promptAt = -1;
    qsizetype replyAt = -1;
    qsizetype insertAt = 0;
};
ReplyPlace replyPlaceFor(const QList<AgentChatMessage> &messages, const QString &promptId);

// A turn left in progress by a run that went quiet is taken over after this.
inline constexpr platform::Micros RecoverProgressAfter{60'000'000};
bool shouldRecoverProgress(bool alreadyTakenOver, bool localTurnRunning, bool liveRunElsewhere, platform::Timestamp now,
                           std::optional<platform::Timestamp> progressAt);
// The stored thread already has the reply to the person's last message shown here.
// With the turn's prompt known and another computer's words after it, only a stored reply to
// that prompt is the turn's: the other turn's reply to the last message is not.
bool serverHoldsCurrentTurn(const QList<AgentChatMessage> &local, const QList<AgentChatMessage> &stored,
                            const QString &promptId = {});
bool serverHasNewerMessages(const AgentChatConversation &open, const AgentChatConversation &stored);

// The in-flight marker of a user (thread id → entry) lives under this preference key.
QString inFlightPrefsKey(const QString &uid);
// Empty when none or unreadable.
Json readInFlightMarker(const QString &uid);

} // namespace qh::thread_rules
