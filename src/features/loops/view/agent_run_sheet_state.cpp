/*
 * Holds the state behind a sheet that shows one card's run and acts on it. The card is kept by id
 * and looked up again in the controller's lists on each read, so getters answer from the lists as
 * they stand and return empty values when the id is gone. Static rules turn a card, and where
 * needed a time, into rows, labels and buttons; the instance getters feed them the current card.
 * Actions refuse to start while one is busy, clear the last message, then run a detached coroutine
 * that reports back only if the sheet still exists and is open. The changed() signal is the one
 * notice that anything shown may differ. An id must be set before the getters or actions have
 * anything to work on.
 */
#include "features/loops/view/agent_run_sheet_state.h"
#include "features/loops/view/face_look.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include "features/loops/controller/activity_row.h"
#include "features/loops/controller/assignee_directory.h"
#include "features/loops/controller/job_facts.h"
#include "features/loops/controller/loops_controller.h"
#include "features/loops/controller/run_status_view.h"
#include "features/loops/model/activity_clock.h"
#include "features/loops/model/card_presentation.h"
#include "features/loops/model/card_time.h"
#include "features/loops/model/loop.h"
#include "features/loops/view/loop_run_chip.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "features/requests/request_from.h"
#include "features/requests/request_model.h"
#include "services/action_required_service.h"
#include "services/agent/runs/contract_tables.h"
#include "services/cloud/node_nicknames.h"
#include "services/device/channel/device_presence.h"
#include "services/editor_launcher.h"
#include "services/notification/notification_service.h"

