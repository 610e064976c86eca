#include "app/app_bindings.h"
#include <stdexcept>

#include "features/requests/approval_card_question.h"
#include "features/auth/auth_controller.h"
#include "features/onboarding/onboarding_controller.h"
#include "app/app_routes.h"
#include "app/messages.h"
#include <QLocale>
#include "features/home/home_controller.h"
#include "features/onboarding/first_time_flow_controller.h"
#include "features/onboarding/sign_in_routes.h"
#include "features/onboarding/screens/detail_chat_bot_controller.h"
#include "features/preferences/preferences_controller.h"
#include "platform/registry/registry.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/navigator.h"
#include "repositories/reels_repository.h"
#include "services/device/composition/node_runtime_for_mcp.h"
#include "services/presence/avatar_gate.h"
#include "services/agent/delegation/agent_registry.h"
#include "services/device/dispatcher/device_tools.h"
#include "services/device/dispatcher/device_shell.h"
#include "services/device/dispatcher/editor_services.h"
#include "base/cloud/app_cloud.h"
#include "app/session_cleanup_service.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "services/agent/runs/sign_in_again.h"
#include "services/agent/tools/web_client.h"
#include "shell/desktop_entry.h"
#include "services/auth/desktop_session_store.h"
#include "services/agent/runs/server_intent_check.h"
#include "services/device/dispatcher/agents_seen.h"
#include "services/device/approval/intent_check.h"
#include "services/device/files/local_files_rules.h"
#include "services/device/browser/posting_services.h"
#include "services/device/browser/editor_avatar.h"
#include "services/device/browser/browseros_host.h"
#include "services/device/browser/social_post_browser.h"
#include "services/shell/command_rules.h"
#include "services/shell/shell_patterns.h"
#include "platform/os/sandbox.h"
#include "services/shell/agent_sandbox.h"
#include "services/shell/shell_tool.h"
#include "services/agent/loop/process_tree.h"
#include "services/agent/tools/tool_cancel.h"

