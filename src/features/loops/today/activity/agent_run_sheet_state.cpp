/*
 * Connects the run sheet to live data and holds the stateless rules that turn a card into rows,
 * buttons and texts. The sheet keeps the card's id rather than the card: card() looks it up again
 * on each read, so a replaced card shows at once. Changes of cards, computers, nicknames and
 * devices, and a timer, all end in `changed`, on which the bound properties are read again. The
 * static rules take the card, and where needed its steps or the moment, as arguments, so they work
 * without a sheet. Several build on others and must keep agreeing, such as the request count with
 * the question box and the gate rows.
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
#include "services/requests/request_from.h"
#include "services/requests/request_model.h"
#include "services/activity/action_required_service.h"
#include "services/agent/runs/contract_tables.h"
#include "services/cloud/node_nicknames.h"
#include "services/device/channel/device_presence.h"
#include "services/media_tools/editor_launcher.h"
#include "services/notification/notification_service.h"

namespace qh {

namespace run_sheet_detail {

// A missing key and a null value both read as empty, so callers need only test for an empty text.
QString runText(const Loop &card, const char *key) {
    const Json *v = json::member(card.runMap(), key);
    return v && !v->is_null() ? json::text(v).trimmed() : QString();
}

// Missing credits count as 0 and give false, and summaryOf() relies on that when it dereferences
// the credits. The limit of a cent keeps out sums such as 0.004, which would print as 0.00.
bool spentSomething(const Loop &card) { return card.runCredits().value_or(0) >= 0.01; }

} // namespace run_sheet_detail

namespace {

const QRegularExpression &cutPattern() {
    // The "Render:" or "Render file:" prefix lies outside group 1, so cutLink() can take the bare
    // link while shownDetail() removes both. The raw string needs its own delimiter because the
    // pattern itself contains a parenthesis followed by a quote, which would end a plain one.
    static const QRegularExpression re(QStringLiteral(R"re((?:Render(?: file)?:\s*)?(/api/studio/local-asset\?[^\s)"'<>`]*))re"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

} // namespace

AgentRunSheetState::AgentRunSheetState(QObject *parent) : QObject(parent) {
    // The ages, lapses and waiting lines move on without new data.
    _tick.setInterval(30'000);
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

// Null means the registered controller, and there may be none; card() and steps() then come back
// empty. The old controller is disconnected first so that its changes stop reaching this sheet.
void AgentRunSheetState::setController(LoopsController *c) {
    if (_c) disconnect(_c, nullptr, this, nullptr);
    _c = c ? c : platform::Registry::instance().tryFind<LoopsController>().get();
    if (_c) connect(_c, &LoopsController::loopsChanged, this, &AgentRunSheetState::cardsChanged);
    emit changed();
}

LoopsController *AgentRunSheetState::controller() const { return _c; }

void AgentRunSheetState::setCardId(const QString &id) {
    if (id == _cardId) return;
    _cardId = id;
    // What was typed, picked, opened or reported belongs to the previous card and must not carry
    // over to the new one.
    _answer.clear();
    _picked.clear();
    _detailsOpen = false;
    _message.clear();
    _retry = {};
    _continued = Continued::no;
    _busy = false;
    _open = true;
    // Remembers whether the card exists already, so that an id set before its card has loaded is
    // not taken for a card that went away.
    _seen = bool(card());
    emit changed();
}

// `vanished` needs a card that was there once and a sheet that is still open; a card that has yet
// to arrive closes nothing.
void AgentRunSheetState::cardsChanged() {
    if (_cardId.isEmpty()) return;
    const bool there = bool(card());
    if (there) _seen = true;
    else if (_seen && _open) emit vanished();
    // Runs before `changed` so that readers get the message as it stands after this update.
    followContinuedRun();
    emit changed();
}

void AgentRunSheetState::dismissed() { _open = false; }

LoopPtr AgentRunSheetState::card() const {
    if (!_c || _cardId.isEmpty()) return nullptr;
    // The board's cards are searched first, so they win over an entry of loops() with the same id.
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
    const QRegularExpressionMatch m = cutPattern().match(text);
    if (!m.hasMatch()) return std::nullopt;
    // Group 1 leaves the prefix out: "Render file: /api/studio/local-asset?id=7" gives
    // "/api/studio/local-asset?id=7".
    return m.captured(1);
}

QString AgentRunSheetState::shownDetail(const QString &text) {
    QString out = text;
    out.remove(cutPattern());
    // Removing a link from the middle leaves a double blank: "Done. Render:
    // /api/studio/local-asset?id=7 now" becomes "Done.  now", then "Done. now". Line breaks count
    // as blanks too, so an empty line between paragraphs turns into one space.
    static const QRegularExpression blanks(QStringLiteral(R"(\s{2,})"));
    out.replace(blanks, QStringLiteral(" "));
    return out.trimmed();
}

QString AgentRunSheetState::lowerFirst(const QString &text) {
    if (text.size() <= 1) return text;
    // A second letter in upper case marks an abbreviation: "MCP run" stays, while "Open" becomes
    // "open".
    if (text.at(1) != text.at(1).toLower()) return text;
    return text.at(0).toLower() + text.mid(1);
}

QList<LoopPtr> AgentRunSheetState::stepsOf(const Loop &card, const QList<LoopPtr> &stored) {
    QList<LoopPtr> out;
    // The id test keeps a card that names itself as parent from becoming its own step.
    for (const LoopPtr &s : stored)
        if (s->id != card.id && s->runParentRunId() == card.id) out << s;
    // A step whose run has no start time is placed by the time its card was created.
    auto startOf = [](const Loop &s) { return s.runStartedAt() ? s.runStartedAt() : s.createdAt; };
    std::stable_sort(out.begin(), out.end(), [&](const LoopPtr &a, const LoopPtr &b) {
        const Loop::Time ta = startOf(*a), tb = startOf(*b);
        if (!ta || !tb) return false;
        return *ta < *tb;
    });
    return out;
}

QList<AgentRunSheetState::Branch> AgentRunSheetState::branchesOf(const Loop &card, const QList<LoopPtr> &steps,
                                                                 platform::Timestamp now) {
    const QStringList stages = card.runStages();
    // Stages count from 1, the list from 0. value() gives an empty text when the index is out of
    // range, so stage 0 means no current stage.
    const QString current = stages.isEmpty() ? QString() : stages.value(card.runStage() - 1);
    QList<Branch> byTitle;
    // Groups keep the order in which their titles first appear, and steps keep their order within
    // a group.
    auto add = [&](const QString &title, const LoopPtr &step) {
        for (Branch &b : byTitle)
            if (b.title == title) {
                b.steps << step;
                return;
            }
        byTitle << Branch{title, {step}};
    };
    for (const LoopPtr &step : steps) {
        // The run's own title goes first; the card's display context is asked only when that is
        // blank.
        QString title = run_sheet_detail::runText(*step, "plan_step_title");
        if (title.isEmpty()) {
            const Json shown = step->displayContext();
            if (const Json *t = json::member(shown, "plan_step_title"); t && !t->is_null()) title = json::text(t).trimmed();
        }
        if (!title.isEmpty()) {
            for (const QString &s : stages)
                if (s.toLower() == title.toLower()) {
                    // Takes over the plan's spelling, so a step titled "draft" joins "Draft". The
                    // passes below compare titles exactly and would otherwise list it as a title
                    // outside the plan.
                    title = s;
                    break;
                }
        } else if (step->runWorkingAt(now) || step->runWaitsOnYou(now)) {
            // An untitled step that is working or waiting on the person belongs to the stage under
            // way; other untitled steps stay in the untitled group.
            title = current;
        }
        add(title, step);
    }
    // Three passes set the order. With stages Plan and Draft and groups found as Draft, untitled,
    // Extra, Plan, the result is Plan, Draft, Extra, untitled.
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

QString AgentRunSheetState::whoOf(const Loop &step) {
    // The editor's agent id goes before the general one. An id that names no editor falls through
    // to the assignee directory.
    QString agent = run_sheet_detail::runText(step, "editor_agent_id");
    if (agent.isEmpty()) agent = run_sheet_detail::runText(step, "agent_id");
    const QString editor = RunStatusView::editorAgentName(agent);
    if (!editor.isEmpty()) return editor;
    return AssigneeDirectory::to()->nameFor(step.runAgentId());
}

QVariantList AgentRunSheetState::planRows(const Loop &card) {
    const QStringList stages = card.runStages();
    const int current = card.runStage();
    const bool failed = card.runStatus() == QLatin1String("failed");
    const QString status = card.runStatus().value_or(QString());
    // Live detail is read only while the run is running or waiting for its editor, so an ended run
    // shows no leftover progress text.
    const QString live = status == QLatin1String("running") || status == QLatin1String("waiting_for_editor") ? card.runLiveDetail() : QString();
    QVariantList out;
    // `n` counts from 1 like runStage(). At stage 2 of 3 the marks are done, current, later, or
    // done, failed, later once the run has failed; at stage 0 every row is later.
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

// The first matching case wins: a browser editor, a run driven over MCP, a named computer, then
// the general plea. `starting` silences only that last one.
QString AgentRunSheetState::pickupText(const Loop &card, bool starting) {
    if (run_sheet_detail::runText(card, "driver") == QLatin1String("browser"))
        return QStringLiteral("Open this editor in the browser and on the device where you started it. Your response is saved; work continues there when the editor is ready.");
    if (card.runMcpDriven())
        return QStringLiteral("Driven from your own Claude or Codex: it carries on from there, and nothing here can pick it up.");
    if (!card.runExecutorDevice().isEmpty())
        return QStringLiteral("Waiting for its desktop to pick this up. Keep the Quarnhold app open there — or, if that computer is off, use any available desktop.");
    if (starting) return {};
    return QStringLiteral("Open the desktop app, sign in to this account and keep the computer awake. This task continues automatically when an eligible desktop is available.");
}

QString AgentRunSheetState::continuesWhere(const Loop &card) {
    if (run_sheet_detail::runText(card, "driver") == QLatin1String("browser"))
        return QStringLiteral("Sent. It carries on in the editor where it started, once that tab is open.");
    const QString device = card.runExecutorDevice();
    // A "web:" id is a browser tab rather than a computer, so it gets the general text below.
    if (!device.isEmpty() && !device.startsWith(QLatin1String("web:")))
        return QStringLiteral("Sent. Its computer picks it up as soon as Quarnhold is open there.");
    return QStringLiteral("Sent. It carries on as soon as the desktop app or a Quarnhold tab picks it up.");
}

namespace {

// Accepts a plain number or an object with "creditsMax" or "credits_max". Zero, negative numbers
// and other types mean no allowance. When "creditsMax" is there, "credits_max" is not looked at,
// even if the first gives nothing.
std::optional<double> allowanceIn(const Json *v) {
    if (!v) return std::nullopt;
    if (v->is_number()) {
        const double d = v->get<double>();
        if (d > 0) return d;
        return std::nullopt;
    }
    if (v->is_object()) {
        if (const Json *m = json::member(*v, "creditsMax")) return allowanceIn(m);
        return allowanceIn(json::member(*v, "credits_max"));
    }
    return std::nullopt;
}

} // namespace

std::optional<double> AgentRunSheetState::allowanceOf(const Loop &card) {
    // The run's own budget goes before the task's; one without a usable amount falls through to
    // the task's.
    if (std::optional<double> a = allowanceIn(json::member(card.runMap(), "budget"))) return a;
    if (card.agentTask && card.agentTask->is_object()) return allowanceIn(json::member(*card.agentTask, "budget"));
    return std::nullopt;
}

QString AgentRunSheetState::spentLine(const Loop &card) {
    QString line = ActivityContract::say(QStringLiteral("spentSoFar"), Json{{"n", QString::number(card.runCredits().value_or(0), 'f', 2).toStdString()}});
    if (const std::optional<double> a = allowanceOf(card)) {
        // Whole allowances drop their decimals: 5.0 prints as "5", 2.5 as "2.5". The spent sum
        // keeps two, so 1.5 prints as "1.50".
        const QString n = *a == std::floor(*a) ? QString::number(qint64(*a)) : QString::number(*a, 'f', 1);
        line += QStringLiteral(" · ") + ActivityContract::say(QStringLiteral("upToPerJob"), Json{{"n", n.toStdString()}});
    }
    return line;
}

bool AgentRunSheetState::hasDetailsFor(const Loop &card, int stepCount) {
    const QString prompt = card.runPrompt();
    // A prompt equal to the card's text would only repeat the title, so it alone doesn't make the
    // details worth opening.
    return run_sheet_detail::spentSomething(card) || !card.runStages().isEmpty() || stepCount > 0 || (!prompt.isEmpty() && prompt != card.text);
}

QString AgentRunSheetState::summaryOf(const Loop &card, int stepCount) {
    QStringList parts;
    const QStringList stages = card.runStages();
    if (!stages.isEmpty()) parts << QString::number(card.runStage()) + QStringLiteral(" of ") + QString::number(stages.size()) + QStringLiteral(" steps");
    // The test also guarantees that the credits have a value to dereference.
    if (run_sheet_detail::spentSomething(card)) parts << QString::number(*card.runCredits(), 'f', 2) + QStringLiteral(" credits");
    if (!parts.isEmpty()) return parts.join(QStringLiteral(" · "));
    return stepCount > 0 ? ActivityContract::word(QStringLiteral("whoIsWorking")) : QStringLiteral("Task instructions");
}

bool AgentRunSheetState::mcpStopped(const Loop &card) {
    static const QStringList reasons = {"failure", "interrupted", "unclaimed", "editor_stranded"};
    // A run without a "needs_reason" gives an empty text, which is not in the list, so it doesn't
    // count as stopped.
    return card.runMcpDriven() && reasons.contains(run_sheet_detail::runText(card, "needs_reason"));
}

QStringList AgentRunSheetState::optionsOf(const Loop &card) {
    QStringList out;
    const Json *list = json::array(json::member(card.runMap(), "asked_options"));
    if (!list) return out;
    for (const Json &e : *list) {
        const QString t = e.is_null() ? QString() : json::text(&e).trimmed();
        if (!t.isEmpty()) out << t;
        // Counts the options kept, so blank entries don't use up one of the four places.
        if (out.size() == 4) break;
    }
    // The person's own client alone can carry such a run on, so only options beginning with
    // "stop", in either case, remain; the list may end up empty.
    if (mcpStopped(card)) {
        QStringList stops;
        for (const QString &o : out)
            if (o.toLower().startsWith(QLatin1String("stop"))) stops << o;
        return stops;
    }
    return out;
}

// An answerable approval has its own buttons from approvalButtons(), so the question box stays
// away and the person isn't asked twice.
bool AgentRunSheetState::asksBelow(const Loop &card) {
    return card.runNeedsDecision() && !card.runHasAnswerableApproval() && !card.runDeadMcpHead();
}

int AgentRunSheetState::openRequestsOf(const Loop &card) {
    const QString own = run_sheet_detail::runText(card, "question_id");
    const bool dead = card.runDeadMcpHead();
    int n = 0;
    for (const Json &gate : card.runGateQuestions()) {
        const Json *id = json::member(gate, "question_id");
        const QString gid = id && !id->is_null() ? json::text(id).trimmed() : QString();
        // The run's own question is skipped here because asksBelow() adds it. With own question
        // "q1" and gates "q1" and "q2", that is 1 + 1 = 2. Under a dead head asksBelow() is false,
        // so both gates count here and the sum is again 2.
        if (dead || gid != own) ++n;
    }
    return n + (asksBelow(card) ? 1 : 0);
}

bool AgentRunSheetState::isDecline(const QString &word) {
    const QString w = word.toLower();
    return w.startsWith(QLatin1String("skip")) || w.startsWith(QLatin1String("no")) || w.startsWith(QLatin1String("don")) ||
           w.contains(QLatin1String("reject")) || w.contains(QLatin1String("deny"));
}

QVariantList AgentRunSheetState::approvalButtons(const Loop &card, platform::Timestamp now) {
    // An archived card, an approval that can't be answered and a lapsed one all give no buttons.
    if (CardPresentation::isArchived(card) || !card.runHasAnswerableApproval() || card.runApprovalLapsedAt(now)) return {};
    const QStringList words = RequestFrom::buttonWords(card.runAskedOptions(), run_sheet_detail::runText(card, "approval_kind"), card.runNeeds());
    QVariantList declines, others;
    for (int i = 0; i < words.size(); ++i) {
        // The index is the word's place before the declines are moved to the front, and it must
        // stay so for answerApproval(). "Approve", "Skip" shows as Skip with index 1, then Approve
        // with index 0.
        const QVariantMap b{{QStringLiteral("index"), i}, {QStringLiteral("label"), words[i]}, {QStringLiteral("decline"), isDecline(words[i])}};
        (isDecline(words[i]) ? declines : others) << b;
    }
    return declines + others;
}

// When two options share a value the first one counts; a gate without an option list gives -1.
int AgentRunSheetState::gateIndexOf(const Json &gate, const QString &value) {
    const Json *options = json::array(json::member(gate, "asked_options"));
    const int count = options ? int(options->size()) : 0;
    for (int i = 0; i < count; ++i)
        if (Loop::gateValueAt(gate, i) == value) return i;
    return -1;
}

QVariantList AgentRunSheetState::gateRows(const Loop &card, platform::Timestamp now) {
    const QString own = run_sheet_detail::runText(card, "question_id");
    const bool dead = card.runDeadMcpHead();
    const QDateTime at = now.toDateTime();
    QVariantList out;
    for (const Json &gate : card.runGateQuestions()) {
        const QString id = json::text(json::member(gate, "question_id")).trimmed();
        // The same test as in openRequestsOf(): the run's own question has its place elsewhere on
        // the sheet, unless the head is dead and the gate rows have to show it.
        if (!dead && id == own) continue;
        const RequestModel model = RequestFrom::runGate(card, gate, at);
        const bool lapsed = model.state == RequestState::lapsed;
        // A lapsed gate says so, an open one tells when it was asked, and one without an asking
        // time leaves the line empty.
        QString line;
        if (lapsed) line = ActivityContract::word(QStringLiteral("lapsed"));
        else if (const Loop::Time asked = Loop::askedAtOf(gate)) line = QStringLiteral("Asked ") + CardTime::ago(*asked, now);
        QVariantList declines, others;
        // A lapsed gate keeps its row but gets no buttons, so it can be read and no longer
        // answered.
        if (!lapsed)
            for (const RequestButton &b : model.buttons) {
                // Gate buttons carry a role, so the decline is read from that and not from the
                // wording as in approvalButtons().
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

} // namespace qh

namespace qh {

} // namespace qh
