/*
 * Folds live agent runs into one row per chat and picks the word for letting a card's run go on.
 * The folding groups runs by chat key, chooses one run to represent each group, then overrides its
 * title, phase and stop time with what the group as a whole shows. Runs without a chat pass
 * through unchanged.
 */
#include "features/loops/controller/loops_controller.h"

#include <QRegularExpression>
#include <chrono>
#include "features/loops/model/loop.h"
#include "services/agent/runs/contract_tables.h"
#include "services/chat/thread_documents.h"

namespace qh {

namespace {

// A title that is only a tool's identifier ("web_search") says nothing to the person.
bool loopsIsToolName(const QString &title) {
    // The anchors demand that the whole title fits, so "search" matches as well, while "Web
    // search" does not.
    static const QRegularExpression re(QStringLiteral("\\A[a-z][a-z0-9_]*\\z"));
    return re.match(title).hasMatch();
}

// Thirty seconds: how far before a run's start a waiting time may lie and still count for that
// run.
constexpr std::int64_t LoopsWaitLeadMicros = 30'000'000;

} // namespace

QList<AgentRunInfo> LoopsController::oneRowPerChat(const QList<AgentRunInfo> &runs, const WaitingSince &waitingSince) {
    const QString inTurn = ActivityContract::inTurn(QStringLiteral("approval"));
    WaitingSince waiting;
    // Keys get the same normalising as the runs' conversation ids below; without it the lookup by
    // slot.chat could miss.
    for (auto it = waitingSince.constBegin(); it != waitingSince.constEnd(); ++it)
        waiting.insert(AgentRunsWatcher::chatKey(it.key()), it.value());

    // A slot is either a lone run or the group of a chat, in the order first seen.
    struct Slot {
        QString chat;
        QList<AgentRunInfo> runs;
    };
    QList<Slot> groups;
    // Stores positions rather than pointers, because appending to groups may move the slots.
    QHash<QString, qsizetype> slotOfChat;
    for (const AgentRunInfo &run : runs) {
        const QString chat = AgentRunsWatcher::chatKey(run.conversationId);
        if (chat.isEmpty()) {
            groups.append({QString(), {run}});
            continue;
        }
        const auto found = slotOfChat.constFind(chat);
        if (found == slotOfChat.constEnd()) {
            slotOfChat.insert(chat, groups.size());
            groups.append({chat, {run}});
        } else {
            groups[*found].runs.append(run);
        }
    }

    QList<AgentRunInfo> rows;
    for (const Slot &slot : groups) {
        if (slot.chat.isEmpty()) {
            rows.append(slot.runs.first());
            continue;
        }
        const QList<AgentRunInfo> &group = slot.runs;
        const AgentRunInfo *rep = nullptr;
        // Prefers a server run that is not a mirror, then any server run, then the group's first.
        // The !rep test keeps the earliest match of each pass.
        for (const AgentRunInfo &r : group)
            if (!rep && r.onOurServer() && !r.mirrorsServer()) rep = &r;
        for (const AgentRunInfo &r : group)
            if (!rep && r.onOurServer()) rep = &r;
        if (!rep) rep = &group.first();

        bool isWaiting = false;
        // Without the isEmpty test, a blank title would count as waiting whenever the contract
        // gives no word.
        for (const AgentRunInfo &r : group)
            if (r.phase == QLatin1String("waiting_for_user") || (!inTurn.isEmpty() && r.title.trimmed() == inTurn))
                isWaiting = true;
        if (!isWaiting) {
            const auto entry = waiting.constFind(slot.chat);
            // A missing time on either side counts as waiting. With both known, a run started at
            // second 100 accepts a mark later than second 70, but not one at exactly 70.
            if (entry != waiting.constEnd())
                isWaiting = !entry->has_value() || !rep->startedAt
                            || (*entry)->micros() > rep->startedAt->micros() - LoopsWaitLeadMicros;
        }

        QString title;
        if (isWaiting && !inTurn.isEmpty()) title = inTurn;
        // The first title that is neither blank nor a tool identifier wins; if none qualifies, the
        // representative's own title is used as it is.
        for (const AgentRunInfo &r : group) {
            if (!title.isEmpty()) break;
            const QString t = r.title.trimmed();
            if (!t.isEmpty() && !loopsIsToolName(t)) title = t;
        }
        if (title.isEmpty()) title = rep->title;

        bool stopping = false;
        std::optional<platform::Timestamp> stopAt;
        // One stopping run makes the whole row read as stopping. The stop time is the first found
        // in group order, which need not be the earliest.
        for (const AgentRunInfo &r : group) {
            stopping = stopping || r.stopping();
            if (!stopAt && r.stopRequestedAt) stopAt = r.stopRequestedAt;
        }
        if (!stopAt) stopAt = rep->stopRequestedAt;

        AgentRunInfo::Changes changes;
        changes.conversationId = ThreadDocuments::conversationIdFor(rep->conversationId.trimmed());
        changes.title = title;
        changes.phase = stopping ? QStringLiteral("stopping") : rep->phase;
        changes.stopRequestedAt = stopAt;
        rows.append(rep->copyWith(changes));
    }
    return rows;
}

bool LoopsController::continuesHere(const Loop &card) const {
    if (!capabilities || !card.run) return false;
    // Whether the run needs a capability or editor work this install lacks is the runner's
    // hand-off reading, which is not here yet: until it is, no run is offered here.
    return false;
}

QString LoopsController::continueWord(const Loop &card) const {
    if (continuesHere(card)) return QStringLiteral("Continue here");
    if (card.runAsksContinueHere()) {
        const QString carryOn = ActivityContract::device(QStringLiteral("carryOn"));
        return carryOn.isEmpty() ? QStringLiteral("Carry on") : carryOn;
    }
    return ActivityContract::word(QStringLiteral("resume"));
}

} // namespace qh
