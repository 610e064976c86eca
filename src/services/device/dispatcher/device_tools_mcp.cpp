/*
 * Runs one tool of an MCP app for the agent and returns its answer as a device tool result. The
 * call passes through a fixed row of gates: agent scope, secrets, campaign spending, page scripts,
 * a known app name and lastly the person's approval, and a gate that says no ends the call before
 * the tool has run. What the approval step weighs comes from the caller's context or is built from
 * the call's own arguments. After the tool has run, its result goes to the shared browser guard,
 * and then any media in it is filed, before it is returned.
 */
#include "services/device/dispatcher/device_tools.h"
#include "platform/json_fields.h"
#include "services/creative/creative_media_ingest.h"
#include "services/device/browser/browser_secret_guard.h"
#include "services/device/approval/mcp_approval.h"
#include "services/mcp/mcp_registry.h"
#include "services/device/browser/social_post_browser.h"
#include "services/device/browser/linkedin_sponsor_browser.h"

namespace qh {

namespace {

Json mcpProgress(const QString &summary, const QString &detail, const QString &status) {
    return Json{{"summary", toStd(summary)}, {"detail", toStd(detail)}, {"status", toStd(status)}};
}

// A refusal travels as a successful tool result with ok set to false, so the caller gets a normal
// answer with a readable error. The key and value pair gives the reason in a fixed form, such as
// refused: out_of_scope or approval: denied.
DeviceToolResult mcpRefusal(const char *key, const char *value, const QString &error) {
    return DeviceToolResult::success(Json{{"ok", false}, {key, value}, {"error", toStd(error)}});
}

// The approval run when the dispatcher gave none: the call's own attended flag, requester and
// conversation, and whether outside words reached the run.
ApprovalRun mcpRunOf(const DeviceTools &tools, const Json &arguments, bool remote) {
    ApprovalRun run;
    // All three conditions must hold: someone answers here, the call is not remote, and the
    // arguments do not say attended is false. Leaving the flag out therefore does not make the run
    // unattended.
    run.attended = tools.answersHere() && !remote && !json::isFalse(arguments, "attended");
    const Json *requester = json::object(json::member(arguments, "requester"));
    if (requester) run.requester = *requester;
    // An explicit outside_words overrides trusted. A requester with only trusted: false taints the
    // run, but trusted: false together with outside_words: false does not. A requester with
    // neither flag adds no taint.
    const bool requesterTaints =
        requester && (json::isTrue(*requester, "outside_words") ||
                      (json::isFalse(*requester, "trusted") && !json::isFalse(*requester, "outside_words")));
    run.tainted = tools.outsideWordsSeen || requesterTaints;
    run.personsMessages = tools.personsMessages();
    // A blank or missing id leaves the run's default conversation in place instead of storing an
    // empty string.
    QString conversation = json::string(arguments, "_conversation_id").trimmed();
    if (!conversation.isEmpty()) run.conversationId = conversation;
    if (!tools.agentId.isEmpty()) run.agentId = tools.agentId;
    return run;
}

} // namespace

// Arguments, callback and context are taken by value because the coroutine suspends several times
// and still needs them afterwards. The object itself is not kept alive by this, so it must outlive
// the returned task.
QCoro::Task<DeviceToolResult> DeviceTools::_mcpCall(Json arguments, Progress onProgress, bool remote,
                                                    McpCallContext context) {
    const QString app = json::text(arguments, "app").trimmed();
    const QString tool = json::text(arguments, "tool").trimmed();
    // Missing or non-object arguments become an empty object. The same copy is checked, shown for
    // approval and later sent to the tool, so what was approved is what runs.
    const Json *given = json::object(json::member(arguments, "arguments"));
    const Json toolArguments = given ? *given : Json::object();
    auto progress = [&onProgress](const Json &map) {
        if (onProgress) onProgress(map);
    };

    // No scope, or a scope without an app list, means no limit here. A list that is present but
    // empty refuses every app.
    if (context.scope && context.scope->mcpApps && !context.scope->mcpApps->contains(app))
        co_return mcpRefusal("refused", "out_of_scope",
                             context.scope->agentName + QStringLiteral(" is not set up to use \"") + app +
                                 QStringLiteral("\". Do not retry it or look for another route — tell the user, and that they can grant it in Settings."));

    BrowserSecretGuard &pages = BrowserSecretGuard::instance();
    // The agent never types passwords, codes or payment details: the person does.
    if (const std::optional<QString> handOver = pages.check(app, tool, toolArguments)) {
        progress(mcpProgress(QStringLiteral("Handed to you"),
                             QStringLiteral("The agent does not type passwords, codes or payment details."),
                             QStringLiteral("completed")));
        co_return mcpRefusal("refused", "hand_over", *handOver);
    }
    // In LinkedIn Campaign Manager the agent never launches or changes what a campaign spends,
    // and runs no page scripts while it finishes a stuck sponsoring step by hand.
    if (const std::optional<QString> refusal = LinkedInSponsorBrowser::spendControlRefusal(
            tool, toolArguments, pages.pageUrl(app, toolArguments), pages.targetText(app, toolArguments)))
        co_return mcpRefusal("refused", "spend_control", *refusal);
    if (const std::optional<QString> refusal =
            LinkedInSponsorBrowser::takeoverScriptRefusal(app, tool, context.sponsorTakeover))
        co_return mcpRefusal("refused", "no_scripts", *refusal);
    McpRegistry &registry = mcpRegistry ? *mcpRegistry : McpRegistry::instance();
    // A call that names no app this computer has is answered before any card: a card about an
    // app called "" asks the person about nothing.
    auto listing = registry.configuredKeys();
    const QStringList keys = co_await std::move(listing);
    if (app.isEmpty())
        co_return DeviceToolResult::success(
            Json{{"ok", false},
                 {"error", toStd(QStringLiteral("No app was named: \"app\" must be the key of an MCP app on this computer (") +
                                 (keys.isEmpty() ? QStringLiteral("there are none") : keys.join(QStringLiteral(", "))) +
                                 QStringLiteral("). mcp_tools lists their tools."))}});
    if (!keys.contains(app))
        co_return DeviceToolResult::success(
            Json{{"ok", false}, {"error", toStd(QStringLiteral("No app called \"") + app + QStringLiteral("\" is configured on this computer."))}});

    // A tool's annotations are known only once its app listed its tools: read them first, so
    // that a destructive tool is not judged by its name alone on the app's first call.
    if (!registry.annotationsFor(app, tool) && registry.descriptionFor(app, tool).isEmpty()) {
        // The returned list is dropped, because the call is made for what the registry remembers
        // from it. A tool that already has annotations or a description skips this. If neither
        // turns up, approval goes ahead with what little is known.
        auto listing = registry.toolsFor(app);
        co_await std::move(listing);
    }
    // A run from the context replaces the built one entirely. The two are not merged, so attended
    // and requester in the arguments then have no effect.
    const ApprovalRun run = context.approvalRun ? *context.approvalRun : mcpRunOf(*this, arguments, remote);
    McpApproval::Call call;
    call.agentId = agentId.isEmpty() ? std::nullopt : std::optional<QString>(agentId);
    call.annotations = registry.annotationsFor(app, tool);
    call.app = app;
    call.arguments = toolArguments;
    call.attended = run.attended;
    call.conversationId = run.conversationId;
    call.description = registry.descriptionFor(app, tool);
    const bool attendedCall = run.attended;
    // The copied progress function still refers to onProgress in this coroutine's frame, so the
    // callback may be used only while this call is running.
    call.onAsked = [progress, attendedCall](const QString &id, const QString &what, const QString &target) {
        Json map = mcpProgress(QStringLiteral("Needs your approval"),
                               attendedCall ? target
                                            : target + QStringLiteral("\nAnswer it in the Quarnhold app on your phone or computer."),
                               QStringLiteral("approval_required"));
        map["approval_id"] = toStd(id);
        map["approval_action"] = toStd(what);
        map["approval_detail"] = toStd(target);
        progress(map);
    };
    call.pageUrl = pages.pageUrl(app, toolArguments);
    call.targetText = pages.targetText(app, toolArguments);
    call.personsMessages = run.personsMessages;
    call.requester = run.requester;
    call.tainted = run.tainted;
    // Only remote calls set their own limit, 165 seconds; others keep the default of the approval
    // call.
    if (remote) call.timeout = std::chrono::seconds(165);
    call.tool = tool;
    call.approvedScheduledPost = context.approvedScheduledPost;
    call.stop = context.stop;
    // The call is moved away here, so none of its fields may be read below this line.
    auto guarding = McpApproval::guard(std::move(call), _mcpApprovalGate);
    const McpApprovalOutcome outcome = co_await std::move(guarding);

    // A call that needed no question reports no approval progress at all.
    if (outcome.asked) {
        if (outcome.approved)
            progress(mcpProgress(QStringLiteral("Approved"), QStringLiteral("Running ") + tool + QStringLiteral(" in ") + app,
                                 QStringLiteral("completed")));
        else if (outcome.unreachable)
            progress(mcpProgress(QStringLiteral("Not approved"),
                                 QStringLiteral("Nobody could be asked: no phone or computer was reached"),
                                 QStringLiteral("completed")));
        else
            progress(mcpProgress(QStringLiteral("Not approved"),
                                 QStringLiteral("The request to run ") + tool + QStringLiteral(" in ") + app +
                                     QStringLiteral(" was declined or timed out"),
                                 QStringLiteral("completed")));
    }
    // Checked before the timeout, so an outcome that is both unreachable and timed out is reported
    // as nobody_to_ask.
    if (outcome.unreachable)
        co_return mcpRefusal("refused", "nobody_to_ask",
                             QStringLiteral("This step needs the person's OK, and neither their phone nor their computer could be reached, so nothing was done. Tell them, and ask them to open Quarnhold (with notifications on) and try again."));
    if (!outcome.approved && outcome.timedOut)
        co_return mcpRefusal("approval", "timed_out",
                             QStringLiteral("Nobody answered the approval for \"") + tool + QStringLiteral("\" in ") + app +
                                 QStringLiteral(" in time, so nothing was done. Tell the person it is waiting for their OK and ask them to say when they are ready; do not do it another way."));
    if (!outcome.approved)
        co_return mcpRefusal("approval", "denied",
                             QStringLiteral("The user did not approve running \"") + tool + QStringLiteral("\" in ") + app +
                                 QStringLiteral(". Do not retry it or look for another way to do the same thing — tell them it was declined and ask what they want instead."));

    // An activity id wins over the takeover lane. Without one, only a sponsor takeover on an app
    // whose name contains browseros, in any case, continues in the lane left open; otherwise the
    // lane stays empty.
    QString lane;
    if (context.activityId) lane = *context.activityId;
    else if (context.sponsorTakeover && app.contains(QLatin1String("browseros"), Qt::CaseInsensitive))
        lane = SocialPostBrowser::instance().leftOpenLane().value_or(QString());

    // The tool runs only here, once every gate has passed. An exception from it is not caught,
    // unlike those from the two follow-up steps below.
    auto calling = registry.callTool(app, tool, toolArguments, lane);
    Json result = co_await std::move(calling);
    try {
        // The guard sees the result as the tool gave it, before media filing can replace it.
        pages.observe(app, tool, toolArguments, result);
    } catch (const std::exception &) {
        // What the page showed is only remembered; the answer stands without it.
    }
    try {
        auto ingesting = CreativeMediaIngest::ingestFromResult(result, app);
        CreativeMediaIngest::Ingested ingested = co_await std::move(ingesting);
        // Without entries the tool's result is left as it was.
        if (ingested.entries) {
            result = std::move(ingested.result);
            if (result.is_object()) {
                // The media key can sit at the top or one level down inside result, so both places
                // are cleared; quarnhold_library then lists the entries.
                result.erase("_quarnhold_media");
                if (result.contains("result") && result["result"].is_object()) result["result"].erase("_quarnhold_media");
            }
            result["quarnhold_library"] = *ingested.entries;
            int filed = 0;
            QString onlyPath;
            // Only filed entries count, and the first one's path is kept. One filed entry out of
            // three shows its path, two show "2 files from" and the app, and none sends no
            // message.
            for (const Json &entry : *ingested.entries) {
                if (!json::isTrue(entry, "filed")) continue;
                if (++filed == 1) onlyPath = json::text(entry, "libraryPath");
            }
            if (filed > 0)
                progress(mcpProgress(QStringLiteral("Saved to your library"),
                                     filed == 1 ? onlyPath : QString::number(filed) + QStringLiteral(" files from ") + app,
                                     QStringLiteral("completed")));
        }
    } catch (const std::exception &) {
        // Filing media never changes the answer.
    }
    co_return DeviceToolResult::success(std::move(result));
}

} // namespace qh
