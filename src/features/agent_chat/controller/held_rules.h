#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include "features/agent_chat/controller/held_message.h"
#include "platform/json.h"
#include "services/chat/agent_chat_message.h"

// What happens to words typed while a turn runs: steered into it, held for the next turn, or
// sent; and what becomes of held messages and steers when the turn ends or stops.
namespace qh::held_rules {

enum class TypedRoute { Steer, Hold, Send };
bool mayHoldForNextTurn(bool attachmentsPresent, bool threadOpen, bool busy);
bool mayQueueAsSteer(bool attachmentsPresent, bool threadOpen, bool busy);
bool typedWaitsForTurn(bool bannerRunShownNotStopping, bool localTurnLive);
TypedRoute routeTypedWhileLive(bool steered, bool waits);

// The steers and held messages sent as one message after the turn; none when all are blank.
std::optional<HeldMessage> nextMessageAfterTurn(const QStringList &steers, const QList<HeldMessage> &held);
// A held message back in the composer, with what was typed and picked meanwhile.
HeldMessage restoredComposer(const QList<ChatMediaAttachment> &pending, const QString &composerText,
                             const HeldMessage &held);
Json steerMetadata(const QStringList &clientIds);
QStringList steersFromElsewhere(const QStringList &reported, const QStringList &pending);
QStringList steersStillPending(const QStringList &pending, const QList<AgentChatMessage> &stored);
QStringList steersNotRead(const QStringList &pending, const QList<AgentChatMessage> &stored);
// Held messages for the next turn of that thread, and the rest.
std::pair<QList<HeldMessage>, QList<HeldMessage>> splitHeldOnStop(const QList<HeldMessage> &held,
                                                                  const QString &threadId);

} // namespace qh::held_rules
