#include "services/agent/loop/loop_run_host.h"
#include "services/agent/runs/run_context.h"
#include "services/agent/runs/run_failure_ledger.h"
#include "services/agent/delegation/todo_tree.h"
#include "services/agent/loop/unfinished_note.h"

namespace qh {

LoopRunHost::LoopRunHost() : _s(std::make_shared<State>()) {}

std::shared_ptr<LoopRun> LoopRunHost::begin(std::shared_ptr<platform::CancellationToken> cancel, LoopSinks sinks) {
    ++_s->generation;
    auto run = std::make_shared<LoopRun>(_s->generation, std::move(cancel), std::move(sinks));
    _s->current = run;
    if (run->cancel) {
        const std::weak_ptr<State> weakState = _s;
        const std::weak_ptr<LoopRun> weakRun = run;
        // noteStop: the person stopped the turn.
        run->noteStop = run->cancel->onCancel([weakState, weakRun] {
            const auto s = weakState.lock();
            const auto r = weakRun.lock();
            if (s && r && s->current == r) s->cutShort = CutShort{true, r->generation, s->request};
        });
    }
    return run;
}

void LoopRunHost::finish(const std::shared_ptr<LoopRun> &run) {
    if (!run) return;
    run->over = true;
    run->modelCallToken.reset();
    run->stepToken.reset();
    run->noteStop.cancel();
    if (_s->current == run) _s->current.reset();
}

AgentEvent LoopRunHost::ended(const std::shared_ptr<LoopRun> &run, const RunContext &context, const QString &message,
                              std::optional<Failure> failure) {
    // The chat tells a refused key or an over-long conversation from other failures by its code.
    std::optional<Json> failureJson;
    if (failure) failureJson = failure->toJson();
    if (const auto ledger = RunFailureLedger::current(context)) ledger->turnFailure = std::move(failure);
    if (run && _s->current == run) _s->cutShort = CutShort{false, run->generation, _s->request};
    // The turn is over: its owner may drop the stream at this event without finishing the run,
    // and a cancel after it (the next turn's start) is no stop of the person's.
    if (run) run->noteStop.cancel();
    return AgentEvent::error(message, failureJson);
}

std::optional<QString> LoopRunHost::takeUnfinishedNote(TodoTree *tree) {
    const std::optional<CutShort> record = std::exchange(_s->cutShort, std::nullopt);
    if (!record || record->generation != _s->generation - 1) return std::nullopt;
    if (!tree) return std::nullopt;
    const QStringList setAside = tree->setAsideOwnOpen();
    return unfinishedNote(record->request, setAside, record->byPerson);
}

bool LoopRunHost::steer(const QString &text) { return _s->current && _s->current->steer(text); }

bool LoopRunHost::isRunning() const { return _s->current && _s->current->isLive(); }

bool LoopRunHost::stopCurrentTool() { return _s->current && _s->current->stopCurrentTool(); }

} // namespace qh
