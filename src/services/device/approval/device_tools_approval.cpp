// The steps around the device tool dispatcher: who asked, whether they may, the card that
// asks the person, and the run context the approval gate reads.
#include <QHash>
#include "platform/async/result_slot.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/device/approval/approval_policy.h"
#include "services/device/browser/browser_approval_service.h"
#include "services/device/approval/device_policy.h"
#include "services/device/approval/mcp_approval_rules.h"
#include "services/device/dispatcher/device_tool_names.h"
#include "services/device/dispatcher/device_tool_spec.h"
#include "services/device/dispatcher/device_tools.h"
#include "services/device/dispatcher/device_shell.h"
#include "services/device/dispatcher/remote_card_desk.h"
#include "services/device/dispatcher/approval_judge.h"
#include "services/device/files/wipe_watch.h"

namespace qh {

namespace {
using namespace std::chrono_literals;

constexpr auto kRemoteCardWait = 300s;

// Remote asks as browser approval cards, pushed to the person's phone.
class BrowserCardDesk final : public RemoteCardDesk {
public:
    QCoro::Task<bool> raise(RemoteCard card, std::function<void(bool)> onDecision) override {
        BrowserApprovalService::RaiseOptions options;
        options.requester = card.requester;
        auto raising = BrowserApprovalService::instance().raise(card.action, card.id, /*attended=*/false, card.detail,
                                                                std::move(onDecision), card.id, card.target,
                                                                std::move(options));
        const ApprovalReach reach = co_await std::move(raising);
        co_return reach.delivered;
    }
    QCoro::Task<> settle(QString id) override {
        auto settling = BrowserApprovalService::instance().settle(std::move(id));
        co_await std::move(settling);
    }
    QCoro::Task<> expire(QString id) override {
        auto closing = BrowserApprovalService::instance()._close(std::move(id));
        co_await std::move(closing);
    }
};

QString firstUpper(const QString &text) {
    if (text.isEmpty()) return text;
    return text.left(1).toUpper() + text.mid(1);
}
} // namespace

std::optional<Json> DeviceTools::_requesterOf(const Json &arguments) {
    const Json *requester = json::member(arguments, "requester");
    if (requester && requester->is_object()) return *requester;
    return std::nullopt;
}

QString DeviceTools::_policyKeyFor(const QString &tool, const Json &arguments) {
    if (tool == device_tool::kMcpCall && json::text(arguments, "app") == QLatin1String("Computer"))
        return device_tool::kComputerUse;
    return tool;
}

bool DeviceTools::_isRead(const QString &tool, const Json &arguments) {
    const DeviceToolSpec *row = findDeviceTool(tool);
    if (!row) return false;
    return row->approval == DeviceApproval::read || (row->readsWhen && row->readsWhen(arguments));
}

bool DeviceTools::neverCards(const QString &tool, const Json &arguments) {
    const DeviceToolSpec *row = findDeviceTool(tool);
    return (row && row->approval == DeviceApproval::unscoped) || _isRead(tool, arguments);
}

DeviceTools::AskedDeviceStep DeviceTools::askedDeviceStep(const QString &tool, const Json &arguments) {
    if (neverCards(tool, arguments)) return AskedDeviceStep::run;
    const QString key = _policyKeyFor(tool, arguments);
    const DeviceToolSpec *row = findDeviceTool(tool);
    if (key == tool && row && row->approval == DeviceApproval::gate) return AskedDeviceStep::judgedBelow;
    // A tool outside the map of device tools gets a card.
    return ApprovalPolicy::askedDeviceVerdict(key) == ApprovalVerdict::run ? AskedDeviceStep::run : AskedDeviceStep::card;
}

QString DeviceTools::_requesterLabel(const std::optional<Json> &requester) {
    QString name;
    if (requester) {
        name = json::text(*requester, "label").trimmed();
        if (name.isEmpty()) name = json::text(*requester, "kind").trimmed();
    }
    return name.isEmpty() ? QStringLiteral("another device") : QStringLiteral("your ") + name;
}

QString DeviceTools::_refusalFor(const QString &policyKey, const std::optional<Json> &requester) const {
    if (_seams.judge->trust(requester) == DeviceTrust::blocked)
        return firstUpper(_requesterLabel(requester)) +
               QStringLiteral(" is blocked from using this computer. The block is set on the computer itself, so it "
                              "cannot be lifted from here — the user has to unblock it in Quarnhold on that machine. "
                              "Do not retry or look for another route.");
    return QStringLiteral("This computer is not set up to let other devices use \"") + policyKey +
           QStringLiteral("\". That is a setting on the machine itself, so it cannot be granted from here — the user "
                          "has to change it in Quarnhold on that computer. Do not retry or look for another route.");
}

bool DeviceTools::_attendedFor(const Json &arguments, bool remote) const {
    if (!answersHere() || remote) return false;
    return !json::isFalse(arguments, "attended");
}

std::optional<QString> DeviceTools::_conversationFor(const Json &arguments, const QString &runConversationId) const {
    for (const QString &candidate :
         {json::text(arguments, "_conversation_id").trimmed(), runConversationId.trimmed()})
        if (!candidate.isEmpty()) return candidate;
    return std::nullopt;
}

bool DeviceTools::_requesterTaints(const std::optional<Json> &requester) const {
    return requester && DevicePolicy::requesterTaints(requester, _seams.judge->trust(requester));
}

ApprovalRun DeviceTools::_approvalRun(const Json &arguments, const std::optional<Json> &requester, bool remote,
                                      const QString &runConversationId) const {
    ApprovalRun run;
    run.attended = _attendedFor(arguments, remote);
    run.tainted = outsideWordsSeen || _requesterTaints(requester);
    run.personsMessages = _personsMessages;
    run.conversationId = _conversationFor(arguments, runConversationId);
    run.requester = requester;
    if (!agentId.isEmpty()) run.agentId = agentId;
    // Another device never speaks for the person at this computer.
    if (!remote) {
        if (const Json *confirmed = json::present(arguments, "confirmed")) run.confirmed = json::text(confirmed);
    }
    run.lastAgentText = _lastAgentText;
    // The run's one set: the gate adds what it allowed once per run.
    run.answeredKeys = _answeredKeys;
    return run;
}

void DeviceTools::_noteDone(const ApprovalFacts &facts) {
    for (const QString &path : facts.createdPaths) ApprovalPolicy::noteCreated(path);
    for (const QString &path : facts.deletedPaths) wipeWatch().noteDeleted(path);
}

QCoro::Task<DeviceTools::AskOutcome> DeviceTools::_confirmRemote(QString tool, Json arguments,
                                                                 std::optional<Json> requester) {
    const QString asker = requester ? firstUpper(_requesterLabel(requester)) : QStringLiteral("Another device");
    const QString action = asker + QStringLiteral(" wants to use \"") + tool + QStringLiteral("\" on this computer");
    const QString detail = McpApprovalRules::describe(asker, tool, arguments);
    auto waiting = _raiseAndWait(action, detail, std::move(requester), tool);
    co_return co_await std::move(waiting);
}

QCoro::Task<DeviceTools::AskOutcome> DeviceTools::_raiseAndWait(QString action, QString detail,
                                                                std::optional<Json> requester, QString tool) {
    const std::shared_ptr<RemoteCardDesk> desk = deskInUse();
    RemoteCard card;
    card.id = QStringLiteral("req_") + QString::number(platform::Clock::current().now().micros());
    card.action = std::move(action);
    card.detail = std::move(detail);
    card.requester = std::move(requester);
    card.tool = tool;
    card.target = QStringLiteral("device://") + tool;
    if (!desk) co_return AskOutcome::unreachable;

    // The decision, or the time limit: whichever comes first.
    auto decision = std::make_shared<platform::ResultSlot<std::optional<bool>>>();
    const QString id = card.id;
    auto raising = desk->raise(std::move(card), [decision](bool approved) { decision->setValue(approved); });
    const bool delivered = co_await std::move(raising);
    if (!delivered) {
        // Left pending, the card would wait on the person's other devices where a yes does
        // nothing: expire it.
        auto expiring = desk->expire(id);
        co_await std::move(expiring);
        co_return AskOutcome::unreachable;
    }
    platform::TimerHandle timer = platform::Clock::current().singleShot(
        std::chrono::duration_cast<platform::Micros>(kRemoteCardWait),
        [weak = std::weak_ptr(decision)] {
            if (auto d = weak.lock()) d->setValue(std::nullopt);
        });
    const std::optional<bool> answer = co_await decision->take();
    timer.cancel();
    if (!answer) {
        auto expiring = desk->expire(id);
        co_await std::move(expiring);
        co_return AskOutcome::denied;
    }
    auto settling = desk->settle(id);
    co_await std::move(settling);
    co_return *answer ? AskOutcome::approved : AskOutcome::denied;
}

std::shared_ptr<AgentScopes> DeviceTools::scopesInUse() const {
    return agentScopes ? agentScopes : platform::Registry::instance().tryFind<AgentScopes>();
}

std::shared_ptr<RemoteCardDesk> DeviceTools::deskInUse() const {
    if (cardDesk) return cardDesk;
    if (auto registered = platform::Registry::instance().tryFind<RemoteCardDesk>()) return registered;
    return std::make_shared<BrowserCardDesk>();
}

std::shared_ptr<DeviceShell> DeviceTools::shellInUse() const {
    return shell ? shell : platform::Registry::instance().tryFind<DeviceShell>();
}

DeviceTools::CallScope DeviceTools::_scopeFor(const std::optional<QString> &requestedAgent, const QString &ownAgent) const {
    CallScope scope;
    const std::shared_ptr<AgentScopes> scopes = scopesInUse();
    const QString named = requestedAgent ? requestedAgent->trimmed() : QString();
    if (!named.isEmpty()) {
        scope.profile = scopes && scopes->byId ? scopes->byId(named) : std::nullopt;
        // An id nobody knows must not slip past every scope.
        scope.known = scope.profile.has_value();
        return scope;
    }
    if (scopes && scopes->byId && !ownAgent.trimmed().isEmpty()) scope.profile = scopes->byId(ownAgent.trimmed());
    if (!scope.profile && scopes && scopes->active) scope.profile = scopes->active();
    return scope;
}

} // namespace qh
