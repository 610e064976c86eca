/*
 * Runs one desktop turn and turns what the agent loop reports into the event stream the chat
 * reads. submit registers the turn, builds its transcript and starts _pump detached; _pump drives
 * the loop, and both the sinks and _onEvent push events into a shared Output, which dapDrain hands
 * to submit's reader. _PumpState carries the answer text, open tool steps and credits from one
 * event to the next, and _onEnding uses them to write the closing events. Output is closed last,
 * because events added after that are dropped.
 */
#include <QCoreApplication>
#include <QDebug>
#include <deque>
#include "platform/async/cancellation_token.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/result_slot.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "services/agent/runs/agent_event.h"
#include "services/agent/runs/contract_tables.h"
#include "services/agent/delegation/delegate_step.h"
#include "services/agent/runs/desk_run_stops.h"
#include "services/agent/runs/desktop_agent_service.h"
#include "services/agent/loop/local_agent_loop.h"
#include "services/agent/loop/routable_agent_model.h"
#include "services/agent/runs/turn_stopped.h"
#include "services/ai/events/chunk_event.h"
#include "services/ai/events/credit_refusal_event.h"
#include "services/ai/events/done_event.h"
#include "services/ai/events/error_event.h"
#include "services/ai/events/flow_gate_event.h"
#include "services/ai/events/full_response_event.h"
#include "services/ai/events/media_generated_event.h"
#include "services/ai/events/post_draft_event.h"
#include "services/ai/events/reasoning_chunk_event.h"
#include "services/ai/events/sign_in_needed_event.h"
#include "services/ai/events/status_event.h"
#include "services/ai/events/steer_delivered_event.h"
#include "services/ai/events/thinking_step_event.h"
#include "services/ai/events/tool_call_event.h"
#include "services/ai/video_delivery.h"

namespace qh {

using S = DesktopAgentService;

// The turn's output: events in the order they were added, handed to the reader from the
// event loop (never inside the sink or loop callback that added them).
struct DesktopAgentService::Output {
    std::deque<EventPtr> items;
    // Refuses new events only; those already queued are still delivered, since dapDrain looks at
    // this flag after emptying items.
    bool closed = false;
    // Set only while the reader is waiting on an empty queue; null means nobody needs waking.
    std::shared_ptr<platform::ResultSlot<void>> wake;

