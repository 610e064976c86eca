/*
 * Carries out what a person does on an open run sheet: answering a question, an approval or a
 * gate, stopping, continuing or filing the run, and opening its chat, editor or video. Actions
 * that change the run share one path: check that nothing is busy and a card is there, call
 * beginAction, then start a coroutine that awaits the service and brings the outcome back through
 * report and setBusy. The coroutines hold the sheet in a QPointer and test it after the wait,
 * because it may be gone by then. _busy admits one such action at a time, and _retry keeps what to
 * repeat after a failure.
 */
#include "features/loops/today/activity/agent_run_sheet_state.h"
#include "features/loops/today/activity/face_look.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include "features/loops/board/activity_row.h"
#include "features/loops/board/assignee_directory.h"
#include "features/loops/board/job_facts.h"
#include "features/loops/board/loops_controller.h"
#include "features/loops/board/run_status_view.h"
#include "services/loops/model/activity_clock.h"
#include "services/loops/model/card_presentation.h"
#include "services/loops/model/card_time.h"
#include "services/loops/model/loop.h"
#include "features/loops/today/activity/loop_run_chip.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "services/requests/request_from.h"
#include "services/requests/request_model.h"
#include "services/activity/action_required_service.h"
#include "services/agent/runs/contract_tables.h"
#include "services/cloud/node_nicknames.h"
#include "services/device/channel/device_presence.h"
#include "services/media_tools/editor_launcher.h"
#include "services/notification/notification_service.h"