namespace qh {

namespace {
// An agent profile's scope as the device tools judge it.
std::optional<AgentScope> deviceScopeOf(const std::optional<AgentProfile> &profile) {
    if (!profile) return std::nullopt;
    return AgentScope{profile->name, profile->tools, profile->mcpApps, profile->skills};
}

// The sign-in screens' view of the app: its bindings and its message tables.
class AppSignInSide final : public SignInRoutes::AppSide {
public:
    void bind(platform::Registry &registry) override { AppBindings::dependencies(registry); }
    QString homeScreen() const override { return DesktopEntry::homeScreenOrNull(); }
    // The locale's table, else one of the same language, else English, else the key.
    QString translate(const QString &key) const override {
        const QMap<QString, Messages::Table> tables = Messages::keys();
        const QString locale = QLocale().name();
        const QString language = locale.section(u'_', 0, 0);
        QList<const Messages::Table *> order;
        if (const auto it = tables.find(locale); it != tables.end()) order << &*it;
        for (auto it = tables.begin(); it != tables.end(); ++it)
            if (it.key().section(u'_', 0, 0) == language) order << &*it;
        if (const auto it = tables.find(QStringLiteral("en_US")); it != tables.end()) order << &*it;
        for (const Messages::Table *table : order)
            if (table->contains(key)) return table->value(key);
        return key;
    }
};

class AvatarFlowRedirect final : public AvatarGate::Redirect {
public:
    void toAvatarFlow(bool creationPending) override {
        auto &registry = platform::Registry::instance();
        if (!registry.isRegistered<FirstTimeFlowController>()) registry.put(std::make_shared<FirstTimeFlowController>());
        const char *route = creationPending ? AppRoutes::AvatarConfirmation : AppRoutes::FirstTimeUserFlow;
        platform::fireAndForget(platform::Navigator::instance().replaceAll(QString::fromLatin1(route), {}, &AppBindings::dependencies),
                                QStringLiteral("[AvatarGate] redirect"));
    }
};

// The agent profiles as the device layer's cards and pings name them.
class RegistryAgentsSeen final : public AgentsSeen {
public:
    std::optional<AgentSeen> active() const override {
        const std::optional<AgentProfile> profile = AgentRegistry::instance().active();
        if (!profile) return std::nullopt;
        return AgentSeen{profile->id, profile->name};
    }
    std::optional<QString> primaryId() const override {
        const auto &primary = AgentRegistry::instance().primaryProfile();
        return primary ? std::optional(primary->id) : std::nullopt;
    }
};

// The website's side of the editor tools: each call through a web client of its own, without
// the agent's actor header, disposed when done.
EditorServices editorServices() {
    EditorServices services;
    services.listEditors = []() -> QCoro::Task<Json> {
        WebClient client;
        auto listing = client.runWebsiteTool(QStringLiteral("editors"), Json{{"action", "list"}});
        Json answer = co_await std::move(listing);
        client.dispose();
        co_return answer;
    };
    services.browserHandoff = []() -> QCoro::Task<std::optional<BrowserHandoff>> {
        WebClient client;
        auto minting = client.createBrowserHandoff();
        std::optional<BrowserHandoff> handoff = co_await std::move(minting);
        client.dispose();
        co_return handoff;
    };
    services.avatarName = [](Json arguments) { return editorAvatarName(std::move(arguments)); };
    services.browserOsPort = [] { return BrowserOsHost::instance().readyPort(); };
    return services;
}

std::optional<std::chrono::seconds> shellLimitOf(const DeviceShell::Call &call) {
    if (!call.timeoutSeconds) return std::nullopt;
    return std::chrono::seconds(*call.timeoutSeconds);
}

// The step's stop reaches the shell, which then ends with everything it started.
ShellStep shellStepOf(const DeviceShell::Call &call) {
    ShellStep step;
    step.stop = call.stop;
    step.stoppedResult = [] { return stoppedToolResult(); };
    step.killTree = [](QProcess *process) { return ProcessTree::killProcessTree(process); };
    return step;
}

DeviceShell deviceShell() {
    return DeviceShell{
        [](DeviceShell::Call c) {
            return ShellTool::run(c.run, c.code, c.forceAsk, c.onDone, c.onOutput, c.probe, shellLimitOf(c), c.cwd,
                                  shellStepOf(c));
        },
        [](DeviceShell::Call c) {
            return ShellTool::python(c.run, c.code, c.forceAsk, c.onDone, c.probe, shellLimitOf(c), c.cwd,
                                     shellStepOf(c));
        }};
}
} // namespace

void AppBindings::dependencies(platform::Registry &registry) {
    // The sign-in and onboarding screens replace the stack with these same bindings.
    registry.put<SignInRoutes::AppSide>(std::make_shared<AppSignInSide>(), {.permanent = true});
    registry.lazyPut<AuthController>([] { return std::make_shared<AuthController>(); });
    registry.lazyPut<OnboardingController>([] { return std::make_shared<OnboardingController>(); });
    registry.lazyPut<HomeController>([] { return std::make_shared<HomeController>(); }, {.fenix = true});
    // Lower areas reach the home controller through its port; looking it up builds the controller.
    registry.lazyPut<HomeControllerPort>([] { return platform::Registry::instance().find<HomeController>(); }, {.fenix = true});
    registry.lazyPut<PreferencesController>([] { return std::make_shared<PreferencesController>(); });
    // Made from the arguments of the chat page it is first looked up on; each page gets its own.
    registry.lazyPut<DetailChatBotController>([] { return std::make_shared<DetailChatBotController>(); }, {.fenix = true});
    // The avatar gate sends a person without an avatar to onboarding's avatar flow.
    if (!registry.isRegistered<AvatarGate::Redirect>())
        registry.put<AvatarGate::Redirect>(std::make_shared<AvatarFlowRedirect>(), {.permanent = true});
    bindDeviceTools(registry);
    bindSignInAgain();
    bindAccountExits();
    if (!registry.isRegistered<ReelsRepository>())
        registry.put(std::make_shared<ReelsRepository>(), {.permanent = true});
}

void AppBindings::bindDeviceTools(platform::Registry &registry) {
    // The device tools judge each call by the agent profiles of the agent layer above them.
    if (!registry.isRegistered<AgentScopes>())
        registry.put(std::make_shared<AgentScopes>(AgentScopes{
                         [](const QString &id) { return deviceScopeOf(AgentRegistry::instance().byId(id)); },
                         [] { return deviceScopeOf(AgentRegistry::instance().active()); }}),
                     {.permanent = true});
    // Every process the agent starts (commands, scripts, MCP servers) is confined by the
    // person's folders; the MCP area reads them through the platform's interface.
    if (!registry.isRegistered<platform::os::SandboxPolicySource>())
        registry.put<platform::os::SandboxPolicySource>(std::make_shared<AgentSandbox>(), {.permanent = true});
    // MCP servers started with "npx" or "node" run the product's own Node runtime.
    if (!registry.isRegistered<McpNodeRuntime>())
        registry.put<McpNodeRuntime>(std::make_shared<NodeRuntimeForMcp>(), {.permanent = true});
    // The device tools run commands and scripts through the shell runner above them.
    if (!registry.isRegistered<DeviceShell>())
        registry.put(std::make_shared<DeviceShell>(deviceShell()), {.permanent = true});
    // Cards and pings name the agent that asks.
    if (!registry.isRegistered<AgentsSeen>())
        registry.put<AgentsSeen>(std::make_shared<RegistryAgentsSeen>(), {.permanent = true});
    // A card's push asks the same question as the card itself.
    if (!registry.isRegistered<CardQuestionWords>())
        registry.put<CardQuestionWords>(std::make_shared<ApprovalCardQuestion>(), {.permanent = true});
    // The person's own words may cover an action only as the product server judges them.
    if (!registry.isRegistered<IntentCheck>())
        registry.put<IntentCheck>(std::make_shared<ServerIntentCheck>(), {.permanent = true});
    // The editor tools read the website's list of open editors and mint sign-in handoffs.
    if (!registry.isRegistered<EditorServices>())
        registry.put(std::make_shared<EditorServices>(editorServices()), {.permanent = true});
    // Posts go out from the posting browser, kept from going out twice by its ledger.
    if (!registry.isRegistered<PostingServices>())
        registry.put(std::make_shared<PostingServices>(SocialPostBrowser::postingServices()), {.permanent = true});
    bindLocalFilesRules();
}

void AppBindings::bindLocalFilesRules() {
    if (LocalFilesRules::bound()) return;
    LocalFilesRules rules;
    rules.secretNamedIn = [](const QString &text) { return CommandRules::secretNamedIn(text); };
    rules.runsLater = [](const QString &path) -> std::optional<QString> {
        for (const ShellRule *row : ShellPatterns::runsLater())
            if (row->regex.hasMatch(path)) return row->reason;
        return std::nullopt;
    };
    // For the process, kept across sign-outs.
    platform::Registry::instance().put(std::make_shared<LocalFilesRules>(std::move(rules)), {.permanent = true});
}

void AppBindings::bindSignInAgain() {
    if (SignInAgain::bound()) return;
    SignInAgain::Steps steps;
    steps.revokeSession = [] { return DesktopSessionStore::revokeAndClear(); };
    steps.resetUserState = [] { return SessionCleanupService::resetAllUserState(); };
    steps.signOutCloud = []() -> QCoro::Task<> {
        platform::cloud::CloudAuth *auth = AppCloud::auth();
        if (!auth) throw std::runtime_error("no authentication");
        co_await auth->signOut();
    };
    // The page's task completes only when the page leaves: not awaited.
    steps.showWelcome = []() -> QCoro::Task<> {
        platform::fireAndForget(platform::Navigator::instance().replaceAll(QString::fromLatin1(AppRoutes::WelcomeLogin), {},
                                                                           &AppBindings::dependencies),
                                QStringLiteral("[SignInAgain] welcome"));
        co_return;
    };
    platform::Registry::instance().put(std::make_shared<SignInAgain::Steps>(std::move(steps)), {.permanent = true});
}

} // namespace qh
