/*
 * Works out what the run sheet displays from its current card: texts, status, plan, steps,
 * requests, and which controls to offer. The getters keep no copies; they fetch the card on each
 * call and return an empty or false value when there is none, so a view must read them again after
 * changed is emitted. The few setters here change the typed answer, the change note and the
 * details toggle, and emit changed. Several getters mirror a check made by an action, such as
 * canSend for send or resumeLabel for resume, and each pair has to stay in step.
 */
#include "features/loops/today/activity/agent_run_sheet_state.h"
#include "features/loops/today/activity/agent_run_sheet_state_detail.h"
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
#include "features/requests/request_from.h"
#include "features/requests/request_model.h"
#include "services/activity/action_required_service.h"
#include "services/agent/runs/contract_tables.h"
#include "services/cloud/node_nicknames.h"
#include "services/device/channel/device_presence.h"
#include "services/media_tools/editor_launcher.h"
#include "services/notification/notification_service.h"

namespace qh {

// ---- what the sheet shows ----

namespace {

QString runToneName(RunTone tone) {
    switch (tone) {
    case RunTone::user: return QStringLiteral("user");
    case RunTone::failed: return QStringLiteral("failed");
    case RunTone::working: return QStringLiteral("working");
    case RunTone::idle: return QStringLiteral("idle");
    }
    // Reached only by a value outside the enum. With no default case, a compiler can warn when a
    // new tone is left out of the switch.
    return QStringLiteral("idle");
}

QString iconName(RunIcon icon) {
    switch (icon) {
    case RunIcon::dot: return QStringLiteral("circle");
    case RunIcon::error: return QStringLiteral("error_outline_rounded");
    case RunIcon::refresh: return QStringLiteral("autorenew_rounded");
    case RunIcon::tree: return QStringLiteral("account_tree_rounded");
    case RunIcon::sync: return QStringLiteral("sync_rounded");
    case RunIcon::check: return QStringLiteral("check_circle_outline_rounded");
    case RunIcon::pause: return QStringLiteral("pause_circle_outline_rounded");
    case RunIcon::doneCheck: return QStringLiteral("check_circle_rounded");
    case RunIcon::stop: return QStringLiteral("stop_circle_rounded");
    case RunIcon::clock: return QStringLiteral("schedule_rounded");
    case RunIcon::monitor: return QStringLiteral("desktop_windows_rounded");
    }
    return QStringLiteral("circle");
}

// Either sign is enough: the run's own "done" status, or the card being done whatever its run
// status says.
bool stepDone(const Loop &step) { return step.runStatus() == QLatin1String("done") || step.isDone(); }

} // namespace

bool AgentRunSheetState::found() const { return bool(card()); }

QString AgentRunSheetState::title() const {
    const LoopPtr c = card();
    return c ? CardPresentation::title(*c) : QString();
}

QVariantMap AgentRunSheetState::face() const {
    const LoopPtr c = card();
    if (!c) return FaceLook{}.toMap(); // every key present: the face binds each one as text
    const std::shared_ptr<AssigneeDirectory> directory = AssigneeDirectory::registered();
    // The local shared pointer keeps the directory alive while FaceLook::of works with the raw
    // one.
    return FaceLook::of(*c, directory.get()).toMap();
}

// Names the agent and then whom it works for, such as "Scout · for Mia". The second part is left
// out when it would repeat the agent's name, and stands alone when the agent has no name.
QString AgentRunSheetState::subtitle() const {
    const LoopPtr c = card();
    if (!c) return {};
    const auto directory = AssigneeDirectory::to();
    QStringList parts;
    const QString agent = directory->nameFor(c->runAgentId());
    if (!agent.isEmpty()) parts << agent;
    const QString avatarId = c->avatarId.value_or(QString()).trimmed();
    if (!avatarId.isEmpty())
        if (const std::optional<Assignee> a = directory->find(avatarId)) {
            const QString name = directory->nameFor(a->id);
            if (!name.isEmpty() && name != agent) parts << QStringLiteral("for ") + name;
        }
    return parts.join(QStringLiteral(" · "));
}

QStringList AgentRunSheetState::factLines() const {
    const LoopPtr c = card();
    return c ? JobFacts::linesOf(*c) : QStringList();
}

QVariantList AgentRunSheetState::jobPlan() const {
    const LoopPtr c = card();
    if (!c) return {};
    QVariantList out;
    for (const JobFacts::PlanRow &row : JobFacts::planRowsOf(*c))
        out << QVariantMap{{QStringLiteral("key"), QStringLiteral("plan_row_") + row.date + QLatin1Char('_') + row.title},
                           {QStringLiteral("date"), row.date},
                           {QStringLiteral("title"), row.title},
                           {QStringLiteral("status"), row.status}};
    return out;
}

// Picks the one card whose editor the sheet can open: the card itself if it has an editor, else
// one of its child runs. Two children with the same address give the first of them; two with
// different addresses give none.
LoopPtr AgentRunSheetState::editorCardOf(const LoopPtr &card, const QList<LoopPtr> &stored) {
    if (!card) return nullptr;
    if (!card->runEditorUrl().isEmpty()) return card;
    LoopPtr first;
    for (const LoopPtr &other : stored) {
        if (other->runParentRunId() != card->id || other->runEditorUrl().isEmpty()) continue;
        if (!first) first = other;
        // Steps in different editors leave no one editor to open.
        else if (other->runEditorUrl() != first->runEditorUrl()) return nullptr;
    }
    return first;
}

// The card's own conversation comes before the run's. An id of only spaces counts as missing.
QString AgentRunSheetState::stepChatOf(const Loop &step) {
    if (step.conversationId && !step.conversationId->trimmed().isEmpty()) return step.conversationId->trimmed();
    return step.runConversationId().value_or(QString()).trimmed();
}

// Uses the same lookup as openEditor, so the label appears exactly for the editor that would open.
QString AgentRunSheetState::editorLabel() const {
    const LoopPtr editor = editorCardOf(card(), _c ? _c->loops() : QList<LoopPtr>{});
    return editor ? CardPresentation::editorLabel(*editor) : QString();
}

QString AgentRunSheetState::parentId() const {
    const LoopPtr c = card();
    if (!c || !_c) return {};
    const QString parent = c->runParentRunId();
    if (parent.isEmpty()) return {};
    // The parent counts only if the controller currently holds its card; otherwise the result is
    // empty and openParent asks for nothing.
    for (const LoopPtr &other : _c->loops())
        if (other->id == parent) return parent;
    return {};
}

QVariantMap AgentRunSheetState::status() const {
    const LoopPtr c = card();
    // A run that needs a decision gets no status at all, and the view receives an empty map.
    if (!c || c->runNeedsDecision()) return {};
    const RunStatusView view = LoopRunChip::statusOf(*c, ActivityClock::now());
    std::optional<double> progress = view.progress;
    const QList<LoopPtr> s = steps();
    // When the status has no progress of its own, the share of finished steps stands in: 2 of 5
    // gives 0.4. The test for an empty list also keeps this from dividing by zero.
    if (!progress && !s.isEmpty())
        progress = double(std::count_if(s.begin(), s.end(), [](const LoopPtr &x) { return stepDone(*x); })) / double(s.size());
    const QString detail = shownDetail(view.detail);
    return {{QStringLiteral("text"), view.text},
            {QStringLiteral("tone"), runToneName(view.tone)},
            {QStringLiteral("icon"), iconName(view.icon)},
            {QStringLiteral("spinning"), view.spinning},
            {QStringLiteral("progress"), progress.value_or(-1.0)},
            {QStringLiteral("bar"), progress && *progress > 0 && *progress < 1},
            {QStringLiteral("detail"), !detail.isEmpty() && detail != view.text && !asksBelow(*c) ? detail : QString()},
            {QStringLiteral("cut"), cutLink(view.detail).value_or(QString())}};
}

QVariantList AgentRunSheetState::plan() const {
    const LoopPtr c = card();
    return c ? planRows(*c) : QVariantList();
}

QString AgentRunSheetState::planLabel() const {
    const LoopPtr c = card();
    if (!c || c->runStages().isEmpty()) return {};
    // The stage is printed as the run reports it, without an offset: stage 2 of five stages reads
    // "The plan · 2 of 5".
    return QStringLiteral("The plan · ") + QString::number(c->runStage()) + QStringLiteral(" of ") + QString::number(c->runStages().size());
}

QVariantList AgentRunSheetState::stepGroups() const {
    const LoopPtr c = card();
    if (!c) return {};
    // One time is used for the grouping and for each step's status, so rows built in the same pass
    // cannot disagree about what is current.
    const platform::Timestamp now = ActivityClock::now();
    QVariantList out;
    for (const Branch &b : branchesOf(*c, steps(), now)) {
        QVariantList rows;
        for (const LoopPtr &step : b.steps) {
            const RunStatusView view = LoopRunChip::statusOf(*step, now);
            // A step that waits for the person shows what it needs in place of the status detail.
            const QString second = view.key == QLatin1String("yours") ? step->runNeeds() : view.detail;
            const std::optional<double> credits = step->runCredits();
            rows << QVariantMap{{QStringLiteral("id"), step->id},
                                {QStringLiteral("line"), whoOf(*step) + QStringLiteral(" · ") + lowerFirst(ActivityRow::word(view))},
                                {QStringLiteral("detail"), second},
                                {QStringLiteral("credits"), credits && *credits >= 0.01 ? ActivityRow::creditsLabel(*credits) : QString()},
                                {QStringLiteral("tone"), view.key == QLatin1String("done") ? QStringLiteral("ok") : runToneName(view.tone)},
                                {QStringLiteral("icon"), iconName(view.icon)},
                                {QStringLiteral("spinning"), view.spinning},
                                {QStringLiteral("progress"), view.progress ? QVariant(*view.progress) : QVariant()},
                                // The row's button: the step's editor, else its chat.
                                {QStringLiteral("editor"), step->runEditorUrl().isEmpty() ? QString() : CardPresentation::editorLabel(*step)},
                                {QStringLiteral("chat"), step->runEditorUrl().isEmpty() && !stepChatOf(*step).isEmpty()
                                                             ? ActivityContract::word(QStringLiteral("openChat"))
                                                             : QString()}};
        }
        out << QVariantMap{{QStringLiteral("title"), b.title}, {QStringLiteral("steps"), rows}};
    }
    return out;
}

QString AgentRunSheetState::note() const {
    const LoopPtr c = card();
    if (!c) return {};
    const QString shown = shownDetail(c->note);
    // Hides a note that adds nothing, because it equals the card's text or already appears inside
    // the prompt. The comparison uses the stored note, not the shortened one that is shown.
    if (shown.isEmpty() || c->note == c->text || c->runPrompt().contains(c->note.trimmed())) return {};
    return shown;
}

QString AgentRunSheetState::noteCut() const {
    const LoopPtr c = card();
    if (!c) return {};
    const std::optional<QString> cut = cutLink(c->note);
    // The status detail has precedence: if it already carries a cut link, the one in the note is
    // not offered as well.
    if (!cut || cutLink(LoopRunChip::statusOf(*c, ActivityClock::now()).detail)) return {};
    return *cut;
}

QString AgentRunSheetState::waitingLine() const {
    const LoopPtr c = card();
    // An archived card is no longer waiting, and a card that asks below already says why it waits.
    if (!c || CardPresentation::isArchived(*c) || asksBelow(*c)) return {};
    return CardTime::waitingLine(*c, ActivityClock::now());
}

QString AgentRunSheetState::pickup() const {
    const LoopPtr c = card();
    if (!c) return {};
    const QString s = c->runStatus().value_or(QString());
    // Only a run still waiting to start has a pickup line, and only at the top level: a run with a
    // parent gets none.
    if ((s != QLatin1String("queued") && s != QLatin1String("waiting_for_desktop")) || !c->runParentRunId().isEmpty()) return {};
    return pickupText(*c, LoopRunChip::statusOf(*c, ActivityClock::now()).key == QLatin1String("starting"));
}

QString AgentRunSheetState::errorText() const {
    const LoopPtr c = card();
    return c ? c->runError().trimmed() : QString();
}

QString AgentRunSheetState::resultText() const {
    const LoopPtr c = card();
    if (!c || !c->run) return {};
    // A run that is going again answers anew; the last reply would read as this run's.
    const QString s = c->runStatus().value_or(QString());
    if (s == QLatin1String("queued") || s == QLatin1String("running")) return {};
    return json::text(c->runMap(), "reply_text").trimmed();
}

int AgentRunSheetState::openRequests() const {
    const LoopPtr c = card();
    return c ? openRequestsOf(*c) : 0;
}

bool AgentRunSheetState::asking() const {
    const LoopPtr c = card();
    return c && asksBelow(*c);
}

// Takes the title of a recognised video question, else the run's own words, else a general
// sentence, so a request without words still has a heading.
QString AgentRunSheetState::question() const {
    const LoopPtr c = card();
    if (!c) return {};
    if (const auto video = RequestFrom::videoQuestion(c->runNeeds(), optionsOf(*c))) return video->title;
    const QString needs = c->runNeeds().trimmed();
    return needs.isEmpty() ? QStringLiteral("It has a question for you.") : needs;
}

QString AgentRunSheetState::questionBody() const {
    const LoopPtr c = card();
    if (!c) return {};
    // Parses the same needs and options as question(), so title and body belong together. Other
    // questions have no body.
    const auto video = RequestFrom::videoQuestion(c->runNeeds(), optionsOf(*c));
    return video ? video->body : QString();
}

QString AgentRunSheetState::mcpStopNote() const {
    const LoopPtr c = card();
    if (!c || !mcpStopped(*c)) return {};
    return QStringLiteral("Only the Claude or Codex chat that started this can carry it on. Ask it there to continue, or stop here.");
}

QString AgentRunSheetState::askedLine() const {
    const LoopPtr c = card();
    if (!c) return {};
    const Loop::Time since = c->runWaitingSince();
    return since ? QStringLiteral("Asked ") + CardTime::ago(*since, ActivityClock::now()) : QString();
}

QStringList AgentRunSheetState::options() const {
    const LoopPtr c = card();
    return c ? optionsOf(*c) : QStringList();
}

// True for one or two options. No options at all is not compact, since the answer then has to be
// typed.
bool AgentRunSheetState::compact() const {
    const QStringList o = options();
    return !o.isEmpty() && o.size() <= 2;
}

bool AgentRunSheetState::continueFirst() const {
    const LoopPtr c = card();
    // Each condition must hold; a run that only its own outside chat can carry on never puts
    // continuing first.
    return c && compact() && mcpStopNote().isEmpty() && c->runAsksContinueHere();
}

QString AgentRunSheetState::continueLabel() const {
    const LoopPtr c = card();
    return c && _c ? _c->continueWord(*c) : QString();
}

void AgentRunSheetState::setAnswerText(const QString &text) {
    // Typing is ignored while an action runs. The equality test keeps a bound field that writes
    // the same text back from causing another update. The pick is left alone, so deleting the
    // typed text brings it back into use.
    if (_busy || text == _answer) return;
    _answer = text;
    emit changed();
}

QString AgentRunSheetState::sendLabel() const {
    // Busy alone is not enough: an action started without an in-flight text leaves the button's
    // label as it is.
    if (_busy && !_inFlight.isEmpty()) return QStringLiteral("Sending…");
    return compact() ? QStringLiteral("Send") : QStringLiteral("Send answer");
}

bool AgentRunSheetState::canSend() const {
    const QString typed = _answer.trimmed();
    // Applies the same choice as send(), typed text before the pick, so the button is enabled only
    // when something would be sent.
    return !_busy && !(typed.isEmpty() ? _picked : typed).isEmpty();
}

// With one or two options the row stays hidden until something is typed; otherwise it is always
// there.
bool AgentRunSheetState::showSendRow() const { return !compact() || !_answer.trimmed().isEmpty(); }

bool AgentRunSheetState::severalQuestions() const {
    const LoopPtr c = card();
    if (!c) return false;
    const Json *list = json::array(json::member(c->runMap(), "pending_questions"));
    // A missing list or a single entry counts as no, so the answer is true from two pending
    // questions on.
    return list && list->size() > 1;
}

bool AgentRunSheetState::lapsed() const {
    const LoopPtr c = card();
    return c && !CardPresentation::isArchived(*c) && c->runApprovalLapsedAt(ActivityClock::now());
}

QVariantList AgentRunSheetState::approvals() const {
    const LoopPtr c = card();
    return c ? approvalButtons(*c, ActivityClock::now()) : QVariantList();
}

QVariantList AgentRunSheetState::gates() const {
    const LoopPtr c = card();
    return c ? gateRows(*c, ActivityClock::now()) : QVariantList();
}

bool AgentRunSheetState::canStop() const {
    const LoopPtr c = card();
    return c && !CardPresentation::isArchived(*c) && c->runOpen();
}

void AgentRunSheetState::setChangeNote(const QString &text) {
    if (_busy || text == _change) return;
    _change = text;
    emit changed();
}

// Unlike setChangeNote, this works while busy, because _continue calls it after a success when the
// busy state has not been lifted yet.
void AgentRunSheetState::clearChangeNote() {
    if (!_open || _change.isEmpty()) return;
    _change.clear();
    emit changed();
}

bool AgentRunSheetState::showChangeField() const {
    const LoopPtr c = card();
    // Offered for a run that ended without finishing, unless it was driven over MCP. mcpNote
    // covers that other case with the same remaining tests, so the two exclude each other for a
    // given card.
    return c && !CardPresentation::isArchived(*c) && !c->runMcpDriven() && c->runEndedUnfinished(ActivityClock::now());
}

QString AgentRunSheetState::mcpNote() const {
    const LoopPtr c = card();
    if (!c || CardPresentation::isArchived(*c) || !c->runMcpDriven() || !c->runEndedUnfinished(ActivityClock::now())) return {};
    return QStringLiteral("This task was driven from your own Claude or Codex, and only it can carry it on. Ask it there to start a new run.");
}

QString AgentRunSheetState::resumeLabel() const {
    const LoopPtr c = card();
    // Tied to the change field, so a run that cannot be continued from here has no label. A failed
    // or abandoned run reads as trying again, other runs get the controller's word for continuing.
    if (!c || !showChangeField()) return {};
    const QString s = c->runStatus().value_or(QString());
    if (s == QLatin1String("failed") || s == QLatin1String("abandoned")) return ActivityContract::word(QStringLiteral("tryAgain"));
    return _c ? _c->continueWord(*c) : QString();
}

QString AgentRunSheetState::resumeKey() const {
    const LoopPtr c = card();
    const QString s = c ? c->runStatus().value_or(QString()) : QString();
    // Without a card the status is empty and the key is "job_resume".
    return s == QLatin1String("failed") || s == QLatin1String("abandoned") ? QStringLiteral("job_try_again") : QStringLiteral("job_resume");
}

bool AgentRunSheetState::canAnyDesktop() const {
    const LoopPtr c = card();
    if (!c || CardPresentation::isArchived(*c) || run_sheet_detail::runText(*c, "driver") == QLatin1String("browser")) return false;
    const QString s = c->runStatus().value_or(QString());
    // Makes sense only while the run waits and is bound to a device: without an executor device
    // there is nothing to release. Runs driven by a browser and runs with a parent are left out.
    return (s == QLatin1String("queued") || s == QLatin1String("waiting_for_desktop")) && !c->runExecutorDevice().isEmpty() &&
           c->runParentRunId().isEmpty();
}

QString AgentRunSheetState::chatId() const {
    const LoopPtr c = card();
    // When the chat lives in the editor no id is given, and openChat then does nothing.
    if (!c || CardPresentation::chatLivesInEditor(*c)) return {};
    if (c->conversationId && !c->conversationId->trimmed().isEmpty()) return c->conversationId->trimmed();
    return c->runConversationId().value_or(QString()).trimmed();
}

bool AgentRunSheetState::archived() const {
    const LoopPtr c = card();
    return c && CardPresentation::isArchived(*c);
}

bool AgentRunSheetState::canArchive() const {
    const LoopPtr c = card();
    return c && !CardPresentation::isArchived(*c) && CardPresentation::archiveBlockReason(*c).isEmpty();
}

bool AgentRunSheetState::hasDetails() const {
    const LoopPtr c = card();
    // The step count is passed along because the steps come from the sheet, not from the card.
    // detailsSummary passes the same count.
    return c && hasDetailsFor(*c, int(steps().size()));
}

QString AgentRunSheetState::detailsSummary() const {
    const LoopPtr c = card();
    return c ? summaryOf(*c, int(steps().size())) : QString();
}

QString AgentRunSheetState::spent() const {
    const LoopPtr c = card();
    return c && run_sheet_detail::spentSomething(*c) ? spentLine(*c) : QString();
}

QString AgentRunSheetState::instructions() const {
    const LoopPtr c = card();
    if (!c) return {};
    const QString prompt = c->runPrompt();
    // A prompt equal to the card's text would only be shown twice, so it is left out.
    return prompt != c->text ? prompt : QString();
}

void AgentRunSheetState::toggleDetails() {
    // Not held back by _busy, so the details can be opened and closed while an action runs.
    _detailsOpen = !_detailsOpen;
    emit changed();
}

} // namespace qh
