/*
 * Decides after a round of ask_editor calls whether the model gets another round or the turn ends.
 * Rounds made up wholly of misdirected jobs or notify-turn refusals go back to the model before
 * anything reaches the ledger. Other rounds are recorded, may earn a single correction through the
 * tally, and otherwise end with the summary from EditorHandoffOutcome.
 */
#include "services/agent/tools/handoff_rules.h"
#include "platform/json_fields.h"
#include "services/agent/tools/editor_handoff_outcome.h"
#include "services/agent/loop/loop_messages.h"
#include "services/agent/runs/run_context.h"
#include "services/agent/tools/tool_results.h"

namespace qh {

namespace {

bool isNotEditorJob(const Json &result) {
    return json::string(result, "error").startsWith(QLatin1String("Not an editor job"));
}

} // namespace

RoundStep HandoffRules::afterRound(const QList<Json> &results, const RunContext &context, TurnTally &tally,
                                   const QString &request, Json &messages) {
    // Needed before the flags below, which start true and would stay true for an empty list.
    if (results.isEmpty()) return RoundStep::again();
    bool notEditorJobs = true;
    bool notifyRefusals = true;
    for (const Json &out : results) {
        notEditorJobs = notEditorJobs && isNotEditorJob(out);
        notifyRefusals = notifyRefusals && isNotifyTurnRefusal(out);
    }
    // Holds just when every result says so. One real editor outcome in the round sends it down the
    // normal path.
    if (notEditorJobs) {
        messages.push_back(loop_messages::system(QStringLiteral(
            "That was not an editor job. Do it in this chat now with the tool the result named (image_generation for "
            "a picture or a change to one, music_generation for a song). Do not call ask_editor or open_editor for it "
            "again.")));
        return RoundStep::again();
    }
    if (notifyRefusals) return RoundStep::again();

    // Recorded before the repair decision, so a failed first attempt is in the ledger even when a
    // retry follows.
    const std::optional<Failure> failure =
        EditorHandoffOutcome::noteEditorRound(context, QStringLiteral("ask_editor"), results);
    if (!tally.repairUsed && EditorHandoffOutcome::canRepairEditorHandoff(results)) {
        messages.push_back(loop_messages::system(
            QStringLiteral("An ask_editor handoff did not start; its tool result says why and what to do. Correct only "
                           "the failed call once and call it again: the right editor for that document (a video "
                           "project — its cover, frames and timeline — is always editor ") +
            QStringLiteral("\"studio\"") +
            QStringLiteral(" with its doc_id), the exact doc_id in its structured field, the requested avatar_id and a "
                           "short title. Use the latest user direction. Do not retry successful handoffs or permission "
                           "refusals, and never repeat the refusal text to the user.")));
        // Spends the one correction for this tally; the next failed round skips this branch and
        // ends the turn.
        tally.repairUsed = true;
        return RoundStep::again();
    }
    const QString summary = EditorHandoffOutcome::editorHandoffSummary(results, request);
    bool accepted = false;
    // The same test as in noteEditorRound, so `failure` can be filled just on the error path. One
    // start beside a "permission" refusal therefore ends as done, with the refusal mentioned in
    // the summary.
    for (const Json &out : results)
        accepted = accepted || EditorHandoffOutcome::_handoffAccepted(out) || EditorHandoffOutcome::waitsOnCard(out);
    if (accepted) return RoundStep::ending(TurnEnd::done(summary));
    return RoundStep::ending(TurnEnd::error(summary, failure));
}

} // namespace qh
