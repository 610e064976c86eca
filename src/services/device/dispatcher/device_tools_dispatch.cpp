// The single entry through which a tool runs on this computer: policy, card and scope first,
// then the tool's row.
#include <QUrl>
#include <algorithm>
#include <limits>
#include <stdexcept>
#include "base/http/api_client.h"
#include "platform/json_fields.h"
#include "services/device/approval/approval_gate.h"
#include "services/device/approval/device_policy.h"
#include "services/device/dispatcher/device_tools.h"
#include "services/device/approval/gate_outcome.h"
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
    if (!attended && !json::member(arguments, "attended")) arguments["attended"] = false;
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
    if (scope.profile && tool != QLatin1String("music_control") && !scope.profile->allowsTool(grant))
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

QCoro::Task<DeviceToolResult> DeviceTools::_dispatch(QString tool, Json arguments, Progress onProgress,
                                                     ExecuteOptions options, CallScope scope,
                                                     std::optional<Json> requester, bool alreadyAsked, bool forceAsk) {
    const auto answer = [](Json map) { return DeviceToolResult::success(std::move(map)); };
    const auto progress = [&onProgress](const Json &map) {
        if (onProgress) onProgress(map);
    };
    const bool remote = options.remote;
    const QString run = options.runConversationId;

    if (tool == QLatin1String("android_screen_open")) {
        const std::optional<QString> source = dispatchOptText(arguments, "sourceId");
        const qint64 fps = dispatchNumber(arguments, "fps", 15);
        const qint64 maxSize = dispatchNumber(arguments, "maxSize", 1280);
        auto opening = _viaScreenOpen(source, fps, maxSize);
        co_return answer(co_await std::move(opening));
    }
    if (tool == QLatin1String("android_screen_sources")) {
        auto listing = _viaScreenSources();
        Json sources = co_await std::move(listing);
        co_return answer(Json{{"sources", std::move(sources)}});
    }
    if (tool == QLatin1String("android_screen_answer")) {
        auto answering = _viaScreenAnswer(dispatchText(arguments, "sessionId"), dispatchText(arguments, "answer"));
        co_await std::move(answering);
        co_return answer(Json{{"ok", true}});
    }
    if (tool == QLatin1String("android_screen_close")) {
        auto closing = _viaScreenClose(dispatchText(arguments, "sessionId"));
        co_await std::move(closing);
        co_return answer(Json{{"ok", true}});
    }
    if (tool == QLatin1String("render_composition")) {
        auto rendering = _viaRenderComposition(std::move(arguments), std::move(onProgress), options.stop);
        co_return co_await std::move(rendering);
    }
    if (tool == QLatin1String("export_project")) {
        auto exporting = _viaExportProject(std::move(arguments), std::move(onProgress));
        co_return co_await std::move(exporting);
    }
    if (tool == QLatin1String("record_app_demo")) {
        auto recording = _viaRecordAppDemo(std::move(arguments), std::move(onProgress));
        Json map = co_await std::move(recording);
        if (!json::member(map, "path") && !json::isTrue(map, "scout")) {
            const Json *error = json::present(map, "error");
            co_return DeviceToolResult::failed(error ? json::text(error) : QStringLiteral("recording failed"));
        }
        co_return answer(std::move(map));
    }
    if (tool == QLatin1String("social_post_browser")) {
        PostingRun posting{options.approvedScheduledPost, options.approvedScheduledPostPayload, run};
        auto post = _viaSocialPostBrowser(std::move(arguments), std::move(onProgress), remote, std::move(posting));
        co_return co_await std::move(post);
    }
    if (tool == QLatin1String("linkedin_sponsor_browser")) {
        auto sponsoring = _viaLinkedinSponsorBrowser(std::move(arguments), std::move(onProgress));
        co_return co_await std::move(sponsoring);
    }
    if (tool == QLatin1String("account_sign_in")) {
        const QString platform = dispatchText(arguments, "platform");
        const QString account = dispatchText(arguments, "account");
        progress(Json{{"summary", "Waiting for you to sign in"},
                      {"detail", toStd(platform + QStringLiteral(" as ") + account)},
                      {"status", "running"}});
        auto signingIn = _viaAccountSignIn(platform, account);
        co_return answer(co_await std::move(signingIn));
    }
    if (tool == QLatin1String("hyperframes_add")) {
        auto adding = _viaHyperframesAdd(std::move(arguments));
        co_return co_await std::move(adding);
    }
    if (tool == QLatin1String("list_blocks")) {
        auto listing = _viaListBlocks();
        co_return co_await std::move(listing);
    }
    if (tool == QLatin1String("save_block")) {
        auto saving = _viaSaveBlock(std::move(arguments));
        co_return co_await std::move(saving);
    }
    if (tool == QLatin1String("browser_use")) {
        auto browsing = _browserUse(std::move(arguments), std::move(onProgress));
        co_return answer(co_await std::move(browsing));
    }
    if (tool == QLatin1String("local_files")) {
        auto filing = _localFiles(std::move(arguments), requester, remote, alreadyAsked, forceAsk, run);
        co_return answer(co_await std::move(filing));
    }
    if (tool == QLatin1String("open_editor")) {
        auto opening = _viaOpenEditor(std::move(arguments), options.failureLedger);
        co_return co_await std::move(opening);
    }
    if (tool == QLatin1String("close_editor")) {
        auto closing = _viaCloseEditor(std::move(arguments));
        co_return co_await std::move(closing);
    }
    if (tool == QLatin1String("fetch_to_library")) {
        auto fetching = _viaFetchToLibrary(std::move(arguments), std::move(onProgress));
        co_return co_await std::move(fetching);
    }
    if (tool == QLatin1String("sense_now")) {
        auto reading = _getJson(QStringLiteral("/api/v1/context-signals/now"));
        co_return answer(co_await std::move(reading));
    }
    if (tool == QLatin1String("life_day")) {
        // The model's date is a query value, never part of the address's structure.
        const QString date = dispatchText(arguments, "date").trimmed();
        QString path = QStringLiteral("/api/v1/life-track/day");
        if (!date.isEmpty()) path += QStringLiteral("?date=") + QString::fromLatin1(QUrl::toPercentEncoding(date));
        auto reading = _getJson(path);
        co_return answer(co_await std::move(reading));
    }
    if (tool == QLatin1String("mcp_tools")) {
        auto listing = McpRegistry::instance().toolsFor(dispatchText(arguments, "app").trimmed());
        co_return answer(co_await std::move(listing));
    }
    if (tool == QLatin1String("read_skill")) {
        auto reading = _readSkill(std::move(arguments), scope);
        co_return answer(co_await std::move(reading));
    }
    if (tool == QLatin1String("mcp_call")) {
        // The app scope is the call's own profile, the one that passed the tool scope.
        McpCallContext context;
        if (scope.profile) context.scope = AppScope{scope.profile->name, scope.profile->mcpApps};
        context.approvalRun = _approvalRun(arguments, requester, remote, run);
        auto calling = _viaMcpCall(std::move(arguments), std::move(onProgress), remote, std::move(context));
        co_return co_await std::move(calling);
    }
    if (tool == QLatin1String("notify_user")) {
        auto pinging = _notifyUser(std::move(arguments), options);
        co_return answer(co_await std::move(pinging));
    }
    if (tool == QLatin1String("install_from_url")) {
        const QString url = dispatchText(arguments, "url").trimmed();
        auto installing = _viaInstallFromUrl(url, _approvalRun(arguments, requester, remote, run));
        co_return answer(co_await std::move(installing));
    }
    if (tool == QLatin1String("run_command") || tool == QLatin1String("run_python")) {
        auto running = _shellRow(tool == QLatin1String("run_python"), std::move(arguments), std::move(onProgress),
                                 requester, remote, forceAsk, run);
        co_return answer(co_await std::move(running));
    }
    if (tool == QLatin1String("music_control")) {
        auto controlling = _viaMusicControl(std::move(arguments));
        co_return answer(co_await std::move(controlling));
    }
    if (tool == QLatin1String("library_search")) {
        auto searching = _viaLibrarySearch(std::move(arguments));
        co_return answer(co_await std::move(searching));
    }
    if (tool == QLatin1String("library_thumb")) {
        auto thumbing = _viaLibraryThumb(std::move(arguments));
        co_return answer(co_await std::move(thumbing));
    }
    if (tool == QLatin1String("library_promote")) {
        auto promoting = _viaLibraryPromote(std::move(arguments));
        co_return answer(co_await std::move(promoting));
    }
    co_return DeviceToolResult::failed(QStringLiteral("unknown device tool: ") + tool);
}

