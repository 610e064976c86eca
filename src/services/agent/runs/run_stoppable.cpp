#include "services/agent/runs/run_stoppable.h"
#include <QDebug>
#include "platform/async/race_cancel.h"
#include "services/agent/loop/loop_run.h"
#include "services/agent/runs/run_context.h"
#include "services/agent/tools/tool_cancel.h"

namespace qh {

namespace {

// Owns the body for as long as its task runs, which may be past the end of runStoppable.
QCoro::Task<Json> runBody(StoppableBody body, RunContext context) {
    auto task = body(std::move(context));
    co_return co_await task;
}

} // namespace

QCoro::Task<Json> runStoppable(std::shared_ptr<LoopRun> run, RunContext context, QString label, StoppableBody body) {
    if (!run->isLive()) co_return stoppedToolResult();

    auto step = StepCancelToken::create();
    run->stepToken = step;
    platform::Subscription turnStop;
    if (run->cancel) {
        turnStop = run->cancel->onCancel([weakStep = std::weak_ptr(step)] {
            if (const auto s = weakStep.lock()) s->cancel();
        });
    }

    auto running = runBody(std::move(body), context.withToolCancel(step));
    std::exception_ptr error;
    std::optional<Json> result;
    try {
        if (running.isReady()) {
            // Answered at once: nothing to race, unless the step was stopped while it ran.
            if (!step->isCancelled()) result = co_await std::move(running);
        } else {
            // After a stop the body's late result is dropped.
            auto racing = platform::raceCancel<Json>(std::move(running), step);
            result = co_await std::move(racing);
        }
    } catch (...) {
        error = std::current_exception();
    }
    turnStop.cancel();
    if (run->stepToken == step) run->stepToken.reset();
    if (error) std::rethrow_exception(error);
    if (result) co_return std::move(*result);
    // Read at the stop, before the step's own stop handlers run: with none registered, nothing
    // of the step could be interrupted and it may still finish on its own.
    qDebug().noquote() << "[agent] step stopped:" << label;
    co_return stoppedToolResult(step->honourCount() < 1);
}

} // namespace qh
