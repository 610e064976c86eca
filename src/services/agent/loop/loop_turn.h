#pragma once
#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/agent/loop/failed_step_streak.h"
#include "services/agent/loop/inference_client.h"
#include "services/agent/loop/loop_run.h"
#include "services/agent/loop/loop_run_host.h"
#include "services/agent/loop/model_context.h"
#include "services/agent/loop/round_prompt.h"
#include "services/agent/loop/transcript_compaction.h"
#include "services/agent/tools/reads_of_this_turn.h"
#include "services/agent/runs/run_context.h"
#include "services/agent/tools/tool_offering.h"
#include "services/agent/loop/turn_tally.h"
#include "services/agent/runs/waiting_server_steps.h"
#include "services/device/browser/sponsor_takeover.h"

namespace qh {

class DeviceTools;
class LocalToolRunner;
class TodoTree;

// The state of one running turn, handed from phase to phase of each round.
struct LoopTurn {
    // What a turn uses of its loop. References: the loop outlives every turn it runs. The model
    // and effort are the turn's own; the conversation travels in the run context.
    struct Loop {
        std::shared_ptr<LocalToolRunner> tools;
        ToolOffering &offering;
        TodoTree &tasks;
        LoopRunHost host;
        const QSet<QString> &excludeTools;
        double maxCredits;
        int maxIterations;
        std::optional<QString> model;
        std::optional<QString> reasoningEffort;
        std::function<QCoro::Task<InferenceResult>(InferenceRequest)> modelCall;
    };

    LoopTurn(Loop loop, std::shared_ptr<LoopRun> run, RunContext context, std::shared_ptr<Json> transcript)
        : loop(std::move(loop)), run(std::move(run)), context(std::move(context)), transcript(std::move(transcript)) {}

    Loop loop;
    const std::shared_ptr<LoopRun> run;
    const RunContext context;
    const std::shared_ptr<Json> transcript;  // the caller's, extended in place
    // Every change of the transcript goes through here, so views of it handed out stay as
    // they were.
    Json &messages() {
        views.detach();
        return *transcript;
    }
    // The transcript as the round's model call is given it, not copied.
    TranscriptView messagesView() { return views.view(); }
    TranscriptView::Source views{transcript.get()};

    // Set once by the set-up.
    std::shared_ptr<DeviceTools> devices;  // shared: a stopped step may still use them after the turn
    ToolOffering::Agent agent;
    bool production = false;
    std::optional<TurnOffers> offers;  // of this agent and production flag
    std::optional<QString> activityId;  // the run's card, else its thread's loop
    QString condensingRequest;  // the request as the turn began, which condensing keeps in view
    TranscriptCompaction::RunningSize windowSize;  // what the condensing check reads each round
    ModelContext::KeptBudget budget;  // the model's, which a refreshed model list may change mid-turn
    RoundPrompt::NoteAt requestNote;  // where the current-request note stands

    int round = 0;
    TurnTally tally;
    QHash<QString, Json> cache;  // answers of repeatable calls, by name and arguments
    QHash<QString, int> callCounts;
    FailedStepStreak streak;
    WaitingServerSteps waiting;
    ReadsOfThisTurn reads;
    SponsorTakeover sponsor;
};

} // namespace qh
