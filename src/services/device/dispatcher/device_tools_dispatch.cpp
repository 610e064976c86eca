// The single entry through which a tool runs on this computer (policy, card and scope first,
// then the tool's row), and the table of tools it looks the row up in.
#include <QHash>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <limits>
#include <stdexcept>
#include "platform/json_fields.h"
#include "services/device/approval/approval_gate.h"
#include "services/device/approval/device_policy.h"
#include "services/device/dispatcher/device_tool_names.h"
#include "services/device/dispatcher/device_tool_spec.h"
#include "services/device/dispatcher/device_tools.h"
#include "services/device/dispatcher/device_shell.h"
#include "services/device/approval/gate_outcome.h"
#include "services/device/dispatcher/approval_judge.h"
#include "services/device/dispatcher/device_browser.h"
#include "services/device/dispatcher/device_errands.h"
#include "services/device/dispatcher/library_tools.h"
#include "services/device/dispatcher/local_files_access.h"
#include "services/device/dispatcher/screen_capture.h"
#include "services/device/files/wipe_watch.h"
#include "services/mcp/mcp_registry.h"
#include "services/skills/skill_registry.h"

namespace qh {

namespace {
using namespace std::chrono_literals;

// A text argument: missing or null is empty; anything but text fails the call.
QString dispatchText(const Json &arguments, std::string_view key) {
    const Json *v = json::present(arguments, key);
    if (!v) return {};
    if (!v->is_string())
        throw std::invalid_argument("\"" + std::string(key) + "\" must be text");
    return json::string(v);
}

// The same, none when the argument is missing.
std::optional<QString> dispatchOptText(const Json &arguments, std::string_view key) {
    if (!json::present(arguments, key)) return std::nullopt;
    return dispatchText(arguments, key);
}

// A number argument, cut to a whole number; anything but a number fails the call.
qint64 dispatchNumber(const Json &arguments, std::string_view key, qint64 fallback) {
    const Json *v = json::present(arguments, key);
    if (!v) return fallback;
    if (!v->is_number()) throw std::invalid_argument("\"" + std::string(key) + "\" must be a number");
    return json::truncatedInt(v).value_or(fallback);
}

// "timeout_seconds" counts only as a whole number.
std::optional<int> dispatchTimeout(const Json &arguments) {
    const Json *v = json::present(arguments, "timeout_seconds");
    if (!v || !v->is_number_integer()) return std::nullopt;
    return int(std::clamp<qint64>(json::optInt(v).value_or(0), 0, std::numeric_limits<int>::max()));
}

Json refusal(const char *reason, const QString &error) {
    return Json{{"ok", false}, {"refused", reason}, {"error", toStd(error)}};
}

QString outOfScopeText(const QString &agent, const QString &grant) {
    return agent + QStringLiteral(" is not set up to use \"") + grant +
           QStringLiteral("\" on this computer. Do not retry it or look for another way — tell the user it is outside "
                          "this agent's tools, and that they can grant it in Settings if they want to.");
}

QString unknownAgentText(const QString &agent, const QString &grant) {
    return QStringLiteral("No agent \"") + agent + QStringLiteral("\" is set up on this computer, so \"") + grant +
           QStringLiteral("\" cannot run for it. Do not retry it or look for another way — tell the user.");
}

const char *kPreferredBrowserMessage =
    "For web tasks, use the enabled BrowserOS integration: load its tools with mcp_tools and call them with mcp_call; "
    "prefer its run tool. Name the session after the task, reuse the task's tabs (at most five), leave the user's "
    "tabs and saved results alone, and observe, act, then verify. If BrowserOS is disconnected, report it; do not "
    "fall back to browse, Chrome or Playwright. Quarnhold editors are not web tasks: open and drive them only with "
    "open_editor / ask_editor (Quarnhold places them in BrowserOS or its own managed browser automatically), and keep "
    "an existing editor job in its owning runtime.";
} // namespace

QCoro::Task<DeviceToolResult> DeviceTools::execute(QString tool, Json arguments, Progress onProgress,
                                                   ExecuteOptions options) {
    // Every handler that reads "attended" must see an unattended tool set as such.
    if (!answersHere() && !json::member(arguments, "attended")) arguments["attended"] = false;
    const std::optional<Json> requester = _requesterOf(arguments);
    const QString policyKey = _policyKeyFor(tool, arguments);

    bool alreadyAsked = false;
    bool forceAsk = false;
    if (options.remote) {
        DevicePolicy &policy = DevicePolicy::instance();
        co_await policy.load();
        const DevicePolicy::Mode mode = policy.effectiveMode(policyKey, requester);
        if (mode == DevicePolicy::Mode::Off)
            co_return DeviceToolResult::success(refusal("device_policy", _refusalFor(policyKey, requester)));
        const AskedDeviceStep step = mode == DevicePolicy::Mode::Ask ? askedDeviceStep(tool, arguments) : AskedDeviceStep::run;
        forceAsk = step == AskedDeviceStep::judgedBelow;
        if (step == AskedDeviceStep::card) {
            auto confirming = _confirmRemote(tool, arguments, requester);
            const AskOutcome outcome = co_await std::move(confirming);
            if (outcome == AskOutcome::unreachable)
                co_return DeviceToolResult::success(refusal(
                    "nobody_to_ask", QStringLiteral("This needs confirming on the user's phone or computer, and neither "
                                                    "could be reached. Ask them to open Quarnhold and try again.")));
            if (outcome == AskOutcome::denied)
                co_return DeviceToolResult::success(refusal(
                    "not_approved", QStringLiteral("The user did not approve using \"") + tool +
                                        QStringLiteral("\" on that computer.")));
            alreadyAsked = true;
        }
    }

    // One profile judges every scope of the call: the agent the call names, else the one this
    // tool set or its run acts for, else the active one.
    const QString ownAgent = !agentId.trimmed().isEmpty() ? agentId : options.runAgentId;
    const CallScope scope = _scopeFor(options.agentId, ownAgent);
    const QString grant = options.grantName.isEmpty() ? tool : options.grantName;
    if (!scope.known)
        co_return DeviceToolResult::success(refusal("out_of_scope", unknownAgentText(options.agentId->trimmed(), grant)));
    const DeviceToolSpec *row = findDeviceTool(tool);
    const bool scoped = !row || row->approval != DeviceApproval::unscoped;
    if (scope.profile && scoped && !scope.profile->allowsTool(grant))
        co_return DeviceToolResult::success(refusal("out_of_scope", outOfScopeText(scope.profile->name, grant)));

    try {
        auto dispatching = _dispatch(tool, std::move(arguments), std::move(onProgress), options, scope, requester,
                                     alreadyAsked, forceAsk);
        co_return co_await std::move(dispatching);
    } catch (const LocalFilesError &e) {
        co_return DeviceToolResult::failed(e.toolText());
    } catch (const std::invalid_argument &e) {
        co_return DeviceToolResult::failed(QStringLiteral("Invalid argument(s): ") + QString::fromUtf8(e.what()));
    } catch (const std::exception &e) {
        co_return DeviceToolResult::failed(QString::fromUtf8(e.what()));
    }
}

namespace {
namespace dt = device_tool;

DeviceToolResult answered(Json map) { return DeviceToolResult::success(std::move(map)); }

void progress(const DeviceToolCall &c, const Json &map) {
    if (c.onProgress) c.onProgress(map);
}

// ---- Handlers: each turns the call's arguments into one call of its handler ---------------
QCoro::Task<DeviceToolResult> screenOpen(DeviceToolCall c) {
    const std::optional<QString> source = dispatchOptText(c.arguments, "sourceId");
    const qint64 fps = dispatchNumber(c.arguments, "fps", 15);
    const qint64 maxSize = dispatchNumber(c.arguments, "maxSize", 1280);
    auto opening = c.tools.seams().screen->open(source, fps, maxSize);
    co_return answered(co_await std::move(opening));
}
QCoro::Task<DeviceToolResult> screenSources(DeviceToolCall c) {
    auto listing = c.tools.seams().screen->sources();
    Json sources = co_await std::move(listing);
    co_return answered(Json{{"sources", std::move(sources)}});
}
QCoro::Task<DeviceToolResult> screenAnswer(DeviceToolCall c) {
    auto answering =
        c.tools.seams().screen->answer(dispatchText(c.arguments, "sessionId"), dispatchText(c.arguments, "answer"));
    co_await std::move(answering);
    co_return answered(Json{{"ok", true}});
}
QCoro::Task<DeviceToolResult> screenClose(DeviceToolCall c) {
    auto closing = c.tools.seams().screen->close(dispatchText(c.arguments, "sessionId"));
    co_await std::move(closing);
    co_return answered(Json{{"ok", true}});
}
QCoro::Task<DeviceToolResult> renderComposition(DeviceToolCall c) {
    auto rendering = c.tools._renderComposition(std::move(c.arguments), std::move(c.onProgress), c.options.stop);
    co_return co_await std::move(rendering);
}
QCoro::Task<DeviceToolResult> exportProject(DeviceToolCall c) {
    auto exporting = c.tools._exportProject(std::move(c.arguments), std::move(c.onProgress));
    co_return co_await std::move(exporting);
}
QCoro::Task<DeviceToolResult> recordAppDemo(DeviceToolCall c) {
    auto recording = c.tools.seams().screen->recordAppDemo(std::move(c.arguments), std::move(c.onProgress));
    Json map = co_await std::move(recording);
    if (!json::member(map, "path") && !json::isTrue(map, "scout")) {
        const Json *error = json::present(map, "error");
        co_return DeviceToolResult::failed(error ? json::text(error) : QStringLiteral("recording failed"));
    }
    co_return answered(std::move(map));
}
QCoro::Task<DeviceToolResult> socialPostBrowser(DeviceToolCall c) {
    DeviceTools::PostingRun posting{c.options.approvedScheduledPost, c.options.approvedScheduledPostPayload,
                                    c.options.runConversationId};
    auto post = c.tools._socialPostBrowser(std::move(c.arguments), std::move(c.onProgress), c.options.remote,
                                              std::move(posting));
    co_return co_await std::move(post);
}
QCoro::Task<DeviceToolResult> linkedinSponsorBrowser(DeviceToolCall c) {
    auto sponsoring = c.tools._linkedinSponsorBrowser(std::move(c.arguments), std::move(c.onProgress));
    co_return co_await std::move(sponsoring);
}
QCoro::Task<DeviceToolResult> accountSignIn(DeviceToolCall c) {
    const QString platform = dispatchText(c.arguments, "platform");
    const QString account = dispatchText(c.arguments, "account");
    progress(c, Json{{"summary", "Waiting for you to sign in"},
                     {"detail", toStd(platform + QStringLiteral(" as ") + account)},
                     {"status", "running"}});
    auto signingIn = c.tools.seams().browser->signIn(platform, account);
    co_return answered(co_await std::move(signingIn));
}
QCoro::Task<DeviceToolResult> hyperframesAdd(DeviceToolCall c) {
    auto adding = c.tools._hyperframesAdd(std::move(c.arguments));
    co_return co_await std::move(adding);
}
QCoro::Task<DeviceToolResult> listBlocks(DeviceToolCall c) {
    auto listing = c.tools._listBlocks();
    co_return co_await std::move(listing);
}
QCoro::Task<DeviceToolResult> saveBlock(DeviceToolCall c) {
    auto saving = c.tools._saveBlock(std::move(c.arguments));
    co_return co_await std::move(saving);
}
QCoro::Task<DeviceToolResult> browserUse(DeviceToolCall c) {
    // The browser run hears the person's stop itself and has the worker stop there, so the step
    // counts as one that honours it: the agent is not told the run may still finish.
    const platform::Subscription honoured = c.options.honourStop ? c.options.honourStop() : platform::Subscription();
    auto browsing = c.tools._browserUse(std::move(c.arguments), std::move(c.onProgress), c.options.stop);
    co_return answered(co_await std::move(browsing));
}
QCoro::Task<DeviceToolResult> localFiles(DeviceToolCall c) {
    auto filing = c.tools._localFiles(std::move(c.arguments), c.requester, c.options.remote, c.alreadyAsked,
                                      c.forceAsk, c.options.runConversationId, c.options.stop, c.options.honourStop);
    co_return answered(co_await std::move(filing));
}
bool localFilesReads(const Json &arguments) {
    static const QSet<QString> readActions{QStringLiteral("list"), QStringLiteral("read"), QStringLiteral("search"),
                                           QStringLiteral("info")};
    return readActions.contains(json::text(arguments, "action").trimmed().toLower());
}
QCoro::Task<DeviceToolResult> openEditor(DeviceToolCall c) {
    auto opening = c.tools._openEditor(std::move(c.arguments), c.options.failureLedger);
    co_return co_await std::move(opening);
}
QCoro::Task<DeviceToolResult> closeEditor(DeviceToolCall c) {
    auto closing = c.tools._closeEditor(std::move(c.arguments));
    co_return co_await std::move(closing);
}
QCoro::Task<DeviceToolResult> fetchToLibrary(DeviceToolCall c) {
    auto fetching = c.tools._fetchToLibrary(std::move(c.arguments), std::move(c.onProgress));
    co_return co_await std::move(fetching);
}
QCoro::Task<DeviceToolResult> senseNow(DeviceToolCall c) {
    auto reading = c.tools.seams().errands->getJson(QStringLiteral("/api/v1/context-signals/now"));
    co_return answered(co_await std::move(reading));
}
QCoro::Task<DeviceToolResult> lifeDay(DeviceToolCall c) {
    // The model's date is a query value, never part of the address's structure.
    const QString date = dispatchText(c.arguments, "date").trimmed();
    QString path = QStringLiteral("/api/v1/life-track/day");
    if (!date.isEmpty()) path += QStringLiteral("?date=") + QString::fromLatin1(QUrl::toPercentEncoding(date));
    auto reading = c.tools.seams().errands->getJson(path);
    co_return answered(co_await std::move(reading));
}
QCoro::Task<DeviceToolResult> mcpTools(DeviceToolCall c) {
    auto listing = McpRegistry::instance().toolsFor(dispatchText(c.arguments, "app").trimmed());
    co_return answered(co_await std::move(listing));
}
QCoro::Task<DeviceToolResult> readSkill(DeviceToolCall c) {
    auto reading = c.tools._readSkill(std::move(c.arguments), c.scope);
    co_return answered(co_await std::move(reading));
}
QCoro::Task<DeviceToolResult> mcpCall(DeviceToolCall c) {
    // The app scope is the call's own profile, the one that passed the tool scope.
    DeviceTools::McpCallContext context;
    if (c.scope.profile) context.scope = DeviceTools::AppScope{c.scope.profile->name, c.scope.profile->mcpApps};
    context.approvalRun = c.tools._approvalRun(c.arguments, c.requester, c.options.remote, c.options.runConversationId);
    context.activityId = c.options.activityId;
    context.sponsorTakeover = c.options.sponsorTakeover;
    context.approvedScheduledPost = c.options.approvedScheduledPost;
    context.stop = c.options.stop;
    auto calling =
        c.tools.seams().mcp->call(std::move(c.arguments), std::move(c.onProgress), c.options.remote, std::move(context));
    co_return co_await std::move(calling);
}
QCoro::Task<DeviceToolResult> notifyUser(DeviceToolCall c) {
    auto pinging = c.tools._notifyUser(std::move(c.arguments), c.options);
    co_return answered(co_await std::move(pinging));
}
QCoro::Task<DeviceToolResult> installFromUrl(DeviceToolCall c) {
    const QString url = dispatchText(c.arguments, "url").trimmed();
    ApprovalRun run = c.tools._approvalRun(c.arguments, c.requester, c.options.remote, c.options.runConversationId);
    run.stop = c.options.stop;
    run.honourStop = c.options.honourStop;
    auto installing = c.tools.seams().errands->installFromUrl(url, std::move(run));
    co_return answered(co_await std::move(installing));
}
QCoro::Task<DeviceToolResult> shellRow(DeviceToolCall c, bool python) {
    auto running = c.tools._shellRow(python, std::move(c.arguments), std::move(c.onProgress), c.requester,
                                     c.options.remote, c.forceAsk, c.options.runConversationId, c.options.stop);
    co_return answered(co_await std::move(running));
}
QCoro::Task<DeviceToolResult> runCommand(DeviceToolCall c) { return shellRow(std::move(c), false); }
QCoro::Task<DeviceToolResult> runPython(DeviceToolCall c) { return shellRow(std::move(c), true); }
QCoro::Task<DeviceToolResult> musicControl(DeviceToolCall c) {
    auto controlling = c.tools.seams().errands->musicControl(std::move(c.arguments));
    co_return answered(co_await std::move(controlling));
}
QCoro::Task<DeviceToolResult> librarySearch(DeviceToolCall c) {
    auto searching = c.tools.seams().library->search(std::move(c.arguments));
    co_return answered(co_await std::move(searching));
}
QCoro::Task<DeviceToolResult> libraryThumb(DeviceToolCall c) {
    auto thumbing = c.tools.seams().library->thumb(std::move(c.arguments));
    co_return answered(co_await std::move(thumbing));
}
QCoro::Task<DeviceToolResult> libraryPromote(DeviceToolCall c) {
    auto promoting = c.tools.seams().library->promote(std::move(c.arguments));
    co_return answered(co_await std::move(promoting));
}

using A = DeviceApproval;

// The one table of device tools, in the order they are advertised to other devices.
QList<DeviceToolSpec> buildDeviceTools() {
    return {
        {dt::kActivityCoordinator, A::policy, nullptr},
        {dt::kRenderComposition, A::policy, renderComposition},
        {dt::kExportProject, A::policy, exportProject},
        {dt::kRecordAppDemo, A::policy, recordAppDemo},
        {dt::kHyperframesAdd, A::policy, hyperframesAdd},
        {dt::kLibrarySearch, A::read, librarySearch},
        {dt::kLibraryThumb, A::read, libraryThumb},
        {dt::kLibraryPromote, A::policy, libraryPromote},
        {dt::kListBlocks, A::read, listBlocks},
        {dt::kSaveBlock, A::policy, saveBlock},
        {dt::kBrowserUse, A::policy, browserUse},
        {dt::kSocialPostBrowser, A::policy, socialPostBrowser},
        {dt::kAccountSignIn, A::policy, accountSignIn},
        {dt::kLinkedinSponsorBrowser, A::policy, linkedinSponsorBrowser},
        {dt::kLocalFiles, A::gate, localFiles, true, localFilesReads},
        {dt::kOpenEditor, A::policy, openEditor},
        {dt::kCloseEditor, A::policy, closeEditor},
        {dt::kFetchToLibrary, A::policy, fetchToLibrary},
        {dt::kMcpTools, A::read, mcpTools},
        {dt::kMcpCall, A::policy, mcpCall},
        {dt::kComputerUse, A::policy, nullptr},
        {dt::kScreenOpen, A::policy, screenOpen},
        {dt::kScreenSources, A::policy, screenSources},
        {dt::kScreenAnswer, A::policy, screenAnswer},
        {dt::kScreenClose, A::policy, screenClose},
        {dt::kReadSkill, A::read, readSkill},
        {dt::kInstallFromUrl, A::policy, installFromUrl},
        {dt::kNotifyUser, A::read, notifyUser},
        {dt::kRunCommand, A::gate, runCommand},
        {dt::kRunPython, A::gate, runPython},
        {dt::kMusicControl, A::unscoped, musicControl},
        {dt::kSenseNow, A::policy, senseNow, false},
        {dt::kLifeDay, A::policy, lifeDay, false},
    };
}
} // namespace

const QList<DeviceToolSpec> &deviceToolSpecs() {
    static const QList<DeviceToolSpec> rows = buildDeviceTools();
    return rows;
}

const DeviceToolSpec *findDeviceTool(const QString &name) {
    static const QHash<QString, const DeviceToolSpec *> byName = [] {
        QHash<QString, const DeviceToolSpec *> out;
        for (const DeviceToolSpec &row : deviceToolSpecs()) {
            if (out.contains(row.name)) qFatal("device tools: %s is written twice", qPrintable(row.name));
            out.insert(row.name, &row);
        }
        return out;
    }();
    return byName.value(name, nullptr);
}

QCoro::Task<DeviceToolResult> DeviceTools::_dispatch(QString tool, Json arguments, Progress onProgress,
                                                     ExecuteOptions options, CallScope scope,
                                                     std::optional<Json> requester, bool alreadyAsked, bool forceAsk) {
    const DeviceToolSpec *row = findDeviceTool(tool);
    if (!row || !row->handler) co_return DeviceToolResult::failed(QStringLiteral("unknown device tool: ") + tool);
    auto handling = row->handler(DeviceToolCall{*this, std::move(arguments), std::move(onProgress), std::move(options),
                                                 std::move(scope), std::move(requester), alreadyAsked, forceAsk});
    co_return co_await std::move(handling);
}

QCoro::Task<Json> DeviceTools::_browserUse(Json arguments, Progress onProgress,
                                            std::shared_ptr<platform::CancelSignal> stop) {
    auto listing = McpRegistry::instance().advertisedApps();
    const Json apps = co_await std::move(listing);
    if (const std::optional<QString> pick = preferredBrowserApp(apps))
        co_return Json{{"ok", false},
                       {"code", "preferred_browser"},
                       {"app", toStd(*pick)},
                       {"message", kPreferredBrowserMessage},
                       {"next", "mcp_tools"}};
    auto running = _seams.browser->run(std::move(arguments), std::move(onProgress), std::move(stop));
    co_return co_await std::move(running);
}

QCoro::Task<Json> DeviceTools::_readSkill(Json arguments, CallScope scope) {
    const QString name = dispatchText(arguments, "name").trimmed();
    // The call's own profile, the same one that passed the tool scope.
    if (scope.profile && !scope.profile->allowsSkill(name))
        co_return refusal("out_of_scope", scope.profile->name + QStringLiteral(" is not set up to use the \"") + name +
                                              QStringLiteral("\" skill. Do not retry it — tell the user they can grant "
                                                             "it in Settings."));
    auto reading = SkillRegistry::instance().readSkill(name);
    co_return co_await std::move(reading);
}

QCoro::Task<Json> DeviceTools::_localFiles(Json arguments, std::optional<Json> requester, bool remote,
                                           bool alreadyAsked, bool forceAsk, QString runConversationId,
                                           std::shared_ptr<platform::CancelSignal> stop,
                                           std::function<platform::Subscription()> honourStop) {
    const QString action = dispatchText(arguments, "action").trimmed();
    const ApprovalFacts facts = _seams.files->facts(action, arguments, _probe());
    const bool deleting = action == QLatin1String("delete");
    const QString path = json::text(arguments, "path");
    const bool asked = alreadyAsked || (deleting && wipeWatch().batchAllowed(path));
    ApprovalRun run = _approvalRun(arguments, requester, remote, runConversationId);
    run.stop = std::move(stop);
    run.honourStop = std::move(honourStop);
    auto checking = _seams.judge->gate(facts, run, QStringLiteral("files"), asked, forceAsk);
    const GateOutcome outcome = co_await std::move(checking);
    // A stopped wait answers {"approval": "stopped"}; the loop gives the step its stopped result,
    // which the honoured stop keeps from saying the step may still finish.
    if (!outcome.allows) co_return outcome.toToolResult(Json::object());
    // A wipe the person allowed, on a card or in their own words, lets the rest of its batch
    // through without asking again.
    const bool personSaidYes = outcome.answer.has_value() || outcome.saidAlready;
    if (personSaidYes && facts.approvalClass == ApprovalClass::wipe && deleting) wipeWatch().allowBatch(path);
    auto executing = _seams.files->execute(action, std::move(arguments));
    Json map = co_await std::move(executing);
    _noteDone(facts);
    co_return map;
}

QCoro::Task<Json> DeviceTools::_notifyUser(Json arguments, ExecuteOptions options) {
    QString conversation = json::text(arguments, "_conversation_id").trimmed();
    if (conversation.isEmpty()) conversation = options.runConversationId;

    QString loopId = dispatchText(arguments, "activity_id").trimmed();
    static const QString runPrefix = QStringLiteral("chat_run_");
    if (loopId.isEmpty() && conversation.startsWith(runPrefix)) loopId = conversation.mid(runPrefix.size());

    Json pickable = Json::array();
    if (const Json *list = json::present(arguments, "options")) {
        if (!list->is_array()) throw std::invalid_argument("\"options\" must be a list");
        for (const Json &item : *list) {
            const QString text = json::text(&item).trimmed();
            if (!text.isEmpty()) pickable.push_back(toStd(text));
        }
    }

    QString agent = options.agentId ? *options.agentId : QString();
    if (agent.isEmpty()) agent = agentId;
    if (agent.isEmpty()) agent = options.runAgentId;

    Json ping{{"title", toStd(dispatchText(arguments, "title").trimmed())},
              {"body", toStd(dispatchText(arguments, "body").trimmed())}};
    if (const std::optional<QString> route = dispatchOptText(arguments, "route")) ping["route"] = toStd(route->trimmed());
    if (!pickable.empty()) ping["options"] = std::move(pickable);
    if (!loopId.isEmpty()) ping["loop_id"] = toStd(loopId);
    if (!conversation.isEmpty()) ping["conversation_id"] = toStd(conversation);
    ping["ask"] = json::isTrue(arguments, "ask");
    if (const std::optional<QString> label = dispatchOptText(arguments, "reply_label"))
        ping["reply_label"] = toStd(label->trimmed());
    if (!agent.isEmpty()) ping["agent_id"] = toStd(agent);
    auto sending = _seams.errands->ping(std::move(ping));
    co_return co_await std::move(sending);
}

QCoro::Task<Json> DeviceTools::_shellRow(bool python, Json arguments, Progress onProgress,
                                         std::optional<Json> requester, bool remote, bool forceAsk,
                                         QString runConversationId, std::shared_ptr<platform::CancelSignal> stop) {
    DeviceShell::Call call;
    call.stop = std::move(stop);
    call.code = python ? dispatchText(arguments, "code") : dispatchText(arguments, "command").trimmed();
    if (const std::optional<QString> cwd = dispatchOptText(arguments, "cwd")) call.cwd = cwd->trimmed();
    call.timeoutSeconds = dispatchTimeout(arguments);
    call.run = _approvalRun(arguments, requester, remote, runConversationId);
    call.forceAsk = forceAsk;
    call.probe = _probe();
    call.onDone = [this](const ApprovalFacts &facts) { _noteDone(facts); };
    if (!python && onProgress)
        call.onOutput = [onProgress](const QString &line) {
            onProgress(Json{{"summary", "Running"}, {"detail", toStd(line)}, {"status", "running"}});
        };
    const std::shared_ptr<DeviceShell> runner = shellInUse();
    const auto &entry = runner ? (python ? runner->python : runner->run) : std::function<QCoro::Task<Json>(DeviceShell::Call)>();
    if (!entry)
        throw std::runtime_error(python ? "\"run_python\" is not available on this computer yet."
                                        : "\"run_command\" is not available on this computer yet.");
    auto running = entry(std::move(call));
    co_return co_await std::move(running);
}

} // namespace qh
