/*
 * Builds the desktop agent service and holds the controls around its turns: stopping, steering,
 * typed replies, the plan, and the change of signed-in user. create() makes the service, records
 * whose work it holds and subscribes to sign-in changes; each service works on its own copy of the
 * installed neighbours. A stop marks the turn, cancels its token and then goes through the
 * sub-agent and coding job registries for work belonging to that turn. steer, answerTypedReply and
 * the reset methods share _conversationId, _turn and the loop's task tree. When the user changes,
 * the running turn is stopped before that state is cleared.
 */
#include "services/agent/runs/desktop_agent_service.h"
#include "services/agent/loop/system_prompt.h"
#include "services/shell/shell_tool.h"
#include <QDebug>
#include <QPointer>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/async/cancellation_token.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/json_fields.h"
#include "services/requests/ads_cards.h"
#include "services/requests/server_approvals.h"
#include "services/requests/standing_permission_cards.h"
#include "services/agent/loop/typed_reply_guard.h"
#include "services/ai/events/flow_gate_event.h"
#include "platform/time/clock.h"
#include "services/agent/delegation/agent_context_client.h"
#include "services/agent/delegation/card_threads.h"
#include "services/agent/delegation/coding_job.h"
#include "services/agent/delegation/coding_job_registry.h"
#include "services/agent/runs/desk_run_stops.h"
#include "services/agent/loop/local_agent_loop.h"
#include "services/agent/tools/local_tool_dispatcher.h"
#include "services/agent/loop/routable_agent_model.h"
#include "services/agent/delegation/sub_agent_registry.h"
#include "services/agent/delegation/sub_agent_task.h"
#include "services/agent/tools/tool_offering.h"
#include "services/device/dispatcher/device_tools.h"
#include "services/device/channel/device_presence.h"
#include "services/device/channel/devices_now.h"

