#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include "features/agent_chat/controller/held_message.h"
#include "platform/time/clock.h"
#include "services/agent/runs/agent_runs_watcher.h"
#include "services/chat/agent_chat_message.h"

// The chat's view of agent runs elsewhere (another device, a loop, the server): the banner,
// what follows their end, and which run a stop reaches.
namespace qh::run_rules {

struct BannerRun {
    int count = 0;
    AgentRunInfo row;
    bool stopping = false;
};
enum class RemoteEndAction { Wait, ToComposer, SendHeld };

// The thread's rows, newest start first.
QList<AgentRunInfo> rowsForChat(const QList<AgentRunInfo> &rows, const QString &threadId);
std::optional<AgentRunInfo> liveRowFor(const QList<AgentRunInfo> &rows, const QString &threadId);
// A row last seen before the question the thread waits on is a run that already asked it.
bool liveRowBehindQuestion(std::optional<platform::Timestamp> lastSeen, std::optional<platform::Timestamp> waitingSince);
bool runIsThisTurn(const AgentRunInfo &row, const QString &threadId, bool localTurnLive, const QSet<QString> &runIds);
// When the thread's last reply waits on a gate: that reply's time.
std::optional<platform::Timestamp> waitingSinceOf(const QList<AgentChatMessage> &messages);
std::optional<BannerRun> bannerRunFor(const QList<AgentRunInfo> &rows, const QString &threadKey,
                                      const QSet<QString> &notRunning,
                                      std::optional<platform::Timestamp> ownTurnEndedAt = std::nullopt,
                                      std::optional<platform::Timestamp> waitingSince = std::nullopt);
RemoteEndAction afterRemoteTurnEnded(const QList<AgentChatMessage> &messages, bool lastTry);
bool sendHeldAfterRemoteEnd(const QList<HeldMessage> &held, const QString &threadKey);
// Why another device's control of the turn is refused here, or none.
std::optional<QString> remoteControlRefusal(const QString &keyHere, bool localTurnLive, const QString &targetKey);
QString stopTargetId(const QString &threadId, const QString &runThreadId);
std::optional<QString> runIdForStop(const QList<AgentRunInfo> &rows);
// The card id of a loop run's thread ("chat_run_<card>"), or none.
std::optional<QString> loopIdOfRunThread(const QString &threadId);

} // namespace qh::run_rules