namespace qh {

// ---- actions ----

void AgentRunSheetState::report(const QString &text, const QString &tone, std::function<void()> retry) {
    if (!_open) return;
    // A new message ends the tracking of a continued run. changeEnded relies on this order: it
    // calls report first and sets Continued::shown afterwards, or the mark would be lost here.
    _continued = Continued::no;
    _message = text;
    _tone = tone;
    _retry = std::move(retry);
    emit changed();
}

// Wipes the last outcome before setBusy emits changed, so a listener sees the empty message and
// the busy state in the same update.
void AgentRunSheetState::beginAction(const QString &inFlight) {
    _continued = Continued::no;
    _message.clear();
    _tone = QStringLiteral("info");
    _retry = {};
    setBusy(true, inFlight);
}

void AgentRunSheetState::setBusy(bool busy, const QString &inFlight) {
    if (!_open) return;
    _busy = busy;
    _inFlight = inFlight;
    emit changed();
}

void AgentRunSheetState::pick(const QString &option) {
    if (_busy) return;
    // Picking the same option twice takes the pick back. A new pick also drops the typed text,
    // because send() prefers typed text: with "later" typed and "Yes" picked, "later" would still
    // go out.
    if (_picked == option) _picked.clear();
    else {
        _picked = option;
        _answer.clear();
    }
    emit changed();
}

void AgentRunSheetState::sendOption(const QString &option) { sendAnswer(option); }

void AgentRunSheetState::send() {
    // Text made only of spaces counts as nothing typed, so the picked option is sent instead. If
    // both are empty, sendAnswer drops the call.
    const QString typed = _answer.trimmed();
    sendAnswer(typed.isEmpty() ? _picked : typed);
}

namespace {

QCoro::Task<> sendTo(QPointer<AgentRunSheetState> self, QPointer<LoopsController> c, LoopPtr card, QString answer) {
    LoopsController::AnswerOutcome outcome;
    try {
        outcome = co_await c->answerWithOutcome(card, answer);
    } catch (...) {
        // An exception becomes an ordinary failed outcome, so the switch below handles it like a
        // failure the controller returned, with a retry offered.
        outcome.kind = LoopsController::AnswerKind::failed;
        outcome.message = QStringLiteral("Your answer could not be sent. Check your connection and try again.");
        outcome.canRetry = true;
    }
    if (!self || !self->isOpen()) co_return;
    // Must come before the switch: setAnswerText ignores changes while busy, so the resumed case
    // could not empty the answer field otherwise.
    self->setBusy(false);
    using Kind = LoopsController::AnswerKind;
    switch (outcome.kind) {
    case Kind::resumed:
        self->setAnswerText(QString());
        // Where the work goes on, as the card now stands.
        self->report(AgentRunSheetState::continuesWhere(*card), QStringLiteral("ok"));
        break;
    case Kind::stopped: self->report(outcome.message, QStringLiteral("ok")); break;
    case Kind::refused: self->report(outcome.message, QStringLiteral("info")); break;
    case Kind::failed: {
        std::function<void()> again;
        // The retry repeats this exact answer, not what the field or the pick holds by then. The
        // QPointer is tested again because the retry may run much later.
        if (outcome.canRetry) again = [self, answer] {
            if (self) self->sendOption(answer);
        };
        self->report(outcome.message, QStringLiteral("bad"), std::move(again));
        break;
    }
    }
}

// An empty message means the approval was saved: nothing is reported and the sheet just stops
// being busy. A message is the reason it failed and comes with a retry for the same index.
QCoro::Task<> approve(QPointer<AgentRunSheetState> self, QPointer<LoopsController> c, LoopPtr card, int index) {
    std::optional<QString> message;
    try {
        message = co_await c->answerApproval(card, index);
    } catch (...) {
        message = QStringLiteral("Your answer could not be saved. Please try again.");
    }
    if (!self || !self->isOpen()) co_return;
    if (message)
        self->report(*message, QStringLiteral("bad"), [self, index] {
            if (self) self->answerApproval(index);
        });
    self->setBusy(false);
}

QCoro::Task<> respondToGate(QPointer<AgentRunSheetState> self, QString questionId, QString eventId, QString value) {
    ActionRequiredService::RespondArgs args;
    // Only "no" declines; each other value approves. The value itself travels along in
    // widgetResponse, so a gate with several approving choices still tells them apart.
    args.approve = value != QLatin1String("no");
    args.widgetResponse = Json{{"value", value.toStdString()}};
    ActionRequiredResponse response;
    try {
        response = co_await ActionRequiredService::respond(eventId, std::move(args));
    } catch (...) {
        response.success = false;
        // The empty message selects the general "did not save" text below.
        response.message.clear();
    }
    if (!self || !self->isOpen()) co_return;
    // Repeats by question id and value rather than by index, so answerGate looks the choice up
    // again in the gates the card has at that moment.
    auto again = [self, questionId, value] {
        if (self) self->answerGate(questionId, value);
    };
    if (response.success)
        self->report(value == QLatin1String("no") ? QStringLiteral("Declined. That step will not run.")
                                                 : QStringLiteral("Allowed. Your Claude or Codex carries on with it."),
                     QStringLiteral("ok"));
    else
        self->report(response.message.isEmpty() ? QStringLiteral("Your answer did not save. Try again.") : response.message,
                     QStringLiteral("bad"), again);
    self->setBusy(false);
}

// Runs a change and passes its result to changeEnded, where no message means success. The action
// is taken by value for a reason: it is a lambda coroutine whose captures live in the closure, and
// this coroutine's frame keeps that closure alive while the action is suspended.
QCoro::Task<> changeRunWith(QPointer<AgentRunSheetState> self, std::function<QCoro::Task<std::optional<QString>>()> action,
                            QString doneText, std::function<void()> again, bool continuing = false) {
    std::optional<QString> message;
    // A separate flag is needed because a throw leaves message empty, which would otherwise read
    // as success.
    bool threw = false;
    try {
        message = co_await action();
    } catch (...) {
        threw = true;
    }
    if (self) self->changeEnded(message, doneText, std::move(again), threw, continuing);
}

QCoro::Task<> fileCard(QPointer<AgentRunSheetState> self, QPointer<LoopsController> c, LoopPtr card, bool filed) {
    bool failed = false;
    try {
        if (filed) co_await c->file(card);
        else co_await c->restore(card);
    } catch (...) {
        failed = true;
    }
    // On success the sheet asks to be closed and shows no message; on failure it stays open with
    // the reason and offers no retry.
    if (!self || !self->isOpen()) co_return;
    self->setBusy(false);
    if (failed) self->report(QStringLiteral("Could not save this change. Please try again."), QStringLiteral("bad"));
    else emit self->closeRequested();
}

QCoro::Task<> openEditorIn(QPointer<AgentRunSheetState> self, QString address, std::optional<QString> avatarId) {
    std::optional<QString> link = address;
    const bool opened = co_await EditorLauncher::open(std::move(link), std::move(avatarId));
    if (!opened && self && self->isOpen())
        self->report(QStringLiteral("Couldn't open a browser for the editor."), QStringLiteral("bad"));
}

QCoro::Task<> openCutIn(QPointer<AgentRunSheetState> self, QString path) {
    // The editor launcher signs the agent's browser in with a one-time hand-off; the person's
    // token never goes into an address.
    std::optional<QString> link = path;
    const bool opened = co_await EditorLauncher::open(std::move(link));
    // No isOpen test is needed here, since report itself returns when the sheet is closed.
    if (!opened && self) self->report(QStringLiteral("Couldn't open the video."), QStringLiteral("bad"));
}

} // namespace

void AgentRunSheetState::sendAnswer(const QString &answer) {
    const LoopPtr c = card();
    // An empty answer stops here, so nothing turns busy for it.
    if (_busy || !c || !_c || answer.isEmpty()) return;
    // The answer doubles as the in-flight text, which makes sendLabel read "Sending…" until
    // setBusy(false) clears it.
    beginAction(answer);
    platform::fireAndForget(sendTo(QPointer(this), _c, c, answer), QStringLiteral("[activity] run answer"));
}

void AgentRunSheetState::stop() {
    const LoopPtr c = card();
    if (_busy || !c || !_c) return;
    QPointer<LoopsController> controller = _c;
    QPointer<AgentRunSheetState> self(this);
    // A stop that worked reads as done: the sheet says what stopping means.
    auto action = [controller, c]() -> QCoro::Task<std::optional<QString>> {
        if (!controller) co_return QStringLiteral("Could not stop this task. Try again.");
        const QString words = co_await controller->stopRun(c);
        // stopRun gives words for success and refusal alike. Words that mean success become "no
        // message", so changeEnded shows the contract's "stopping" word; other words are passed on
        // as the refusal.
        if (LoopsController::stopWorked(words)) co_return std::nullopt;
        std::optional<QString> refused = words;
        co_return refused;
    };
    beginAction();
    platform::fireAndForget(changeRunWith(self, std::move(action), ActivityContract::word(QStringLiteral("stopping")),
                                          [self] {
                                              if (self) self->stop();
                                          }),
                            QStringLiteral("[activity] run stop"));
}

void AgentRunSheetState::answerApproval(int index) {
    const LoopPtr c = card();
    if (_busy || !c || !_c) return;
    beginAction();
    platform::fireAndForget(approve(QPointer(this), _c, c, index), QStringLiteral("[activity] run approval"));
}

// Finds the gate by its trimmed question id and turns the value into an index for answerGateAt. If
// no gate on the card has that id, nothing happens.
void AgentRunSheetState::answerGate(const QString &questionId, const QString &value) {
    const LoopPtr c = card();
    if (_busy || !c) return;
    for (const Json &gate : c->runGateQuestions())
        if (json::text(json::member(gate, "question_id")).trimmed() == questionId) {
            answerGateAt(gate, gateIndexOf(gate, value));
            return;
        }
}

void AgentRunSheetState::answerGateAt(const Json &gate, int index) {
    if (_busy || index < 0) return;
    const std::optional<QString> value = Loop::gateValueAt(gate, index);
    const QString event = json::text(json::member(gate, "needs_event_id")).trimmed();
    // Both parts are needed to respond: the value says what was chosen and the event id says which
    // request it answers. Without either, the person is told to use the chat and the sheet never
    // turns busy.
    if (!value || event.isEmpty()) {
        report(QStringLiteral("This request has no valid answer for that choice. Open the chat."), QStringLiteral("bad"));
        return;
    }
    const QString questionId = json::text(json::member(gate, "question_id")).trimmed();
    // Marks the single choice in flight, not just the gate: index 1 of question "q7" gives "q7:1".
    beginAction(questionId + QLatin1Char(':') + QString::number(index));
    platform::fireAndForget(respondToGate(QPointer(this), questionId, event, *value), QStringLiteral("[activity] run gate"));
}

void AgentRunSheetState::changeEnded(const std::optional<QString> &message, const QString &doneText, std::function<void()> again,
                                     bool threw, bool continuing) {
    if (!_open) return;
    // The order of these tests matters. A throw also has no message, so it is tested before the
    // success case; words that mean a stop worked are tested before other messages are shown as
    // failures.
    if (threw) report(QStringLiteral("Could not update the task. Check your connection and try again."), QStringLiteral("bad"), std::move(again));
    else if (!message) {
        report(doneText, QStringLiteral("ok"));
        if (continuing && !doneText.isEmpty()) {
            // Set after report, which resets it. followContinuedRun is then called at once, in
            // case the card already shows the run as active.
            _continued = Continued::shown;
            followContinuedRun();
        }
    }
    else if (LoopsController::stopWorked(*message)) report(*message, QStringLiteral("ok"));
    else report(*message, QStringLiteral("bad"), std::move(again));
    setBusy(false);
}

// Removes the "Continuing" message once the continued run has been seen active and is active no
// more. The state goes from shown to underWay to no; while it is still shown, an inactive card
// means the run has not started yet, so the message stays. It emits nothing itself: in changeEnded
// the closing setBusy does.
void AgentRunSheetState::followContinuedRun() {
    if (_continued == Continued::no) return;
    const LoopPtr c = card();
    if (!c) return;
    if (c->runActive()) {
        _continued = Continued::underWay;
        return;
    }
    if (_continued != Continued::underWay) return;
    _continued = Continued::no;
    _message.clear();
    _tone = QStringLiteral("info");
    _retry = {};
}

void AgentRunSheetState::resume() {
    const LoopPtr c = card();
    if (!c) return;
    const QString s = c->runStatus().value_or(QString());
    // A failed or abandoned run is continued with here set to false, other states with true.
    // resumeLabel and resumeKey test the same two states, so the three must change together.
    _continue(s != QLatin1String("failed") && s != QLatin1String("abandoned"));
}

void AgentRunSheetState::continueHere() { _continue(true); }

void AgentRunSheetState::_continue(bool here) {
    const LoopPtr c = card();
    if (_busy || !c || !_c) return;
    // Worded before the action starts, from the card as it stands now. The sentence made for
    // answers is reused with its opening swapped: "Sent. " becomes "Continuing. " and the rest
    // stays.
    const QString doneText = here && _c->continuesHere(*c) ? QStringLiteral("Continuing here.")
                                                           : continuesWhere(*c).replace(QStringLiteral("Sent. "), QStringLiteral("Continuing. "));
    const QString note = _change.trimmed();
    QPointer<LoopsController> controller = _c;
    QPointer<AgentRunSheetState> self(this);
    auto action = [controller, c, note, here, self]() -> QCoro::Task<std::optional<QString>> {
        if (!controller) co_return QStringLiteral("Could not continue this task. Try again.");
        std::optional<QString> message = co_await controller->continueWork(c, false, here, note);
        // The note is cleared only after success, so a retry, which reads _change again, still
        // sends it. clearChangeNote is used because setChangeNote refuses changes while busy.
        if (!message && self) self->clearChangeNote();
        co_return message;
    };
    beginAction();
    platform::fireAndForget(changeRunWith(
                                self, std::move(action), doneText,
                                [self, here] {
                                    if (self) self->_continue(here);
                                },
                                /*continuing=*/true),
                            QStringLiteral("[activity] run continue"));
}

void AgentRunSheetState::useAnyDesktop() {
    const LoopPtr c = card();
    if (_busy || !c || !_c) return;
    QPointer<LoopsController> controller = _c;
    auto action = [controller, c]() -> QCoro::Task<std::optional<QString>> {
        if (!controller) co_return QStringLiteral("Could not continue this task. Try again.");
        std::optional<QString> message = co_await controller->continueWork(c, true);
        co_return message;
    };
    beginAction();
    // The empty done text means success leaves no message on the sheet, and the empty function
    // means a failure offers no retry.
    platform::fireAndForget(changeRunWith(QPointer(this), std::move(action), QString(), {}), QStringLiteral("[activity] any desktop"));
}

void AgentRunSheetState::setArchived(bool filed) {
    const LoopPtr c = card();
    if (_busy || !c || !_c) return;
    beginAction();
    platform::fireAndForget(fileCard(QPointer(this), _c, c, filed), QStringLiteral("[activity] run sheet archive"));
}

void AgentRunSheetState::openChat() {
    const LoopPtr c = card();
    const QString chat = chatId();
    if (!c || chat.isEmpty()) return;
    openChatWith(chat, CardPresentation::title(*c));
}

void AgentRunSheetState::openChatWith(const QString &chat, const QString &title) {
    // Asks for the sheet to close before the chat opens. The opening does not hold the sheet, so
    // it carries on after the sheet is gone.
    emit closeRequested();
    platform::fireAndForget(NotificationService::instance().openAgentConversation(chat, title),
                            QStringLiteral("[activity] run chat"));
}

void AgentRunSheetState::openEditor() {
    if (const LoopPtr editor = editorCardOf(card(), _c ? _c->loops() : QList<LoopPtr>{})) openEditorOf(*editor);
}

void AgentRunSheetState::openStep(const QString &stepId) {
    for (const LoopPtr &step : steps()) {
        if (step->id != stepId) continue;
        // The editor wins over the chat, in the same order stepGroups uses to label the row's
        // button. A step with neither does nothing.
        if (!step->runEditorUrl().isEmpty()) openEditorOf(*step);
        else if (const QString chat = stepChatOf(*step); !chat.isEmpty()) openChatWith(chat, CardPresentation::title(*step));
        return;
    }
}

void AgentRunSheetState::openParent() {
    const QString parent = parentId();
    if (!parent.isEmpty()) emit parentRequested(parent);
}

void AgentRunSheetState::openEditorOf(const Loop &card) {
    platform::fireAndForget(openEditorIn(QPointer(this), card.runEditorUrl(), card.avatarId),
                            QStringLiteral("[activity] run editor"));
}

void AgentRunSheetState::retry() {
    if (_busy || !_retry) return;
    // Works on a copy because the repeated action calls beginAction, which resets _retry. Calling
    // _retry directly would destroy the function while it is still running.
    const std::function<void()> again = _retry;
    again();
}

void AgentRunSheetState::openCut(const QString &path) {
    if (path.isEmpty()) return;
    platform::fireAndForget(openCutIn(QPointer(this), path), QStringLiteral("[activity] open cut"));
}

} // namespace qh
