/*
 * Takes a tool call by name, works out which kind of tool it is and runs it on the matching route:
 * server, task, editor, coding agent or device. runLocalTool is the way in: it strips the fields a
 * model may not set, installs the server call context and hands over to `route`. The constructor
 * wires the delegates and the web bridge that the routes call later, so their lambdas depend on
 * this object while it lives. The task, code and device routes turn exceptions into an answer with
 * "success" false, which the model can read. Coordinator cards are kept apart from the dispatcher,
 * in state that belongs to the signed-in person.
 */
#include "services/agent/tools/local_tool_dispatcher.h"

#include "platform/async/with_timeout.h"
#include "services/agent/tools/tool_cancel.h"
#include "services/agent/runs/run_failure_ledger.h"
#include <QHash>
#include "platform/json_fields.h"
#include "platform/registry/process_instance.h"
#include "services/agent/delegation/agent_registry.h"
#include "services/agent/tools/code_tool.h"
#include "services/agent/tools/tool_spec.h"
#include "services/agent/tools/local_tools.h"
#include "services/agent/tools/plugin_catalog.h"
#include "services/agent/loop/routable_agent_model.h"
#include "services/agent/runs/server_call_context.h"
#include "services/agent/tools/task_tool.h"
#include "services/agent/tools/web_client.h"
#include "services/avatar/current_avatar_service.h"
#include "services/device/approval/approval_run.h"
#include "services/device/coding/codex_runtime.h"
#include "services/device/dispatcher/device_tools.h"
#include "services/device/dispatcher/tool_failure_mailbox.h"

