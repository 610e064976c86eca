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

// A turn left in progress by a run that went quiet is taken over after this.
inline constexpr platform::Micros RecoverProgressAfter{60'000'000};
bool shouldRecoverProgress(bool alreadyTakenOver, bool localTurnRunning, bool liveRunElsewhere, platform::Timestamp now,
                           std::optional<platform::Timestamp> progressAt);
// The stored thread already has the reply to the person's last message shown here.
bool serverHoldsCurrentTurn(const QList<AgentChatMessage> &local, const QList<AgentChatMessage> &stored);
bool serverHasNewerMessages(const AgentChatConversation &open, const AgentChatConversation &stored);

// The in-flight marker of a user (thread id → entry) lives under this preference key.
QString inFlightPrefsKey(const QString &uid);
// Empty when none or unreadable.
Json readInFlightMarker(const QString &uid);

} // namespace qh::thread_rules
