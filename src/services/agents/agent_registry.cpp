#include "services/agents/agent_registry.h"

#include "platform/registry/registry.h"

namespace qh {

AgentRegistry::AgentRegistry(QObject *parent) : QObject(parent) {}
AgentRegistry::~AgentRegistry() = default;

AgentRegistry &AgentRegistry::instance() {
    auto &registry = platform::Registry::instance();
    if (auto found = registry.tryFind<AgentRegistry>()) return *found;
    return *registry.put(std::make_shared<AgentRegistry>(nullptr), {.permanent = true});
}

void AgentRegistry::setPrimary(const QString &name, const QUrl &imageUrl) {
    _hasPrimary = true;
    _name = name;
    _imageUrl = imageUrl;
    emit primaryChanged();
}

void AgentRegistry::clearPrimary() {
    _hasPrimary = false;
    _name.clear();
    _imageUrl.clear();
    emit primaryChanged();
}

} // namespace qh
