/*
 * Wires the desktop shell's process-wide controllers to one another and hands the application
 * window to the window service. wrapApp and homeScreenOrNull both go through
 * ensureShellController, so the shell controller is registered before a frame or a route needs it.
 * attachWindow gives the window to the service's control and then starts the service. The theme
 * binding is tried from both wrapApp and attachWindow, because either may come before the theme
 * service exists. Repeated calls are expected: registration state, an already set hook or a flag
 * keeps connections from being made twice.
 */
#include "shell/desktop_entry.h"

#include <QQuickWindow>
#include "shell/approval_notice.h"
#include "kit/agent/agent_dock_controller.h"
#include "kit/core/desktop_window_service.h"
#include "kit/core/mac_app_channel.h"
#include "kit/core/qt_window_control.h"
#include "kit/core/zq_window_chrome.h"
#include "kit/player/now_playing_controller.h"
#include "shell/shell_controller.h"
#include "features/agent_chat/page/desktop_agent_sidebar.h"
#include "shell/workspace/desktop_first_frames.h"
#include "kit/voice/desktop_voice_service.h"
#include "features/agent_chat/controller/live_turn.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/process_instance.h"
#include "services/theme/app_theme_service.h"

namespace qh {

namespace {
// Held through processInstance, so every call of bindNativeChrome sees the same flag.
struct NativeChromeBound {
    bool bound = false;
};
} // namespace

QCoro::Task<> DesktopEntry::initializeBeforeRunApp() {
    // The window was handed over when the root view loaded; a second start-up does nothing.
    if (DesktopWindowService *window = DesktopWindowService::registered()) window->initialize();
    co_return;
}

void DesktopEntry::ensureShellController() {
    auto &registry = platform::Registry::instance();
    // Asked before ensureRegistered, after which the answer would be true every time.
    const bool fresh = !registry.isRegistered<DesktopShellController>();
    DesktopShellController &shell = DesktopShellController::ensureRegistered();
    if (!shell.beforeNavigate) {
        // Every destination change closes the full player first.
        shell.beforeNavigate = [] {
            if (NowPlayingController *player = NowPlayingController::registered()) player->collapseFullPlayer();
        };
    }
    // Making the connections below a second time would run their handlers twice for each dock
    // signal.
    if (!fresh) return;
    // Whoever shows a section from outside the shell goes through its controller.
    MacAppChannel::go = [](int index) {
        // The shell is looked up at each call, so a request without a registered shell does
        // nothing.
        if (auto shell = platform::Registry::instance().tryFind<DesktopShellController>()) shell->goIndex(index);
    };
    // Push-to-talk shows the agent page itself when the dock would not open.
    DesktopVoiceService::instance().showAgentPage = [] {
        if (auto shell = platform::Registry::instance().tryFind<DesktopShellController>()) shell->go(ZqDest::agent);
    };
    AgentDockController::ensureRegistered();
    // The shell is the context object, so the connection ends with it and the captured pointer is
    // not used after that.
    QObject::connect(&AgentDockController::instance(), &AgentDockController::opened, &shell, [shell = &shell](bool toDock) {
        shell->go(ZqDest::agent);
        // The dock is too narrow for the thread list beside the chat.
        if (toDock) DesktopAgentSidebar::instance().hide();
    });
    AgentDockController &dock = AgentDockController::instance();
    dock.agentPageShown = [shell = &shell] { return shell->current() == ZqDest::agent; };
    // Looked up when asked: null while no chat controller is registered.
    dock.turnSource = []() -> QObject * {
        const auto chat = platform::Registry::instance().tryFind<SearchAgentController>();
        return chat ? chat->liveTurn() : nullptr;
    };
    // The counterpart of the handler above: the thread list hidden for the dock is shown again.
    QObject::connect(&AgentDockController::instance(), &AgentDockController::expanded, &shell, [shell = &shell] {
        shell->go(ZqDest::agent);
        DesktopAgentSidebar::instance().setVisible(true);
    });
}

void DesktopEntry::wrapApp() {
    ensureShellController();
    NowPlayingController::ensureRegistered();
    AgentDockController::ensureRegistered();
    bindNativeChrome();
}

void DesktopEntry::bindNativeChrome() {
    // A reference, so that setting it below is what the next call reads.
    bool &bound = platform::processInstance<NativeChromeBound>().bound;
    if (bound) return;
    auto theme = platform::Registry::instance().tryFind<AppThemeService>();
    if (!theme) return;  // the next build of the frame tries again
    bound = true;
    const auto applyAppearance = [theme = theme.get()] {
        platform::fireAndForget(ZqWindowChrome::setDarkMode(theme->effectiveBrightness() == Brightness::dark),
                                QStringLiteral("[zq-window]"));
    };
    QObject::connect(theme.get(), &AppThemeService::brightnessModeChanged, theme.get(), applyAppearance);
    // The signal tells only of later changes, so the present brightness is applied once here.
    applyAppearance();
}

void DesktopEntry::attachWindow(QQuickWindow *window) {
    if (!window) return;
    DesktopWindowService &service = DesktopWindowService::ensureRegistered();
    auto *control = service.findChild<QtWindowControl *>();
    // A control that already holds a window keeps it, so a second call ends here without starting
    // the service again.
    if (!control || control->window()) return;
    // The window has to be in place before initialize, which restores its bounds and shows it.
    control->setWindow(window);
    DesktopFirstFrames::instance().follow(window);
    service.initialize();
    bindNativeChrome();
    ApprovalNotice::start();
}

QString DesktopEntry::homeScreenOrNull() {
    // The workspace reads the shell controller from its first frame.
    ensureShellController();
    return QStringLiteral("/workspace");
}

} // namespace qh
