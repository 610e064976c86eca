/*
 * Carries out one model reply that asks for tools: it writes the reply into the transcript, runs
 * or refuses the calls, and appends their results as tool messages. After recording the reply, run
 * picks the batch path for several read-only calls or several hand-offs, and otherwise the
 * one-by-one path, which puts each call through screen first. Both paths yield events as they go
 * and update the shared LoopTurn: its streak, read notes, call counts and tallies. The outcome is
 * left in _end and _nextRound, which settle fills in part, rather than returned.
 */
#include "services/agent/tools/tool_step.h"
#include "platform/json_fields.h"
#include "services/agent/tools/tool_loading.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/when_all.h"
#include "services/agent/tools/editor_handoff_outcome.h"
#include "services/agent/tools/local_tool_source.h"
#include "services/agent/loop/loop_turn.h"
#include "services/agent/loop/outside_words.h"
#include "services/agent/runs/run_stoppable.h"
#include "services/agent/delegation/todo_tree.h"
#include "services/agent/loop/turn_endings.h"
#include "services/agent/runs/run_failure_ledger.h"
#include "services/agent/loop/turn_guards.h"
#include "services/agent/runs/ads_card_wait.h"
#include "services/device/browser/social_post_browser.h"
#include "services/device/dispatcher/device_tools.h"
#include "services/requests/ads_cards.h"

