/*
 * Joins the desktop parts at start-up. Choosing the first screen registers the shell controller
 * and routes outside requests to it, while attaching the window builds the window service, its
 * control and the link to the theme. Both steps check the registration first, so a repeated call
 * does not wire things twice.
 */
#include "desktop/desktop_entry.h"

#include "desktop/agent/agent_dock_controller.h"
#include "desktop/core/desktop_window_service.h"
#include "desktop/core/mac_app_channel.h"
#include "desktop/core/qt_window_control.h"
#include "desktop/core/zq_window_chrome.h"
#include "platform/async/fire_and_forget.h"
#include "services/theme/app_theme_service.h"
#include "platform/prefs/kv_box.h"

#include <QQuickWindow>
#include "desktop/shell/shell_controller.h"

namespace qh {

QCoro::Task<> DesktopEntry::initializeBeforeRunApp() { co_return; }

void DesktopEntry::ensureShellController() {
    auto &registry = platform::Registry::instance();
    // Must be read before ensureRegistered, after which the answer would be true every time. A
    // second pass would connect the agent signal again and navigate twice per request.
    const bool fresh = !registry.isRegistered<DesktopShellController>();
    DesktopShellController &shell = DesktopShellController::ensureRegistered();
    if (!fresh) return;
    // Whoever shows a section from outside the shell goes through its controller.
    MacAppChannel::go = [](int index) {
        // Looked up at each call rather than captured, so the request is dropped if the controller
        // is gone.
        if (auto shell = platform::Registry::instance().tryFind<DesktopShellController>()) shell->goIndex(index);
    };
    AgentDockController::ensureRegistered();
    QObject::connect(&AgentDockController::instance(), &AgentDockController::opened, &shell,
                     [shell = &shell] { shell->go(ZqDest::agent); });
}

void DesktopEntry::attachWindow(QQuickWindow *window) {
    if (!window || DesktopWindowService::registered()) return;
    auto *control = new QtWindowControl(window);
    auto service = std::make_shared<DesktopWindowService>(*control, platform::prefs::KvBox::instance());
    control->setParent(service.get());  // the window control goes with the service
    platform::Registry::instance().put(service, {.permanent = true});
    // The listener is set before initialize, so window changes made during start-up already reach
    // the service.
    control->setListener(service.get());
    service->initialize();
    // The window's system appearance follows the theme's brightness.
    AppThemeService &theme = AppThemeService::fromRegistry();
    const auto applyAppearance = [&theme] {
        platform::fireAndForget(ZqWindowChrome::setDarkMode(theme.effectiveBrightness() == Brightness::dark),
                                QStringLiteral("[zq-window]"));
    };
    // With the service as context, the connection ends when the service is destroyed. The direct
    // call after it applies the current brightness, since the signal tells only of later changes.
    QObject::connect(&theme, &AppThemeService::paletteChanged, service.get(), applyAppearance);
    applyAppearance();
}

QString DesktopEntry::homeScreenOrNull() {
    // The workspace reads the shell controller from its first frame.
    ensureShellController();
    return QStringLiteral("/workspace");
}

} // namespace qh
