// A granted claim carried on this computer: the agent turn with its heartbeat and progress
// mirror, and what ends a run from outside.
#include "services/loops/loop_runner.h"
#include "services/loops/loop_runner_exec.h"

#include <QDebug>

#include "platform/async/cancellation_token.h"
#include "platform/async/error_text.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/with_timeout.h"
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "services/agent/runs/desktop_agent_service.h"
#include "services/agent/runs/run_context.h"
#include "services/agent/runs/run_failure_ledger.h"
#include "services/agent/tools/web_client.h"
#include "services/ai/events/chunk_event.h"
#include "services/ai/events/error_event.h"
#include "services/ai/events/full_response_event.h"
#include "services/ai/events/stored_event_list.h"
#include "services/ai/events/thinking_step_event.h"
#include "services/chat/thread_documents.h"
#include "services/device/dispatcher/device_tools.h"
#include "services/loops/activity_turn_context.h"
#include "services/loops/loops_repository.h"
#include "services/loops/pending_write.h"
#include "services/loops/progress_flush_policy.h"
#include "services/loops/run_protocol_client.h"
#include "services/loops/run_trace_gate.h"
#include "services/mcp/mcp_registry.h"

namespace qh {

namespace {

void runLog(const QString &line) { qDebug().noquote() << QStringLiteral("[loops] ") + line; }

// Gives back the card's own task or one shared empty object, so callers can look fields up without
// a null check. The reference points into the card, which must outlive it.
const Json &taskOf(const Loop &card) {
    static const Json empty = Json::object();
    return card.agentTask && card.agentTask->is_object() ? *card.agentTask : empty;
}

QString contextPlanKind(const Loop &card) { return json::scalarText(card.displayContext(), "plan_kind"); }

} // namespace

// ---- what a run derives from its card ----

bool LoopRunner::isApprovedPostCard(const Loop &card) {
    // The id prefix, a publish authorization of "auto" and a matching entry in "requires" must all
    // hold. A card that lacks any one of them, or holds it in another shape, counts as not
    // approved.
    if (!card.id.startsWith(QLatin1String("lp_post_")) && !card.id.startsWith(QLatin1String("lp_act_"))) return false;
    const Json &task = taskOf(card);
    const Json *auth = json::object(json::member(task, "authorization"));
    if (!auth || json::scalarText(*auth, "publish") != QLatin1String("auto")) return false;
    const Json *requires_ = json::array(json::member(task, "requires"));
    if (!requires_) return false;
    // One matching entry is enough; the other requirements are not looked at.
    for (const Json &r : *requires_) {
        const QString name = json::scalarText(&r);
        if (name == QLatin1String("browseros") || name == QLatin1String("stories")) return true;
    }
    return false;
}

// Collects the run prompt and the task prompt, in that order, and drops texts under 20 characters:
// "Post it now" has 11 and is left out. The two are not compared, so equal prompts both stay in
// the list.
QStringList LoopRunner::runBriefsOf(const Loop &card) {
    QStringList out;
    for (const QString &text : {card.runPrompt(), json::scalarText(taskOf(card), "prompt").trimmed()})
        if (text.size() >= 20) out << text;
    return out;
}

// Joins the card's text and its run prompt with a newline and cuts the result to 600 characters.
// The text comes first, so a long prompt is what gets shortened: a 40-character text and a
// 700-character prompt make 741, and 559 characters of the prompt remain.
QString LoopRunner::boardNamingWordsOf(const Loop &card) {
    QStringList parts;
    for (const QString &text : {card.text.trimmed(), card.runPrompt().trimmed()})
        if (!text.isEmpty()) parts << text;
    const QString words = parts.join(u'\n');
    return words.size() > 600 ? words.left(600) : words;
}

// True only for a manual run with editor results, no browser driver and no words added by the
// person. Each check leaves early with false, so a missing "run" object also means an ordinary
// turn.
bool LoopRunner::isNotifyTurn(const RunClaim &claim) {
    if (!claim.editorResults()) return false;
    // The pointers below look into this local copy, so it has to stay alive until the last check
    // that uses them.
    const Json loop = claim.loop();
    const Json *run = json::object(json::member(loop, "run"));
    if (!run || !json::isTrue(*run, "manual")) return false;
    if (json::scalarText(*run, "driver") == QLatin1String("browser")) return false;
    // A note counts only when its text is more than blanks; an empty list or blank notes do not
    // change the answer.
    if (const Json *notes = json::array(json::member(*run, "person_notes")))
        for (const Json &note : *notes)
            if (note.is_object() && !json::scalarText(note, "text").trimmed().isEmpty()) return false;
    return !claim.prompt().contains(QStringLiteral("THE PERSON ADDED, while this task"));
}

// A notify turn yields an empty answer even when the prompt holds text that could be read as one.
QString LoopRunner::personAnswerFor(const RunClaim &claim) {
    return isNotifyTurn(claim) ? QString() : run_context::personAnswerOf(claim.prompt());
}

// Answers false or leaves the question open; it does not return true. The empty optional is passed
// on to the tools as undecided, which differs from a firm false.
std::optional<bool> LoopRunner::productionModeFor(const Loop &card) {
    if (contextPlanKind(card) == QLatin1String("posts") || isApprovedPostCard(card)) return false;
    return std::nullopt;
}

// Either source is enough: the capabilities needed by the card, or the raw card map.
bool LoopRunner::drivesVideoCard(const Loop &card, const Json &cardMap) {
    return neededCapabilities(card).contains(QStringLiteral("video_driver")) || run_context::drivesVideo(cardMap);
}

bool LoopRunner::isProductionCard(const Loop &card, const Json &cardMap) {
    // Driving a video is ruled out first, so a card with a "series" that also needs the video
    // driver is not a production card. Moving this check down would change that result.
    if (drivesVideoCard(card, cardMap)) return false;
    const Json &task = taskOf(card);
    if (json::object(json::member(task, "series"))) return true;
    const Json *auth = json::object(json::member(task, "authorization"));
    if (auth && json::isTrue(*auth, "generation")) return true;
    return run_context::isVideoEpisode(cardMap);
}

// Production and video cards both coordinate, though isProductionCard itself excludes the video
// ones. An approved post coordinates only while its task has no "post" object; once the payload is
// there, this last rule gives false.
bool LoopRunner::runsAsCoordinator(const Loop &card, const Json &cardMap) {
    if (isProductionCard(card, cardMap) || drivesVideoCard(card, cardMap)) return true;
    return isApprovedPostCard(card) && !json::object(json::member(taskOf(card), "post"));
}

// Looks for the marks anywhere in the lower-cased name, so "My-Image-Model" matches through
// "image". A new mark should be distinctive, because a short one also matches inside longer words.
bool LoopRunner::_isMediaModel(const QString &model) {
    static const QStringList marks = {"image", "video", "imagine", "banana", "seedance", "kling", "veo", "sora",
                                      "suno", "lyria", "eleven", "tts", "music", "sfx", "flux", "seedream"};
    const QString lower = model.toLower();
    for (const QString &m : marks)
        if (lower.contains(m)) return true;
    return false;
}

// A limit applies only when the budget is flagged "explicit" and creditsMax is a number above
// zero. With creditsMax 250 and no flag the result is empty, as it is for a flagged 0 or a number
// written as text.
std::optional<double> LoopRunner::_explicitBudget(const Loop &card) {
    const Json *budget = json::object(json::member(taskOf(card), "budget"));
    if (!budget || !json::isTrue(*budget, "explicit")) return std::nullopt;
    const Json *max = json::member(*budget, "creditsMax");
    if (!max || !max->is_number()) return std::nullopt;
    const double n = max->get<double>();
    return n > 0 ? std::optional<double>(n) : std::nullopt;
}

RunContext LoopRunner::runContextFor(const Loop &card, const RunClaim &claim, const Run &run) {
    // The run's own agent wins, then the card's assignee, then an empty id.
    const QString agentId = card.runAgentId().value_or(card.assignee.value_or(QString()));
    // The ledger passed in is the one held by the run, and _executeInZone reads turnFailure from
    // that ledger when the turn throws.
    RunContext context = RunContext()
                             .withConversationId(claim.conversationId())
                             .withActivityId(card.id)
                             .withAgentId(agentId)
                             .withClaimId(run.claimId)
                             .withCardWords(boardNamingWordsOf(card))
                             .withPersonAnswer(personAnswerFor(claim))
                             .withBriefs(runBriefsOf(card))
                             .withFailureLedger(run.failureLedger);
    // The with calls hand back a changed context, so their result has to be assigned.
    if (isNotifyTurn(claim)) context = context.withNotifyOnly(true);
    if (isApprovedPostCard(card)) {
        context = context.with(RunContext::kApprovedScheduledPost, true);
        // The approval flag is set for each approved post card, while the payload is added only if
        // the task really holds a "post" object. Readers of the context must be ready for the flag
        // without the payload.
        if (const Json *post = json::object(json::member(taskOf(card), "post")))
            context = context.with(RunContext::kApprovedScheduledPostPayload, *post);
    }
    return context;
}

// ---- the run ----

std::shared_ptr<DesktopAgentService> LoopRunner::_newAgent(const AgentSpec &agentSpec) const {
    // The tools get their identity and mode before the agent is created with them.
    auto tools = std::make_shared<DeviceTools>(false);
    tools->personStarted = agentSpec.personStarted;
    tools->agentId = agentSpec.agentId;
    tools->coordinator = agentSpec.coordinator;
    tools->productionMode = agentSpec.productionMode;
    DesktopAgentService::Options options;
    options.tools = tools;
    // An empty or media model name is passed over and options.model keeps its default, since this
    // agent carries on a conversation.
    if (!agentSpec.model.isEmpty() && !_isMediaModel(agentSpec.model)) options.model = agentSpec.model;
    options.maxCredits = agentSpec.maxCredits;
    auto agent = DesktopAgentService::create(std::move(options));
    agent->agentId = agentSpec.agentId;
    return agent;
}

// Whatever the warm-up or its time limit throws is swallowed here, so the caller goes on to submit
// the turn in either case.
QCoro::Task<> LoopRunner::warmForRun(std::shared_ptr<DesktopAgentService> agent) {
    // Warming is a head start, never a reason to wait long or to fail.
    try {
        QCoro::Task<> warming = agent->warmContext();
        QCoro::Task<> limited = platform::withTimeout(std::move(warming), WarmPatience);
        co_await std::move(limited);
    } catch (...) {
    }
}

// Wraps the run so that the card's lane is given back on each path that reaches the end:
// unreadable card, finished turn or failed turn. The claim is taken by value because the coroutine
// still needs it after it suspends.
QCoro::Task<> LoopRunner::_execute(std::shared_ptr<Run> run, RunClaim claim) {
    auto exec = std::make_shared<Exec>();
    exec->claim = claim;
    // Parks a failure of the body. C++ does not allow co_await inside a catch block, and releasing
    // the lane has to wait, so the exception is rethrown only after that.
    std::exception_ptr error;
    // A card the server holds in a shape that cannot be read still ends its run: reported as
    // failed, its lane given back and its place freed, so the run neither holds one of the
    // slots nor blocks the card until the next start.
    QString unreadable;
    try {
        // Both the card and its context are derived here, so a failure in either one takes the
        // unreadable path below.
        exec->card = Loop::fromFirestore(run->cardId, claim.loop());
        exec->context = runContextFor(exec->card, claim, *run);
    } catch (const std::exception &e) {
        unreadable = QString::fromUtf8(e.what());
    }
    if (!unreadable.isEmpty()) {
        runLog(QStringLiteral("cannot read the card of %1: %2").arg(run->cardId, unreadable));
        try {
            // Reading may have failed before the card got its id, and the report needs one.
            exec->card.id = run->cardId;
            QCoro::Task<> reporting = _report(run, exec->card, Outcome{QStringLiteral("failed"), QString(), std::nullopt},
                                              QStringLiteral("This card could not be read: ") + unreadable, QString(), {});
            co_await std::move(reporting);
        } catch (const std::exception &e) {
            runLog(QStringLiteral("could not report %1: %2").arg(run->cardId, QString::fromUtf8(e.what())));
        }
        // This path skips _executeInZone, which ends the run on the other path, so it must do so
        // itself.
        endRun(run->claimId);
    } else {
        try {
            QCoro::Task<> body = _executeInZone(run, exec);
            co_await std::move(body);
        } catch (...) {
            error = std::current_exception();
        }
    }
    try {
        // A failed release is only logged, so that it does not hide the stored error of the run.
        QCoro::Task<> releasing = McpRegistry::instance().releaseLane(run->cardId);
        co_await std::move(releasing);
    } catch (const std::exception &e) {
        runLog(QStringLiteral("could not release the lane of %1: %2").arg(run->cardId, QString::fromUtf8(e.what())));
    }
    if (error) std::rethrow_exception(error);
}

// Carries out the turn and winds it down. Timers, stream and report share their state through
// exec: the stream loop adds text and events, _flush mirrors them, and the end of the method
// reports them. The steps after the try block serve success and failure alike.
QCoro::Task<> LoopRunner::_executeInZone(std::shared_ptr<Run> run, std::shared_ptr<Exec> exec) {
    exec->conversationId = exec->claim.conversationId();
    exec->prompt = exec->claim.prompt();
    exec->conversationDocId = ThreadDocuments::conversationIdFor(exec->conversationId);
    runLog(QStringLiteral("starting %1 (%2) — \"%3\"").arg(run->cardId, run->claimId, exec->prompt));

    Outcome outcome;
    QString error;
    try {
        const Loop &card = exec->card;
        const Json cardMap = exec->claim.loop();
        QString activity = run_context::activityTurnContext(
            json::valueOf(taskOf(card), "authorization"), card.displayContext(), card.id, exec->prompt,
            card.runMap(), card.text);
        if (run_context::isVideoEpisode(cardMap)) activity += run_context::videoEpisodeParagraph(card.id);

        const QString docId = exec->conversationDocId;
        // The heartbeat starts before the approved-post road and therefore covers both roads. The
        // callback holds shared pointers, so run and exec stay alive for a beat that is still
        // waiting.
        exec->beatTimer = platform::Clock::current().periodic(BeatInterval, [this, run, exec, docId] {
            std::function<QCoro::Task<>()> beat = [this, run, docId]() { return _beat(run, docId); };
            platform::fireAndForget(exec->beatGuard.run(std::move(beat)), QStringLiteral("[loops]"));
        });
        // Empty means that the post road did not settle the run and the agent turn follows. A
        // value ends the run with that outcome and error text, and no agent is created.
        std::optional<std::pair<Outcome, QString>> posted;
        if (isApprovedPostCard(card)) {
            QCoro::Task<std::optional<std::pair<Outcome, QString>>> road = _approvedPostRoad(run, exec);
            posted = co_await std::move(road);
        }
        if (posted) {
            outcome = posted->first;
            error = posted->second;
        } else {
            // Only the agent road streams text and events, so the periodic progress mirror starts
            // here and not with the heartbeat.
            exec->flushTimer = platform::Clock::current().periodic(FlushInterval, [this, run, exec] {
                platform::fireAndForget(_flush(run, exec, false), QStringLiteral("[loops]"));
            });

            AgentSpec agentSpec;
            agentSpec.conversationId = exec->conversationId;
            // There is no fallback to the assignee here, unlike in runContextFor, so the two agent
            // ids can differ.
            agentSpec.agentId = card.runAgentId().value_or(QString());
            agentSpec.model = card.runModel();
            agentSpec.coordinator = runsAsCoordinator(card, cardMap);
            agentSpec.productionMode = productionModeFor(card);
            agentSpec.maxCredits = _explicitBudget(card);
            agentSpec.personStarted = run->personStarted;
            // A scripted agent, when set, replaces the real one and receives the same
            // specification.
            exec->agent = _scriptedAgent ? _scriptedAgent(agentSpec) : _newAgent(agentSpec);
            {
                QCoro::Task<> warming = warmForRun(exec->agent);
                co_await std::move(warming);
            }
            // Registered under the id that _beat hands to steerRun with the person's notes. This
            // happens before submit, so the agent is already entered when the turn begins.
            if (!docId.isEmpty()) enterAgent(docId, exec->agent);

            DesktopAgentService::SubmitOptions options;
            options.activityContext = activity;
            for (const auto &[role, content] : exec->claim.history())
                options.history << Json{{"role", role.toStdString()}, {"content", content.toStdString()}};
            options.allowProseCompletion = exec->claim.editorResults();
            options.context = exec->context;
            auto stream = exec->agent->submit(run->cancelToken, exec->prompt, std::move(options));
            auto it = co_await stream.begin();
            while (it != stream.end()) {
                const DesktopAgentService::EventPtr event = *it;
                // Each event is kept, including kinds not handled below, because the flush policy
                // works with the count and the report takes the whole list.
                exec->events << event;
                if (const auto *chunk = dynamic_cast<const ChunkEvent *>(event.get())) {
                    // Chunks add up, while a full response replaces what they built, so the answer
                    // is not doubled: "Hel" and "lo" give "Hello", and a full "Hello." then takes
                    // its place. A blank full response leaves the chunks alone.
                    if (!chunk->text.isEmpty()) exec->text += chunk->text;
                } else if (const auto *full = dynamic_cast<const FullResponseEvent *>(event.get())) {
                    if (!full->text.trimmed().isEmpty()) exec->text = full->text;
                } else if (const auto *step = dynamic_cast<const ThinkingStepEvent *>(event.get())) {
                    const QString id = step->step.stepId.value_or(QString::number(step->step.step));
                    // The status is part of the key, so a step makes a new key when it moves on.
                    // Step 3 without an id, with tool "search" and status "done", gives
                    // "3:search:done".
                    exec->policy.milestone(id + u':' + step->step.tool + u':' + step->step.status);
                } else if (dynamic_cast<const ErrorEvent *>(event.get())) {
                    // The event count only grows during the turn, so two errors do not share a
                    // key; one that arrives as the fourth event gives "error:4".
                    exec->policy.milestone(QStringLiteral("error:") + QString::number(exec->events.size()));
                }
                co_await ++it;
            }
            // The order matters. First no new ticks, then the write under way is allowed to end,
            // then the last flush goes through the same guard, and only after that are the guards
            // stopped and the outcome judged.
            exec->stopTimers();
            {
                QCoro::Task<> idle = exec->progressGuard.idle();
                co_await std::move(idle);
            }
            {
                QCoro::Task<> flushing = _flush(run, exec, true);
                co_await std::move(flushing);
            }
            exec->progressGuard.stop();
            exec->beatGuard.stop();
            QCoro::Task<Outcome> judging = _outcomeOf(run, exec);
            outcome = co_await std::move(judging);
        }
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        runLog(QStringLiteral("FAILED ") + run->cardId + QStringLiteral(": ") + error);
        // Text and events gathered before the failure stay in exec and still go into the report
        // below.
        outcome = Outcome{QStringLiteral("failed"), QString(), run->failureLedger->turnFailure};
    }

    // Repeated because a posted card or an exception arrives here without passing the stops at the
    // end of the agent road.
    exec->stopTimers();
    exec->progressGuard.stop();
    exec->beatGuard.stop();
    if (exec->agent) leaveAgent(exec->conversationDocId, exec->agent.get());
    {
        // Lets a progress write that is still under way end before the report goes out, so the two
        // do not overlap.
        QCoro::Task<> idle = exec->progressGuard.idle();
        co_await std::move(idle);
    }
    // A stop is filed only when the person asked for it and the turn really ended as interrupted.
    // A turn that finished first is reported with its own outcome.
    if (outcome.outcome == QLatin1String("interrupted") && run->stopRequested) {
        QCoro::Task<bool> filing = _fileStopped(run);
        co_await std::move(filing);
    }
    // Holds a failed report until endRun has been called; otherwise the failure would leave the
    // run's place taken.
    std::exception_ptr reportError;
    try {
        QCoro::Task<> reporting = _report(run, exec->card, outcome, error, exec->text.trimmed(), exec->events);
        co_await std::move(reporting);
    } catch (...) {
        reportError = std::current_exception();
    }
    endRun(run->claimId);
    if (reportError) std::rethrow_exception(reportError);
}

// Mirrors the progress so far if the run still owns its card and the policy agrees. Time, text,
// count and events are taken before the first wait, so they describe the same moment even if the
// stream moves on.
QCoro::Task<> LoopRunner::_flush(std::shared_ptr<Run> run, std::shared_ptr<Exec> exec, bool last) {
    const platform::Timestamp now = platform::now();
    const QString transcript = exec->text;
    const qsizetype count = exec->events.size();
    // Ownership is checked for the last flush too: a run that was cancelled or lost its claim
    // writes no more progress.
    if (!_owns(*run) || !exec->policy.shouldFlush(count, last, now, transcript)) co_return;
    const Events events = exec->events;
    // This lambda is itself a coroutine and reads its captures from the closure after suspending,
    // so the closure has to live until the write is done.
    auto write = [this, run, exec, events, transcript, count, now]() -> QCoro::Task<> {
        Json progress = Json::object();
        progress["transcript"] = transcript.toStdString();
        progress["events"] = StoredEventList::convertEventsToJson(events, transcript);
        progress["updated_at"] = platform::text::isoUtc(now).toStdString();
        bool written = false;
        if (writeProgressForTesting) {
            QCoro::Task<bool> writing = writeProgressForTesting(run->claimId, exec->conversationId, progress);
            written = co_await std::move(writing);
        } else {
            QCoro::Task<bool> writing = LoopsRepository().writeProgress(run->claimId, exec->conversationId, progress);
            written = co_await std::move(writing);
        }
        // The policy hears only of writes that succeeded, with the values that were sent. If 12
        // events were written while the stream reached 15, it records 12.
        if (written) exec->policy.written(now, count, transcript);
    };
    try {
        QCoro::Task<> guarded = exec->progressGuard.run(write);
        co_await std::move(guarded);
    } catch (const std::exception &e) {
        // The mirror is a side channel, so its failure is logged and the turn goes on.
        runLog(QStringLiteral("could not mirror the progress of %1: %2").arg(run->cardId, QString::fromUtf8(e.what())));
    }
}

// Needs a live token, an open gate and a claim entry that matches. A card without an entry yields
// an empty string, which does not equal the run's claim id.
bool LoopRunner::_owns(const Run &run) const {
    if (run.cancelToken->isCancelled() || !run.traceGate->mirrorOn) return false;
    return _claims.value(run.cardId) == run.claimId;
}

QCoro::Task<> LoopRunner::_beat(std::shared_ptr<Run> run, QString conversationDocId) {
    QCoro::Task<std::optional<RunBeat>> beating = RunProtocolClient::instance().beat(run->cardId, run->claimId, run->accountId);
    const std::optional<RunBeat> beat = co_await std::move(beating);
    // No answer says nothing about the claim, so the run carries on until a later beat.
    if (!beat) co_return;
    // Notes are handed on before the claim is judged, so those that arrive together with a stop
    // are still passed along.
    for (const QString &note : beat->notes) steerRun(conversationDocId, note);
    run->traceGate->onBeat(beat->status);
    // A stop reported by the server needs no second filing by _fileStopped. Losing the claim takes
    // precedence: a beat that is both not current and stopped releases as "superseded" and leaves
    // stopFiled as it was.
    if (beat->current && beat->stop) run->stopFiled = true;
    if (!beat->current) _release(*run, QStringLiteral("superseded"));
    else if (beat->stop) _release(*run, QStringLiteral("stopped"));
}

// Can be called repeatedly: the token is cancelled once, and the claim entry goes only if it is
// still this run's, so a newer claim on the same card survives. The run itself is ended later, by
// endRun.
void LoopRunner::_release(Run &run, const QString &reason) {
    if (!run.cancelToken->isCancelled()) {
        runLog(QStringLiteral("releasing %1 (%2): %3").arg(run.cardId, run.claimId, reason));
        run.cancelToken->cancel();
    }
    if (_claims.value(run.cardId) == run.claimId) _claims.remove(run.cardId);
}

void LoopRunner::releaseIfDone(const QList<LoopPtr> &cards) {
    QHash<QString, LoopPtr> byId;
    for (const LoopPtr &card : cards)
        if (card) byId.insert(card->id, card);
    // Walks over a copy, so changes to _runs while runs are being released do not disturb the
    // loop.
    const QList<std::shared_ptr<Run>> runs = _runs.values();
    for (const std::shared_ptr<Run> &run : runs) {
        const LoopPtr card = byId.value(run->cardId);
        // A card that is absent from the list is no proof that it was closed, so its run goes on.
        if (!card) continue;
        const QString claimId = card->runClaimId().trimmed();
        std::optional<QString> status = card->runStatus();
        if (status) status = status->trimmed();
        // A blank status is treated like a missing one.
        if (status && status->isEmpty()) status.reset();
        // The gate sees each snapshot before the claims are compared, including one that carries
        // another claim id; such a snapshot does not release the run.
        run->traceGate->onSnapshot(claimId, status);
        if (claimId != run->claimId) continue;
        const bool open = card->state == QLatin1String("proposed") || card->state == QLatin1String("committed") ||
                          card->state == QLatin1String("scheduled");
        // Both parts are needed to keep going. A card outside the three open states releases its
        // run even while runActive() is still true.
        if (open && (card->runActive() || card->runNeedsInput())) continue;
        const QString s = status.value_or(QString());
        // Remembered before the release so that _fileStopped does not file a stop over a card that
        // is already done.
        run->cardDone = s == QLatin1String("done");
        if (s == QLatin1String("stopped") || s == QLatin1String("cancelled")) run->stopFiled = true;
        _release(*run, QStringLiteral("the card is ") + s);
    }
}

// True means filed or nothing to file, which includes a missing fileStop hook; false means that
// the hook declined. stopFiled is set only on success, so a declined stop is not taken for a filed
// one.
QCoro::Task<bool> LoopRunner::_fileStopped(std::shared_ptr<Run> run) {
    if (run->cardDone || !run->stopRequested || run->stopFiled || !fileStop) co_return true;
    QCoro::Task<bool> filing = fileStop(run->cardId);
    const bool filed = co_await std::move(filing);
    if (filed) run->stopFiled = true;
    runLog(run->cardId + QStringLiteral(" stopped by the person: ") +
           (filed ? QStringLiteral("filed as stopped") : QStringLiteral("could not file the stop")));
    co_return filed;
}

QCoro::Task<bool> LoopRunner::_sessionsStop(QString cardId) {
    auto client = std::make_shared<WebClient>();
    Json arguments = Json::object();
    arguments["action"] = "stop";
    arguments["session_id"] = cardId.toStdString();
    arguments["initiated_by"] = "user";
    try {
        QCoro::Task<Json> asking = client->runServerTool(QStringLiteral("sessions"), arguments);
        // Bounds the wait at ten seconds, because the caller is held up until this call returns.
        QCoro::Task<Json> calling = platform::withTimeout(std::move(asking), std::chrono::seconds(10));
        const Json answer = co_await std::move(calling);
        // Only a reported false counts as a refusal, either at the top level or inside "data". A
        // call that throws is logged and also gives false.
        if (json::isFalse(answer, "success") || json::isFalse(answer, "ok")) co_return false;
        if (const Json *data = json::object(json::member(answer, "data")); data && json::isFalse(*data, "ok")) co_return false;
        co_return true;
    } catch (const std::exception &e) {
        runLog(QStringLiteral("could not stop %1 on the server: %2").arg(cardId, QString::fromUtf8(e.what())));
        co_return false;
    }
}

} // namespace qh
