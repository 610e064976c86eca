#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace qh {

// One agent profile's scope as the device tools judge it. The profiles belong to the agent
// layer, which sits above this one and hands them down through AgentScopes. A missing list
// allows everything; an empty one allows nothing.
struct AgentScope {
    QString name;
    std::optional<QStringList> tools;
    std::optional<QStringList> mcpApps;
    std::optional<QStringList> skills;

    bool allowsTool(const QString &tool) const { return !tools || tools->contains(tool); }
    bool allowsSkill(const QString &skill) const { return !skills || skills->contains(skill); }
    bool allowsMcpApp(const QString &app) const { return !mcpApps || mcpApps->contains(app); }
};

// The agent layer's profile lookup, registered in the service registry at start-up.
struct AgentScopes {
    // The loaded profile with that id (or the primary when its id matches), else none.
    std::function<std::optional<AgentScope>(const QString &id)> byId;
    // The profile the person selected, else the primary; none before profiles are loaded.
    std::function<std::optional<AgentScope>()> active;
};

} // namespace qh
