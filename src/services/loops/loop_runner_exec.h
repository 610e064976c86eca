/*
 * Keeps one run's claim, card, gathered events and text, write guards, timers and agent in one
 * place, so that the coroutines handed the same shared pointer work on one state; _outcomeOf later
 * judges the run from the claim, events and text.
 */
#pragma once
#include "platform/time/clock.h"
#include "services/loops/loop_runner.h"
#include "services/loops/pending_write.h"
#include "services/loops/progress_flush_policy.h"
#include "services/loops/run_protocol_client.h"
#include "services/agent/runs/run_context.h"

namespace qh {

// What one executing run holds while its stream is read.
struct LoopRunner::Exec {
    RunClaim claim;
    Loop card;
    QString conversationId;
    QString conversationDocId;
    QString prompt;
    Events events;
    QString text;
    PendingWrite progressGuard;
    PendingWrite beatGuard;
    ProgressFlushPolicy policy;
    RunContext context;
    platform::TimerHandle beatTimer;
    platform::TimerHandle flushTimer;
    std::shared_ptr<DesktopAgentService> agent;

    void stopTimers() {
        beatTimer.cancel();
        flushTimer.cancel();
    }
};

} // namespace qh
