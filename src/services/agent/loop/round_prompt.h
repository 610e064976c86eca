#pragma once
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/agent/runs/agent_event.h"

namespace qh {

struct LoopTurn;
class TodoTree;

// Brings the transcript up to date before a round's model call, in this order: condensing,
// the linked jobs' states, the plan note, (the steering), and the current-request note.
class RoundPrompt {
public:
    // Condenses a long transcript for the model's budget; the compacted event when it did.
    static std::optional<AgentEvent> condense(LoopTurn &turn);
    // Updates the plan's linked jobs; a failed read only skips this update.
    static QCoro::Task<> readLinkedJobs(TodoTree &tasks);
    // Adds the plan note, unless the transcript's last plan note already says the same.
    static void notePlan(const TodoTree &tasks, Json &messages);
    // Keeps at most one current-request note, the latest; never appends the same one twice in
    // a row. An empty request drops every note.
    static void noteRequest(Json &messages, const QString &request);

    // Where the last request note stood when the turn last looked, so the next round reads only
    // what came after it. Anything it cannot follow (the note or the last entry it read gone
    // or moved) sends it back to a walk of the whole transcript.
    class NoteAt {
    public:
        // The last note, or none; brought up to the transcript as it is now.
        const Json *find(const Json &messages);
        void set(const Json &messages, std::optional<size_t> note);

    private:
        bool _known = false;
        std::optional<size_t> _note;
        const void *_noteStorage = nullptr;
        size_t _read = 0;  // entries read: no note after _note among them
        const void *_lastStorage = nullptr;
    };
    // The same, reading from where the note stood.
    static void noteRequest(Json &messages, const QString &request, NoteAt &at);
};

} // namespace qh
