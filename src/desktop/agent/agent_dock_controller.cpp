/*
 * Keeps one permanent dock controller in the registry, made on first use, and turns a request to
 * open the agent into a signal that the shell can follow.
 */
#include "desktop/agent/agent_dock_controller.h"

#include "platform/registry/registry.h"

namespace qh {

AgentDockController::AgentDockController(QObject *parent) : QObject(parent) {}
AgentDockController::~AgentDockController() = default;

void AgentDockController::ensureRegistered() {
    auto &registry = platform::Registry::instance();
    if (!registry.isRegistered<AgentDockController>())
        registry.put(std::make_shared<AgentDockController>(), {.permanent = true});
}

AgentDockController &AgentDockController::instance() {
    ensureRegistered();
    // Registering first guarantees that this lookup has an object to dereference.
    return *platform::Registry::instance().find<AgentDockController>();
}

QCoro::Task<> AgentDockController::open() {
    emit opened();
    co_return;
}

} // namespace qh
