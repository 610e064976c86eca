#include "services/agent/run_stoppable.h"
#include <QDebug>
#include "platform/async/result_slot.h"
#include "services/agent/loop_run.h"
#include "services/agent/run_context.h"
#include "services/agent/tool_cancel.h"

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
    auto slot = std::make_shared<platform::async_detail::ResultSlot<Json>>();

    const std::weak_ptr<StepCancelToken> weakStep = step;
    const platform::Subscription stepStop = step->onCancel([slot, weakStep, label] {
        if (slot->isSet()) return;
        const auto s = weakStep.lock();
        // Nothing of the step could be interrupted: it may still finish on its own.
        const bool mayStillFinish = !s || s->honourCount() < 1;
        qDebug().noquote() << "[agent] step stopped:" << label;
        slot->setValue(stoppedToolResult(mayStillFinish));
    });
    platform::Subscription turnStop;
    if (run->cancel) {
        turnStop = run->cancel->onCancel([weakStep] {
            if (const auto s = weakStep.lock()) s->cancel();
        });
    }

    // Settles the slot with the body's result; after a stop the late result is dropped there.
    platform::async_detail::settle(slot, runBody(std::move(body), context.withToolCancel(step)),
                                   [](Json &&v) { return std::move(v); });

    std::exception_ptr error;
    Json result;
    try {
        result = co_await slot->take();
    } catch (...) {
        error = std::current_exception();
    }
    turnStop.cancel();
    if (run->stepToken == step) run->stepToken.reset();
    if (error) std::rethrow_exception(error);
    co_return result;
}

} // namespace qh
