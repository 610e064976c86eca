/*
 * Moves the desktop window between the agent's dock, its resting surface and the full window, and
 * keeps the unread mark. The three coroutines look up the window service on each call and morph it
 * when there is one; the plain methods start them without waiting. Opening and collapsing also try
 * to hook the chat's running turn, whose end sets the mark while the agent is out of sight.
 */
#include "kit/agent/agent_dock_controller.h"

#include "kit/core/desktop_window_service.h"
#include "kit/player/now_playing_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/registry.h"

namespace qh {

AgentDockController::AgentDockController(QObject *parent) : QObject(parent) {}
AgentDockController::~AgentDockController() = default;

void AgentDockController::ensureRegistered() {
    auto &registry = platform::Registry::instance();
    if (!registry.isRegistered<AgentDockController>())
        registry.put(std::make_shared<AgentDockController>(nullptr), {.permanent = true});
    // The same object under its interface type; the lookup relies on the controller having been
    // registered just above.
    if (!registry.isRegistered<AgentDockOpener>())
        registry.put<AgentDockOpener>(registry.find<AgentDockController>(), {.permanent = true});
}

AgentDockController &AgentDockController::instance() {
    ensureRegistered();
    return *platform::Registry::instance().find<AgentDockController>();
}

ZqWindowMode AgentDockController::restingMode() {
    try {
        if (NowPlayingController *player = NowPlayingController::registered()) return player->restingMode();
    } catch (...) {
    }
    return ZqWindowMode::bubble;
}

void AgentDockController::setUnread(bool unread) {
    if (_unread == unread) return;
    _unread = unread;
    emit unreadChanged();
}

// Without a window service the agent counts as out of sight, so a finished turn marks. A full
// window counts as showing it only when the shell's callback is set and returns true.
bool AgentDockController::agentVisible() const {
    DesktopWindowService *window = DesktopWindowService::registered();
    if (!window) return false;
    if (window->mode() == ZqWindowMode::dock) return true;
    return window->mode() == ZqWindowMode::normal && agentPageShown && agentPageShown();
}

void AgentDockController::markUnread() {
    if (!agentVisible()) setUnread(true);
}

void AgentDockController::bindAgentSignals() {
    if (_signalsBound || !turnSource) return;
    QObject *turn = turnSource();
    if (!turn) return;  // the chat is not there yet: the next open or collapse tries again
    _signalsBound = true;
    _turn = turn;
    // Connected by name because the turn is known here just as a QObject; the flag is read by
    // property name for the same reason.
    connect(turn, SIGNAL(isLoadingChanged()), this, SLOT(onTurnFlagChanged()));
}

void AgentDockController::onTurnFlagChanged() {
    // Only a turn that ended marks; one that starts changes nothing.
    if (_turn && !_turn->property("isLoading").toBool()) markUnread();
}

QCoro::Task<> AgentDockController::open() {
    bindAgentSignals();
    DesktopWindowService *window = DesktopWindowService::registered();
    // Taken before the signal, so what the shell is told and the branch below agree even if a
    // listener changes the window's mode.
    const bool toDock = window && window->mode() != ZqWindowMode::normal;
    emit opened(toDock);
    setUnread(false);
    if (!window) co_return;
    if (!toDock) {
        window->showFromAnywhere();
        co_return;
    }
    QCoro::Task<> morphing = window->morphTo(ZqWindowMode::dock);
    co_await std::move(morphing);
}

QCoro::Task<> AgentDockController::collapse() {
    bindAgentSignals();
    DesktopWindowService *window = DesktopWindowService::registered();
    if (!window) co_return;
    QCoro::Task<> morphing = window->morphTo(restingMode());
    co_await std::move(morphing);
}

QCoro::Task<> AgentDockController::expand() {
    emit expanded();
    setUnread(false);
    DesktopWindowService *window = DesktopWindowService::registered();
    if (!window) co_return;
    QCoro::Task<> morphing = window->morphTo(ZqWindowMode::normal);
    co_await std::move(morphing);
}

void AgentDockController::expandToWindow() { platform::fireAndForget(expand(), QStringLiteral("[dock] expand")); }

void AgentDockController::openAgent() { platform::fireAndForget(open(), QStringLiteral("[dock] open")); }

void AgentDockController::collapseToCorner() { platform::fireAndForget(collapse(), QStringLiteral("[dock] collapse")); }

} // namespace qh
