// LoopsController: the live chat runs no card shows, and the person's stop presses on them.
#include "features/loops/board/loops_controller.h"
#include "features/loops/board/chat_titles.h"

#include <QPointer>
#include "services/loops/model/activity_clock.h"
#include "services/loops/model/card_presentation.h"
#include "services/loops/model/loop.h"
#include "platform/json_fields.h"

namespace qh {

// Lays the person's presses over the reported runs: hidden runs are left out and runs being
// stopped read "stopping". The input is not changed, and being hidden wins when two presses cover
// the same run.
QList<AgentRunInfo> LoopsController::withStops(const QList<AgentRunInfo> &runs, const QList<LiveStopPress> &presses) {
    if (presses.isEmpty()) return runs;
    QSet<QString> hidden, stopping;
    for (const LiveStopPress &p : presses) {
        if (!p.runIds) continue;
        // A press still waiting for its answer has no outcome, which is unequal to failed, so it
        // counts as stopping. A failed press changes nothing, and the run shows as reported.
        if (p.hidden) hidden.unite(*p.runIds);
        else if (p.outcome != LiveStopOutcome::failed) stopping.unite(*p.runIds);
    }
    QList<AgentRunInfo> out;
    for (const AgentRunInfo &run : runs) {
        if (hidden.contains(run.id)) continue;
        if (stopping.contains(run.id) && !run.stopping()) {
            AgentRunInfo copy = run;
            copy.phase = QStringLiteral("stopping");
            out << copy;
            continue;
        }
        out << run;
    }
    return out;
}

QList<AgentRunInfo> LoopsController::liveSessionsOf(const QList<AgentRunInfo> &runs, const QList<LoopPtr> &cards,
                                                   const QList<ApprovalEvent> &approvals, platform::Timestamp now,
                                                   const QHash<QString, platform::Timestamp> &turnEnded) {
    // Leaves out a run if a card accounts for it by task, agent or working chat, or if its chat
    // ended after it began. What remains is reduced to rows by chat.
    if (runs.isEmpty()) return {};
    QSet<QString> taskIds, agents, chats;
    // A card's run that has ended ends the live run of its chat that began before: that one's
    // record may linger a while after, still saying it runs.
    QHash<QString, platform::Timestamp> ended = turnEnded;
    for (const LoopPtr &card : cards) {
        if (!card) continue;
        const Json run = card->run && card->run->is_object() ? *card->run : Json::object();
        // Collected whatever state the card's run is in, so a finished card still covers the live
        // run with its task id.
        if (const QString task = json::string(run, "task_id").trimmed(); !task.isEmpty()) taskIds << task;
        // Covers all live runs of that agent, not just those in the card's chat.
        if (card->runActive() && card->assignee) agents << *card->assignee;
        const QString own = card->conversationId ? *card->conversationId : card->runConversationId().value_or(QString());
        const QString runChat = json::string(run, "conversation_id").trimmed();
        // The card's own chat and the chat its run names can differ, so both are covered.
        if (card->runWorkingAt(now)) {
            chats << AgentRunsWatcher::chatKey(own);
            if (!runChat.isEmpty()) chats << AgentRunsWatcher::chatKey(runChat);
        } else if (const Loop::Time finished = card->runFinishedAt(); finished && !card->runActive()) {
            for (const QString &chat : {own, runChat}) {
                const QString key = AgentRunsWatcher::chatKey(chat);
                if (key.isEmpty()) continue;
                // The latest end wins, also over one passed in through turnEnded: 10:00 and 10:05
                // give 10:05.
                auto at = ended.find(key);
                if (at == ended.end()) ended.insert(key, *finished);
                else if (at->micros() < finished->micros()) *at = *finished;
            }
        }
    }
    // A working card without a chat can add an empty key. Left in, it would drop each run that has
    // no chat.
    chats.remove(QString());
    WaitingSince waiting;
    for (const ApprovalEvent &e : approvals) {
        const QString chat = e.config.conversationId.value_or(QString()).trimmed();
        if (chat.isEmpty()) continue;
        // Keeps the newest approval time for each chat. A dated approval replaces an undated one,
        // not the other way round.
        auto it = waiting.find(chat);
        if (it == waiting.end()) waiting.insert(chat, e.createdAt);
        else if (e.createdAt && (!*it || **it < *e.createdAt)) *it = e.createdAt;
    }
    QList<AgentRunInfo> kept;
    for (const AgentRunInfo &run : runs) {
        if (!run.taskId.isEmpty() && taskIds.contains(run.taskId)) continue;
        if (!run.agentId.isEmpty() && agents.contains(run.agentId)) continue;
        const QString chat = AgentRunsWatcher::chatKey(run.conversationId);
        if (chats.contains(chat)) continue;
        // A finished chat's leftover run would otherwise read "Working" under a later approval.
        if (const auto at = ended.constFind(chat);
            at != ended.constEnd() && run.startedAt && run.startedAt->micros() <= at->micros())
            continue;
        // With a chat that ended at 10:00, a run started at 10:00 is dropped and one started at
        // 10:01 is kept as a newer turn. A run without a start time is not dropped on this ground.
        kept << run;
    }
    return oneRowPerChat(kept, waiting);
}

QList<AgentRunInfo> LoopsController::currentLiveRuns() const {
    return liveRunsForTesting ? liveRunsForTesting() : AgentRunsWatcher::instance().runs();
}

QList<AgentRunInfo> LoopsController::liveSessions() const {
    // Presses are applied first, so a hidden run takes no part in the filtering or in the choice
    // of a row for its chat.
    const QList<AgentRunInfo> runs = withStops(currentLiveRuns(), _stopPresses.values());
    if (runs.isEmpty()) return {};
    QHash<QString, platform::Timestamp> turnEnded;
    if (const std::shared_ptr<ChatTitles> chats = ChatTitles::registered())
        for (const AgentRunInfo &run : runs) {
            const QString key = AgentRunsWatcher::chatKey(run.conversationId);
            // Once an end time is found for a chat, its other runs need no further lookup.
            if (key.isEmpty() || turnEnded.contains(key)) continue;
            if (const std::optional<platform::Timestamp> at = chats->turnEndedAt(key)) turnEnded.insert(key, *at);
        }
    return liveSessionsOf(runs, _loops, _approvals, ActivityClock::now(), turnEnded);
}

// Chats are compared by key, not by raw id. Blank titles in the chat list are passed over, and the
// result is empty if neither the list nor a card knows the chat.
QString LoopsController::chatTitleFor(const QString &conversationId) const {
    const QString key = AgentRunsWatcher::chatKey(conversationId);
    if (key.isEmpty()) return QString();
    // The chat list's own title first, then the card that runs in that chat.
    if (const std::shared_ptr<ChatTitles> chats = ChatTitles::registered())
        for (const auto &[id, title] : chats->conversations())
            if (AgentRunsWatcher::chatKey(id) == key && !title.trimmed().isEmpty()) return title.trimmed();
    for (const LoopPtr &card : _loops) {
        if (!card) continue;
        const QString own = card->conversationId ? *card->conversationId : card->runConversationId().value_or(QString());
        if (AgentRunsWatcher::chatKey(own) == key) return CardPresentation::title(*card);
    }
    return QString();
}

void LoopsController::armStopTimer(const QString &runId, std::shared_ptr<const QSet<QString>> ids,
                                   platform::Micros after, bool forget) {
    // The timer can fire after the controller is gone, so the callback holds a guarded pointer and
    // not this.
    QPointer<LoopsController> self(this);
    _stopTimers << platform::Clock::current().singleShot(after, [self, runId, ids, forget] {
        if (!self) return;
        auto it = self->_stopPresses.find(runId);
        // Compares the pointers, not the ids in the sets. A newer press on the same run has its
        // own set, so a timer left from the earlier press does nothing to it.
        if (it == self->_stopPresses.end() || it->runIds != ids) return;
        if (forget) self->_stopPresses.erase(it);
        else *it = it->hide();
        emit self->stopPressesChanged();
    });
}

QCoro::Task<LiveStopOutcome> LoopsController::stopLive(AgentRunInfo run) {
    // A second press while the first is pending or has succeeded sends no new stop and returns the
    // known outcome, or stopping if there is none yet. A failed or hidden press may be made again
    // and is replaced below.
    if (auto it = _stopPresses.constFind(run.id);
        it != _stopPresses.constEnd() && !it->hidden && it->outcome != LiveStopOutcome::failed)
        co_return it->outcome.value_or(LiveStopOutcome::stopping);
    QSet<QString> ids{run.id};
    // The press covers the other live runs of the same chat too; otherwise one of them could take
    // the stopped run's row.
    if (const QString key = AgentRunsWatcher::chatKey(run.conversationId); !key.isEmpty())
        for (const AgentRunInfo &other : currentLiveRuns())
            if (AgentRunsWatcher::chatKey(other.conversationId) == key) ids << other.id;
    const auto runIds = std::make_shared<const QSet<QString>>(std::move(ids));
    const platform::Timestamp pressed = ActivityClock::now();
    // Recorded and announced before the wait, so the row reads "stopping" at once.
    _stopPresses.insert(run.id, LiveStopPress{runIds, pressed, std::nullopt, false});
    emit stopPressesChanged();

    QPointer<LoopsController> self(this);
    // Copied now because run is moved into the call below.
    const QString runId = run.id;
    const LiveStopOutcome outcome = co_await LiveRunStop::stop(std::move(run));
    // The controller may have been destroyed or closed during the wait, so from here on members
    // are reached through self.
    if (!self || self->_closed) co_return outcome;
    auto it = self->_stopPresses.find(runId);
    // The press may have been replaced while waiting; a late answer must not be written onto the
    // newer one.
    if (it == self->_stopPresses.end() || it->runIds != runIds) co_return outcome;
    *it = it->done(outcome);
    emit self->stopPressesChanged();
    switch (outcome) {
    case LiveStopOutcome::stopped:
    case LiveStopOutcome::notRunning: {
        const platform::Micros took(ActivityClock::now().micros() - pressed.micros());
        // The delay counts from the press, not from the answer. If the limit were 3 s, an answer
        // after 1 s would leave 2 s, and one after 5 s would hide the row with no further delay.
        const platform::Micros hide = std::max(platform::Micros(0), platform::Micros(stopHideAfter) - took);
        self->armStopTimer(runId, runIds, hide, false);
        // Unlike hiding, forgetting counts from the answer. Once the press is erased, a run still
        // reported shows again.
        self->armStopTimer(runId, runIds, stopForgetAfter, true);
        break;
    }
    // No hide timer here: the run keeps reading "stopping" until the press is forgotten.
    case LiveStopOutcome::stopping: self->armStopTimer(runId, runIds, stopForgetAfter, true); break;
    case LiveStopOutcome::failed: self->armStopTimer(runId, runIds, stopFailedForgetAfter, true); break;
    }
    co_return outcome;
}

} // namespace qh
