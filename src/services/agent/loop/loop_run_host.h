#pragma once
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include "services/agent/runs/agent_event.h"
#include "services/agent/loop/failure.h"
#include "services/agent/loop/loop_run.h"

namespace qh {

class RunContext;
class TodoTree;

// What the agent loop keeps about its runs: the generation counter, the current run, the
// request text of the turn and the record of a turn that ended before it finished.
class LoopRunHost {
public:
    // The record of a turn that ended early, told to the next turn.
    struct CutShort {
        bool byPerson = false;
        int generation = 0;
        QString request;
    };

    LoopRunHost();

    // Starts a run: raises the generation, makes the run current and listens for the
    // person's stop on its token. An absent sink set is an empty one.
    std::shared_ptr<LoopRun> begin(std::shared_ptr<platform::CancellationToken> cancel, LoopSinks sinks = {});
    // The closing steps of every way out of a run: marks it over, drops its model-call and
    // step tokens, stops listening on its token and clears it when it is still current.
    void finish(const std::shared_ptr<LoopRun> &run);

    // The error event of an early end; records the failure in the run's ledger (absent clears
    // it) and remembers the early end for the next turn.
    AgentEvent ended(const std::shared_ptr<LoopRun> &run, const RunContext &context, const QString &message,
                     std::optional<Failure> failure = std::nullopt);

    // At the start of a run (after begin): takes the record away, and when it belongs to the
    // run just before this one, sets aside the tree's own open items and gives the note for
    // the transcript. Pass no tree when the task tool is excluded for this loop: then nothing
    // is told. Absent when there is nothing to tell.
    std::optional<QString> takeUnfinishedNote(TodoTree *tree);

    bool steer(const QString &text);
    bool isRunning() const;
    bool stopCurrentTool();

    int generation() const { return _s->generation; }
    std::shared_ptr<LoopRun> current() const { return _s->current; }
    const std::optional<CutShort> &cutShort() const { return _s->cutShort; }
    void setCutShort(std::optional<CutShort> record) { _s->cutShort = std::move(record); }
    // The request text of the current turn (with the corrections taken in).
    QString request() const { return _s->request; }
    void setRequest(const QString &request) { _s->request = request; }

private:
    // Shared with the stop listeners, which may fire after the host is gone.
    struct State {
        int generation = 0;
        std::shared_ptr<LoopRun> current;
        std::optional<CutShort> cutShort;
        QString request;
    };
    std::shared_ptr<State> _s;
};

} // namespace qh
