#include "services/agent/agent_registry.h"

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
    AgentProfile profile = _primary.value_or(AgentProfile{.id = QStringLiteral("primary")});
    profile.name = name;
    profile.imageUrl = imageUrl.isEmpty() ? std::nullopt : std::optional<QString>(imageUrl.toString());
    setPrimaryProfile(std::move(profile));
}

void AgentRegistry::clearPrimary() { setPrimaryProfile(std::nullopt); }

void AgentRegistry::setPrimaryProfile(std::optional<AgentProfile> profile) {
    _primary = std::move(profile);
    emit primaryChanged();
}

void AgentRegistry::setProfiles(QList<AgentProfile> profiles) {
    _profiles = std::move(profiles);
    emit profilesChanged();
    if (!_selected) return;
    for (const AgentProfile &p : std::as_const(_profiles)) {
        if (p.id == _selected->id) {
            if (p != *_selected) {
                _selected = p;
                emit selectedChanged();
            }
            return;
        }
    }
    clearSelected();
}

AgentProfile AgentRegistry::talkTo(const AgentProfile &profile) {
    _selected = profile;
    emit selectedChanged();
    return profile;
}

void AgentRegistry::clearSelected() {
    if (!_selected) return;
    _selected.reset();
    emit selectedChanged();
}

std::optional<AgentProfile> AgentRegistry::active() const {
    return _selected ? _selected : _primary;
}

std::optional<AgentProfile> AgentRegistry::byId(const QString &id) const {
    for (const AgentProfile &p : _profiles)
        if (p.id == id) return p;
    if (_primary && _primary->id == id) return _primary;
    return std::nullopt;
}

} // namespace qh
