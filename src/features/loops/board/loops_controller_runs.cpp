// LoopsController: running, stopping, continuing and answering a card's agent run, and handing
// cards to someone.
#include "features/loops/board/loops_controller.h"

#include <QDate>
#include <QDebug>
#include <QPointer>
#include "features/loops/board/assignee_directory.h"
#include "services/loops/model/loop.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "services/agent/runs/contract_tables.h"
#include "services/activity/action_required_service.h"
#include "services/agent/delegation/agent_registry.h"
#include "services/agent/tools/web_client.h"
#include "services/loops/loop_runner.h"
#include "services/loops/loops_repository.h"

namespace qh {

namespace {

// This text is also a result code: stopRun returns it and stopWorked compares against it, so both
// must use the one constant.
const QString kStopped = QStringLiteral("Task stopped. An operation already sent may still finish.");
const QString kNotWaiting = QStringLiteral("That work is not waiting for an answer any more.");
const QString kAnswerHere = QStringLiteral("Open the card and answer it there.");
const QString kNeedsTitle = QStringLiteral("Give the card a title first.");

// A card's run by its current version in the list, else as given.
Loop currentOf(const QList<LoopPtr> &loops, const Loop &card) {
    // Returns a copy, so continueWork can rewrite the run without touching the card the list
    // shares.
    for (const LoopPtr &l : loops)
        if (l && l->id == card.id) return *l;
    return card;
}

// Empty when there is no run or the run is not an object, so callers can compare the driver
// without testing first.
QString runDriver(const Loop &card) {
    return card.run && card.run->is_object() ? json::string(*card.run, "driver") : QString();
}

// Waits for the client's calls to end, then lets it go.
struct ClosingClient {
    // The destructor does the closing, so the client is also let go on an early co_return or an
    // exception. Callers put it in an inner block when the work after the reply should not hold it
    // open.
    std::unique_ptr<WebClient> client = std::make_unique<WebClient>(true);
    ~ClosingClient() { client->dispose(); }
    WebClient *operator->() { return client.get(); }
};

} // namespace

bool LoopsController::continuesHere(const Loop &card) const { return continuesHereWith(card, capabilities); }

// Each test can only rule this computer out. Unknown capabilities mean no, as do a run driven over
// MCP, a run with a parent, the browser driver and a missing capability. Editor work passes only
// if "editors" is in the list; what is left may continue here.
bool LoopsController::continuesHereWith(const Loop &card, const std::optional<QStringList> &capabilities) {
    if (!capabilities || !card.run) return false;
    if (card.runMcpDriven() || !card.runParentRunId().isEmpty()) return false;
    if (runDriver(card) == QLatin1String("browser")) return false;
    if (!LoopRunner::missingCapability(card, *capabilities).isEmpty()) return false;
    if (LoopRunner::needsEditorWork(card)) return capabilities->contains(QStringLiteral("editors"));
    return true;
}

// The label follows the same test continueWork uses to name this device, so "Continue here"
// appears only where the run can be continued on this computer.
QString LoopsController::continueWord(const Loop &card) const {
    if (continuesHere(card)) return QStringLiteral("Continue here");
    if (card.runAsksContinueHere()) {
        // The contract's word comes first; the fixed one stands in when the contract gives an
        // empty string.
        const QString carryOn = ActivityContract::device(QStringLiteral("carryOn"));
        return carryOn.isEmpty() ? QStringLiteral("Carry on") : carryOn;
    }
    return ActivityContract::word(QStringLiteral("resume"));
}

bool LoopsController::stopWorked(const QString &message) {
    // Success is told by exact text, so rewording one of these messages where it is produced means
    // changing it here as well.
    return message == QLatin1String("Request declined. The task carries on without that step.") ||
           message == QLatin1String("Request cancelled.") || message == kStopped;
}

// Builds the queued form of a run for handing over at once, keeping the keys it does not name.
// With device "d1" and anyDesktop false, executor_device and answered_on become "d1". With
// anyDesktop true and no device, executor_device becomes empty. With neither, it stays as it was.
Json LoopsController::continuedRun(const Json &run, bool anyDesktop, const QString &device) {
    Json out = run.is_object() ? run : Json::object();
    out["status"] = "queued";
    out["phase"] = "queued";
    if (anyDesktop) out["executor_device"] = "";
    if (!device.isEmpty()) {
        out["executor_device"] = toStd(device);
        out["answered_on"] = toStd(device);
    }
    // A retry time left from the earlier attempt does not belong to a run that is queued now.
    out.erase("retry_at");
    return out;
}

void LoopsController::handToRunner(const Loop &card) {
    // A test hook, when set, takes the card in place of the real runner.
    if (startRunForTesting) {
        startRunForTesting(card);
        return;
    }
    // The runner skips a card it already runs or starts, so a second hand-over is harmless.
    platform::fireAndForget(LoopRunner::instance().drainQueued(card), QStringLiteral("[loops] hand to runner"));
}

// The id is taken by value, so it outlives the caller's card across the awaits. The card is read
// back from the repository because the caller's copy was made before the write that queued it.
QCoro::Task<> LoopsController::handQueuedToRunner(QString cardId) {
    try {
        QPointer<LoopsController> self(this);
        LoopsRepository repo;
        QCoro::Task<LoopPtr> reading = repo.fetchLoop(cardId);
        const LoopPtr stored = co_await std::move(reading);
        if (!self) co_return;
        // The status is checked on the stored card, so one that has moved on or was never queued
        // is not handed over.
        if (stored && stored->runStatus() == QLatin1String("queued")) handToRunner(*stored);
    } catch (const std::exception &e) {
        // The scheduler's sweep still finds the queued run.
        qDebug().noquote() << "[loops] could not hand" << cardId << "to the runner:" << e.what();
    }
}

QCoro::Task<QString> LoopsController::runNow(LoopPtr card) {
    if (!card) co_return QString();
    // Comes before the virtual test so that an approval card gets the advice about Create and not
    // the general one.
    if (card->approvalEventId())
        co_return QStringLiteral("Open the card and press Create — this one is made by the content pipeline, not by "
                                 "the assistant.");
    if (card->isVirtual()) co_return QStringLiteral("Open the card and answer it — there is nothing to run.");
    const std::optional<Json> task = co_await _buildAgentTask(*card);
    if (!task) co_return kNeedsTitle;
    const bool agent = co_await _isAgentAssignee(card->assignee);
    // A card with no assignee, or with one that is not an agent, runs as "primary". The
    // dereference relies on _isAgentAssignee being false for a missing id.
    const QString assignee = agent ? *card->assignee : QStringLiteral("primary");
    LoopsRepository repo;
    try {
        co_await repo.assignTask(*card, assignee, task, /*runNow=*/true);
    } catch (const LoopWriteRefused &e) {
        // A refused write becomes a CardStateError carrying the same message; other exceptions
        // pass through as they are.
        throw CardStateError(e.message().toStdString());
    }
    // This is the desktop app, and it is open: the runner takes the run now rather than at the
    // scheduler's next sweep, up to half a minute away, and the person who pressed the button
    // is here to answer its cards.
    LoopRunner::instance().startedByPerson(card->id);
    // A failed hand-over is logged inside handQueuedToRunner and not thrown, so the reply below
    // still holds: the run was queued by the write.
    QCoro::Task<> handing = handQueuedToRunner(card->id);
    co_await std::move(handing);
    co_return QStringLiteral("Queued. This computer starts it in a moment.");
}

QCoro::Task<QString> LoopsController::stopRun(LoopPtr card) {
    if (!card) co_return QString();
    ClosingClient web;
    Json arguments = Json::object();
    arguments["action"] = "stop";
    arguments["session_id"] = toStd(card->id);
    arguments["initiated_by"] = "user";
    const Json answer = co_await web->runServerTool(QStringLiteral("sessions"), std::move(arguments));
    const Json *data = json::member(answer, "data");
    // The details may sit under "data" or at the top level; with no data object the whole answer
    // is read as the details.
    const Json details = data && data->is_object() ? *data : answer;
    // The stop counts as done unless one of the three flags is false: {"data": {"ok": false}}
    // fails, while an answer without the flags passes.
    const bool worked = !json::isFalse(answer, "success") && !json::isFalse(answer, "ok") && !json::isFalse(details, "ok");
    if (worked) {
        // The local run is stopped only after the server has accepted, so a refused stop leaves
        // the work going here.
        LoopRunner::instance().stop(card->id, /*cardStopped=*/true);
        co_return kStopped;
    }
    // The error in the details goes before the one at the top level. The fixed sentence is used
    // only when neither has an "error" key, so a key that is present but empty gives an empty
    // message.
    QString error = json::text(json::member(details, "error"));
    if (!json::member(details, "error")) error = json::text(json::member(answer, "error"));
    if (!json::member(details, "error") && !json::member(answer, "error"))
        error = QStringLiteral("Could not stop this task. Try again.");
    co_return error;
}

// Returns nullopt when the work was handed on and otherwise the sentence to show. A null card also
// gives nullopt, with nothing sent.
QCoro::Task<std::optional<QString>> LoopsController::continueWork(LoopPtr card, bool anyDesktop, bool here, QString note) {
    if (!card) co_return std::nullopt;
    if (!_writable(*card)) co_return kAnswerHere;
    if (!card->run) co_return QStringLiteral("There is no agent work on this card to continue.");
    if (LoopRunner::instance().isRunning(card->id)) co_return QStringLiteral("That one is running here right now.");
    // This device is named only if the person chose here, did not allow any desktop, and the run
    // can continue here. In other cases the name is empty, so continuedRun never gets both
    // anyDesktop and a device from this call.
    const QString device = here && !anyDesktop && continuesHere(*card) ? WebClient::thisDevice().trimmed() : QString();
    Json answer;
    {
        ClosingClient web;
        answer = co_await web->continueAgentWork(card->id, anyDesktop, note.trimmed(), device);
    }
    if (json::isFalse(answer, "success")) {
        const Json *error = json::member(answer, "error");
        co_return error ? json::text(error) : QStringLiteral("Could not continue this task. Try again.");
    }
    // A reply can succeed without continuing the work; the person then sees the server's detail,
    // or the standard sentence if that is blank.
    if (!json::isTrue(answer, "continued")) {
        const QString detail = json::text(json::member(answer, "detail")).trimmed();
        co_return detail.isEmpty() ? QStringLiteral("That work is running right now.") : detail;
    }
    // The list may have received a newer card during the await, so the run is taken from there.
    Loop current = currentOf(_loops, *card);
    // The copy is marked queued here, without waiting for the stream to deliver the stored change.
    current.run = continuedRun(current.run.value_or(Json::object()), anyDesktop, device);
    handToRunner(current);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> LoopsController::answerApproval(LoopPtr card, int index) {
    if (!card) co_return std::nullopt;
    const QString eventId = card->runNeedsEventId();
    if (eventId.isEmpty()) co_return QStringLiteral("That question did not say where to send an answer. Open the chat.");
    // The index comes from the choices as they were shown, so it is checked against those the card
    // holds now.
    if (index < 0 || index >= card->runAskedOptions().size())
        co_return QStringLiteral("That answer is no longer one of the choices.");
    const std::optional<QString> value = card->approvalValueAt(index);
    if (!value) co_return QStringLiteral("This request has no valid answer for that choice. Open the chat.");
    ActionRequiredService::RespondArgs args;
    // Only the value "no" declines; other values approve. Choosing "later" sends approve as true
    // with widget value "later", so the exact choice still travels with it.
    args.approve = *value != QLatin1String("no");
    Json widget = Json::object();
    widget["value"] = toStd(*value);
    args.widgetResponse = std::move(widget);
    const ActionRequiredResponse sent = co_await ActionRequiredService::respond(eventId, std::move(args));
    if (sent.success) co_return std::nullopt;
    co_return sent.message.isEmpty() ? QStringLiteral("That answer did not save. Try again.") : sent.message;
}

// Separates answers that were refused, failed to send, stopped the run or resumed it. The third
// field tells whether sending again makes sense, and only a failure can set it.
QCoro::Task<LoopsController::AnswerOutcome> LoopsController::answerWithOutcome(LoopPtr card, QString text) {
    if (!card || !_writable(*card)) co_return AnswerOutcome{AnswerKind::refused, kAnswerHere, false};
    const QString answer = text.trimmed();
    if (answer.isEmpty()) co_return AnswerOutcome{AnswerKind::refused, QStringLiteral("Say something first."), false};
    // Has to come before the question id is read, since that line dereferences the run.
    if (!card->runNeedsInput()) co_return AnswerOutcome{AnswerKind::refused, kNotWaiting, false};
    // The id goes with the answer to say which question the person was replying to.
    const QString questionId = json::scalarText(json::member(*card->run, "question_id"));
    Json reply;
    {
        ClosingClient web;
        reply = co_await web->answerAgentWork(card->id, answer, questionId);
    }
    if (json::isFalse(reply, "success")) {
        const Json *error = json::member(reply, "error");
        co_return AnswerOutcome{AnswerKind::failed,
                                error ? json::text(error) : QStringLiteral("Your answer could not be sent. Try again."),
                                !json::isFalse(reply, "retry")};
    }
    // Stopped is tested before resumed, so an answer that ended the run is not reported as one
    // that no longer waits.
    if (json::isTrue(reply, "stopped")) {
        const Json *detail = json::member(reply, "detail");
        co_return AnswerOutcome{AnswerKind::stopped, detail ? json::text(detail) : QStringLiteral("Stopped."), false};
    }
    if (!json::isTrue(reply, "resumed")) {
        const Json *detail = json::member(reply, "detail");
        co_return AnswerOutcome{AnswerKind::refused, detail ? json::text(detail) : kNotWaiting, false};
    }
    // Browser-driven runs are not handed to the local runner, in line with continuesHereWith.
    if (runDriver(*card) != QLatin1String("browser")) handToRunner(currentOf(_loops, *card));
    co_return AnswerOutcome{AnswerKind::resumed, QString(), false};
}

// A plainer form of answerWithOutcome: nullopt means resumed, and the other outcomes give their
// message. Whether a retry makes sense is lost here.
QCoro::Task<std::optional<QString>> LoopsController::answer(LoopPtr card, QString text) {
    const AnswerOutcome outcome = co_await answerWithOutcome(std::move(card), std::move(text));
    if (outcome.kind == AnswerKind::resumed) co_return std::nullopt;
    co_return outcome.message;
}

// ---- assignment ----

QString LoopsController::journalPrompt(const QString &text, const QString &date, const QString &content) {
    // The pieces are joined with + and not filled in with arg(), so a "%1" written in the task or
    // the entry stays as typed.
    return QStringLiteral("Your user wrote the journal entry below, made a task out of it, and has now handed that "
                          "task to you to do.\n\nTHE TASK THEY ASSIGNED YOU:\n") +
           text + QStringLiteral("\n\nTHE JOURNAL ENTRY IT CAME FROM (") + date + QStringLiteral("):\n") + content +
           QStringLiteral("\n\nDo the task. Use the entry to resolve anything the task refers to but does not spell "
                          "out.\n\nYou are doing this in the BACKGROUND. Your user is not reading this thread, so "
                          "writing a question here reaches nobody. If you genuinely cannot proceed without a decision "
                          "from them, call `notify_user` with the question as the body and then stop. Prefer "
                          "finishing: make the reasonable call and say what you assumed. When you are done, say "
                          "plainly what you did.");
}

// Adds the journal entry only when it can be found and has content. A card without an entry id, a
// failed read, an unknown id or a blank entry gives the text back unchanged, so missing context
// does not block the task.
QCoro::Task<QString> LoopsController::_withJournalContext(Loop card, QString text) {
    const QString entryId = card.journalEntryId();
    if (entryId.isEmpty()) co_return text;
    Json journal;
    {
        ClosingClient web;
        journal = co_await web->journal(180, 60);
    }
    const Json *entries = json::member(journal, "entries");
    if (json::isFalse(journal, "success") || !entries || !entries->is_array()) co_return text;
    for (const Json &entry : *entries) {
        if (!entry.is_object() || json::text(json::member(entry, "id")) != entryId) continue;
        const QString content = json::text(json::member(entry, "content")).trimmed();
        if (content.isEmpty()) co_return text;
        co_return journalPrompt(text, json::text(json::member(entry, "date")), content);
    }
    co_return text;
}

// Turns the card's title and note into the task an agent receives. If both are blank it returns
// nullopt, which runNow and assign report as a missing title. The card is held by value because it
// is used again after the await.
QCoro::Task<std::optional<Json>> LoopsController::_buildAgentTask(Loop card) {
    QStringList parts;
    for (const QString &part : {card.text.trimmed(), card.note.trimmed()})
        if (!part.isEmpty()) parts << part;
    if (parts.isEmpty()) co_return std::nullopt;
    const QString prompt = co_await _withJournalContext(card, parts.join(QStringLiteral("\n\n")));
    // Starts from the existing task, so its other keys survive.
    Json task = card.agentTask && card.agentTask->is_object() ? *card.agentTask : Json::object();
    const Json *requires_ = json::member(task, "requires");
    // The key is always written: a missing or null value becomes an empty array.
    task["requires"] = requires_ && !requires_->is_null() ? *requires_ : Json::array();
    // Replaces the earlier prompt, so building the task again follows the present text and does
    // not pile up old wording.
    task["prompt"] = toStd(prompt);
    co_return task;
}

QCoro::Task<bool> LoopsController::_isAgentAssignee(std::optional<QString> id) {
    if (!id || id->isEmpty()) co_return false;
    // The primary agent is recognised without loading the registry; other ids wait until it has
    // loaded, so they are not judged against an unfilled list.
    if (*id == QLatin1String("primary")) co_return true;
    co_await AgentRegistry::instance().ensureLoaded();
    for (const Assignee &a : AssigneeDirectory::to()->agents())
        if (a.id == *id) co_return true;
    co_return false;
}

QString LoopsController::_whenPhrase(platform::Timestamp at, platform::Timestamp now) {
    // Whole minutes, rounded down: 59 min 59 s gives "in 59 minutes" and 30 s gives "in 0
    // minutes". Assign calls this only with a time later than now.
    const qint64 minutes = (at.micros() - now.micros()) / 60'000'000;
    if (minutes < 60) return QStringLiteral("in %1 %2").arg(minutes).arg(minutes == 1 ? "minute" : "minutes");
    // Both times are made local before their dates are compared, so today and tomorrow are the
    // person's own days.
    const QDateTime when = at.toDateTime().toLocalTime();
    const QDateTime today = now.toDateTime().toLocalTime();
    const QString clock = when.toString(QStringLiteral("HH:mm"));
    if (when.date() == today.date()) return QStringLiteral("at ") + clock;
    // The next calendar day: a day of 23 or 25 hours is still one day.
    if (when.date() == today.date().addDays(1)) return QStringLiteral("tomorrow at ") + clock;
    static const char *const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    // Qt counts Monday as 1 and Sunday as 7, so subtracting one gives indexes 0 to 6.
    return QStringLiteral("on %1 at ").arg(QLatin1String(days[when.date().dayOfWeek() - 1])) + clock;
}

QCoro::Task<LoopPtr> LoopsController::create(NewCardArgs args) {
    const QString text = args.text.trimmed();
    // A title of only spaces creates nothing and returns a null card.
    if (text.isEmpty()) co_return LoopPtr();
    const bool agent = co_await _isAgentAssignee(args.assignee);
    LoopsRepository::NewCard card;
    card.due = args.due;
    // Starting now overrides the chosen due time, but only for an agent; a card for a person keeps
    // its date.
    if (agent && args.startNowIfAgent) card.due = platform::now();
    card.hasTime = args.hasTime;
    card.note = args.note;
    card.text = args.text;
    card.kind = args.kind;
    card.repeatFreq = args.repeatFreq;
    card.repeatWeekdays = args.repeatWeekdays;
    card.assignee = args.assignee;
    card.cardContext = args.cardContext;
    if (agent) {
        QStringList parts{text};
        if (const QString note = args.note.trimmed(); !note.isEmpty()) parts << note;
        // The prompt is put together directly from the trimmed title and note, since
        // _buildAgentTask needs a card and none exists yet.
        card.agentTask = Json{{"prompt", toStd(parts.join(QStringLiteral("\n\n")))}, {"requires", Json::array()}};
    }
    LoopsRepository repo;
    LoopPtr created;
    try {
        created = co_await repo.create(std::move(card));
    } catch (const LoopWriteRefused &e) {
        throw CardStateError(e.message().toStdString());
    }
    // The column is set in a second write, because it needs the created card. It comes before the
    // hand-over, so the card is in place when the run is offered to the runner.
    if (created && args.columnId) co_await repo.setColumn(*created, args.columnId);
    // A card made for an agent to start now is queued as it is made: this computer takes it at
    // once, as Start task does, not at the scheduler's next sweep.
    if (created && created->runStatus() == QLatin1String("queued")) {
        QCoro::Task<> handing = handQueuedToRunner(created->id);
        co_await std::move(handing);
    }
    co_return created;
}

QCoro::Task<> LoopsController::edit(LoopPtr card, EditArgs args) {
    if (!card || !_writable(*card)) co_return;
    const bool agent = co_await _isAgentAssignee(args.assignee);
    LoopsRepository::Draft draft;
    if (agent) {
        // The task is built from a copy with the new text, kind and note; the stored card would
        // give the agent the wording from before the edit.
        Loop edited = *card;
        edited.text = args.text;
        edited.kind = args.kind;
        edited.note = args.note;
        draft.agentTask = co_await _buildAgentTask(std::move(edited));
    }
    draft.assignee = args.assignee;
    // A context that is not an object is saved as an empty object.
    draft.context = args.context.is_object() ? args.context : Json::object();
    draft.due = args.due;
    draft.hasTime = args.hasTime;
    draft.kind = args.kind;
    draft.note = args.note;
    draft.repeatFreq = args.repeatFreq;
    draft.repeatWeekdays = args.repeatWeekdays;
    draft.text = args.text;
    LoopsRepository repo;
    try {
        // Saves only: unlike create and assign, an edit does not hand the card to the runner
        // afterwards.
        co_await repo.saveDraft(*card, std::move(draft));
    } catch (const LoopWriteRefused &e) {
        throw CardStateError(e.message().toStdString());
    }
}

// Nullopt means there is nothing to tell, as when the assignee is missing or is not an agent. For
// an agent the task is built before the write, so a card without words is turned down with nothing
// saved.
QCoro::Task<std::optional<QString>> LoopsController::assign(LoopPtr card, std::optional<QString> assignee) {
    if (!card || !_writable(*card)) co_return std::nullopt;
    const bool agent = co_await _isAgentAssignee(assignee);
    std::optional<Json> task;
    if (agent) {
        task = co_await _buildAgentTask(*card);
        if (!task) co_return kNeedsTitle;
    }
    LoopsRepository repo;
    try {
        co_await repo.assignTask(*card, assignee, task);
    } catch (const LoopWriteRefused &e) {
        throw CardStateError(e.message().toStdString());
    }
    if (!agent) co_return std::nullopt;
    // The next firing time goes before the due time, which stands in when no firing is set.
    const Loop::Time fire = card->nextFireAt ? card->nextFireAt : card->dueAt;
    const platform::Timestamp now = platform::now();
    // A scheduled card with a future time is not handed over; the person is told when it starts. A
    // card whose time has passed goes on to the hand-over below.
    if (card->state == QLatin1String("scheduled") && fire && *fire > now)
        co_return QStringLiteral("Assigned. It starts ") + _whenPhrase(*fire, now) +
            QStringLiteral(" when your desktop app is open.");
    QCoro::Task<> handing = handQueuedToRunner(card->id);
    co_await std::move(handing);
    co_return QStringLiteral("Assigned. Your desktop app will pick it up.");
}

} // namespace qh