QCoro::Task<Json> DeviceTools::_browserUse(Json arguments, Progress onProgress) {
    auto listing = McpRegistry::instance().advertisedApps();
    const Json apps = co_await std::move(listing);
    if (const std::optional<QString> pick = preferredBrowserApp(apps))
        co_return Json{{"ok", false},
                       {"code", "preferred_browser"},
                       {"app", toStd(*pick)},
                       {"message", kPreferredBrowserMessage},
                       {"next", "mcp_tools"}};
    auto running = _viaBrowserRun(std::move(arguments), std::move(onProgress));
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
                                           bool alreadyAsked, bool forceAsk, QString runConversationId) {
    const QString action = dispatchText(arguments, "action").trimmed();
    const ApprovalFacts facts = _viaLocalFilesFacts(action, arguments, _probe());
    const bool deleting = action == QLatin1String("delete");
    const QString path = json::text(arguments, "path");
    const bool asked = alreadyAsked || (deleting && wipeWatch().batchAllowed(path));
    const ApprovalRun run = _approvalRun(arguments, requester, remote, runConversationId);
    auto checking = _viaGate(facts, run, QStringLiteral("files"), asked, forceAsk);
    const GateOutcome outcome = co_await std::move(checking);
    // No stop reaches this gate, so a stopped answer carries no loop result of its own.
    if (!outcome.allows) co_return outcome.toToolResult(Json::object());
    // A wipe the person allowed, on a card or in their own words, lets the rest of its batch
    // through without asking again.
    const bool personSaidYes = outcome.answer.has_value() || outcome.saidAlready;
    if (personSaidYes && facts.approvalClass == ApprovalClass::wipe && deleting) wipeWatch().allowBatch(path);
    auto executing = _viaLocalFilesExecute(action, std::move(arguments));
    Json map = co_await std::move(executing);
    _noteDone(facts);
    co_return map;
}

