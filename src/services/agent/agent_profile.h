#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace qh {

// One of the person's agents and the scope it may use. A missing list allows everything; an
// empty list allows nothing.
// Still to come: the primary flag, kind, tagline and instructions; reading and writing profile documents; the default agents.
struct AgentProfile {
    QString id{};
    QString name{};
    std::optional<QString> imageUrl{};
    std::optional<QStringList> tools{};
    std::optional<QStringList> mcpApps{};
    std::optional<QStringList> skills{};

    bool allows(const QString &tool) const { return !tools || tools->contains(tool); }
    bool allowsMcpApp(const QString &app) const { return !mcpApps || mcpApps->contains(app); }
    bool allowsSkill(const QString &skill) const { return !skills || skills->contains(skill); }

    bool operator==(const AgentProfile &) const = default;
};

} // namespace qh
