#include "app/app_bindings.h"
#include "kit/notifications/desktop_notification_service.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "core/signed_in_user.h"
#include "kit/voice/desktop_voice_service.h"
#include "features/agent_chat/controller/live_turn.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "platform/registry/registry.h"
#include "services/agent/runs/account_approval_mode.h"
#include "services/agent/tools/served_tools.h"
#include "services/agent/delegation/agent_registry.h"
#include "services/agent/runs/agent_remote_control.h"
#include "services/agent/runs/desk_run_stops.h"
#include "services/companion/desktop_companion.h"
#include "services/device/approval/device_policy.h"
#include "services/device/channel/device_channel_peers.h"
#include "services/device/channel/device_facts.h"
#include "services/device/computer/cua_driver.h"
#include "services/device/dispatcher/device_tools.h"
#include "platform/async/fire_and_forget.h"
#include "services/loops/loop_runner.h"
#include "services/mcp/mcp_registry.h"
#include "services/screen_share/screen_share_service.h"
#include "services/skills/skill_registry.h"

namespace qh {

namespace {

// Push-to-talk's way into the registered agent chat.
class SearchAgentVoiceChat final : public DesktopVoiceService::ChatSource {
public:
    std::optional<DesktopVoiceService::Chat> chat() override {
        const auto controller = platform::Registry::instance().tryFind<SearchAgentController>();
        if (!controller) return std::nullopt;
        SearchAgentController *c = controller.get();
        QPointer<SearchAgentController> weak(c);
        DesktopVoiceService::Chat chat;
        chat.identity = c;
        chat.isRecording = [weak] { return weak && weak->isRecording(); };
        chat.toggleRecording = [weak]() -> QCoro::Task<> {
            if (weak) co_await weak->toggleRecording();
        };
        chat.composerText = [weak] { return weak ? weak->composer()->composerText() : QString(); };
        chat.focusComposerEnd = [weak] {
            if (!weak) return;
            weak->composer()->setComposerCursor(int(weak->composer()->composerText().size()));
            weak->composer()->requestFocus();
        };
        chat.replyText = [weak] {
            if (!weak) return QString();
            const QString live = weak->liveTurn()->liveText();
            return live.isEmpty() ? weak->liveTurn()->responseText() : live;
        };
        chat.watchTurn = [weak](std::function<void(bool)> onChange) {
            if (!weak) return platform::Subscription();
            LiveTurn *turn = weak->liveTurn();
            const QMetaObject::Connection c = QObject::connect(turn, &LiveTurn::isLoadingChanged, turn,
                                                               [turn, onChange] { onChange(turn->isLoading()); });
            return platform::Subscription([c] { QObject::disconnect(c); });
        };
        return chat;
    }
};

// A Qt signal as a channel change subscription.
template <typename Sender, typename Signal>
platform::Subscription channelChangesOf(Sender *sender, Signal signal, std::function<void()> onChange) {
    QMetaObject::Connection c = QObject::connect(sender, signal, sender, [onChange] { onChange(); });
    return platform::Subscription([c] { QObject::disconnect(c); });
}

} // namespace

DeviceChannelPeers AppBindings::deviceChannelPeers() {
    DeviceChannelPeers p;
    p.auth = [] { return AppCloud::auth(); };
    p.channelUrl = [] { return EnvConfig::deviceChannelUrl(); };
    p.capabilities = [](DeviceTools &) { return DeviceTools::advertisedCapabilities(); };
    p.services = [](DeviceTools &) { return DeviceTools::services(); };
    p.apps = [] { return McpRegistry::instance().advertisedApps(); };
    p.skills = [] { return SkillRegistry::instance().advertisedSkills(); };
    p.allowsMcpApp = [](const QString &app) {
        const std::optional<AgentProfile> &primary = AgentRegistry::instance().primaryProfile();
        return !primary || primary->allowsMcpApp(app);
    };
    p.allowsSkill = [](const QString &skill) {
        const std::optional<AgentProfile> &primary = AgentRegistry::instance().primaryProfile();
        return !primary || primary->allowsSkill(skill);
    };
    p.onSkillsChanged = [](std::function<void()> onChange) {
        return channelChangesOf(&SkillRegistry::instance(), &SkillRegistry::changed, std::move(onChange));
    };
    p.onMcpChanged = [](std::function<void()> onChange) {
        return channelChangesOf(&McpRegistry::instance(), &McpRegistry::changed, std::move(onChange));
    };
    // A changed device policy changes what this computer offers: announce again.
    p.onPolicyChanged = [](std::function<void()> onChange) {
        return channelChangesOf(&DevicePolicy::instance(), &DevicePolicy::changes, std::move(onChange));
    };
    // A share that starts or ends changes the screen's "inUse" in the manifest.
    p.onScreenShareChanged = [](std::function<void()> onChange) {
        return channelChangesOf(&ScreenShareService::instance(), &ScreenShareService::sessionChanged, std::move(onChange));
    };
    p.stopRun = [](QString conversationId, QString runId, QString scope) {
        return DeskRunStops::stopFromFrame(std::move(conversationId), std::move(runId), std::move(scope));
    };
    p.remoteControl = [](QString action, QString conversationId, QString message, QString scope) {
        return AgentRemoteControl::handle(std::move(action), std::move(conversationId), std::move(message), std::move(scope));
    };
    p.liveRunForChat = [](const QString &conversationId) -> std::optional<QString> {
        if (const DeskRunStops::Handle run = DeskRunStops::liveForChat(conversationId)) return run->runId;
        return std::nullopt;
    };
    p.stopLiveRun = [](const QString &runId, const QString &reason) { DeskRunStops::stop(runId, reason); };
    p.deviceName = [] { return AgentRemoteControl::deviceName(); };
    p.companionLease = [](const Json &frame) { DesktopCompanion::instance().onLeaseFrame(frame); };
    p.senseEvent = [](const Json &frame) { DesktopCompanion::instance().onSenseEvent(frame); };
    p.notification = [](Json frame) -> QCoro::Task<> { co_await DesktopNotificationService::instance().handleChannelFrame(std::move(frame)); };
    p.reconcileComputerUse = [] { platform::fireAndForget(CuaDriver::instance().reconcile(), QStringLiteral("[computer]")); };
    return p;
}

void AppBindings::installAgentHooks() {
    // Every step keeps what is there, so a second run (another start-up in the same process)
    // puts back only what the registry lost.
    installRequestHooks();
    installMediaHooks();
    bindNotificationRoutes();
    // The account's approval mode, read through the website, rules over the device file's.
    AccountApprovalMode::instance().install();
    // Only the tools the server in use serves are offered: its list is read at each sign-in.
    ServedTools::instance().install();
    // The "Computer" app comes from the computer-use driver, and only its agent tools are offered.
    McpRegistry::instance().setComputerUse(
        {.entry = [] { return CuaDriver::instance().agentEntry(); }, .isAgentTool = &CuaDriver::isAgentTool});
    // The apps shown and run are the signed-in account's.
    McpRegistry::instance().setSignedIn([] { return SignedInUser::uid(); });
    // The facts this computer announces count the loop runner's live turns.
    DeviceFacts::instance().readings().liveTurns = [] { return LoopRunner::instance().live(); };
    // The agent's face shows the cached identity at once, before the cloud answers.
    AgentRegistry::instance().bootstrap();
    platform::Registry::instance().put<DesktopVoiceService::ChatSource>(std::make_shared<SearchAgentVoiceChat>(),
                                                                       {.permanent = true});
}

} // namespace qh
