/*
 * Makes decisions about agent runs from the lists and values passed in and keeps no state of its
 * own. Rows are first narrowed to one thread and sorted, and both the live row and the banner
 * build on that list. The time found by waitingSinceOf can be handed to bannerRunFor, which drops
 * runs last seen before it. The other functions settle what happens to held messages after a
 * remote turn ends, and which run or thread a stop or a remote command applies to.
 */
#include "features/agent_chat/controller/run_rules.h"
#include <algorithm>
#include "features/loops/board/loops_controller.h"
#include "features/agent_chat/controller/thread_rules.h"
#include "platform/json_fields.h"
#include "services/agent/loop/step_words.h"
#include "services/agent/runs/turn_stopped.h"
#include "services/chat/thread_documents.h"

namespace qh::run_rules {

QList<AgentRunInfo> rowsForChat(const QList<AgentRunInfo> &rows, const QString &threadId) {
    if (threadId.trimmed().isEmpty()) return {};
    QList<AgentRunInfo> out;
    for (const AgentRunInfo &r : rows)
        if (thread_rules::isSameThread(r.conversationId, threadId)) out.append(r);
    std::stable_sort(out.begin(), out.end(), [](const AgentRunInfo &a, const AgentRunInfo &b) {
        // Rows without a start time go last. Two such rows compare as equal, and the stable sort
        // then keeps them in the order they came.
        if (!a.startedAt || !b.startedAt) return a.startedAt.has_value() && !b.startedAt.has_value();
        return a.startedAt->micros() > b.startedAt->micros();
    });
    return out;
}

std::optional<AgentRunInfo> liveRowFor(const QList<AgentRunInfo> &rows, const QString &threadId) {
    const QList<AgentRunInfo> mine = rowsForChat(rows, threadId);
    if (mine.isEmpty()) return std::nullopt;
    return mine.first();
}

bool liveRowBehindQuestion(std::optional<platform::Timestamp> lastSeen,
                           std::optional<platform::Timestamp> waitingSince) {
    // Strictly earlier: a row seen in the same microsecond as the question still counts as live,
    // and so does one where either time is missing.
    return lastSeen && waitingSince && lastSeen->micros() < waitingSince->micros();
}

std::optional<platform::Timestamp> waitingSinceOf(const QList<AgentChatMessage> &messages) {
    // Once the person's own message is last, no gate in an earlier reply counts as waiting.
    if (messages.isEmpty() || messages.last().role == QLatin1String("user")) return std::nullopt;
    const AgentChatMessage &last = messages.last();
    if (!last.streamingEvents) return std::nullopt;
    for (const Json &e : *last.streamingEvents) {
        if (!e.is_object() || json::string(e, "type") != "flow_gate") continue;
        const Json *gate = json::member(e, "gate");
        // The status may sit in a nested gate object or on the event itself; the nested one wins
        // when it is an object.
        const Json &source = gate && gate->is_object() ? *gate : e;
        QString status = json::text(json::member(source, "status"));
        if (status.isEmpty()) status = QStringLiteral("pending");
        // A gate without a status was taken as pending above, and one in error still waits for an
        // answer. The time returned is the reply's, not the gate's.
        if (status == QLatin1String("pending") || status == QLatin1String("error")) return last.timestamp;
    }
    return std::nullopt;
}

std::optional<BannerRun> bannerRunFor(
    const QList<AgentRunInfo> &rows, const QString &threadKey, const QSet<QString> &notRunning,
    std::optional<platform::Timestamp> ownTurnEndedAt, std::optional<platform::Timestamp> waitingSince) {
    QList<AgentRunInfo> kept;
    for (const AgentRunInfo &r : rowsForChat(rows, threadKey)) {
        if (notRunning.contains(r.id)) continue;
        // A run that started no later than the end of this computer's own turn is dropped: with an
        // end at 1000, a start at 1000 goes and one at 1001 stays. A row without a start time is
        // kept.
        if (ownTurnEndedAt && r.startedAt && r.startedAt->micros() <= ownTurnEndedAt->micros()) continue;
        if (liveRowBehindQuestion(r.lastSeen, waitingSince)) continue;
        kept.append(r);
    }
    if (kept.isEmpty()) return std::nullopt;
    const QList<AgentRunInfo> folded = LoopsController::oneRowPerChat(kept);
    AgentRunInfo shown = folded.first();
    shown.title = stepWords(shown.title);
    // Looks through the unfolded rows too, since a stopping run may have been folded behind
    // another row.
    const bool stopping = folded.first().stopping()
                          || std::any_of(kept.begin(), kept.end(), [](const AgentRunInfo &r) { return r.stopping(); });
    return BannerRun{int(folded.size()), shown, stopping};
}

RemoteEndAction afterRemoteTurnEnded(const QList<AgentChatMessage> &messages,
                                     bool lastTry) {
    // A reply that ends with the stop marker sends the held words back to the composer, any other
    // reply lets them go out. While no reply is last, the caller waits until its last try.
    if (!messages.isEmpty() && messages.last().role == QLatin1String("assistant"))
        return TurnStopped::endsWithMarker(messages.last().content) ? RemoteEndAction::ToComposer : RemoteEndAction::SendHeld;
    return lastTry ? RemoteEndAction::ToComposer : RemoteEndAction::Wait;
}

bool sendHeldAfterRemoteEnd(const QList<HeldMessage> &held, const QString &threadKey) {
    if (held.isEmpty() || threadKey.isEmpty()) return false;
    // One message held for another thread keeps back the whole list. The check for an empty list
    // comes first because all_of is true for one.
    return std::all_of(held.begin(), held.end(), [&](const HeldMessage &h) { return h.conversationId == threadKey; });
}

std::optional<QString> remoteControlRefusal(const QString &keyHere, bool localTurnLive,
                                            const QString &targetKey) {
    // Two empty keys do not match, so a chat without a thread refuses the command.
    if (!keyHere.isEmpty() && keyHere == targetKey) {
        if (!localTurnLive) return QStringLiteral("no-live-turn");
        return std::nullopt;
    }
    return QStringLiteral("different-conversation");
}

QString stopTargetId(const QString &threadId, const QString &runThreadId) {
    // The run's own thread id is used as it stands, only trimmed; the conversion below applies
    // just to the fallback.
    if (!runThreadId.trimmed().isEmpty()) return runThreadId.trimmed();
    return ThreadDocuments::conversationIdFor(threadId.trimmed());
}

std::optional<QString> runIdForStop(const QList<AgentRunInfo> &rows) {
    QList<AgentRunInfo> own;
    for (const AgentRunInfo &r : rows)
        if (!r.mirrorsServer()) own.append(r);
    if (own.isEmpty()) return std::nullopt;
    // Picks a run only when the choice is clear. With two own rows, the one on our server is taken
    // if it is alone there; with none or both there, no id is returned.
    if (own.size() == 1) return own.first().id;
    QList<AgentRunInfo> server;
    for (const AgentRunInfo &r : own)
        if (r.onOurServer()) server.append(r);
    if (server.size() == 1) return server.first().id;
    return std::nullopt;
}

bool runIsThisTurn(const AgentRunInfo &row, const QString &threadId, bool localTurnLive,
                   const QSet<QString> &runIds) {
    if (!localTurnLive) return false;
    if (runIds.contains(row.id.trimmed())) return true;
    return thread_rules::isSameThread(row.conversationId, threadId);
}

std::optional<QString> loopIdOfRunThread(const QString &threadId) {
    static const QString marker = QStringLiteral("chat_run_");
    const qsizetype at = threadId.indexOf(marker);
    if (at < 0) return std::nullopt;
    // The marker may stand anywhere in the id: in "u1_chat_run_42" it is found at 3, and the text
    // from 12 on gives "42".
    const QString loopId = threadId.mid(at + marker.size()).trimmed();
    if (loopId.isEmpty()) return std::nullopt;
    return loopId;
}

} // namespace qh::run_rules