    void add(EventPtr event) {
        // Null events are dropped here, so a caller may push the result of a lookup that found
        // nothing.
        if (closed || !event) return;
        items.push_back(std::move(event));
        wakeReader();
    }
    void close() {
        if (closed) return;
        closed = true;
        wakeReader();
    }
    void wakeReader() {
        // Taking the slot out first means it is completed once: of three events added in a row,
        // the first wakes the reader and the other two just queue up behind it.
        auto slot = std::exchange(wake, nullptr);
        if (!slot) return;
        QCoreApplication *app = QCoreApplication::instance();
        // Without an application object there is no event loop to post to, so the reader is
        // resumed directly rather than left waiting.
        if (!app) {
            slot->setValue({});
            return;
        }
        QMetaObject::invokeMethod(app, [slot] { slot->setValue({}); }, Qt::QueuedConnection);
    }
};

namespace {

QString dapText(const Json *map, std::string_view key) {
    // A null map, an absent key and an empty value all come out as an empty string, so callers
    // test only isEmpty().
    if (!map) return {};
    const Json *v = json::present(*map, key);
    return v ? json::text(v) : QString();
}

template <class T>
std::shared_ptr<T> dapMake() {
    return std::make_shared<T>();
}

S::EventPtr dapChunk(const QString &text) {
    auto e = dapMake<ChunkEvent>();
    e->text = text;
    return e;
}

S::EventPtr dapStep(qint64 number, std::optional<QString> stepId, const QString &tool, const QString &summary,
                    const QString &details, const QString &status, const std::optional<QString> &image = std::nullopt) {
    auto e = dapMake<ThinkingStepEvent>();
    // The path comes from a tool's result, so it goes through ThinkingStep::_safeImage instead of
    // being set on the step directly.
    if (image) {
        const Json path = toStd(*image);
        e->step.image = ThinkingStep::_safeImage(&path);
    }
    e->step.step = number;
    e->step.stepId = std::move(stepId);
    e->step.tool = tool;
    e->step.summary = summary;
    e->step.details = details;
    e->step.status = status;
    return e;
}

// "Label · subject", the subject only when there is one.
QString dapHeadline(const QString &tool, const QString &subject) {
    const QString label = S::_label(tool);
    return subject.isEmpty() ? label : label + QStringLiteral(" · ") + subject;
}

bool dapStartsHttp(const QString &url) { return url.startsWith(QLatin1String("http")); }

QCoro::AsyncGenerator<S::EventPtr> dapDrain(std::shared_ptr<S::Output> out) {
    for (;;) {
        while (!out->items.empty()) {
            // The event is moved out and popped before the yield, because more events may be added
            // to the deque while the reader holds this one.
            S::EventPtr event = std::move(out->items.front());
            out->items.pop_front();
            co_yield event;
        }
        if (out->closed) co_return;
        auto slot = std::make_shared<platform::ResultSlot<void>>();
        // The slot is published before the wait and with no suspension since the queue was found
        // empty, so an event added from here on finds it and wakes the reader. The loop then
        // checks the queue again.
        out->wake = slot;
        auto waiting = slot->wait();
        co_await waiting;
    }
}

} // namespace

// ---- Sinks ----

void DesktopAgentService::_onText(_PumpState &state, const QString &piece, const Emit &push) const {
    // Kept beside the pushed chunk because _onEnding needs the whole text for the full response.
    state.answer += piece;
    push(dapChunk(piece));
}

void DesktopAgentService::_onReasoning(const QString &piece, const Emit &push) {
    auto e = dapMake<ReasoningChunkEvent>();
    e->text = piece;
    push(e);
}

void DesktopAgentService::_onProgress(const QString &line, const Emit &push) {
    auto e = dapMake<StatusEvent>();
    e->status = line;
    push(e);
}

void DesktopAgentService::_onDelegated(const DelegateStep &step, const Emit &push) {
    QString status;
    switch (step.state) {
    case DelegateStepState::running:
    // A waiting step counts as running, as it has not ended yet.
    case DelegateStepState::waiting: status = QStringLiteral("running"); break;
    case DelegateStepState::done: status = QStringLiteral("completed"); break;
    case DelegateStepState::failed: status = QStringLiteral("failed"); break;
    }
    // Updates of one delegated step repeat the same "delegate_" id and the same number, so they
    // can be matched to one row whatever the state.
    push(dapStep(_stepOrdinal(step.id), QStringLiteral("delegate_") + step.id, QStringLiteral("delegate"), step.title,
                 step.detail.value_or(QString()), status));
}

qint64 DesktopAgentService::_stepOrdinal(const QString &key) {
    // Numbers come from the same counter as tool steps, and a known key keeps its own. With _step
    // at 4, a new key gets 5, later updates of it get 5 again, and the next tool call gets 6.
    auto it = _stepOrdinals.constFind(key);
    if (it != _stepOrdinals.constEnd()) return *it;
    _stepOrdinals.insert(key, ++_step);
    return _step;
}

// ---- Loop events ----

void DesktopAgentService::_onEvent(_DeskTurn &turn, _PumpState &state, const AgentEvent &event, const Emit &push) {
    const QString &kind = event.kind();
    // These kinds count as output, which keeps _onEnding from adding the no-reply text. A "done"
    // event counts too, but only when its text is not blank.
    if (kind == QLatin1String("text") || kind == QLatin1String("error") || kind == QLatin1String("stopped"))
        state.outputSeen = true;
    const QString tool = event.name().value_or(QStringLiteral("tool"));
    const auto findOpen = [&state](const QString &name) {
        // Finds the oldest open step of that name, since new ones are appended at the end; this is
        // what pairs results with calls in start order.
        return std::find_if(state.open.begin(), state.open.end(), [&](const auto &e) { return e.first == name; });
    };

    if (kind == QLatin1String("tool_start")) {
        const Json args = event.data().value_or(Json::object());
        const QString subject = _subject(tool, args);
        const qint64 number = ++_step;
        // The id is derived from the number, so the third step taken is "tool_3"; the result
        // reuses both to update the same step.
        const QString stepId = QStringLiteral("tool_%1").arg(number);
        _OpenStep entry{args, stepId, number, subject};
        // Calls of one name run together start one after another and answer in the same order:
        // each keeps its own step. A step left awaiting is ended by the next call of its tool.
        std::erase_if(state.open, [&](const auto &e) { return e.first == tool && e.second.awaiting; });
        state.open.emplace_back(tool, entry);
        // Image generation is announced twice, as a tool call event and as an ordinary step. The
        // call_id equals the step id, and the result branch sends it again, so start and finish
        // can be paired.
        if (tool == QLatin1String("image_generation")) {
            auto call = dapMake<ToolCallEvent>();
            call->toolName = tool;
            call->status = QStringLiteral("running");
            Json callArgs{{"call_id", toStd(stepId)}};
            const QString aspect = dapText(&args, "aspect_ratio");
            if (!aspect.isEmpty()) callArgs["aspect_ratio"] = toStd(aspect);
            call->arguments = callArgs;
            push(call);
        }
        push(dapStep(number, stepId, tool, dapHeadline(tool, subject), _inBlock(tool, args), QStringLiteral("running")));
        return;
    }

    if (kind == QLatin1String("tool_result")) {
        const std::optional<Json> &data = event.data();
        const Json result = data.value_or(Json::object());
        std::optional<_OpenStep> entry;
        // A copy, not a reference: the entry is erased from state.open further down while its
        // arguments, number and subject are still needed.
        if (auto it = findOpen(tool); it != state.open.end()) entry = it->second;
        // The first thing found to be still arriving is kept for the rest of the turn; later
        // results do not replace it. The stop message reads it.
        if (!state.stillArriving)
            state.stillArriving = stillArrivingAfter(tool, entry ? entry->args : Json::object(), result);

        const QString taskId = dapText(&result, "task_id").trimmed();
        const QString jobId = dapText(&result, "job_id").trimmed();
        if (tool == QLatin1String("task") && !taskId.isEmpty()) turn.taskIds.insert(taskId);
        if (tool == QLatin1String("code") && !jobId.isEmpty()) turn.jobIds.insert(jobId);

        if (tool == QLatin1String("activity_run")) {
            // The gate is null unless the result's status is "needs_input", so an activity that
            // simply ran shows no question.
            if (auto gate = questionGate(result)) push(gate);
        }
        // Checked for every tool, because a delivery is recognised by the shape of the result and
        // not by the tool's name.
        if (auto video = deliveredVideo(result)) push(video);
        if ((tool == QLatin1String("video_wait") || tool == QLatin1String("video_render")) &&
            json::isTrue(result, "refused")) {
            auto e = dapMake<SignInNeededEvent>();
            e->message = QStringLiteral("Quarnhold did not accept this computer's sign-in. Sign in again to keep "
                                        "making the video. Nothing was lost.");
            push(e);
        }
        std::shared_ptr<const FlowGateEvent> adsCard = neighbours.adsCardGate ? neighbours.adsCardGate(result) : nullptr;
        if (adsCard) push(adsCard);
        // The flag alone is not enough: without an approval id the step is not shown as waiting on
        // the server.
        const bool serverApproval =
            json::isTrue(result, "awaiting_approval") && !dapText(&result, "approval_id").trimmed().isEmpty();
        // Covers both kinds of pending request. It decides the summary and status below; a
        // standing permission gate does not enter into it.
        const bool waiting = serverApproval || adsCard;
        if (serverApproval && neighbours.serverApprovalGate) {
            if (auto gate = neighbours.serverApprovalGate(result)) push(gate);
        }
        if (neighbours.standingPermissionGate) {
            if (auto gate = neighbours.standingPermissionGate(result)) push(gate);
        }
        const bool failed = json::isFalse(result, "success");

        if (tool == QLatin1String("image_generation")) {
            auto call = dapMake<ToolCallEvent>();
            call->toolName = tool;
            call->status = failed ? QStringLiteral("failed") : QStringLiteral("completed");
            Json callArgs = Json::object();
            // A result with no matching start has no step id to point to, so call_id is left out.
            if (entry) callArgs["call_id"] = toStd(entry->stepId);
            call->arguments = callArgs;
            push(call);
            const QString url = dapText(&result, "url").trimmed();
            // A success without an http address shows no picture; the completed tool call above
            // has been sent either way.
            if (!failed && dapStartsHttp(url)) {
                auto media = std::make_shared<MediaGeneratedEvent>(QStringLiteral("Generated image"),
                                                                   QStringLiteral("image"), url);
                Json context = Json::object();
                context["cardKind"] = "image-gen";
                context["prompt"] = toStd(dapText(&result, "prompt"));
                const Json *refs = json::present(result, "references");
                context["references"] = refs ? *refs : Json::array();
                context["aspectRatio"] = toStd(dapText(&result, "aspect_ratio"));
                if (json::isTrue(result, "is_edit")) context["isEdit"] = true;
                if (const Json *model = json::member(result, "model")) context["model"] = *model;
                // A fresh result is the only take, so the list holds one address, at index 0 with
                // a count of 1.
                context["takes"] = Json::array({toStd(url)});
                context["takeIndex"] = 0;
                context["takeCount"] = 1;
                media->context = context;
                push(media);
            }
        }
        if ((tool == QLatin1String("render_composition") || tool == QLatin1String("export_project")) && !failed) {
            const QString path = dapText(&result, "path").trimmed();
            const QString url = dapText(&result, "url").trimmed();
            // A local file or an http address is enough on its own; with neither there is nothing
            // to open and no media event is sent.
            if (!path.isEmpty() || dapStartsHttp(url)) {
                const QString title = dapText(&result, "title").trimmed();
                auto media = std::make_shared<MediaGeneratedEvent>(
                    title.isEmpty() ? QStringLiteral("Your video") : title, QStringLiteral("video"), url);
                // The tool reports milliseconds and the event takes seconds: 1500 becomes 1.5. A
                // missing value leaves the duration unset.
                if (const auto ms = json::optNumber(json::present(result, "durationMs"))) media->duration = *ms / 1000.0;
                if (!path.isEmpty()) media->localPath = path;
                // A usable address makes the video more than local even when a path is given as
                // well.
                media->localOnly = !dapStartsHttp(url);
                media->width = json::optInt(result, "width");
                media->height = json::optInt(result, "height");
                push(media);
            }
        }
        if (tool == QLatin1String("music_generation") && !failed) {
            QString execution = dapText(&result, "execution_id").trimmed();
            // The id may sit at the top of the result or inside its "music" object; the top one
            // wins.
            if (execution.isEmpty()) execution = dapText(json::object(json::member(result, "music")), "execution_id").trimmed();
            // Only ids with this prefix announce a track in progress; any other result gets just
            // its ordinary step.
            if (execution.startsWith(QLatin1String("agent_music_"))) {
                auto call = dapMake<ToolCallEvent>();
                call->toolName = tool;
                call->status = QStringLiteral("processing");
                call->resultPreview = QStringLiteral("Composing your track…");
                call->executionId = execution;
                push(call);
            }
        }
        if (tool == QLatin1String("draft_post") && !failed) {
            // The draft may be wrapped in a "data" object; otherwise the result itself is read as
            // the draft.
            const Json *inner = json::object(json::member(result, "data"));
            if (auto draft = PostDraftEvent::fromToolJson(inner ? *inner : result)) push(draft);
        }

        // Closes the oldest open call of this tool, the same one copied into entry above, as
        // nothing in between changes the list.
        if (auto it = findOpen(tool); it != state.open.end()) state.open.erase(it);
        // A step behind an ads card goes back in the list marked awaiting, so a stop can still end
        // it. It joins at the end, which lets results of calls already running find their own
        // entries first.
        if (adsCard && entry) {
            _OpenStep awaiting = *entry;
            awaiting.awaiting = true;
            state.open.emplace_back(tool, awaiting);
        }

        // A result whose start was never seen takes a new number, and its step is sent without an
        // id.
        const qint64 number = entry ? entry->step : ++_step;
        const QString subject = entry ? entry->subject : QString();
        QString summary;
        // While a decision is pending the step names the request and subject instead of a result
        // preview, as the tool has not really finished.
        if (waiting) {
            summary = Contract::inTurn();
            if (!subject.isEmpty()) summary += QStringLiteral(" · ") + subject;
        } else {
            summary = dapHeadline(tool, subject);
            const QString preview = _preview(tool, data).value_or(QString());
            if (!preview.isEmpty()) summary += QStringLiteral("  →  ") + preview;
        }
        const QString details =
            _inBlock(tool, entry ? entry->args : Json::object()) + QStringLiteral("\n\n") + _outBlock(tool, data);
        QString status = QStringLiteral("completed");
        // Order matters: waiting wins over stopped, and stopped over failed. A result with both
        // "stopped_by_user" true and "success" false is therefore shown as stopped, not failed.
        if (waiting) status = QStringLiteral("running");
        else if (json::isTrue(result, "stopped_by_user") || json::isTrue(result, "not_run")) status = QStringLiteral("stopped");
        else if (failed) status = QStringLiteral("failed");
        // A browser run shows where it ended; the step's panel opens the picture.
        const std::optional<QString> shot = tool == QLatin1String("browse") ? _browseShot(data) : std::nullopt;
        push(dapStep(number, entry ? std::optional(entry->stepId) : std::nullopt, tool, summary, details, status, shot));
        return;
    }

    if (kind == QLatin1String("needs_approval")) {
        if (neighbours.jobQuestionGate) {
            // Without data the callback receives a JSON null, not an empty object.
            if (auto gate = neighbours.jobQuestionGate(event.data().value_or(Json()))) push(gate);
        }
        return;
    }
    if (kind == QLatin1String("credit_refusal")) {
        auto e = dapMake<CreditRefusalEvent>();
        e->data = event.data().value_or(Json::object());
        push(e);
        return;
    }
    if (kind == QLatin1String("done")) {
        const QString text = event.content().value_or(QString()).trimmed();
        if (!text.isEmpty()) {
            // Not pushed as a chunk; _onEnding weighs it against the streamed text when it builds
            // the full response.
            state.finalAnswer = text;
            state.outputSeen = true;
        }
        return;
    }
    if (kind == QLatin1String("steer")) {
        auto e = dapMake<SteerDeliveredEvent>();
        e->text = event.content().value_or(QString()).trimmed();
        push(e);
        // The answer starts over after a message delivered mid-turn, so the streamed text gathered
        // for the full response covers only what follows it.
        state.answer.clear();
        return;
    }
    if (kind == QLatin1String("error") || kind == QLatin1String("stopped")) {
        const bool stopped = kind == QLatin1String("stopped");
        QString words;
        if (stopped) {
            std::optional<QString> what = state.stillArriving;
            // When no stopped result named something still arriving, the first open step whose
            // tool is a named spend supplies it. If there is none either, the marker is made
            // without a thing.
            if (!what) {
                for (const auto &[name, open] : state.open) {
                    if (Contract::isNamedSpend(name)) {
                        what = TurnStopped::madeThing(name, open.args);
                        break;
                    }
                }
            }
            words = TurnStopped::marker(what);
        } else {
            words = event.content().value_or(QString()).trimmed();
        }
        if (stopped) {
            // The error event for a stop carries only the short word; the fuller marker text
            // follows as a chunk.
            push(std::make_shared<ErrorEvent>(TurnStopped::word(), false));
        } else {
            auto error = std::make_shared<ErrorEvent>(
                words.isEmpty() ? QStringLiteral("The turn ended without finishing.") : words, true);
            if (const auto &data = event.data(); data && data->is_object()) {
                const Json *failure = json::member(*data, "failure");
                const QString code = failure ? json::string(*failure, "code") : QString();
                // Set only when the failure object has a non-empty code, so an absent code is not
                // confused with an empty one.
                if (!code.isEmpty()) error->failureCode = code;
            }
            push(error);
        }
        if (!words.isEmpty()) {
            push(dapChunk(words));
            // The blank line separates the closing words from text already streamed. It goes into
            // the stored answer only; the chunk carries the words alone.
            if (!state.answer.isEmpty()) state.answer += QStringLiteral("\n\n");
            state.answer += words;
        }
        return;
    }
    if (kind == QLatin1String("usage")) {
        // Each report adds to the turn's total and resends the step under the fixed id
        // "model_usage": reports of 0.25 and 0.5 show first 0.25 and then 0.75 credits. The number
        // is the current _step, so no step number is used up.
        state.credits += event.credits().value_or(0.0);
        push(dapStep(_step, QStringLiteral("model_usage"), QStringLiteral("usage"),
                     QStringLiteral("Model calls: %1 credits").arg(state.credits, 0, 'f', 2),
                     QStringLiteral("Reported model cost for this turn. Media generation and other paid tools are "
                                    "charged separately."),
                     QStringLiteral("completed")));
        return;
    }
    // Text, reasoning and compaction reach the chat through the sinks or not at all.
}

void DesktopAgentService::_onEnding(const _DeskTurn &turn, _PumpState &state, const Emit &push) const {
    // Runs after the loop has ended, normally or by an exception, so this covers a turn that left
    // nothing to read.
    if (!state.outputSeen) push(dapChunk(noReplyText()));
    if (turn.stopped) {
        // Steps still open when the turn was stopped will get no result. Each is sent again with
        // its own id and number so that it does not stay shown as running.
        for (const auto &[tool, open] : state.open)
            push(dapStep(open.step, open.stepId, tool, dapHeadline(tool, open.subject), _inBlock(tool, open.args),
                         QStringLiteral("stopped")));
        state.open.clear();
    }
    QString text = state.answer;
    // The final answer wins only when it is at least as long as the streamed text: 80 characters
    // against 120 streamed keeps the 120. With nothing streamed, the final answer is used.
    if (state.finalAnswer && state.finalAnswer->size() >= text.size()) text = *state.finalAnswer;
    auto full = dapMake<FullResponseEvent>();
    full->text = text;
    push(full);
    // Must come last, after the full text, as it marks the end of the turn for the reader.
    push(dapMake<DoneEvent>());
}

QString DesktopAgentService::noReplyText() {
    return QStringLiteral("I finished that turn without producing a reply. That is a fault on my side rather than "
                          "something you did — try again, and if it repeats, switch model in settings.");
}

std::shared_ptr<const FlowGateEvent> DesktopAgentService::questionGate(const Json &result) {
    if (json::string(result, "status") != QLatin1String("needs_input")) return nullptr;
    const Json *input = json::object(json::member(result, "needs_input"));
    // A "needs_input" status without an object describing the question yields no gate, since there
    // would be nothing to ask.
    if (!input) return nullptr;
    auto gate = std::make_shared<FlowGateEvent>();
    gate->status = QStringLiteral("pending");
    gate->flow = QStringLiteral("editor-review");
    gate->editor = QStringLiteral("primary");
    // "brief" is preferred and "question" is the fallback; with neither the gate is still made,
    // with an empty brief.
    const Json *brief = json::firstPresent(*input, {"brief", "question"});
    gate->brief = brief ? json::text(brief) : QString();
    const QString title = dapText(input, "title").trimmed();
    if (!title.isEmpty()) gate->title = title;
    if (const Json *video = json::object(json::member(*input, "video"))) gate->video = *video;
    if (const Json *media = json::array(json::member(*input, "media"))) {
        for (const Json &item : *media)
            if (item.is_object()) gate->media.append(item);
    }
    if (const Json *options = json::array(json::member(*input, "options"))) {
        for (const Json &option : *options) gate->options << json::text(&option);
    }
    gate->activityId = json::optText(json::member(result, "activity_id"));
    gate->questionId = json::optText(json::member(result, "question_id"));
    return gate;
}

S::EventPtr DesktopAgentService::deliveredVideo(const Json &result) {
    const std::optional<VideoDelivery> delivery = VideoDelivery::ofToolOutput(&result);
    // Empty when the result holds no delivery, in which case the caller pushes nothing.
    if (!delivery) return nullptr;
    auto media = std::make_shared<MediaGeneratedEvent>(
        delivery->title.isEmpty() ? QStringLiteral("Your video") : delivery->title, QStringLiteral("video"), delivery->url);
    if (!delivery->coverUrl.isEmpty()) media->coverUrl = delivery->coverUrl;
    media->duration = delivery->durationSec;
    media->context = delivery->context();
    return media;
}

std::optional<QString> DesktopAgentService::stillArrivingAfter(const QString &tool, const Json &args,
                                                               const Json &result) {
    // Both flags are required: a stopped call that cannot finish any more has nothing left to
    // arrive.
    if (!json::isTrue(result, "stopped_by_user") || !json::isTrue(result, "may_still_finish")) return std::nullopt;
    if (!Contract::isNamedSpend(tool)) return std::nullopt;
    return TurnStopped::madeThing(tool, args);
}

// ---- The pump ----

QCoro::Task<> DesktopAgentService::_pump(std::shared_ptr<_DeskTurn> turn, std::shared_ptr<Json> transcript,
                                         std::shared_ptr<Output> out, SubmitOptions options, QString personMessage,
                                         std::shared_ptr<const DeskRunHandle> handle, platform::Subscription callerStop) {
    // The pump keeps the service alive until the turn has ended.
    auto self = shared_from_this();
    // Shared because the text sink writes to it from its own callback while this coroutine is
    // suspended in the loop.
    auto state = std::make_shared<_PumpState>();
    const Emit push = [out](EventPtr e) { out->add(std::move(e)); };
    // The sinks hold the service weakly, so one that is kept somewhere does not keep the service
    // alive; self does that for as long as the pump runs.
    std::weak_ptr<DesktopAgentService> weak = self;
    LoopSinks sinks;
    sinks.text = LoopSink<QString>::create([weak, state, push](const QString &piece) {
        if (auto s = weak.lock()) s->_onText(*state, piece, push);
    });
    sinks.reasoning = LoopSink<QString>::create([push](const QString &piece) { _onReasoning(piece, push); });
    sinks.progress = LoopSink<QString>::create([push](const QString &line) { _onProgress(line, push); });
    sinks.steps = LoopSink<std::shared_ptr<const DelegateStep>>::create(
        [weak, push](const std::shared_ptr<const DelegateStep> &step) {
            if (auto s = weak.lock(); s && step) s->_onDelegated(*step, push);
        });

    LocalAgentLoop::RunOptions run;
    run.allowProseCompletion = options.allowProseCompletion;
    run.cancel = turn->cancel;
    run.personMessage = personMessage;
    run.sinks = sinks;
    run.context = options.context;
    // A model chosen for this turn applies to this run only; otherwise the loop's own model is
    // used.
    run.model = options.model ? routableAgentModel(options.model) : _loop->model();
    if (options.reasoningEffort && !options.reasoningEffort->isEmpty()) run.reasoningEffort = options.reasoningEffort;
    try {
        auto stream = _loop->run(transcript, std::move(run));
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            // Handled before the stream advances, so the events pushed for one loop event are
            // queued before the next one is produced.
            _onEvent(*turn, *state, *it, push);
            co_await ++it;
        }
    } catch (const std::exception &e) {
        // An exception becomes a status line and goes no further, so the ending and the cleanup
        // below still run and the reader is not left waiting.
        auto status = dapMake<StatusEvent>();
        status->status = QStringLiteral("The agent stopped unexpectedly: ") + QString::fromUtf8(e.what());
        push(status);
    }
    _onEnding(*turn, *state, push);
    // Set before the handle is unregistered: from here stopRunningStep returns false, and a
    // following submit does not try to stop this turn.
    turn->finished = true;
    DeskRunStops::unregisterRun(handle);
    // The caller's token may outlive the turn, so its callback is detached here.
    callerStop.cancel();
    sinks.text->close();
    sinks.reasoning->close();
    sinks.progress->close();
    sinks.steps->close();
    // Closes the output after the ending events are queued; closing it earlier would drop them and
    // end the reader's stream without a full response.
    out->close();
}

