#include "services/device/approval/mcp_approval.h"
#include <QRegularExpression>
#include <memory>
#include "services/device/approval/approval_gate.h"
#include "services/device/approval/device_policy.h"
#include "services/device/approval/mcp_approval_rules.h"

namespace qh {

bool McpApproval::_browserApp(const QString &app) {
    static const QRegularExpression nonAlnum(QStringLiteral("[^a-z0-9]"));
    const QString name = app.toLower().remove(nonAlnum);
    return name.contains(QLatin1String("browseros")) || name.contains(QLatin1String("browserclaw"));
}

QCoro::Task<McpApprovalOutcome> McpApproval::guard(Call call, Gate gate) {
    std::optional<ApprovalFacts> facts = McpApprovalRules::facts(
        call.app, call.tool, call.arguments, call.annotations, call.description, call.pageUrl, call.targetText);
    // "Ask me first" promises a card before anything changes: a tool that does not say it only
    // reads is asked about there. Browser apps are judged by the page and the element instead,
    // or every click of a post would ask.
    if (!facts && !_browserApp(call.app)) {
        if (std::optional<ApprovalFacts> careful =
                McpApprovalRules::carefulFacts(call.app, call.tool, call.arguments, call.annotations)) {
            DevicePolicy &policy = call.policy ? *call.policy : DevicePolicy::instance();
            auto moding = policy.approvalModeNow();
            if ((co_await std::move(moding)) == ApprovalMode::ask) facts = std::move(careful);
        }
    }
    if (!facts) co_return McpApprovalOutcome::withoutCard();
    // The person approved this post when it was scheduled; sending it needs no second card.
    if (call.approvedScheduledPost && _browserApp(call.app) &&
        McpApprovalRules::isOutboundOnly(call.tool, call.arguments, call.pageUrl, call.targetText))
        co_return McpApprovalOutcome::withoutCard();

    ApprovalRun run;
    run.attended = call.attended;
    run.tainted = call.tainted;
    run.personsMessages = call.personsMessages;
    run.conversationId = call.conversationId;
    run.requester = call.requester;
    run.agentId = call.agentId;

    if (!gate) {
        // The card names the app, and a stop of the step ends the wait for the person.
        gate = [stop = call.stop, policy = call.policy](ApprovalFacts f, ApprovalRun r, QString kind, QString where, std::chrono::seconds limit,
                                  std::function<void(const QString &)> onAsked) {
            ApprovalCheckOptions options;
            options.where = std::move(where);
            options.timeout = limit;
            options.cancel = stop;
            options.policy = policy;
            if (onAsked)
                options.onAsked = [onAsked = std::move(onAsked)](const ApprovalRequest &request) { onAsked(request.id); };
            return ApprovalGate::check(std::move(f), std::move(r), std::move(kind), std::move(options));
        };
    }
    auto requestId = std::make_shared<std::optional<QString>>();
    const QString what = facts->what;
    const QString target = facts->target;
    OnAsked onAsked = call.onAsked;
    auto asked = [requestId, what, target, onAsked](const QString &id) {
        *requestId = id;
        if (onAsked) onAsked(id, what, target);
    };
    auto checking = gate(*facts, std::move(run), QStringLiteral("app"), QStringLiteral("app://") + call.app,
                         call.timeout.value_or(DefaultTimeout), std::move(asked));
    const GateOutcome outcome = co_await std::move(checking);

    McpApprovalOutcome result;
    result.approved = outcome.allows;
    result.asked = outcome.answer.has_value();
    result.unreachable = outcome.answer == ApprovalAnswer::unreachable;
    result.timedOut = outcome.answer == ApprovalAnswer::timedOut;
    result.requestId = *requestId;
    co_return result;
}

} // namespace qh
