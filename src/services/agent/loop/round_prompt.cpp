#include "services/agent/loop/round_prompt.h"
#include "platform/json_fields.h"
#include <QHash>
#include <algorithm>
#include "services/agent/loop/local_agent_loop.h"
#include "services/agent/loop/loop_messages.h"
#include "services/agent/loop/loop_turn.h"
#include "services/agent/loop/model_context.h"
#include "services/agent/delegation/todo_tree.h"
#include "services/agent/loop/transcript_compaction.h"
#include "services/agent/loop/turn_guards.h"

namespace qh {

namespace {

const QString kPlanHeadingOfNote = QStringLiteral("YOUR TASK LIST NOW (this replaces every earlier copy above):\n");

// The content of the last message marked with the key, absent when none is.
std::optional<QString> lastMarkedContent(const Json &messages, const char *mark) {
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (json::isTrue(*it, mark)) return loop_messages::contentOf(*it);
    }
    return std::nullopt;
}

} // namespace

std::optional<AgentEvent> RoundPrompt::condense(LoopTurn &turn) {
    const ContextBudget &budget = turn.budget.of(turn.loop.model.value_or(QString()));
    std::optional<CompactionResult> folded = TranscriptCompaction::compactIfLong(
        *turn.transcript, turn.condensingRequest, budget.keepRecentChars, budget.compactAboveChars, turn.windowSize);
    if (!folded || folded->condensed <= 0) return std::nullopt;
    CompactionResult &compacted = *folded;
    QHash<QString, QString> notes;
    for (auto n = compacted.notes.cbegin(); n != compacted.notes.cend(); ++n) notes.insert(n.key(), n.value());
    turn.reads.folded(notes);
    turn.messages() = std::move(compacted.messages);
    return AgentEvent::compacted(compacted.condensed);
}

QCoro::Task<> RoundPrompt::readLinkedJobs(TodoTree &tasks) {
    const QStringList jobIds = tasks.linkedJobIds();
    if (jobIds.isEmpty() || !TodoTree::readLinkedJobs()) co_return;
    std::optional<QHash<QString, Json>> states;
    try {
        auto reading = TodoTree::readLinkedJobs()(jobIds);
        states = co_await reading;
    } catch (...) {
    }
    if (states) tasks.applyJobStates(*states);
}

void RoundPrompt::notePlan(const TodoTree &tasks, Json &messages) {
    const auto block = tasks.promptBlock();
    if (!block) return;
    const std::optional<QString> lastPlan = lastMarkedContent(messages, "_zqPlan");
    if (lastPlan && (*lastPlan == *block || *lastPlan == kPlanHeadingOfNote + *block)) return;
    Json plan = loop_messages::system(turn_guards::planNote(*block, lastPlan.has_value()));
    plan["_zqPlan"] = true;
    messages.push_back(std::move(plan));
}

void RoundPrompt::noteRequest(Json &messages, const QString &request) {
    NoteAt fresh;
    noteRequest(messages, request, fresh);
}

namespace {

bool isRequestNote(const Json &m) { return json::isTrue(m, "_zqRequest"); }

} // namespace

const Json *RoundPrompt::NoteAt::find(const Json &messages) {
    using loop_messages::storageOf;
    const size_t n = messages.is_array() ? messages.size() : 0;
    size_t from = 0;
    std::optional<size_t> note;
    const bool follows = _known && _read > 0 && _read <= n && storageOf(messages[_read - 1]) == _lastStorage &&
                         (!_note || (*_note < _read && storageOf(messages[*_note]) == _noteStorage &&
                                     isRequestNote(messages[*_note])));
    if (follows) {
        // The last entry read is looked at again: its storage may be a new message's.
        from = _read - 1;
        note = _note;
    }
    for (size_t i = n; i > from; --i) {
        if (isRequestNote(messages[i - 1])) {
            note = i - 1;
            break;
        }
    }
    set(messages, note);
    return note ? &messages[*note] : nullptr;
}

void RoundPrompt::NoteAt::set(const Json &messages, std::optional<size_t> note) {
    const size_t n = messages.is_array() ? messages.size() : 0;
    // Only an object can be known again by its storage.
    _known = n > 0 && loop_messages::storageOf(messages[n - 1]) && (!note || *note < n);
    if (!_known) return;
    _read = n;
    _lastStorage = loop_messages::storageOf(messages[n - 1]);
    _note = note;
    _noteStorage = note ? loop_messages::storageOf(messages[*note]) : nullptr;
}

void RoundPrompt::noteRequest(Json &messages, const QString &request, NoteAt &at) {
    const QString note = LocalAgentLoop::requestNote(messages, request);
    const Json *last = at.find(messages);
    if (!request.isEmpty() && last && loop_messages::contentOf(*last) == note) return;
    // Rebuilt only when an older note is there to take out: most rounds have none.
    if (last) {
        Json kept = Json::array();
        for (Json &m : messages) {
            if (!isRequestNote(m)) kept.push_back(std::move(m));
        }
        messages = std::move(kept);
    }
    if (!request.isEmpty()) messages.push_back(Json{{"role", "system"}, {"_zqRequest", true}, {"content", toStd(note)}});
    at.set(messages, request.isEmpty() ? std::nullopt : std::optional<size_t>(messages.size() - 1));
}

} // namespace qh