QCoro::AsyncGenerator<S::EventPtr> DesktopAgentService::submit(std::shared_ptr<platform::CancellationToken> cancel,
                                                               QString message) {
    return submit(std::move(cancel), std::move(message), SubmitOptions());
}

QCoro::AsyncGenerator<S::EventPtr> DesktopAgentService::submit(std::shared_ptr<platform::CancellationToken> cancel,
                                                               QString message, SubmitOptions options) {
    auto self = shared_from_this();
    _conversationId = options.context.conversationId();

    // A typed message may be the answer to an open request card: then no loop turn runs.
    if (options.typedByPerson && options.attachments.isEmpty() && neighbours.readTypedReply) {
        std::optional<TypedReply> reply;
        try {
            auto reading = neighbours.readTypedReply(_conversationId, message, false, false);
            reply = co_await std::move(reading);
        } catch (const std::exception &e) {
            qDebug().noquote() << "[DesktopAgent] typed reply check failed:" << e.what();
        }
        // Returns before the previous turn is stopped below, so answering a card leaves a running
        // turn alone. The reader still gets the usual ending: chunk, full response, done.
        if (reply) {
            const QString line = reply->request ? reply->answeredLine : reply->line;
            co_yield dapChunk(line);
            auto full = dapMake<FullResponseEvent>();
            full->text = line;
            co_yield S::EventPtr(full);
            co_yield S::EventPtr(dapMake<DoneEvent>());
            co_return;
        }
    }

    // The service has one current turn, so an unfinished one is stopped before _turn is replaced.
    if (_turn && !_turn->finished) _stop(_turn, QStringLiteral("new turn"));

    const QString callerRunId = options.runId.trimmed();
    auto turn = std::make_shared<_DeskTurn>();
    // A blank caller id counts as none: "  " is trimmed to empty and a new id is minted.
    // hasCallerRunId below records which case it was.
    turn->runId = callerRunId.isEmpty() ? mintRunId() : callerRunId;
    turn->conversationId = _conversationId;
    turn->startedAt = platform::now();
    turn->cancel = platform::CancellationToken::create();
    _turn = turn;

    auto handle = std::make_shared<DeskRunHandle>();
    handle->runId = turn->runId;
    handle->conversationId = turn->conversationId;
    handle->hasCallerRunId = !callerRunId.isEmpty();
    // The handle sits in the process-wide list of live runs, so it refers to the turn and the
    // service weakly and keeps neither alive.
    std::weak_ptr<_DeskTurn> weakTurn = turn;
    handle->stopTurn = [weak = weak_from_this(), weakTurn](const QString &reason) {
        auto s = weak.lock();
        auto t = weakTurn.lock();
        if (s && t) s->_stop(t, reason);
    };
    handle->stopRunningStep = [weak = weak_from_this(), weakTurn]() {
        auto s = weak.lock();
        auto t = weakTurn.lock();
        // The loop is shared by all turns of this service. Without the check against _turn, a
        // handle from an older turn could stop the tool of the one that replaced it.
        if (!s || !t || s->_turn != t || t->finished) return false;
        return s->_loop->stopCurrentTool();
    };
    // Registered before the transcript is built, so a stop arriving during those lookups already
    // finds the turn.
    DeskRunStops::registerRun(handle);

    // Moved into the pump below, which keeps the caller's cancel callback attached until the turn
    // ends.
    platform::Subscription callerStop;
    if (cancel) {
        callerStop = cancel->onCancel([weak = weak_from_this(), weakTurn] {
            auto s = weak.lock();
            auto t = weakTurn.lock();
            if (s && t) s->_stop(t, QStringLiteral("you"));
        });
    }
    if (neighbours.loadAgentContext) neighbours.loadAgentContext(_speakerId());

    auto out = std::make_shared<Output>();
    auto transcript = std::make_shared<Json>(Json::array());
    auto building = _buildTranscript(transcript, message, options);
    // The pump must not start earlier, as the loop reads this same array.
    co_await building;

    // Empty for a message no person typed. For a typed one, personWords takes the place of the
    // message when it is given.
    const QString personMessage =
        options.typedByPerson ? options.personWords.value_or(message) : QString();
    // The pump is detached and holds its own references, so the turn's work does not depend on how
    // quickly the events are read.
    platform::fireAndForget(_pump(turn, transcript, out, options, personMessage, handle, std::move(callerStop)),
                            QStringLiteral("[DesktopAgent] turn"));

    auto events = dapDrain(out);
    auto it = co_await events.begin();
    // Ends once the pump has closed the output and every queued event has been passed on.
    while (it != events.end()) {
        co_yield *it;
        co_await ++it;
    }
}

} // namespace qh
