#pragma once
#include <QString>
#include <QStringList>
#include <memory>
#include "platform/async/cancellation_token.h"
#include "services/agent/loop/loop_sinks.h"
#include "services/agent/tools/step_cancel_token.h"

namespace qh {

// The loop's handle of one running turn. Shared: a stopped step's body may go on after the
// run ended, and whatever it writes then is dropped because the run is over.
class LoopRun {
public:
    LoopRun(int generation, std::shared_ptr<platform::CancellationToken> cancel, LoopSinks sinks)
        : generation(generation), cancel(std::move(cancel)), sinks(std::move(sinks)) {}

    static constexpr int kSteerQueueLimit = 50;

    const int generation;
    const std::shared_ptr<platform::CancellationToken> cancel;  // the caller's token of the whole turn, may be absent
    const LoopSinks sinks;
    QStringList steerQueue;                             // oldest first
    std::shared_ptr<platform::CancellationToken> modelCallToken;  // while a model call runs
    // The call in flight failed once and is being tried again: a steer waits for what it
    // brings, its answer or its failure, rather than cutting it and leaving the turn with neither.
    bool modelCallRetrying = false;
    std::shared_ptr<StepCancelToken> stepToken;         // while a tool step runs
    bool over = false;

    // True while the run's token is absent or not cancelled.
    bool isLive() const { return !cancel || !cancel->isCancelled(); }

    // Writes to the sink unless the run is over or the sink is absent or closed.
    template <typename T>
    void put(const std::shared_ptr<LoopSink<T>> &sink, const T &value) {
        if (over || !sink || sink->isClosed()) return;
        sink->add(value);
    }

    // Queues the person's correction and ends a model call in flight (unless it is being tried
    // again); false (and nothing queued) for blank text or a stopped run.
    bool steer(const QString &text);
    // Stops the running tool step only; false when there is none or the run is stopped.
    bool stopCurrentTool();

    // Marks the start of a model call: its first text piece is preceded by the seam.
    void beginModelCall() { _seamDue = true; }
    // A text piece of a model call, written with the seam before the call's first piece.
    void putText(const QString &piece);
    // A reasoning piece, dropped once the run is stopped.
    void putReasoning(const QString &piece);
    void putProgress(const QString &line) { put(sinks.progress, line); }
    void putStep(const std::shared_ptr<const DelegateStep> &step) { put(sinks.steps, step); }

    // Bookkeeping of the run host.
    platform::Subscription noteStop;

private:
    QString _lastPiece;
    bool _seamDue = false;
};

} // namespace qh