namespace qh {

namespace {

// A missing key and an explicit JSON null both come back as an empty string, so callers need only
// test isEmpty(). The trim makes a value of blanks count as absent too.
QString runText(const Loop &card, const char *key) {
    const Json *v = json::member(card.runMap(), key);
    return v && !v->is_null() ? json::text(v).trimmed() : QString();
}

QString runToneName(RunTone tone) {
    switch (tone) {
    case RunTone::user: return QStringLiteral("user");
    case RunTone::failed: return QStringLiteral("failed");
    case RunTone::working: return QStringLiteral("working");
    case RunTone::idle: return QStringLiteral("idle");
    }
    // The switch has no default, so a compiler can warn when an enumerator is added without a
    // name. This line covers a value outside the enum.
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

// Matches a local asset path together with an optional "Render:" or "Render file:" label before
// it. Group 1 holds the path alone, so cutLink() can return just the path while shownDetail()
// removes label and path in one go. The path ends at a blank, a closing bracket, a quote, a
// backtick or an angle bracket.
const QRegularExpression &cutPattern() {
    // The raw string needs its own delimiter: the pattern contains a closing bracket followed by a
    // double quote, which would end a plain raw string early.
    static const QRegularExpression re(QStringLiteral(R"re((?:Render(?: file)?:\s*)?(/api/studio/local-asset\?[^\s)"'<>`]*))re"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// A step counts as done by its run status or by the card's own done mark. A step without a run
// status can still count through the second test.
bool stepDone(const Loop &step) { return step.runStatus() == QLatin1String("done") || step.isDone(); }

} // namespace

AgentRunSheetState::AgentRunSheetState(QObject *parent) : QObject(parent) {
    // The ages, lapses and waiting lines move on without new data.
    _tick.setInterval(30'000);
    // The timer is wired straight to changed(): nothing is recomputed here, the getters simply get
    // read again against the current time.
    connect(&_tick, &QTimer::timeout, this, &AgentRunSheetState::changed);
    _tick.start();
    setController(nullptr);
    // The device panel follows the roster and the nicknames; a fresh roster is asked for once.
    if (WatchLive::refreshRoster) WatchLive::refreshRoster();
    setRoster(&CloudComputers::instance());
    if (NodeNicknames *names = NodeNicknames::instance())
        connect(names, &NodeNicknames::nicknamesChanged, this, &AgentRunSheetState::changed);
    // A queued run's status names the computer that picks it up, as its tile does.
    connect(&DevicePresence::instance(), &DevicePresence::devicesChanged, this, &AgentRunSheetState::changed);
}

AgentRunSheetState::~AgentRunSheetState() = default;

// Passing null means "use the registered controller", which may also be absent, so the rest of the
// class tests _c before using it. The old controller is disconnected first; otherwise its list
// changes would keep driving this sheet after a swap.
void AgentRunSheetState::setController(LoopsController *c) {
    if (_c) disconnect(_c, nullptr, this, nullptr);
    _c = c ? c : platform::Registry::instance().tryFind<LoopsController>().get();
    if (_c) connect(_c, &LoopsController::loopsChanged, this, &AgentRunSheetState::cardsChanged);
    emit changed();
}

LoopsController *AgentRunSheetState::controller() const { return _c; }

// Switching cards drops the answer, pick, message, retry and busy flag that belonged to the
// previous card. Setting the same id again returns early and so leaves a half-typed answer in
// place.
void AgentRunSheetState::setCardId(const QString &id) {
    if (id == _cardId) return;
    _cardId = id;
    _answer.clear();
    _picked.clear();
    _detailsOpen = false;
    _message.clear();
    _retry = {};
    _busy = false;
    _open = true;
    // Records whether the card is already in the lists. A card that has yet to arrive must not
    // count as vanished on the next list change.
    _seen = bool(card());
    emit changed();
}

// The vanished() signal needs the card to have been seen once and the sheet to be open. An id set
// before its card has loaded therefore waits quietly, while a card that was shown and then left
// the lists raises the signal.
void AgentRunSheetState::cardsChanged() {
    if (_cardId.isEmpty()) return;
    const bool there = bool(card());
    if (there) _seen = true;
    else if (_seen && _open) emit vanished();
    emit changed();
}

// From here on report(), setBusy(), changeEnded() and clearChangeNote() do nothing, so an action
// that finishes late cannot write into a closed sheet.
void AgentRunSheetState::dismissed() { _open = false; }

// Searches the controller's cards first and its loops second, so when both lists hold the id the
// entry from cards() wins. The result is null without a controller, without an id or when neither
// list has it; callers check for that.
LoopPtr AgentRunSheetState::card() const {
    if (!_c || _cardId.isEmpty()) return nullptr;
    for (const LoopPtr &c : _c->cards())
        if (c->id == _cardId) return c;
    for (const LoopPtr &c : _c->loops())
        if (c->id == _cardId) return c;
    return nullptr;
}

QList<LoopPtr> AgentRunSheetState::steps() const {
    const LoopPtr c = card();
    return c && _c ? stepsOf(*c, _c->loops()) : QList<LoopPtr>{};
}

// ---- rules ----

std::optional<QString> AgentRunSheetState::cutLink(const QString &text) {
    // Only the first path in the text is returned, although shownDetail() strips every one.
    const QRegularExpressionMatch m = cutPattern().match(text);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1);
}

// Cutting a path out of the middle leaves the blanks from both sides, so runs of two or more are
// folded into one. "Done Render: /api/studio/local-asset?p=a now" becomes "Done  now" and then
// "Done now".
QString AgentRunSheetState::shownDetail(const QString &text) {
    QString out = text;
    out.remove(cutPattern());
    static const QRegularExpression blanks(QStringLiteral(R"(\s{2,})"));
    out.replace(blanks, QStringLiteral(" "));
    return out.trimmed();
}

// Lets a status word continue a sentence: "Working" becomes "working". Text whose second character
// is upper case is taken as an abbreviation and kept, so "MCP call" stays as it is. Text of one
// character or none is returned unchanged.
QString AgentRunSheetState::lowerFirst(const QString &text) {
    if (text.size() <= 1) return text;
    if (text.at(1) != text.at(1).toLower()) return text;
    return text.at(0).toLower() + text.mid(1);
}

// Collects the stored cards whose parent run is this card. The id check keeps a card that names
// itself as parent from being listed as its own step.
QList<LoopPtr> AgentRunSheetState::stepsOf(const Loop &card, const QList<LoopPtr> &stored) {
    QList<LoopPtr> out;
    for (const LoopPtr &s : stored)
        if (s->id != card.id && s->runParentRunId() == card.id) out << s;
    // A step that has no start time yet is placed by its creation time instead.
    auto startOf = [](const Loop &s) { return s.runStartedAt() ? s.runStartedAt() : s.createdAt; };
    std::stable_sort(out.begin(), out.end(), [&](const LoopPtr &a, const LoopPtr &b) {
        const Loop::Time ta = startOf(*a), tb = startOf(*b);
        if (!ta || !tb) return false;
        return *ta < *tb;
    });
    return out;
}

// Groups steps under the plan stage they belong to. With stages Draft and Edit and the run at
// stage 2, a step titled "edit" and an untitled working step both land under Edit, a step titled
// "Extra" gets its own group after the plan's, and an untitled finished step goes into the last
// group, which has an empty title.
QList<AgentRunSheetState::Branch> AgentRunSheetState::branchesOf(const Loop &card, const QList<LoopPtr> &steps,
                                                                 platform::Timestamp now) {
    const QStringList stages = card.runStages();
    // Stages are numbered from 1, hence the minus one. value() returns an empty string for an
    // index out of range, so a run at stage 0 or past the end has no current stage instead of
    // crashing.
    const QString current = stages.isEmpty() ? QString() : stages.value(card.runStage() - 1);
    QList<Branch> byTitle;
    // A linear search keeps the groups in the order their titles first appear, which the final
    // ordering below relies on for titles outside the plan.
    auto add = [&](const QString &title, const LoopPtr &step) {
        for (Branch &b : byTitle)
            if (b.title == title) {
                b.steps << step;
                return;
            }
        byTitle << Branch{title, {step}};
    };
    for (const LoopPtr &step : steps) {
        QString title = runText(*step, "plan_step_title");
        if (title.isEmpty()) {
            // The context is held in a local because the member looked up next is a pointer into
            // it. Using the call's result directly would leave that pointer dangling.
            const Json shown = step->displayContext();
            if (const Json *t = json::member(shown, "plan_step_title"); t && !t->is_null()) title = json::text(t).trimmed();
        }
        // A title that matches a stage apart from letter case takes the stage's spelling. Without
        // this the exact comparisons below would put "edit" and "Edit" into two groups.
        if (!title.isEmpty()) {
            for (const QString &s : stages)
                if (s.toLower() == title.toLower()) {
                    title = s;
                    break;
                }
        } else if (step->runWorkingAt(now) || step->runWaitsOnYou(now)) {
            // An untitled step that is working or waiting on the person is assumed to serve the
            // stage the run is on. Other untitled steps keep the empty title, as nothing ties them
            // to a stage.
            title = current;
        }
        add(title, step);
    }
    // Three passes give the order: plan stages in plan order, then titles the plan does not have,
    // then the untitled group. A stage without steps yields no group.
    QList<Branch> out;
    for (const QString &s : stages)
        for (const Branch &b : byTitle)
            if (b.title == s && !b.title.isEmpty()) out << b;
    for (const Branch &b : byTitle)
        if (!b.title.isEmpty() && !stages.contains(b.title)) out << b;
    for (const Branch &b : byTitle)
        if (b.title.isEmpty()) out << b;
    return out;
}

// Takes the editor agent id before the plain agent id and tries to name it as an editor. Only when
// that gives nothing is the assignee directory asked, with the run's own agent id.
QString AgentRunSheetState::whoOf(const Loop &step) {
    QString agent = runText(step, "editor_agent_id");
    if (agent.isEmpty()) agent = runText(step, "agent_id");
    const QString editor = RunStatusView::editorAgentName(agent);
    if (!editor.isEmpty()) return editor;
    return AssigneeDirectory::to()->nameFor(step.runAgentId());
}

// Marks each stage by comparing its 1-based number with the current one. With three stages and the
// run at 2, the marks are done, current, later; if the run failed, the middle one reads failed. At
// stage 0 every row is later.
QVariantList AgentRunSheetState::planRows(const Loop &card) {
    const QStringList stages = card.runStages();
    const int current = card.runStage();
    const bool failed = card.runStatus() == QLatin1String("failed");
    const QString status = card.runStatus().value_or(QString());
    // The live line is taken only while the run is running or waiting for its editor. In other
    // states a leftover detail would read as if work were still going on.
    const QString live = status == QLatin1String("running") || status == QLatin1String("waiting_for_editor") ? card.runLiveDetail() : QString();
    QVariantList out;
    for (int n = 1; n <= stages.size(); ++n) {
        const QString mark = n < current ? QStringLiteral("done") : n > current ? QStringLiteral("later")
                           : failed      ? QStringLiteral("failed")
                                         : QStringLiteral("current");
        out << QVariantMap{{QStringLiteral("text"), stages[n - 1]},
                           {QStringLiteral("mark"), mark},
                           {QStringLiteral("live"), n == current ? live : QString()}};
    }
    return out;
}

// The order of the checks is the rule. A browser-driven run and one driven from the person's own
// tool have fixed places to go on, so they come before the device check, and a run tied to a
// device shows its line even while starting.
QString AgentRunSheetState::pickupText(const Loop &card, bool starting) {
    if (runText(card, "driver") == QLatin1String("browser"))
        return QStringLiteral("Open this editor in the browser and on the device where you started it. Your response is saved; work continues there when the editor is ready.");
    if (card.runMcpDriven())
        return QStringLiteral("Driven from your own Claude or Codex: it carries on from there, and nothing here can pick it up.");
    if (!card.runExecutorDevice().isEmpty())
        return QStringLiteral("Waiting for its desktop to pick this up. Keep the Quarnhold app open there — or, if that computer is off, use any available desktop.");
    // A run that is just starting and is tied to no device needs no instructions, so the text is
    // empty.
    if (starting) return {};
    return QStringLiteral("Open the desktop app, sign in to this account and keep the computer awake. This task continues automatically when an eligible desktop is available.");
}

// Tells where work goes on after an answer. Each of these texts must begin with "Sent. ", because
// _continue() replaces that prefix with "Continuing. " to reuse them.
QString AgentRunSheetState::continuesWhere(const Loop &card) {
    if (runText(card, "driver") == QLatin1String("browser"))
        return QStringLiteral("Sent. It carries on in the editor where it started, once that tab is open.");
    const QString device = card.runExecutorDevice();
    // A device id that starts with "web:" is a browser tab, not a computer to open the app on, so
    // it falls through to the general line.
    if (!device.isEmpty() && !device.startsWith(QLatin1String("web:")))
        return QStringLiteral("Sent. Its computer picks it up as soon as Quarnhold is open there.");
    return QStringLiteral("Sent. It carries on as soon as the desktop app or a Quarnhold tab picks it up.");
}

namespace {

// Reads an allowance given either as a bare number or as an object with the number inside. Zero
// and negative numbers count as no allowance, and so do strings and other types.
std::optional<double> allowanceIn(const Json *v) {
    if (!v) return std::nullopt;
    if (v->is_number()) {
        const double d = v->get<double>();
        if (d > 0) return d;
        return std::nullopt;
    }
    if (v->is_object()) {
        // When creditsMax is present its result is final, even if it is unusable. The other
        // spelling is read only when the first key is missing.
        if (const Json *m = json::member(*v, "creditsMax")) return allowanceIn(m);
        return allowanceIn(json::member(*v, "credits_max"));
    }
    return std::nullopt;
}

// Amounts are shown with two decimals, so a cost such as 0.004 would read as 0.00. Below one
// hundredth the run counts as having spent nothing.
bool spentSomething(const Loop &card) { return card.runCredits().value_or(0) >= 0.01; }

} // namespace

std::optional<double> AgentRunSheetState::allowanceOf(const Loop &card) {
    // The run's own budget wins. The agent task's budget is the fallback, also when the run has a
    // budget entry that holds no usable number.
    if (std::optional<double> a = allowanceIn(json::member(card.runMap(), "budget"))) return a;
    if (card.agentTask && card.agentTask->is_object()) return allowanceIn(json::member(*card.agentTask, "budget"));
    return std::nullopt;
}

QString AgentRunSheetState::spentLine(const Loop &card) {
    QString line = ActivityContract::say(QStringLiteral("spentSoFar"), Json{{"n", QString::number(card.runCredits().value_or(0), 'f', 2).toStdString()}});
    if (const std::optional<double> a = allowanceOf(card)) {
        // Whole allowances lose their decimals and others keep one: 20.0 reads "20" and 7.5 reads
        // "7.5".
        const QString n = *a == std::floor(*a) ? QString::number(qint64(*a)) : QString::number(*a, 'f', 1);
        line += QStringLiteral(" · ") + ActivityContract::say(QStringLiteral("upToPerJob"), Json{{"n", n.toStdString()}});
    }
    return line;
}

// The prompt counts as a detail only when it differs from the card's text, since repeating the
// same words would add nothing.
bool AgentRunSheetState::hasDetailsFor(const Loop &card, int stepCount) {
    const QString prompt = card.runPrompt();
    return spentSomething(card) || !card.runStages().isEmpty() || stepCount > 0 || (!prompt.isEmpty() && prompt != card.text);
}

// Joins what is known, for example "2 of 5 steps · 1.25 credits". When there is neither a plan nor
// a cost, the line falls back to who is working if the run has steps, and to the instructions
// otherwise.
QString AgentRunSheetState::summaryOf(const Loop &card, int stepCount) {
    QStringList parts;
    const QStringList stages = card.runStages();
    if (!stages.isEmpty()) parts << QString::number(card.runStage()) + QStringLiteral(" of ") + QString::number(stages.size()) + QStringLiteral(" steps");
    // Reading the optional directly is valid here because spentSomething() is true only when a
    // value is present.
    if (spentSomething(card)) parts << QString::number(*card.runCredits(), 'f', 2) + QStringLiteral(" credits");
    if (!parts.isEmpty()) return parts.join(QStringLiteral(" · "));
    return stepCount > 0 ? ActivityContract::word(QStringLiteral("whoIsWorking")) : QStringLiteral("Task instructions");
}

// True when a run driven from the person's own tool halted for one of these reasons. Options and
// notes change then, because the sheet cannot restart such a run.
bool AgentRunSheetState::mcpStopped(const Loop &card) {
    static const QStringList reasons = {"failure", "interrupted", "unclaimed", "editor_stranded"};
    return card.runMcpDriven() && reasons.contains(runText(card, "needs_reason"));
}

// Blank and null entries are skipped and do not use up one of the four places, so at most four
// usable options come back. A missing or non-array list gives none.
QStringList AgentRunSheetState::optionsOf(const Loop &card) {
    QStringList out;
    const Json *list = json::array(json::member(card.runMap(), "asked_options"));
    if (!list) return out;
    for (const Json &e : *list) {
        const QString t = e.is_null() ? QString() : json::text(&e).trimmed();
        if (!t.isEmpty()) out << t;
        if (out.size() == 4) break;
    }
    // Of the options collected, only those that begin with "stop" are kept for a halted run of
    // this kind. "Continue" and "Stop here" become just "Stop here", as carrying on is possible
    // only in the chat that started it.
    if (mcpStopped(card)) {
        QStringList stops;
        for (const QString &o : out)
            if (o.toLower().startsWith(QLatin1String("stop"))) stops << o;
        return stops;
    }
    return out;
}

// Decides whether the sheet shows its own question area. A decision that is really an approval has
// its buttons instead, and one whose head is dead is answered through the gate rows.
bool AgentRunSheetState::asksBelow(const Loop &card) {
    return card.runNeedsDecision() && !card.runHasAnswerableApproval() && !card.runDeadMcpHead();
}

// Counts gates plus the card's own question without counting one request twice. With own id q1 and
// gates q1 and q2, the gate q1 is skipped and the question area adds one, giving 2. With a dead
// head both gates count and the question area adds nothing, again 2.
int AgentRunSheetState::openRequestsOf(const Loop &card) {
    const QString own = runText(card, "question_id");
    const bool dead = card.runDeadMcpHead();
    int n = 0;
    for (const Json &gate : card.runGateQuestions()) {
        const Json *id = json::member(gate, "question_id");
        const QString gid = id && !id->is_null() ? json::text(id).trimmed() : QString();
        if (dead || gid != own) ++n;
    }
    return n + (asksBelow(card) ? 1 : 0);
}

// Judges a button by its wording, ignoring case: "Skip", "Not now", "Don't allow", "Reject" and
// "Deny" all count. The result only affects how a button is marked and placed, not which answer is
// sent.
bool AgentRunSheetState::isDecline(const QString &word) {
    const QString w = word.toLower();
    return w.startsWith(QLatin1String("skip")) || w.startsWith(QLatin1String("no")) || w.startsWith(QLatin1String("don")) ||
           w.contains(QLatin1String("reject")) || w.contains(QLatin1String("deny"));
}

// An archived card, a card without an answerable approval and a lapsed approval all give no
// buttons.
QVariantList AgentRunSheetState::approvalButtons(const Loop &card, platform::Timestamp now) {
    if (CardPresentation::isArchived(card) || !card.runHasAnswerableApproval() || card.runApprovalLapsedAt(now)) return {};
    const QStringList words = RequestFrom::buttonWords(card.runAskedOptions(), runText(card, "approval_kind"), card.runNeeds());
    // Declines are shown first, but each button keeps its index in the original list, because
    // answerApproval() sends that index. "Allow" and "Don't allow" come out as "Don't allow" with
    // index 1, then "Allow" with index 0. Renumbering after the reorder would send the wrong
    // answer.
    QVariantList declines, others;
    for (int i = 0; i < words.size(); ++i) {
        const QVariantMap b{{QStringLiteral("index"), i}, {QStringLiteral("label"), words[i]}, {QStringLiteral("decline"), isDecline(words[i])}};
        (isDecline(words[i]) ? declines : others) << b;
    }
    return declines + others;
}

// Turns a button's value back into its position among the gate's options. The first match wins,
// and -1 means the gate no longer offers that value; answerGateAt() refuses negative indexes.
int AgentRunSheetState::gateIndexOf(const Json &gate, const QString &value) {
    const Json *options = json::array(json::member(gate, "asked_options"));
    const int count = options ? int(options->size()) : 0;
    for (int i = 0; i < count; ++i)
        if (Loop::gateValueAt(gate, i) == value) return i;
    return -1;
}

// Builds one row per gate the person can see here. A lapsed gate keeps its row with a lapsed line
// but has no buttons, so it can be read and not answered.
QVariantList AgentRunSheetState::gateRows(const Loop &card, platform::Timestamp now) {
    const QString own = runText(card, "question_id");
    const bool dead = card.runDeadMcpHead();
    const QDateTime at = now.toDateTime();
    QVariantList out;
    for (const Json &gate : card.runGateQuestions()) {
        const QString id = json::text(json::member(gate, "question_id")).trimmed();
        // The gate that is the card's own question is already shown by the question or approval
        // area. With a dead head neither area takes it, so it has to stay in this list.
        if (!dead && id == own) continue;
        const RequestModel model = RequestFrom::runGate(card, gate, at);
        const bool lapsed = model.state == RequestState::lapsed;
        QString line;
        if (lapsed) line = ActivityContract::word(QStringLiteral("lapsed"));
        else if (const Loop::Time asked = Loop::askedAtOf(gate)) line = QStringLiteral("Asked ") + CardTime::ago(*asked, now);
        QVariantList declines, others;
        if (!lapsed)
            for (const RequestButton &b : model.buttons) {
                const bool decline = b.role == RequestButtonRole::decline;
                (decline ? declines : others) << QVariantMap{{QStringLiteral("value"), b.id}, {QStringLiteral("label"), b.label}, {QStringLiteral("decline"), decline}};
            }
        out << QVariantMap{{QStringLiteral("questionId"), id},
                           {QStringLiteral("headline"), Requests::headline(model)},
                           {QStringLiteral("line"), line},
                           {QStringLiteral("lapsed"), lapsed},
                           {QStringLiteral("buttons"), declines + others}};
    }
    return out;
}

// ---- what the sheet shows ----

bool AgentRunSheetState::found() const { return bool(card()); }

QString AgentRunSheetState::title() const {
    const LoopPtr c = card();
    return c ? CardPresentation::title(*c) : QString();
}

QVariantMap AgentRunSheetState::face() const {
    const LoopPtr c = card();
    if (!c) return FaceLook{}.toMap(); // every key present: the face binds each one as text
    const std::shared_ptr<AssigneeDirectory> directory = AssigneeDirectory::registered();
    return FaceLook::of(*c, directory.get()).toMap();
}

// Reads "agent · for name". The second part is left out when the avatar is unknown, unnamed or has
// the same name as the agent, so one name does not appear twice.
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

// Picks the card whose editor the sheet's editor button opens. The card's own editor comes first;
// failing that, its steps are searched, and several steps that share one address still count as
// one editor.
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

// A conversation id on the card wins over the one recorded in the run. Blank ids are treated as
// missing, so callers can test the result with isEmpty().
QString AgentRunSheetState::stepChatOf(const Loop &step) {
    if (step.conversationId && !step.conversationId->trimmed().isEmpty()) return step.conversationId->trimmed();
    return step.runConversationId().value_or(QString()).trimmed();
}

QString AgentRunSheetState::editorLabel() const {
    const LoopPtr editor = editorCardOf(card(), _c ? _c->loops() : QList<LoopPtr>{});
    return editor ? CardPresentation::editorLabel(*editor) : QString();
}

QString AgentRunSheetState::parentId() const {
    const LoopPtr c = card();
    if (!c || !_c) return {};
    const QString parent = c->runParentRunId();
    if (parent.isEmpty()) return {};
    // The parent is offered only when it is among the loaded loops, so openParent() does not ask
    // for a card that the controller cannot supply.
    for (const LoopPtr &other : _c->loops())
        if (other->id == parent) return parent;
    return {};
}

// Empty while the run needs a decision, since the question or approval areas speak for it then.
// Otherwise the map has the same keys each time, and a progress of -1 stands for unknown.
QVariantMap AgentRunSheetState::status() const {
    const LoopPtr c = card();
    if (!c || c->runNeedsDecision()) return {};
    const RunStatusView view = LoopRunChip::statusOf(*c, ActivityClock::now());
    std::optional<double> progress = view.progress;
    const QList<LoopPtr> s = steps();
    // Without a progress figure of its own, the run's progress is the share of its steps that are
    // done: one of four gives 0.25. The empty check prevents a division by zero. A bar is drawn
    // only strictly between 0 and 1, so none or all done shows no bar.
    if (!progress && !s.isEmpty())
        progress = double(std::count_if(s.begin(), s.end(), [](const LoopPtr &x) { return stepDone(*x); })) / double(s.size());
    // The path is stripped from the text shown, which is why the link below is read from the raw
    // detail and not from this one.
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
    return QStringLiteral("The plan · ") + QString::number(c->runStage()) + QStringLiteral(" of ") + QString::number(c->runStages().size());
}

// One time is taken for the whole pass, so the grouping and the row statuses are judged at the
// same moment.
QVariantList AgentRunSheetState::stepGroups() const {
    const LoopPtr c = card();
    if (!c) return {};
    const platform::Timestamp now = ActivityClock::now();
    QVariantList out;
    for (const Branch &b : branchesOf(*c, steps(), now)) {
        QVariantList rows;
        for (const LoopPtr &step : b.steps) {
            const RunStatusView view = LoopRunChip::statusOf(*step, now);
            // When a step waits on the person, the second line says what it needs instead of its
            // status detail.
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

// Hides a note that would only repeat the task: one equal to the card's text, or one whose trimmed
// text already occurs in the prompt. A note made up of nothing but a media path is empty after
// stripping and is hidden as well.
QString AgentRunSheetState::note() const {
    const LoopPtr c = card();
    if (!c) return {};
    const QString shown = shownDetail(c->note);
    if (shown.isEmpty() || c->note == c->text || c->runPrompt().contains(c->note.trimmed())) return {};
    return shown;
}

QString AgentRunSheetState::noteCut() const {
    const LoopPtr c = card();
    if (!c) return {};
    const std::optional<QString> cut = cutLink(c->note);
    // The status detail may already carry a link. The note's link is offered only when it does
    // not, so the sheet does not show two.
    if (!cut || cutLink(LoopRunChip::statusOf(*c, ActivityClock::now()).detail)) return {};
    return *cut;
}

QString AgentRunSheetState::waitingLine() const {
    const LoopPtr c = card();
    // While the question area is open, askedLine() tells how long the run has waited, so this line
    // stays away.
    if (!c || CardPresentation::isArchived(*c) || asksBelow(*c)) return {};
    return CardTime::waitingLine(*c, ActivityClock::now());
}

// Only a top-level run that is queued or waiting for a desktop gets pickup advice. A step is left
// out because it has a parent run.
QString AgentRunSheetState::pickup() const {
    const LoopPtr c = card();
    if (!c) return {};
    const QString s = c->runStatus().value_or(QString());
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

QString AgentRunSheetState::question() const {
    const LoopPtr c = card();
    if (!c) return {};
    // A request about a video is split into a title here and a body in questionBody(). Both pass
    // the same text and options to the same parser, which keeps the two halves in agreement.
    if (const auto video = RequestFrom::videoQuestion(c->runNeeds(), optionsOf(*c))) return video->title;
    const QString needs = c->runNeeds().trimmed();
    return needs.isEmpty() ? QStringLiteral("It has a question for you.") : needs;
}

QString AgentRunSheetState::questionBody() const {
    const LoopPtr c = card();
    if (!c) return {};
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

// True for one or two options. It also drives the send row and its label, so changing the limit
// changes all three.
bool AgentRunSheetState::compact() const {
    const QStringList o = options();
    return !o.isEmpty() && o.size() <= 2;
}

bool AgentRunSheetState::continueFirst() const {
    const LoopPtr c = card();
    return c && compact() && mcpStopNote().isEmpty() && c->runAsksContinueHere();
}

QString AgentRunSheetState::continueLabel() const {
    const LoopPtr c = card();
    return c && _c ? _c->continueWord(*c) : QString();
}

// Edits are ignored while an action runs, so code that clears the answer must call setBusy(false)
// first. Setting the same text returns without a signal, which stops a bound text field from
// looping.
void AgentRunSheetState::setAnswerText(const QString &text) {
    if (_busy || text == _answer) return;
    _answer = text;
    emit changed();
}

QString AgentRunSheetState::sendLabel() const {
    // The label changes only when the running action recorded an in-flight text. With an empty one
    // the button is blocked by canSend() but keeps its words.
    if (_busy && !_inFlight.isEmpty()) return QStringLiteral("Sending…");
    return compact() ? QStringLiteral("Send") : QStringLiteral("Send answer");
}

// Applies the same choice as send(): typed text first, otherwise the picked option. Blanks alone
// do not count as an answer.
bool AgentRunSheetState::canSend() const {
    const QString typed = _answer.trimmed();
    return !_busy && !(typed.isEmpty() ? _picked : typed).isEmpty();
}

// With one or two options the row stays hidden until something is typed. A picked option alone
// does not bring it up.
bool AgentRunSheetState::showSendRow() const { return !compact() || !_answer.trimmed().isEmpty(); }

bool AgentRunSheetState::severalQuestions() const {
    const LoopPtr c = card();
    if (!c) return false;
    const Json *list = json::array(json::member(c->runMap(), "pending_questions"));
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

// Unlike setChangeNote(), this works while busy. It has to, because the continue action calls it
// before the busy flag is cleared.
void AgentRunSheetState::clearChangeNote() {
    if (!_open || _change.isEmpty()) return;
    _change.clear();
    emit changed();
}

// This and mcpNote() split the same situation between them. For a run that ended unfinished and is
// not archived, the field appears when the sheet can restart it, and the note appears when only
// the person's own tool can.
bool AgentRunSheetState::showChangeField() const {
    const LoopPtr c = card();
    return c && !CardPresentation::isArchived(*c) && !c->runMcpDriven() && c->runEndedUnfinished(ActivityClock::now());
}

QString AgentRunSheetState::mcpNote() const {
    const LoopPtr c = card();
    if (!c || CardPresentation::isArchived(*c) || !c->runMcpDriven() || !c->runEndedUnfinished(ActivityClock::now())) return {};
    return QStringLiteral("This task was driven from your own Claude or Codex, and only it can carry it on. Ask it there to start a new run.");
}

// Failed and abandoned runs are tried again; other unfinished runs are continued. resumeKey() and
// resume() use the same split, so label, key and action must change together.
QString AgentRunSheetState::resumeLabel() const {
    const LoopPtr c = card();
    if (!c || !showChangeField()) return {};
    const QString s = c->runStatus().value_or(QString());
    if (s == QLatin1String("failed") || s == QLatin1String("abandoned")) return ActivityContract::word(QStringLiteral("tryAgain"));
    return _c ? _c->continueWord(*c) : QString();
}

QString AgentRunSheetState::resumeKey() const {
    const LoopPtr c = card();
    const QString s = c ? c->runStatus().value_or(QString()) : QString();
    return s == QLatin1String("failed") || s == QLatin1String("abandoned") ? QStringLiteral("job_try_again") : QStringLiteral("job_resume");
}

// Offers to release a run from the computer it is tied to. That makes sense only for a waiting
// top-level run with a named device, and not for one driven by a browser.
bool AgentRunSheetState::canAnyDesktop() const {
    const LoopPtr c = card();
    if (!c || CardPresentation::isArchived(*c) || runText(*c, "driver") == QLatin1String("browser")) return false;
    const QString s = c->runStatus().value_or(QString());
    return (s == QLatin1String("queued") || s == QLatin1String("waiting_for_desktop")) && !c->runExecutorDevice().isEmpty() &&
           c->runParentRunId().isEmpty();
}

// Follows the same order as stepChatOf(), but is empty when the chat lives in the editor, which
// also keeps openChat() from doing anything.
QString AgentRunSheetState::chatId() const {
    const LoopPtr c = card();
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
    return c && hasDetailsFor(*c, int(steps().size()));
}

QString AgentRunSheetState::detailsSummary() const {
    const LoopPtr c = card();
    return c ? summaryOf(*c, int(steps().size())) : QString();
}

QString AgentRunSheetState::spent() const {
    const LoopPtr c = card();
    return c && spentSomething(*c) ? spentLine(*c) : QString();
}

QString AgentRunSheetState::instructions() const {
    const LoopPtr c = card();
    if (!c) return {};
    const QString prompt = c->runPrompt();
    return prompt != c->text ? prompt : QString();
}

void AgentRunSheetState::toggleDetails() {
    _detailsOpen = !_detailsOpen;
    emit changed();
}

// ---- actions ----

void AgentRunSheetState::report(const QString &text, const QString &tone, std::function<void()> retry) {
    // The retry is replaced together with the message, so a message without a retry also drops the
    // one from before. An old retry cannot stay attached to a new message.
    if (!_open) return;
    _message = text;
    _tone = tone;
    _retry = std::move(retry);
    emit changed();
}

// The fields are cleared without a signal of their own; setBusy() then sends one changed() for the
// whole start of the action.
void AgentRunSheetState::beginAction(const QString &inFlight) {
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

// Picking the same option twice clears it. A new pick erases typed text, since typed text takes
// precedence in send() and would otherwise hide the choice.
void AgentRunSheetState::pick(const QString &option) {
    if (_busy) return;
    if (_picked == option) _picked.clear();
    else {
        _picked = option;
        _answer.clear();
    }
    emit changed();
}

void AgentRunSheetState::sendOption(const QString &option) { sendAnswer(option); }

void AgentRunSheetState::send() {
    const QString typed = _answer.trimmed();
    sendAnswer(typed.isEmpty() ? _picked : typed);
}

namespace {

// Parameters are taken by value because the coroutine outlives the call that starts it. The sheet
// is held as a QPointer, which turns null if it is destroyed while the answer is on its way.
QCoro::Task<> sendTo(QPointer<AgentRunSheetState> self, QPointer<LoopsController> c, LoopPtr card, QString answer) {
    LoopsController::AnswerOutcome outcome;
    try {
        outcome = co_await c->answerWithOutcome(card, answer);
    } catch (...) {
        // An exception is turned into the same outcome as a reported failure, so the code below
        // has a single path for both.
        outcome.kind = LoopsController::AnswerKind::failed;
        outcome.message = QStringLiteral("Your answer could not be sent. Check your connection and try again.");
        outcome.canRetry = true;
    }
    if (!self || !self->isOpen()) co_return;
    // Busy must be cleared before the switch: setAnswerText() returns early while busy, and the
    // sent text would remain in the field.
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
        // The retry sends the same words through sendOption(), which looks the card up again, so
        // it acts on the card as it stands at that moment. Without canRetry the function stays
        // empty and retry() does nothing.
        if (outcome.canRetry) again = [self, answer] {
            if (self) self->sendOption(answer);
        };
        self->report(outcome.message, QStringLiteral("bad"), std::move(again));
        break;
    }
    }
}

// The awaited call gives a message only when something went wrong; an empty optional means the
// answer was saved. Success therefore reports nothing and just ends the busy state.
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

// Answers one gate and turns the result into a message. A thrown error leaves the message empty,
// which selects the general text further down.
QCoro::Task<> respondToGate(QPointer<AgentRunSheetState> self, QString questionId, QString eventId, QString value) {
    ActionRequiredService::RespondArgs args;
    // Only the exact value "no" counts as a refusal; other values approve. The value itself is
    // sent along as well, so a choice among several approvals is not lost.
    args.approve = value != QLatin1String("no");
    args.widgetResponse = Json{{"value", value.toStdString()}};
    ActionRequiredResponse response;
    try {
        response = co_await ActionRequiredService::respond(eventId, std::move(args));
    } catch (...) {
        response.success = false;
        response.message.clear();
    }
    if (!self || !self->isOpen()) co_return;
    // Keeps the question id and value, not the gate. A retry then finds the gate again through
    // answerGate() and sends nothing if it is gone from the card.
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

// Shared ending for stopping, continuing and moving to any desktop. The action is a parameter by
// value for a reason: a lambda coroutine reads its captures from the lambda object, and this
// parameter keeps that object alive while the call is suspended. A reference to the caller's local
// would dangle.
QCoro::Task<> changeRunWith(QPointer<AgentRunSheetState> self, std::function<QCoro::Task<std::optional<QString>>()> action,
                            QString doneText, std::function<void()> again) {
    std::optional<QString> message;
    // An empty message means success, so a thrown error needs its own flag or it would read as
    // done.
    bool threw = false;
    try {
        message = co_await action();
    } catch (...) {
        threw = true;
    }
    if (self) self->changeEnded(message, doneText, std::move(again), threw);
}

// Archives or restores, depending on the flag. Success closes the sheet, while a failure leaves it
// open with a message and no retry.
QCoro::Task<> fileCard(QPointer<AgentRunSheetState> self, QPointer<LoopsController> c, LoopPtr card, bool filed) {
    bool failed = false;
    try {
        if (filed) co_await c->file(card);
        else co_await c->restore(card);
    } catch (...) {
        failed = true;
    }
    if (!self || !self->isOpen()) co_return;
    self->setBusy(false);
    if (failed) self->report(QStringLiteral("Could not save this change. Please try again."), QStringLiteral("bad"));
    else emit self->closeRequested();
}

QCoro::Task<> openEditorIn(QPointer<AgentRunSheetState> self, QString address, std::optional<QString> avatarId) {
    std::optional<QString> link = address;
    const bool opened = co_await EditorLauncher::open(std::move(link), std::move(avatarId));
    // A browser that opens needs no message, so only a failure is reported.
    if (!opened && self && self->isOpen())
        self->report(QStringLiteral("Couldn't open a browser for the editor."), QStringLiteral("bad"));
}

QCoro::Task<> openCutIn(QPointer<AgentRunSheetState> self, QString path) {
    // The editor launcher signs the agent's browser in with a one-time hand-off; the person's
    // token never goes into an address.
    std::optional<QString> link = path;
    const bool opened = co_await EditorLauncher::open(std::move(link));
    if (!opened && self) self->report(QStringLiteral("Couldn't open the video."), QStringLiteral("bad"));
}

} // namespace

// Common path for typed answers, picked options and retries. An empty answer is dropped before
// anything starts.
void AgentRunSheetState::sendAnswer(const QString &answer) {
    const LoopPtr c = card();
    if (_busy || !c || !_c || answer.isEmpty()) return;
    // The answer doubles as the in-flight text, and since it is not empty here, sendLabel()
    // switches to its sending words.
    beginAction(answer);
    platform::fireAndForget(sendTo(QPointer(this), _c, c, answer), QStringLiteral("[activity] run answer"));
}

// The controller's words are sorted here: words that mean the stop worked become an empty message,
// so changeEnded() shows the contract's stopping text, and other words are passed on as a failure
// with a retry.
void AgentRunSheetState::stop() {
    const LoopPtr c = card();
    if (_busy || !c || !_c) return;
    QPointer<LoopsController> controller = _c;
    QPointer<AgentRunSheetState> self(this);
    // A stop that worked reads as done: the sheet says what stopping means.
    auto action = [controller, c]() -> QCoro::Task<std::optional<QString>> {
        // The controller can be destroyed between the press and this line, so it is checked inside
        // the action as well.
        if (!controller) co_return QStringLiteral("Could not stop this task. Try again.");
        const QString words = co_await controller->stopRun(c);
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

// The index is the one stored in the button by approvalButtons(), not the button's place on
// screen.
void AgentRunSheetState::answerApproval(int index) {
    const LoopPtr c = card();
    if (_busy || !c || !_c) return;
    beginAction();
    platform::fireAndForget(approve(QPointer(this), _c, c, index), QStringLiteral("[activity] run approval"));
}

// Finds the gate by id in the card as it is now. If the gate has been answered or withdrawn since
// the row was drawn, nothing matches and nothing is sent.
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
    // Without both a value and an event id there is nothing to respond to. The person is told so,
    // and the sheet does not become busy.
    if (!value || event.isEmpty()) {
        report(QStringLiteral("This request has no valid answer for that choice. Open the chat."), QStringLiteral("bad"));
        return;
    }
    const QString questionId = json::text(json::member(gate, "question_id")).trimmed();
    // The in-flight text joins question id and index, for example "q7:1", so it tells apart two
    // gates as well as two buttons of one gate.
    beginAction(questionId + QLatin1Char(':') + QString::number(index));
    platform::fireAndForget(respondToGate(QPointer(this), questionId, event, *value), QStringLiteral("[activity] run gate"));
}

// Sorts the ending into four cases, in order: a thrown error, no message, a message that means the
// stop worked, and a refusal. Only the first and last offer a retry.
void AgentRunSheetState::changeEnded(const std::optional<QString> &message, const QString &doneText, std::function<void()> again,
                                     bool threw) {
    if (!_open) return;
    if (threw) report(QStringLiteral("Could not update the task. Check your connection and try again."), QStringLiteral("bad"), std::move(again));
    else if (!message) report(doneText, QStringLiteral("ok"));
    else if (LoopsController::stopWorked(*message)) report(*message, QStringLiteral("ok"));
    else report(*message, QStringLiteral("bad"), std::move(again));
    // The message is set before busy is cleared. Clearing busy does not touch the message or the
    // retry, and retry() starts to work only after this.
    setBusy(false);
}

void AgentRunSheetState::resume() {
    const LoopPtr c = card();
    if (!c) return;
    const QString s = c->runStatus().value_or(QString());
    // Passes true unless the run failed or was abandoned, in which case the run is not asked to
    // continue here.
    _continue(s != QLatin1String("failed") && s != QLatin1String("abandoned"));
}

void AgentRunSheetState::continueHere() { _continue(true); }

// Runs the continue action for both resume() and continueHere(). The done text is chosen before
// the work starts, from the card as it stands, and "Continuing here." needs both the request and
// the controller's agreement.
void AgentRunSheetState::_continue(bool here) {
    const LoopPtr c = card();
    if (_busy || !c || !_c) return;
    const QString doneText = here && _c->continuesHere(*c) ? QStringLiteral("Continuing here.")
                                                           : continuesWhere(*c).replace(QStringLiteral("Sent. "), QStringLiteral("Continuing. "));
    // The note is copied at the moment of the press, so the action sends what was typed then.
    const QString note = _change.trimmed();
    QPointer<LoopsController> controller = _c;
    QPointer<AgentRunSheetState> self(this);
    auto action = [controller, c, note, here, self]() -> QCoro::Task<std::optional<QString>> {
        if (!controller) co_return QStringLiteral("Could not continue this task. Try again.");
        std::optional<QString> message = co_await controller->continueWork(c, false, here, note);
        // The note is cleared only on success. After a refusal it stays in the field, and the
        // retry, which reads the field again, sends it once more.
        if (!message && self) self->clearChangeNote();
        co_return message;
    };
    beginAction();
    platform::fireAndForget(changeRunWith(self, std::move(action), doneText, [self, here] {
                                if (self) self->_continue(here);
                            }),
                            QStringLiteral("[activity] run continue"));
}

// Continues the run with the second argument set to true, where _continue() passes false.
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
    // The done text is empty and there is no retry: success leaves no message, and a failure shows
    // its message without a way to repeat it from there.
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

// The sheet asks to be closed before the conversation opens. The opening runs detached and does
// not depend on this object.
void AgentRunSheetState::openChatWith(const QString &chat, const QString &title) {
    emit closeRequested();
    platform::fireAndForget(NotificationService::instance().openAgentConversation(chat, title),
                            QStringLiteral("[activity] run chat"));
}

// Uses the same search as editorLabel(), so the button opens the editor it names, and does nothing
// when there is no single one.
void AgentRunSheetState::openEditor() {
    if (const LoopPtr editor = editorCardOf(card(), _c ? _c->loops() : QList<LoopPtr>{})) openEditorOf(*editor);
}

// Follows the preference shown in the step rows: the editor if the step has one, otherwise its
// chat. A step with neither, or an id that is not among the steps, does nothing.
void AgentRunSheetState::openStep(const QString &stepId) {
    for (const LoopPtr &step : steps()) {
        if (step->id != stepId) continue;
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
    // The function is copied before the call. It leads to beginAction(), which empties _retry, and
    // running the member directly would destroy the function while it is still executing.
    const std::function<void()> again = _retry;
    again();
}

void AgentRunSheetState::openCut(const QString &path) {
    if (path.isEmpty()) return;
    platform::fireAndForget(openCutIn(QPointer(this), path), QStringLiteral("[activity] open cut"));
}

} // namespace qh

namespace qh {

namespace {

const Json *reviewPayload(const Loop &card) { return json::object(json::member(card.runMap(), "review_payload")); }

// Accepts whatever type the field has: a string is returned without quotes, null or missing gives
// an empty string, and other values are written as JSON, so the number 12 becomes "12".
QString anyText(const Json *v) {
    if (!v || v->is_null()) return {};
    if (v->is_string()) return fromStd(v->get_ref<const std::string &>());
    return QString::fromUtf8(dumpJson(*v));
}

} // namespace

// The brief is what makes a review count as present. The label and the media both test it first.
QString AgentRunSheetState::reviewBriefOf(const Loop &card) {
    const Json *payload = reviewPayload(card);
    return payload ? anyText(json::member(*payload, "brief")) : QString();
}

QString AgentRunSheetState::reviewLabelOf(const Loop &card) {
    if (reviewBriefOf(card).isEmpty()) return {};
    // Dereferencing the payload is valid only because a non-empty brief, checked above, proves
    // that the payload exists. The media rule below relies on the same check.
    const QString flow = anyText(json::member(*reviewPayload(card), "flow"));
    if (flow == QLatin1String("screenplay")) return QStringLiteral("Screenplay for review");
    if (flow == QLatin1String("pipeline")) return QStringLiteral("Music for review");
    return QStringLiteral("Generation for review");
}

// Keeps "no media list" apart from "an empty list": the first gives no value, the second an empty
// list. hasReviewMedia() reports this difference, which reviewMedia() alone cannot show.
std::optional<QVariantList> AgentRunSheetState::reviewMediaOf(const Loop &card) {
    if (reviewBriefOf(card).isEmpty()) return std::nullopt;
    const Json *media = json::member(*reviewPayload(card), "media");
    if (!media || !media->is_array()) return std::nullopt;
    QVariantList out;
    for (const Json &entry : *media) {
        // An entry that is not an object becomes a null value instead of being skipped, so
        // positions still match the source list. An entry of text followed by one with a url gives
        // a null, then a map.
        if (!entry.is_object()) {
            out.append(QVariant());
            continue;
        }
        QVariantMap m;
        // Only the keys that are present are copied, so a reader of the map must expect any of the
        // three to be missing.
        for (const char *key : {"url", "kind", "label"})
            if (const Json *v = json::member(entry, key)) m.insert(QString::fromLatin1(key), anyText(v));
        out.append(m);
    }
    return out;
}

QString AgentRunSheetState::reviewLabel() const {
    const LoopPtr c = card();
    return c ? reviewLabelOf(*c) : QString();
}

QString AgentRunSheetState::reviewBrief() const {
    const LoopPtr c = card();
    return c ? reviewBriefOf(*c) : QString();
}

QVariantList AgentRunSheetState::reviewMedia() const {
    const LoopPtr c = card();
    return c ? reviewMediaOf(*c).value_or(QVariantList()) : QVariantList();
}

bool AgentRunSheetState::hasReviewMedia() const {
    const LoopPtr c = card();
    return c && reviewMediaOf(*c).has_value();
}

} // namespace qh