namespace qh {

namespace {

const QString kStepManageTasks = QStringLiteral("manage_tasks");
const QString kStepImageGeneration = QStringLiteral("image_generation");
const QString kStepAskEditor = QStringLiteral("ask_editor");

// An id at the top level wins over one inside data. For {"data": {"job_id": "j7"}} the first test
// finds nothing and the second gives j7; with no data object the result is empty.
QString stepJobIdOf(const Json &result) {
    if (const auto id = json::optString(json::member(result, "job_id"))) return *id;
    if (const Json *data = json::object(json::member(result, "data"))) return json::string(*data, "job_id");
    return {};
}

// Room for all its members at once: an object grows its storage one doubling at a time.
Json objectOf(size_t members) {
    // The reserve call compiles only while object_t is a vector-like ordered map; std::map has no
    // reserve.
    Json out = Json::object();
    out.get_ref<Json::object_t &>().reserve(members);
    return out;
}

bool isEditorCheck(const QString &name) {
    return name == QStringLiteral("open_editor") || name == QStringLiteral("check_editor");
}

} // namespace

// permitted decides whether a name may be called at all; available is kept for load and
// deferredCall, which work out loading groups from it.
ToolStep::ToolStep(LoopTurn &turn, InferenceResult reply, QSet<QString> permitted, QStringList available)
    : _turn(turn),
      _reply(std::move(reply)),
      _permitted(std::move(permitted)),
      _available(std::move(available)),
      _callContext(turn.context) {}

// What these tools report can change between two calls of one turn, so cacheable keeps them out of
// the turn's cache.
const QSet<QString> &ToolStep::alwaysFresh() {
    static const QSet<QString> tools{QStringLiteral("read"), QStringLiteral("list_dir"), QStringLiteral("glob"),
                                     QStringLiteral("grep"), QStringLiteral("bash"), QStringLiteral("python"),
                                     QStringLiteral("workspace_info")};
    return tools;
}

// Built member by member: a braced JSON literal copies every value it holds.
void ToolStep::recordReply() {
    // Two members are role and tool_calls; content is the third. With no text the content key is
    // left out rather than written as an empty string.
    Json assistant = objectOf(_reply.content.isEmpty() ? 2 : 3);
    assistant["role"] = "assistant";
    if (!_reply.content.isEmpty()) assistant["content"] = toStd(_reply.content);
    Json calls = Json::array();
    calls.get_ref<Json::array_t &>().reserve(size_t(_reply.toolCalls.size()));
    QList<std::pair<QString, Json>> plan;
    plan.reserve(_reply.toolCalls.size());
    for (const auto &call : _reply.toolCalls) {
        Json function = objectOf(2);
        function["name"] = toStd(call.name);
        // The arguments go in as a string holding JSON, not as a nested object. The replace
        // handler swaps out bytes that are not valid UTF-8, where the default handler would throw.
        function["arguments"] = call.arguments.dump(-1, ' ', false, Json::error_handler_t::replace);
        Json entry = objectOf(3);
        entry["id"] = toStd(call.id);
        entry["type"] = "function";
        entry["function"] = std::move(function);
        calls.push_back(std::move(entry));
        plan.append({call.name, call.arguments});
    }
    assistant["tool_calls"] = std::move(calls);
    // Must be in the transcript before the tool messages, which refer back to the ids written
    // above.
    _turn.messages().push_back(std::move(assistant));
    _turn.devices->planRound(plan);
    // Counts what the model asked for, not what ran: a hand-off that is later refused still sets
    // askEditorMade.
    for (const auto &call : _reply.toolCalls)
        _turn.tally.askEditorMade = _turn.tally.askEditorMade || call.name == kStepAskEditor;
}

// callId must be the id that recordReply wrote for the call, since that is what ties the result to
// the request.
void ToolStep::appendResult(const QString &callId, const Json &result) {
    Json message = objectOf(3);
    message["role"] = "tool";
    message["tool_call_id"] = toStd(callId);
    message["content"] = _turn.loop.tools->encodeToolResult(result);
    _turn.messages().push_back(std::move(message));
}

// The hooks hold the run through a shared pointer and do not refer to this step, so a body that
// finishes after the turn can still report progress.
LocalToolRunner::CallHooks ToolStep::callHooks() const {
    const std::shared_ptr<LoopRun> run = _turn.run;
    LocalToolRunner::CallHooks hooks;
    hooks.progress = [run](const QString &line) { run->putProgress(line); };
    hooks.step = [run](std::shared_ptr<const DelegateStep> step) { run->putStep(step); };
    hooks.model = _turn.loop.model;
    hooks.reasoningEffort = _turn.loop.reasoningEffort;
    hooks.request = _turn.loop.host.request();
    return hooks;
}

// Besides answering, this sets _allAskEditor, which runTogether reads at its end. That path does
// not go through screen, so names not offered, malformed arguments and excluded tools have to be
// caught here. Two well-formed ask_editor calls that are offered run together; if one of them is
// malformed, both flags turn false and the whole reply goes one by one. A single call does too,
// because of the size test.
bool ToolStep::runsTogether() {
    const LocalToolRunner &tools = *_turn.loop.tools;
    bool allReadOnly = true;
    _allAskEditor = !_turn.loop.excludeTools.contains(kStepAskEditor);
    for (const auto &call : _reply.toolCalls) {
        // A name the round did not offer goes the one-after-another way, where it is refused.
        const bool offered = _permitted.contains(call.name) && !call.malformed;
        allReadOnly = allReadOnly && offered && tools.table().holds(call.name) && tools.isReadOnly(call.name) &&
                      !_turn.loop.excludeTools.contains(call.name);
        _allAskEditor = _allAskEditor && offered && call.name == kStepAskEditor;
    }
    return _reply.toolCalls.size() >= 2 && _turn.run->isLive() && (allReadOnly || _allAskEditor);
}

// Not a generator of its own: each event would pass one more suspension on its way out.
QCoro::AsyncGenerator<AgentEvent> ToolStep::run() {
    // Since run is a plain function, the reply is recorded as soon as it is called, not when the
    // caller asks for the first event.
    recordReply();
    return runsTogether() ? runTogether() : runOneByOne();
}

// A stopped run takes precedence over a failed streak. When neither holds, _end is left untouched.
void ToolStep::settle() {
    if (!_turn.run->isLive()) {
        _end = TurnEnd::stopped();
    } else if (_turn.streak.stopped()) {
        _end = TurnEnd::error(_turn.streak.message(), _turn.streak.failure());
    }
}

QCoro::AsyncGenerator<AgentEvent> ToolStep::runTogether() {
    const QList<InferenceToolCall> &calls = _reply.toolCalls;
    for (const auto &call : calls) {
        AgentEvent start = AgentEvent::toolStart(call.name, call.arguments);
        co_yield start;
    }
    QStringList names;
    for (const auto &call : calls) names << call.name;
    // The body owns copies of all it uses: a stopped step may finish after the turn.
    auto tools = _turn.loop.tools;
    // A copy of the notes as they stood before the batch. New reads are noted on the turn's own
    // object in the loop below, not on this one.
    auto reads = std::make_shared<ReadsOfThisTurn>(_turn.reads);
    const QList<InferenceToolCall> batch = calls;
    const LocalToolRunner::CallHooks hooks = callHooks();
    StoppableBody body = [tools, reads, batch, hooks](RunContext stepContext) -> QCoro::Task<Json> {
        std::vector<QCoro::Task<Json>> running;
        for (const auto &call : batch) {
            if (auto note = reads->answerFromNote(call.name, call.arguments)) {
                // An answer from the notes is wrapped in a task so that it takes its place in
                // running; results are matched to calls by position.
                running.push_back([](Json answer) -> QCoro::Task<Json> { co_return answer; }(*note));
            } else {
                running.push_back(tools->runLocalTool(stepContext, call.name, call.arguments, hooks));
            }
        }
        // The tasks are passed as a parameter, not captured. A coroutine keeps its parameters in
        // its own frame, while the captures of this temporary lambda would be gone once it had
        // suspended and the call expression had ended.
        return [](std::vector<QCoro::Task<Json>> all) -> QCoro::Task<Json> {
            auto waiting = platform::whenAll(std::move(all));
            std::vector<Json> outs = co_await waiting;
            Json list = Json::array();
            for (Json &o : outs) list.push_back(std::move(o));
            // The outs key is how the caller tells a finished batch from the single result of a
            // stopped step.
            co_return Json{{"outs", std::move(list)}};
        }(std::move(running));
    };
    auto stepping = runStoppable(_turn.run, _callContext, names.join(QStringLiteral(", ")), std::move(body));
    const Json stepResult = co_await stepping;
    // A stopped step gives one result for all its calls.
    const bool hasOuts = stepResult.is_object() && stepResult.contains("outs") && stepResult["outs"].is_array() &&
                         stepResult["outs"].size() == size_t(calls.size());
    for (qsizetype i = 0; i < calls.size(); ++i) {
        const auto &call = calls[i];
        // With two calls and an outs list of two, each call gets its own entry. Any other shape
        // gives both calls the same stepResult, so each call id still gets a tool message.
        const Json out = hasOuts ? stepResult["outs"][size_t(i)] : stepResult;
        // A shared stop result says nothing about what a call read, so it is not noted.
        if (hasOuts) _turn.reads.noteRead(call.name, call.arguments, out);
        ++_turn.callCounts[call.name];
        if (bringsOutsideWords(call.name, out)) _turn.devices->outsideWordsSeen = true;
        AgentEvent done = AgentEvent::toolResult(call.name, out);
        co_yield done;
        appendResult(call.id, out);
        _turn.waiting.note(call.name, out);
        _turn.streak.note(out);
        if (const auto ledger = RunFailureLedger::current(_callContext)) ledger->noteStep(false);
        if (turn_guards::pendsDecision(out)) _turn.tally.decisionPending = true;
        if (isEditorCheck(call.name)) EditorHandoffOutcome::noteEditorRound(_turn.context, call.name, {out});
        if (call.name == kStepAskEditor) _askEditorResults << out;
    }
    // Has to run first, because the next test reads _end.
    settle();
    // A read-only batch leaves nothing to judge; a batch of hand-offs goes on to their rules.
    if (!_end && !_allAskEditor) _nextRound = true;
}

// Gives an answer when the call must not run, and none when it may. The first matching test wins,
// so the order matters: after a stop, a malformed call gets the stop answer and does not count in
// the streak. Two branches also do the work themselves: manage_tasks replaces the plan and
// load_tools loads groups. This must therefore be called once per call.
ToolStep::Screened ToolStep::screen(const InferenceToolCall &call) {
    const QString &name = call.name;
    LoopTurn &turn = _turn;
    Screened s;
    // _started counts the calls of this step that really began, so a waiting message does not hold
    // back the first one. With one call already run, the next is skipped.
    if (_started > 0 && !turn.run->steerQueue.isEmpty()) {
        s.answer = Json{{"success", false},
                        {"not_run", true},
                        {"error", "Not run: the user sent a new message before this started. Read it, then decide "
                                  "whether this is still needed."}};
    } else if (!turn.run->isLive()) {
        s.answer = Json{{"error", "The user stopped the turn before this ran."}, {"success", false}};
        // Only the event is held back; the answer still goes into the transcript.
        s.shown = false;
    } else if (turn.streak.stopped()) {
        s.answer = Json{{"error", "Not run: the turn stopped after too many failed steps in a row."},
                        {"success", false},
                        {"not_run", true}};
        s.shown = false;
    } else if (_declined) {
        s.answer = Json{{"success", false},
                        {"not_run", true},
                        {"error", "Not run: the user said no to an earlier step of this same batch. Nothing after it "
                                  "was done. Tell them what was not done and ask what they want instead."}};
    } else if (call.malformed) {
        // Guessing at cut-off or garbled arguments could run something the model never asked for.
        // A failed step, not a skipped one: the person sees it failed, and it counts in the streak.
        s.answer = Json{{"success", false},
                        {"error", "Not run: this call's arguments were not a valid JSON object (they may have been cut "
                                  "off). Send the call again with complete arguments."}};
        s.countInStreak = true;
    } else if (turn.loop.excludeTools.contains(name)) {
        s.answer = Json{{"error", toStd(name + QStringLiteral(" is not available to this agent."))}, {"success", false}};
        s.countInStreak = true;
    } else if (auto refused = ToolOffering::notOffered(name, _permitted)) {
        // A name the round did not offer is never run, whatever the model says.
        s.answer = std::move(refused);
    } else if (name == kStepManageTasks) {
        // The lookups below need an object, and value() throws on other types. Malformed calls
        // were answered further up, so this branch has to stay after that one.
        const Json &a = call.arguments;
        // A key that is missing and a value that is not a string both count as not given.
        const auto textArg = [&](const char *key) -> std::optional<QString> {
            const auto it = a.find(key);
            if (it == a.end() || !it->is_string()) return std::nullopt;
            return fromStd(it->get<std::string>());
        };
        s.answer = turn.loop.tasks.replace(a.value("tasks", Json()), textArg("focus_id"), textArg("summary"));
    } else if (name == kLoadTools) {
        s.answer = turn.loop.offering.load(call.arguments, _available);
        s.startShown = true;
    } else if (auto notLoaded = turn.loop.offering.deferredCall(name, turn.production, turn.agent, _available)) {
        // The group is loaded as part of this answer, so the same call can get past this test when
        // the model sends it again.
        s.answer = std::move(notLoaded);
    } else if (auto waitingRefusal = turn.waiting.refusal(name)) {
        s.answer = std::move(waitingRefusal);
        s.startShown = true;
    } else if (auto takeoverRefusal = turn.sponsor.refusal(name)) {
        s.answer = std::move(takeoverRefusal);
        s.startShown = true;
    } else if (auto fromNote = turn.reads.answerFromNote(name, call.arguments)) {
        s.answer = std::move(fromNote);
        s.startShown = true;
    }
    return s;
}

// Results are kept for editors, and for table tools that are not read-only, slow or in
// alwaysFresh. An action asked for twice with the same arguments is thus done once in a turn,
// provided its first result did not fail.
bool ToolStep::cacheable(const QString &name) const {
    const LocalToolRunner &tools = *_turn.loop.tools;
    return tools.table().holds(name) &&
           (name == QStringLiteral("editors") ||
            (!tools.isReadOnly(name) && !tools.isSlow(name) && !alwaysFresh().contains(name)));
}

// Takes each call to its end before the next, because a result can change what screen says about
// the following one: a declined approval, a stopped streak or a newly loaded group.
QCoro::AsyncGenerator<AgentEvent> ToolStep::runOneByOne() {
    LoopTurn &turn = _turn;
    const std::shared_ptr<LoopRun> run = turn.run;
    for (const auto &call : _reply.toolCalls) {
        const QString &name = call.name;
        // Comes before the cache lookup, so a refusal wins over a kept result.
        const Screened screened = screen(call);

        // Built from the model's own arguments, before any plan step is added. A call of editors
        // with no arguments gives editors:{}, and the clean-up after open_editor relies on that
        // prefix.
        const QString key = name + QStringLiteral(":") + QString::fromUtf8(dumpJson(call.arguments));
        const bool repeatable = cacheable(name);
        if (!screened.answer && repeatable && turn.cache.contains(key)) {
            const Json cached = turn.cache.value(key);
            AgentEvent again = AgentEvent::toolResult(name, cached);
            co_yield again;
            // The note goes into a copy for the model only; the event and the cache keep the plain
            // result. A repeat raises neither the call count nor the streak.
            Json copy = cached;
            copy["_repeat"] = "You already called this in this turn and the answer has not changed. Do not call it "
                              "again — answer with what you have.";
            appendResult(call.id, copy);
            continue;
        }

        if (screened.answer) {
            if (screened.startShown) {
                AgentEvent start = AgentEvent::toolStart(name, call.arguments);
                co_yield start;
            }
            if (screened.shown) {
                AgentEvent done = AgentEvent::toolResult(name, *screened.answer);
                co_yield done;
            }
            appendResult(call.id, *screened.answer);
            if (screened.countInStreak) turn.streak.note(*screened.answer);
            continue;
        }

        // The call runs, as a step the person can stop.
        AgentEvent start = AgentEvent::toolStart(name, call.arguments);
        co_yield start;
        // Refused calls and cache hits do not get this far, so they do not count as started in
        // screen.
        ++_started;
        auto tools = turn.loop.tools;
        Json arguments = call.arguments;
        bool servesStep = false;
        if (name == kStepAskEditor) {
            if (const TaskItem *step = turn.loop.tasks.stepForHandoff()) {
                servesStep = true;
                // Added to the copy that is sent. call.arguments stays as the model wrote it, and
                // the events and read notes go on using that.
                arguments["plan_step_id"] = toStd(step->id);
                arguments["plan_step_title"] = toStd(step->title);
            }
        }
        // The body runs once, so it hands its arguments and hooks on rather than copying them.
        StoppableBody body = [tools, name, arguments = std::move(arguments),
                              hooks = callHooks()](RunContext stepContext) mutable {
            return tools->runLocalTool(std::move(stepContext), name, std::move(arguments), std::move(hooks));
        };
        Json out;
        // The count is raised after a call, so the first picture of a turn sees 0 and runs. A
        // second sees 1 and is refused unless its arguments carry another as true.
        if (name == kStepImageGeneration && turn.callCounts.value(name) > 0 && !json::isTrue(call.arguments, "another")) {
            out = Json{{"success", false},
                       {"error", "One picture per request: it is already on the card. Do not make another. Tell the "
                                 "user in one line what you made; if it missed, they can say what to change or use the "
                                 "card's Regenerate."}};
        } else {
            // The takeover state is read for each call, so what turn.sponsor noted from an earlier
            // call of this reply already applies.
            const RunContext stepContext =
                _callContext.with(RunContext::kLinkedInSponsorTakeover, turn.sponsor.engaged());
            auto stepping = runStoppable(run, stepContext, name, std::move(body));
            out = co_await stepping;
        }

        if (name == kStepAskEditor) {
            _askEditorResults << out;
            const QString jobId = stepJobIdOf(out).trimmed();
            if (servesStep && !jobId.isEmpty() && !turn_endings::failed(out)) {
                // The step is looked up again instead of keeping the earlier pointer across the
                // wait, during which the task list may change.
                if (const TaskItem *step = turn.loop.tasks.stepForHandoff()) turn.loop.tasks.linkJob(step->id, jobId);
            }
        }
        if (isEditorCheck(name)) EditorHandoffOutcome::noteEditorRound(turn.context, name, {out});
        ++turn.callCounts[name];
        // A failed result is not kept, so the model can try the same call again.
        if (repeatable && !turn_endings::failed(out)) turn.cache.insert(key, out);
        if (name == QStringLiteral("open_editor")) {
            // Opening an editor can make kept editors answers untrue, so they are dropped. The
            // loop header has no increment because erase already returns the next position.
            for (auto it = turn.cache.begin(); it != turn.cache.end();) {
                if (it.key().startsWith(QStringLiteral("editors:"))) it = turn.cache.erase(it);
                else ++it;
            }
        }
        if (bringsOutsideWords(name, out)) turn.devices->outsideWordsSeen = true;
        turn.reads.noteRead(name, call.arguments, out);
        AgentEvent done = AgentEvent::toolResult(name, out);
        co_yield done;
        // An ads card: the step goes on until the person answers it, writes, or time runs out.
        if (AdsCards::waits(out)) {
            // Copied because out is overwritten below while the body may still be using the card.
            const Json waiting = out;
            StoppableBody wait = [waiting, run](RunContext) {
                std::function<bool()> spoken = [run] { return !run->steerQueue.isEmpty(); };
                return AdsCardWait::outcome(waiting, std::move(spoken));
            };
            auto waitingStep = runStoppable(run, _callContext, name, std::move(wait));
            // From here on out is the settled result, and the transcript, the streak and the
            // turn-ending tests see that one. The first event and the read note have already used
            // the waiting card.
            out = co_await waitingStep;
            // The waiting result must not answer a repeat once the card has settled otherwise.
            if (repeatable && !turn_endings::failed(out)) turn.cache.insert(key, out);
            else turn.cache.remove(key);
            AgentEvent settled = AgentEvent::toolResult(name, out);
            co_yield settled;
        }
        // Appended once, after any card wait, so that the call id gets a single tool message.
        appendResult(call.id, out);
        turn.waiting.note(name, out);
        turn.sponsor.note(name, call.arguments, out);
        if (name == QStringLiteral("ads_management") && json::string(call.arguments, "action") == "confirm_personal_post")
            platform::fireAndForget(SocialPostBrowser::instance().closeLeftOpen(),
                                    QStringLiteral("[agent] posting browser close"));
        // Unlike screened answers, which count only when flagged, the result of a call that got
        // this far goes into the streak either way.
        turn.streak.note(out);
        // Makes screen refuse the calls of this reply that come after this one.
        if (turn_endings::approvalDeclined(out)) _declined = true;
        if (const auto ledger = RunFailureLedger::current(_callContext)) ledger->noteStep(turn_endings::approvalDeclined(out));
        if (turn_guards::pendsDecision(out)) turn.tally.decisionPending = true;

        if (auto words =
                turn_endings::sayEndsTurn(name, out, int(_reply.toolCalls.size()), !run->steerQueue.isEmpty())) {
            // Returning here skips settle, so this ending is not replaced by a stopped or error
            // one.
            _end = TurnEnd::done(*words);
            co_return;
        }
        if (auto words = turn_endings::coordinatorTurnEnd(name, call.arguments, out, _reply.content)) {
            _end = TurnEnd::done(*words);
            co_return;
        }
    }
    // Reached when no result closed the turn. With the run live and the streak intact _end stays
    // empty, and this path, unlike a read-only batch, leaves _nextRound alone.
    settle();
}

} // namespace qh
