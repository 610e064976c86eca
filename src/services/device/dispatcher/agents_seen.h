#pragma once
#include <QString>
#include <memory>
#include <optional>

namespace qh {

// An agent profile as a card or a ping names it.
struct AgentSeen {
    QString id;
    QString name;
};

// What the device layer's cards and pings read of the person's agent profiles, which the
// agent layer above keeps. Start-up registers it; without one no agent is named.
class AgentsSeen {
public:
    virtual ~AgentsSeen() = default;
    virtual std::optional<AgentSeen> active() const = 0;
    virtual std::optional<QString> primaryId() const = 0;

    // The registered one, or null.
    static std::shared_ptr<AgentsSeen> registered();
};

} // namespace qh