namespace qh {

namespace {

// Each conversation's Activity coordinator card, for the signed-in person only: the next person
// to sign in must never hang their work under the previous person's card.
struct ActivityCoordinators {
    // Keyed by activityKey, not by the raw conversation id; reads and writes must both go through
    // it or they miss each other.
    QHash<QString, QString> byConversation;
};

// Asked for at each use instead of being kept in a member, so a long-lived dispatcher does not
// hold on to one person's map.
std::shared_ptr<ActivityCoordinators> coordinators() { return platform::personState<ActivityCoordinators>(); }

QString activityKey(const QString &conversationId) {
    const QString trimmed = conversationId.trimmed();
    // Blank ids share one entry, and surrounding spaces make no difference: " c1 " and "c1" give
    // the same key.
    return trimmed.isEmpty() ? QStringLiteral("__desktop_default__") : trimmed;
}

// The shape of each refusal made in these routes: "success" is false and "error" holds words meant
// for the model.
Json failedAnswer(const QString &error) { return Json{{"error", toStd(error)}, {"success", false}}; }

QString unknownToolText(const QString &name) {
    QStringList names;
    // The names are read from the tool table itself, so a tool added there shows up in this text
    // without a change here.
    for (const ToolSpec &tool : kLocalTools()) names << tool.name;
    return QStringLiteral("There is no tool called \"") + name + QStringLiteral("\". Available: ") +
           names.join(QStringLiteral(", ")) + QLatin1Char('.');
}

// A device tool's progress map as one line: its message, else its status, else its step.
std::function<void(const Json &)> progressAdapter(std::function<void(const QString &)> onProgress) {
    return [onProgress = std::move(onProgress)](const Json &progress) {
        if (!onProgress) return;
        // A missing or null value sends no line, so the last one reported stays the latest.
        const Json *line = json::firstPresent(progress, {"message", "status", "step"});
        if (line && !line->is_null()) onProgress(json::text(line));
    };
}

// Awaits a call of the web client while holding the client, so that a dispatcher that goes
// away mid-call leaves the call its client.
QCoro::Task<Json> heldWebCall(std::shared_ptr<WebClient> web, QCoro::Task<Json> call) {
    // `web` is not read here. As a by-value parameter it lives in the coroutine's frame until the
    // call is done, and that is what keeps the client alive; dropping it as unused would undo
    // this.
    Json answer = co_await std::move(call);
    co_return answer;
}

} // namespace

// Fills the delegates with their real implementations. Several lambdas capture `this` and look up
// their collaborators when called, not now, so members that are set or replaced later still take
// effect.
LocalToolDispatcher::LocalToolDispatcher(std::shared_ptr<DeviceTools> devices) : LocalToolRunner(std::move(devices)) {
    _delegates.task = [this](RunContext context, Json arguments, QString conversationId,
                             std::optional<QString> model, CallHooks hooks) {
        TaskToolCall call;
        // Resolved at call time because weak_from_this() has no owner to find while the
        // constructor is still running.
        call.tools = subAgentTools();
        call.arguments = std::move(arguments);
        call.conversationId = std::move(conversationId);
        call.model = std::move(model);
        call.onStep = std::move(hooks.step);
        call.reasoningEffort = std::move(hooks.reasoningEffort);
        call.context = std::move(context);
        return runTaskTool(std::move(call));
    };
    // The runtime's own reading: a program found on the search path is ready even after a failed install.
    _delegates.codingAgentState = [] { return CodexRuntime::instance().state(); };
    _delegates.codingAgentFailure = [] { return CodexRuntime::instance().lastError(); };
    _delegates.code = [](RunContext context, Json arguments, QString conversationId, CallHooks hooks, ApprovalRun run) {
        // The person's stop ends the job's wait for an approval as it does any step's.
        if (!run.stop) run.stop = context.toolCancel();
        if (!run.honourStop && run.stop) run.honourStop = [context] { return onStepStop(context, [] {}); };
        CodeToolCall call;
        call.arguments = std::move(arguments);
        call.conversationId = std::move(conversationId);
        call.onProgress = std::move(hooks.progress);
        call.onStep = std::move(hooks.step);
        call.approvals = std::move(run);
        return runCodeTool(std::move(call));
    };
    _delegates.plugins = [] { return discoverAgentPlugins(); };
    // The two optionals mean different things: an empty outer one says the selection is not known
    // yet, an empty inner one says it is known and no avatar is selected.
    _delegates.currentAvatarId = []() -> QCoro::Task<std::optional<QString>> {
        // Until a screen has followed the selection, the service holds no value yet: read it.
        const std::optional<std::optional<QString>> latest = CurrentAvatarService::instance().currentAvatarId();
        if (latest) co_return *latest;
        // A read that takes more than ten seconds is answered as "no avatar", so a slow read
        // cannot hold the call.
        auto reading = platform::withTimeoutOr(CurrentAvatarService::currentAvatarIdOnce(), std::chrono::seconds(10),
                                               std::optional<QString>());
        co_return co_await std::move(reading);
    };
    _delegates.activeAgentId = [] {
        const std::optional<AgentProfile> active = AgentRegistry::instance().active();
        // "primary" stands in both when there is no active agent and when the active one has an
        // empty id.
        return active && !active->id.isEmpty() ? active->id : QStringLiteral("primary");
    };
    connectBridge();
    // Sets the one hook that InstallCapabilities leaves to its owner. It goes through _bridge at
    // call time, so a replaced websiteTool is used for videos too.
    _capabilities.videoBridge = [this](QString tool, Json arguments, QString conversationId, Json extra,
                                       RunContext zone) {
        Bridge::WebsiteTool website;
        website.conversationId = std::move(conversationId);
        website.extra = std::move(extra);
        return _bridge.websiteTool(std::move(tool), std::move(arguments), std::move(website), std::move(zone));
    };
}

std::shared_ptr<LocalToolRunner> LocalToolDispatcher::subAgentTools() {
    // A dispatcher owned by a shared_ptr hands itself out, so sub-agents share its bridge and
    // delegates. One without such an owner cannot, and gives them a new dispatcher over the same
    // device tools, with default delegates and its own web client.
    if (std::shared_ptr<LocalToolDispatcher> self = weak_from_this().lock()) return self;
    return std::make_shared<LocalToolDispatcher>(sharedDevices());
}

local_reads::BoardLookup LocalToolDispatcher::boardLookupIn(RunContext context) {
    // A lookup that has been set wins. Otherwise the query goes to the website with this run's
    // context; that lambda uses `this`, so it must not outlive the dispatcher.
    if (_boardLookup) return _boardLookup;
    return [this, context = std::move(context)](Json query, QString conversationId) {
        Bridge::WebsiteTool website;
        website.conversationId = std::move(conversationId);
        return _bridge.websiteTool(QStringLiteral("recall_recent_work"), std::move(query), std::move(website), context);
    };
}

std::shared_ptr<WebClient> LocalToolDispatcher::sharedWeb() {
    // Made on first use and shared by the bridge calls from then on.
    if (!_web) _web = std::make_shared<WebClient>(/*actAsAgent=*/true);
    return _web;
}

// The reference is good only while something owns the client. Code that awaits a call should hold
// sharedWeb() instead, as the bridge does.
WebClient &LocalToolDispatcher::web() { return *sharedWeb(); }

// Each bridge entry works the same way: take a shared hold on the client, start the call, then
// pass both to heldWebCall. The call has its own statement because `web` is moved in the next one,
// and within a single argument list the move could happen before the use.
void LocalToolDispatcher::connectBridge() {
    _bridge.serverTool = [this](QString tool, Json arguments, Bridge::ServerTool options, RunContext zone) {
        auto web = sharedWeb();
        auto call = web->runServerTool(std::move(tool), std::move(arguments), std::move(options), std::move(zone));
        return heldWebCall(std::move(web), std::move(call));
    };
    _bridge.websiteTool = [this](QString tool, Json arguments, Bridge::WebsiteTool options, RunContext zone) {
        auto web = sharedWeb();
        auto call = web->runWebsiteTool(std::move(tool), std::move(arguments), std::move(options), std::move(zone));
        return heldWebCall(std::move(web), std::move(call));
    };
    _bridge.publish = [this](Json arguments, QString conversationId, QString activityId, RunContext zone) {
        auto web = sharedWeb();
        auto call = web->runAppServerWebsiteTool(std::move(arguments), std::move(conversationId), std::move(activityId),
                                                 std::move(zone));
        return heldWebCall(std::move(web), std::move(call));
    };
    _bridge.search = [this](QString query, int limit) {
        auto web = sharedWeb();
        auto call = web->search(std::move(query), limit);
        return heldWebCall(std::move(web), std::move(call));
    };
    _bridge.fetch = [this](QString url) {
        auto web = sharedWeb();
        auto call = web->fetch(std::move(url));
        return heldWebCall(std::move(web), std::move(call));
    };
    _bridge.journal = [this](int days, int limit, QString query) {
        auto web = sharedWeb();
        auto call = web->journal(days, limit, std::move(query));
        return heldWebCall(std::move(web), std::move(call));
    };
    _bridge.recall = [this](QString query, QString agentId, int limit, QString scope) {
        auto web = sharedWeb();
        auto call = web->recall(std::move(query), std::move(agentId), limit, std::move(scope));
        return heldWebCall(std::move(web), std::move(call));
    };
    _bridge.sessions = [this](std::optional<QString> stopCardId) {
        auto web = sharedWeb();
        auto call = web->sessions(std::move(stopCardId));
        return heldWebCall(std::move(web), std::move(call));
    };
}

LocalToolDispatcher::~LocalToolDispatcher() = default;

// The argument names that only the system may fill in. runLocalTool erases them from what the
// model sent; `route` and deviceRoute write "_conversation_id" back from the run context.
const QStringList &LocalToolDispatcher::systemOwnedKeys() {
    static const QStringList keys = {QStringLiteral("requester"), QStringLiteral("attended"),
                                     QStringLiteral("_conversation_id"), QStringLiteral("_activity_id"),
                                     QStringLiteral("_creation_key")};
    return keys;
}

std::optional<QString> LocalToolDispatcher::coordinatorOf(const QString &conversationId) {
    const std::shared_ptr<ActivityCoordinators> known = coordinators();
    const auto it = known->byConversation.constFind(activityKey(conversationId));
    // No entry means no card is known for the conversation, which differs from an entry that holds
    // an empty string.
    if (it == known->byConversation.constEnd()) return std::nullopt;
    return *it;
}

void LocalToolDispatcher::rememberCoordinator(const QString &conversationId, const QString &card) {
    // Inserting replaces an earlier card, so a conversation has one coordinator at a time.
    coordinators()->byConversation.insert(activityKey(conversationId), card);
}

void LocalToolDispatcher::forgetCoordinator(const QString &conversationId) {
    // Forgetting a conversation without an entry does nothing.
    coordinators()->byConversation.remove(activityKey(conversationId));
}

QCoro::Task<Json> LocalToolDispatcher::runLocalTool(RunContext context, QString name, Json arguments, CallHooks hooks) {
    // Who asked, whether someone is at the computer and which card a step belongs to are the
    // system's to say: a model that writes them itself must not be believed.
    if (arguments.is_object())
        for (const QString &key : systemOwnedKeys()) arguments.erase(toStd(key));
    // Built and installed before routing, so whichever route is taken receives a context that
    // already carries it. The caller's own context is not changed.
    auto call = std::make_shared<const ServerCallContext>(serverCallContextFor(devices(), context));
    RunContext callContext = ServerCallContext::installedIn(context, std::move(call));
    auto routing = route(std::move(callContext), std::move(name), std::move(arguments), std::move(hooks));
    co_return co_await std::move(routing);
}

QCoro::Task<Json> LocalToolDispatcher::route(RunContext context, QString name, Json arguments, CallHooks hooks) {
    const ToolSpec *tool = kLocalToolsByName().value(name, nullptr);
    if (!tool) co_return failedAnswer(unknownToolText(name));
    ToolRoute routed = tool->route(arguments);
    const QString &tag = routed.tag;
    // Only the arguments are moved out of `routed`. `tag` is a reference into it, so `routed` must
    // stay in place until the function ends. Anything other than an object becomes an empty one,
    // which lets later steps add keys.
    Json args = routed.arguments.is_object() ? std::move(routed.arguments) : Json::object();
    const QString conversationId = context.conversationId();

    // The tool's own routing can turn a call down, and it then puts the reason in "error".
    if (tag == route_tag::kRefused) co_return failedAnswer(json::text(args, "error"));

    // Server, website and media tags (journal and astrology among them: the conversation id
    // below is only for device tools, so taking them first changes nothing).
    auto serving = serverRoute(context, tag, args, hooks);
    // An empty result means that the tag is not a server one and the search goes on; a value ends
    // the call.
    if (std::optional<Json> answer = co_await std::move(serving)) co_return std::move(*answer);

    // These are compared with the tool's name, not its tag, and this runs after the erasing in
    // runLocalTool, so the id comes from the run and not from the model.
    if (!conversationId.isEmpty() &&
        (name == QLatin1String("notify_user") || name == QLatin1String("mcp_call") ||
         name == QLatin1String("social_post_browser")))
        args["_conversation_id"] = toStd(conversationId);

    if (tag == route_tag::kTask) {
        auto tasking = taskRoute(context, std::move(args), hooks);
        co_return co_await std::move(tasking);
    }
    if (tag == route_tag::kEditor) {
        auto handing = editorRoute(context, std::move(args), hooks);
        co_return co_await std::move(handing);
    }
    if (tag == route_tag::kCode) {
        auto coding = codeRoute(context, std::move(args), hooks);
        co_return co_await std::move(coding);
    }
    // Whatever is left is run as a device tool: the tag says what to execute, and the name the
    // model used goes along as the grant name.
    auto running = deviceRoute(context, name, tag, std::move(args), hooks);
    co_return co_await std::move(running);
}

namespace {

// The run's failure ledger as the device tools write to it.
class LedgerMailbox final : public ToolFailureMailbox {
public:
    explicit LedgerMailbox(std::shared_ptr<RunFailureLedger> ledger) : _ledger(std::move(ledger)) {}
    void putToolFailure(Json failure) override { _ledger->toolFailure = Failure::fromJson(failure); }
    void clearToolFailure() override { _ledger->toolFailure.reset(); }

private:
    std::shared_ptr<RunFailureLedger> _ledger;
};

} // namespace

DeviceTools::ExecuteOptions LocalToolDispatcher::deviceOptions(const RunContext &context, const QString &grantName) {
    DeviceTools::ExecuteOptions options;
    // This is the name the model called, which may differ from the tag that is executed.
    options.grantName = grantName;
    options.runConversationId = context.conversationId();
    options.runAgentId = context.agentId();
    options.activityId = context.activityId();
    options.sponsorTakeover = context.flag(RunContext::kLinkedInSponsorTakeover);
    options.approvedScheduledPost = context.flag(RunContext::kApprovedScheduledPost);
    // The payload is copied only when the context carries one; otherwise the option keeps its
    // default.
    if (const Json *payload = context.get<Json>(RunContext::kApprovedScheduledPostPayload)) options.approvedScheduledPostPayload = *payload;
    if (auto ledger = context.failureLedger()) options.failureLedger = std::make_shared<LedgerMailbox>(std::move(ledger));
    options.stop = context.toolCancel();
    // The context is captured by value, because the device tools call this after deviceOptions has
    // returned. Without a stop in the context there is nothing to honour and it stays unset.
    if (options.stop) options.honourStop = [context] { return onStepStop(context, [] {}); };
    return options;
}

QCoro::Task<Json> LocalToolDispatcher::deviceRoute(RunContext context, QString name, QString tag, Json arguments,
                                                   CallHooks hooks) {
    const QString conversationId = context.conversationId();
    try {
        std::optional<QString> boardNote;
        // An editor call may be pointed at a board the person named. reopenNamedBoard edits
        // `arguments` by reference, so it is awaited to the end before they are moved into
        // `execute`.
        if (tag == QLatin1String("open_editor")) {
            arguments["conversation_id"] = toStd(conversationId);
            const QString words = local_reads::boardNamingWords(hooks.request, context);
            auto reopening = local_reads::reopenNamedBoard(boardLookupIn(context), arguments, conversationId, words);
            boardNote = co_await std::move(reopening);
        }
        if (!conversationId.trimmed().isEmpty()) arguments["_conversation_id"] = toStd(conversationId);
        // A local of this coroutine, so it lives until `execute` has been awaited.
        const DeviceTools::ExecuteOptions options = deviceOptions(context, name);
        std::shared_ptr<DeviceTools> tools = sharedDevices();
        auto executing = tools->execute(tag, std::move(arguments), progressAdapter(hooks.progress), options);
        const DeviceToolResult outcome = co_await std::move(executing);
        if (outcome.ok) {
            // A tool can run without error and still decline. {"ok": false, "reason": "x"} comes
            // back with all its fields plus "success": false, and without the board note.
            if (outcome.result && json::isFalse(*outcome.result, "ok")) {
                Json refused = *outcome.result;
                refused["success"] = false;
                co_return refused;
            }
            // Only an object can carry the extra fields; a result of another type, such as a plain
            // string, is dropped and the answer is just "success": true.
            Json answer = outcome.result && outcome.result->is_object() ? *outcome.result : Json::object();
            answer["success"] = true;
            if (boardNote) answer["named_board"] = toStd(*boardNote);
            co_return answer;
        }
        Json failed{{"error", toStd(outcome.error.isEmpty() ? QStringLiteral("The tool failed without saying why.")
                                                             : outcome.error)},
                    {"success", false}};
        // The structured failure travels next to the text when the tool gave one.
        if (outcome.failure) failed["failure"] = *outcome.failure;
        co_return failed;
    } catch (const std::exception &e) {
        co_return failedAnswer(QString::fromUtf8(e.what()));
    }
}

QCoro::Task<Json> LocalToolDispatcher::taskRoute(RunContext context, Json arguments, CallHooks hooks) {
    if (!_delegates.task) co_return failedAnswer(QStringLiteral("Background tasks are not available on this computer."));
    try {
        const std::optional<QString> model = routableAgentModel(hooks.model);
        // Copied out before the call below moves `context`: the order in which arguments are
        // evaluated is not fixed, so reading the id there could find a moved-from context.
        const QString conversationId = context.conversationId();
        auto running = _delegates.task(std::move(context), std::move(arguments), conversationId, model, hooks);
        co_return co_await std::move(running);
    } catch (const std::exception &e) {
        co_return failedAnswer(QString::fromUtf8(e.what()));
    }
}

QCoro::Task<Json> LocalToolDispatcher::codeRoute(RunContext context, Json arguments, CallHooks hooks) {
    // Starts as Off, so a missing state delegate gives the same answer as a switched-off agent.
    CodingAgentState state = CodingAgentState::Off;
    if (_delegates.codingAgentState) {
        auto reading = _delegates.codingAgentState();
        state = co_await std::move(reading);
    }
    // Every state but Ready ends here, with words that tell the model what to say to the user.
    // Only Ready goes on to the approval set-up.
    switch (state) {
    case CodingAgentState::Off:
        co_return failedAnswer(QStringLiteral(
            "The coding agent is switched off. Ask the user to turn on Coding in agent settings — it is one switch, "
            "and it downloads on first use. Do not try to do the job yourself instead."));
    case CodingAgentState::NotInstalled:
    case CodingAgentState::Installing:
        co_return failedAnswer(QStringLiteral(
            "The coding agent is still downloading. Tell the user it will be ready shortly and offer to pick this up "
            "then."));
    case CodingAgentState::Failed:
        // Another try cannot help where the app has nowhere to download the program from.
        if (_delegates.codingAgentFailure && _delegates.codingAgentFailure() == CodexRuntime::kNotDownloadable)
            co_return failedAnswer(QStringLiteral("The coding agent's program is not on this computer: ") +
                                   CodexRuntime::kNotDownloadable +
                                   QStringLiteral(". Tell the user exactly that. Do not try to do the job yourself instead."));
        co_return failedAnswer(QStringLiteral(
            "The coding agent did not finish installing. Ask the user to open agent settings and press Try again "
            "under Coding."));
    case CodingAgentState::Ready:
        break;
    }
    // Gathers what approvals need to know about this job: the conversation, the person's messages
    // and whether words from outside have been seen.
    ApprovalRun run;
    run.attended = true;
    run.tainted = devices().outsideWordsSeen;
    run.personsMessages = devices().personsMessages();
    run.conversationId = context.conversationId();
    if (!_delegates.code) co_return failedAnswer(QStringLiteral("The coding agent is not available on this computer."));
    try {
        // The approval run travels twice: inside the context, for code that looks it up there, and
        // as an argument for the delegate. These are separate copies, so what the delegate fills
        // in on its own does not show in the context's one.
        RunContext gated = context.with(RunContext::kApprovalRun, std::make_shared<const ApprovalRun>(run));
        const QString conversationId = context.conversationId();
        auto coding = _delegates.code(std::move(gated), std::move(arguments), conversationId, hooks, run);
        co_return co_await std::move(coding);
    } catch (const std::exception &e) {
        co_return failedAnswer(QString::fromUtf8(e.what()));
    }
}

} // namespace qh
