/*
 * Works out the card fields that an assignment changes and returns them as Json, leaving the
 * storing to the caller. Refusals come first, then the choice between queueing a run now and
 * letting a scheduled card wait for its time. The edit variant lays the edits over the card and
 * sends the result through the same checks, so both ways in obey one set of rules.
 */
#include "services/loops/model/activity_assignment.h"

#include "services/loops/model/loop.h"
#include "platform/json_fields.h"
#include "platform/time/repeat_rule.h"

namespace qh {

Json ActivityAssignment::fields(const Loop &card, const std::optional<QString> &assignee, const std::optional<Json> &task,
                                platform::Timestamp now) {
    if (card.filed) throw AssignmentRefused(QStringLiteral("Restore this card before assigning it."));
    if (card.isDone() || card.isDropped()) throw AssignmentRefused(QStringLiteral("Create a new task to assign more work."));
    // A queued run does not block a new assignment: further down it is either replaced by a new
    // queued run or cleared with null.
    const bool queued = card.runStatusText() == QLatin1String("queued");
    // A repeating card keeps the run of its last occurrence once it ended: that one is over,
    // so only a run still under way holds the card.
    const bool underWay = card.run && !queued && (!card.repeats() || card.runActive() || card.run.statusWord() == CardRun::Status::needsInput);
    if (underWay)
        throw AssignmentRefused(QStringLiteral("This task has already started. Open it to stop, answer or resume it."));
    if (card.isVirtual() || card.approvalEventId())
        throw AssignmentRefused(QStringLiteral("Review this request before assigning work."));

    // A missing or blank assignee ends up as an empty id, which writes null and so unassigns the
    // card; together with a task it is refused.
    const QString id = assignee.value_or(QString()).trimmed();
    const Json nowText = toStd(*Loop::_iso(now));
    Json out = Json::object();
    out["assignee"] = id.isEmpty() ? Json() : Json(toStd(id));
    out["agent_task"] = task ? *task : Json();
    out["updated_at"] = nowText;
    if (task) {
        const QString prompt = json::text(*task, "prompt").trimmed();
        if (id.isEmpty() || prompt.isEmpty())
            throw AssignmentRefused(QStringLiteral("Choose an agent and give the task a title first."));
        const Loop::Time fireAt = card.nextFireAt ? card.nextFireAt : card.dueAt;
        // Only a scheduled card with a fire time strictly ahead waits. Set to fire at 15:00 and
        // assigned at 14:00, it gets no run yet; assigned at exactly 15:00, it is queued at once,
        // as is a card in another state whatever its time.
        if (!(card.state == QLatin1String("scheduled") && fireAt && *fireAt > now)) {
            const Json *requires_ = json::member(*task, "requires");
            if (card.repeats()) {
                // This run is one occurrence: the card keeps its schedule, moved past now
                // when the occurrence it stood at has gone by.
                const platform::RepeatRule rule{card.repeatFreq, card.repeatWeekdays, card.repeatDay, card.hasTime};
                if (fireAt && !(*fireAt > now)) {
                    if (const auto next = rule.rollPast(*fireAt, now)) {
                        out["next_fire_at"] = toStd(*Loop::_iso(*next));
                        out["due_at"] = toStd(*Loop::_iso(*next));
                    }
                }
            } else {
                // A one-off card gives up its schedule when its run is queued, so no fire time is
                // left beside that run. The due date is not touched.
                out["state"] = "committed";
                out["next_fire_at"] = nullptr;
            }
            out["run"] = Json{{"status", "queued"},
                              {"phase", "queued"},
                              {"agent_id", toStd(id)},
                              {"requires", requires_ && requires_->is_array() ? *requires_ : Json::array()},
                              {"prompt", toStd(json::text(*task, "prompt"))},
                              {"queued_at", nowText},
                              {"updated_at", nowText}};
            return out;
        }
    }
    // Only a queued run is dropped; a finished occurrence's run keeps its result.
    if (card.run && queued) out["run"] = nullptr;
    return out;
}

Json ActivityAssignment::editFields(const Loop &card, const Json &edited, const std::optional<QString> &assignee,
                                    const std::optional<Json> &task, platform::Timestamp now) {
    Json doc = card.toFirestore();
    // Edits replace whole top-level fields before the card is rebuilt, so a due time moved in the
    // same edit already decides whether the task waits or starts.
    for (auto it = edited.begin(); it != edited.end(); ++it) doc[it.key()] = it.value();
    const Loop after = Loop::fromFirestore(card.id, doc);
    Json out = edited;
    const Json assignment = fields(after, assignee, task, now);
    // Assignment fields go in last and win over an edit of the same key, such as a past due date
    // that was rolled forward.
    for (auto it = assignment.begin(); it != assignment.end(); ++it) out[it.key()] = it.value();
    return out;
}

} // namespace qh