namespace qh {

namespace {

// A thread id as delegated work records it: trimmed, without the legacy prefix.
QString dasCanonicalThread(const QString &id) {
    QString t = id.trimmed();
    // Nine is the length of the prefix, so " c_legacy_ab12 " becomes "ab12" and matches a thread
    // recorded as "ab12". Trimming comes first, because a leading space would hide the prefix.
    if (t.startsWith(QLatin1String("c_legacy_"))) t = t.mid(9);
    return t;
}

// Whether a running piece of delegated work belongs to the turn: recorded by it, or started
// for the same thread since the turn began.
bool dasBelongsToTurn(const DesktopAgentService::_DeskTurn &turn, const QSet<QString> &recorded, const QString &id,
                      const QString &threadId, platform::Timestamp startedAt) {
    // A recorded id is enough, whatever thread or start time the work carries.
    if (recorded.contains(id)) return true;
    const QString thread = dasCanonicalThread(threadId);
    // An empty thread matches nothing; otherwise a turn without a conversation would claim every
    // piece of work without one. The start time keeps older work alive: with a turn begun at
    // 10:00:05, a job of the same thread from 10:00:04 is not the turn's unless it was recorded.
    return !thread.isEmpty() && thread == dasCanonicalThread(turn.conversationId) && startedAt >= turn.startedAt;
}

} // namespace

namespace {

using GateEvent = std::shared_ptr<const FlowGateEvent>;

// No JSON becomes a null pointer, which stands for "no gate".
GateEvent dasGate(const std::optional<Json> &gate) { return gate ? FlowGateEvent::fromJson(*gate) : nullptr; }

// The typed reply guard's outcome as the turn reads it.
std::optional<DesktopAgentService::TypedReply> dasTypedReply(const std::optional<TypedReplyOutcome> &outcome) {
    if (!outcome) return std::nullopt;
    DesktopAgentService::TypedReply reply;
    // request stays unset when no card was answered; answerTypedReply decides on exactly that.
    if (outcome->request) reply.request = Json{{"id", toStd(outcome->request->id)}, {"title", toStd(outcome->request->title)}};
    reply.answeredLine = outcome->answeredLine();
    reply.line = outcome->line;
    return reply;
}

// A plain coroutine: it owns the guard while it waits, whatever happens to the neighbour.
QCoro::Task<std::optional<DesktopAgentService::TypedReply>> dasReadTypedReply(std::shared_ptr<const TypedReplyGuard> guard,
                                                                              QString thread, QString text,
                                                                              bool turnLiveHere, bool answerOnly) {
    // The guard takes text before thread and answerOnly before turnLiveHere, the reverse of this
    // function's own order. Both pairs share a type, so a swap would still compile.
    auto reading = guard->read(std::move(text), std::move(thread), answerOnly, turnLiveHere);
    const std::optional<TypedReplyOutcome> outcome = co_await std::move(reading);
    co_return dasTypedReply(outcome);
}

// The neighbours every service starts with: the typed reply guard over the open cards, the
// request cards a tool result or a job question carries, and the thread's card. The post
// drafts and the devices line are installed by their owners.
DesktopAgentService::Neighbours dasBuiltInNeighbours() {
    DesktopAgentService::Neighbours n;
    auto guard = std::make_shared<const TypedReplyGuard>();
    // A plain lambda that hands the guard to a coroutine as a parameter. Were the lambda itself
    // the coroutine, its capture would live in the closure and be gone if the neighbour were
    // replaced during the wait.
    n.readTypedReply = [guard](QString thread, QString text, bool turnLiveHere, bool answerOnly) {
        return dasReadTypedReply(guard, std::move(thread), std::move(text), turnLiveHere, answerOnly);
    };
    n.serverApprovalGate = [](const Json &result) {
        return dasGate(ServerApprovals::fromToolResult(result, platform::now().toDateTime()));
    };
    n.adsCardGate = [](const Json &result) { return dasGate(AdsCards::fromToolResult(&result, platform::now().toDateTime())); };
    n.standingPermissionGate = [](const Json &result) {
        return dasGate(StandingPermissionCards::fromToolResult(&result, platform::now().toDateTime()));
    };
    n.jobQuestionGate = [](const Json &question) {
        return dasGate(ServerApprovals::fromJobQuestion(question, platform::now().toDateTime()));
    };
    n.cardRefOf = [](QString conversationId) { return CardThreads::cardRefOf(std::move(conversationId)); };
    n.cardSection = [](const std::optional<Json> &cardRef) { return CardThreads::thisCardSection(cardRef); };
    // This one can be a coroutine itself because it captures nothing that could go away with the
    // closure.
    n.devicesLine = [](bool typedByPerson) -> QCoro::Task<QString> {
        DevicePresence &presence = DevicePresence::instance();
        QString line = DevicesNow::contextLine(presence.devices(), typedByPerson, presence.id(), presence.machineId());
        co_return line;
    };
    n.loadAgentContext = [](QString agentId) {
        platform::fireAndForget(AgentContextClient::instance().load(std::move(agentId)),
                                QStringLiteral("[DesktopAgent] agent context"));
    };
    return n;
}

} // namespace

DesktopAgentService::Neighbours &DesktopAgentService::installedNeighbours() {
    // Built on the first call. Changing the returned object affects services made afterwards;
    // existing ones keep the copy taken in their constructor.
    static Neighbours installed = dasBuiltInNeighbours();
    return installed;
}

// agentId is a public field that may change between calls, so it is copied into the prompt before
// the prompt is asked. The method can be const because _prompt is a pointer and only what it
// points to changes.
QString DesktopAgentService::_speakerId() const {
    // The speaking profile: the named agent when it is known, else the selected one, else the primary.
    _prompt->agentId = agentId;
    return _prompt->speakerId();
}

std::shared_ptr<DesktopAgentService> DesktopAgentService::create(Options options) {
    // The Private tag keeps outside code from calling the constructor, so the service is held by a
    // shared_ptr, which shared_from_this() needs.
    auto service = std::make_shared<DesktopAgentService>(Private{}, std::move(options));
    // Whoever is signed in when the service is made owns its state; a later change of
    // signed-in user (sign-out, account switch) drops it.
    service->_uid = SignedInUser::uid();
    if (auto *auth = AppCloud::auth()) {
        std::weak_ptr<DesktopAgentService> weak = service;
        // The callback holds a weak pointer, since a strong one would let the service's own
        // subscription keep it alive. Subscribing happens here and not in the constructor because
        // no shared_ptr exists there yet. Signing out arrives as an empty user id.
        service->_authSub = auth->authStateChanges([weak](const std::optional<platform::cloud::CloudUser> &user) {
            if (auto self = weak.lock()) self->_onUserChanged(user ? user->uid : QString());
        });
    }
    return service;
}

DesktopAgentService::DesktopAgentService(Private, Options options)
    : neighbours(installedNeighbours()),
      _tools(std::make_shared<LocalToolDispatcher>(options.tools ? options.tools : std::make_shared<DeviceTools>())) {
    LocalAgentLoop::Options loopOptions;
    loopOptions.model = routableAgentModel(options.model);
    if (options.maxCredits) loopOptions.maxCredits = *options.maxCredits;
    _loop = std::make_unique<LocalAgentLoop>(_tools, std::move(loopOptions));
    _prompt = std::make_unique<SystemPrompt>();
}

// Defined here because the header only forward-declares LocalAgentLoop and SystemPrompt, and
// unique_ptr needs the complete types to delete them.
DesktopAgentService::~DesktopAgentService() = default;

bool DesktopAgentService::isRunning() const { return _loop->isRunning(); }
bool DesktopAgentService::stopCurrentTool() { return _loop->stopCurrentTool(); }

QSet<QString> DesktopAgentService::_offeredToolNames(bool allowProseCompletion) const {
    const ToolOffering offering(_tools->table(), _loop->excludeTools());
    return offering.offeredToolNames(allowProseCompletion, _tools->agent(RunContext()));
}

void DesktopAgentService::_stop(const std::shared_ptr<_DeskTurn> &turn, const QString &reason) {
    if (!turn || turn->stopped) return;
    // Set before the token is cancelled, so anything that runs during the cancel already sees a
    // stopped turn and a second _stop returns at once.
    turn->stopped = true;
    qDebug().noquote() << "[DesktopAgent] stop" << turn->runId << reason;
    DeskRunStops::noteStopped(turn->runId);
    if (turn->cancel) turn->cancel->cancel();
    _stopDelegated(turn);
}

// Each registry has its own try block, so a failure among the sub-agent tasks still leaves the
// coding jobs to be stopped.
void DesktopAgentService::_stopDelegated(const std::shared_ptr<const _DeskTurn> &turn) {
    try {
        SubAgentRegistry &tasks = SubAgentRegistry::instance();
        for (const auto &task : tasks.list(true)) {
            if (dasBelongsToTurn(*turn, turn->taskIds, task->taskId, task->conversationId, task->startedAt))
                tasks.stop(task->taskId);
        }
    } catch (const std::exception &) {
    }
    try {
        CodingJobRegistry &jobs = codingJobs ? *codingJobs : CodingJobRegistry::instance();
        for (const auto &job : jobs.list()) {
            if (job->state != CodingJobState::running) continue;
            if (dasBelongsToTurn(*turn, turn->jobIds, job->jobId, job->conversationId, job->startedAt))
                platform::fireAndForget(jobs.stop(job->jobId), QStringLiteral("[DesktopAgent] stop job"));
        }
    } catch (const std::exception &) {
    }
}

bool DesktopAgentService::steer(const QString &text) {
    CodingJobRegistry &jobs = codingJobs ? *codingJobs : CodingJobRegistry::instance();
    std::shared_ptr<CodingJob> job;
    try {
        // A lookup that throws leaves job null, and the text then goes to the loop.
        job = jobs.runningFor(_conversationId);
    } catch (const std::exception &) {
    }
    const bool stopping = _turn && _turn->stopped && !_turn->finished;
    // While a stopped turn is still winding down, its job is being stopped too, so the text goes
    // to the loop instead of that job.
    if (!job || stopping) return _loop->steer(text);
    platform::fireAndForget(jobs.steer(job->jobId, text), QStringLiteral("[DesktopAgent] steer job"));
    // True means the text was handed to the job; the job's own outcome is not awaited.
    return true;
}

QCoro::Task<bool> DesktopAgentService::answerTypedReply(QString text) {
    if (!neighbours.readTypedReply) co_return false;
    // Keeps the service alive across the wait below, even if its last owner lets go.
    auto self = shared_from_this();
    try {
        // The two flags are turnLiveHere and answerOnly, in that order.
        auto reading = neighbours.readTypedReply(_conversationId, text, true, true);
        const std::optional<TypedReply> reply = co_await std::move(reading);
        // A reply with only a line, the guard asking which card was meant, counts as not answered.
        co_return reply && reply->request.has_value();
    } catch (const std::exception &) {
        co_return false;
    }
}

std::optional<Json> DesktopAgentService::planSnapshot() const {
    const TodoTree &plan = _loop->tasks;
    const QString summary = plan.summary.trimmed();
    // A focus id alone does not make a plan: without items and summary there is nothing to save.
    if (plan.items.empty() && summary.isEmpty()) return std::nullopt;
    Json snapshot{{"tasks", plan.toJson()}};
    if (plan.focusId) snapshot["focus_id"] = toStd(*plan.focusId);
    if (!summary.isEmpty()) snapshot["summary"] = toStd(summary);
    return snapshot;
}

void DesktopAgentService::restorePlan(const std::optional<Json> &snapshot) {
    TodoTree &plan = _loop->tasks;
    // Reset comes first, so a missing, empty or non-object snapshot leaves an empty plan and not
    // the previous one.
    plan.reset();
    if (!snapshot || !snapshot->is_object() || snapshot->empty()) return;
    try {
        const Json tasks = json::valueOf(*snapshot, "tasks");
        const std::optional<QString> focus = json::optString(*snapshot, "focus_id");
        const std::optional<QString> summary = json::optString(*snapshot, "summary");
        plan.replace(tasks, focus, summary);
    } catch (const std::exception &) {
        // Clears whatever replace may have put in place before it threw.
        plan.reset();
    }
}

void DesktopAgentService::resetConversationState() {
    _loop->tasks.reset();
    _loop->newConversation();
    // A new conversation starts in the default folder, not where the last one's commands left off.
    ShellTool::clearLastCwd();
    // The speaker's context, then its skills, so the next prompt has both without waiting.
    platform::fireAndForget(warmContext(), QStringLiteral("[DesktopAgent] warm context"));
}

QCoro::Task<> DesktopAgentService::warmContext() {
    _prompt->agentId = agentId;
    QCoro::Task<> warming = _prompt->warmContext();
    co_await std::move(warming);
}

void DesktopAgentService::_onUserChanged(const QString &uid) {
    // The same user reported again must not cost the person the plan and the running turn.
    if (uid == _uid) return;
    _uid = uid;
    _forgetPerson();
}

void DesktopAgentService::_forgetPerson() {
    if (_turn && !_turn->finished) _stop(_turn, QStringLiteral("you"));
    // Cleared before resetConversationState, which starts loading the context again; clearing
    // afterwards could discard what that load brought.
    _prompt->clearSkillIndex();
    _conversationId.clear();
    resetConversationState();
}

} // namespace qh
