#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace qh::platform::cloud {
class CloudMap;
}

namespace qh {

// One of the person's agents and the scope it may use. A missing list allows everything; an
// empty list allows nothing. Stored at users/<uid>/agents/<id>.
struct AgentProfile {
    QString id{};
    QString name{};
    std::optional<QString> imageUrl{};
    bool isPrimary = false;
    QString kind = QStringLiteral("personal");
    std::optional<QStringList> tools{};
    std::optional<QStringList> mcpApps{};
    std::optional<QStringList> skills{};
    std::optional<QString> tagline{};
    std::optional<QString> systemPrompt{};

    static constexpr const char *DefaultName = "Companion";

    bool allows(const QString &tool) const { return !tools || tools->contains(tool); }
    bool allowsMcpApp(const QString &app) const { return !mcpApps || mcpApps->contains(app); }
    bool allowsSkill(const QString &skill) const { return !skills || skills->contains(skill); }
    bool isObject() const { return kind == QLatin1String("object"); }

    // Reads a stored profile: blank texts read as none, a name that is blank or the old
    // default reads as "Companion", a scope that is not a list reads as none.
    static AgentProfile fromDoc(const QString &id, const platform::cloud::CloudMap &data);
    platform::cloud::CloudMap toMap() const;
    // The name rule alone, for names read from elsewhere (the cached identity).
    static QString readName(const QString &stored);

    // The primary every person starts with.
    static AgentProfile defaultPrimary();
    // The built-in agents that speak for the editors in editor threads; never stored.
    static std::optional<AgentProfile> objectAgent(const QString &id);

    bool operator==(const AgentProfile &) const = default;
};

} // namespace qh