QCoro::Task<Json> DeviceTools::_notifyUser(Json arguments, ExecuteOptions options) {
    QString conversation = json::text(arguments, "_conversation_id").trimmed();
    if (conversation.isEmpty()) conversation = conversationId;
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
    ping["ask"] = json::isTrue(arguments, "ask");
    if (const std::optional<QString> label = dispatchOptText(arguments, "reply_label"))
        ping["reply_label"] = toStd(label->trimmed());
    if (!agent.isEmpty()) ping["agent_id"] = toStd(agent);
    auto sending = _viaUserPing(std::move(ping));
    co_return co_await std::move(sending);
}

QCoro::Task<Json> DeviceTools::_shellRow(bool python, Json arguments, Progress onProgress,
                                         std::optional<Json> requester, bool remote, bool forceAsk,
                                         QString runConversationId) {
    DeviceShell::Call call;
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

QCoro::Task<Json> DeviceTools::_getJson(QString path) {
    try {
        auto getting = ApiClient::get(path, {}, std::chrono::milliseconds(20s));
        const ApiClient::Response response = co_await std::move(getting);
        if (response.status == 200) {
            Json decoded = parseJson(response.body);
            if (decoded.is_object()) co_return decoded;
            co_return Json{{"ok", false}, {"data", std::move(decoded)}};
        }
        co_return Json{{"ok", false},
                       {"error", toStd(QStringLiteral("server returned ") + QString::number(response.status))},
                       {"_note", "You could not read this. Say you cannot see it — never guess, and never report "
                                 "not-knowing as if it were a fact about them."}};
    } catch (const std::exception &e) {
        co_return Json{{"ok", false}, {"error", e.what()}, {"_note", "You could not read this. Say you cannot see it."}};
    }
}

} // namespace qh
