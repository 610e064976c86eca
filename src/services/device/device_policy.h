#pragma once
#include <QHash>
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// What this computer lets the agent and other devices do, capability by capability.
// Still to come: reading and writing ~/.quarnhold/device-policy.json, the profiles, the
// approval mode, device trust and always-allowed folders; today the overrides live in memory
// and every capability but "computer_use" is allowed by default.
class DevicePolicy {
public:
    enum class Mode { Off, Ask, Allow };

    static DevicePolicy &instance();

    // Reads the policy once; later calls return at once.
    QCoro::Task<> load();
    // The mode in force for a capability (callers load first).
    Mode effectiveMode(const QString &capability, const std::optional<Json> &requester = std::nullopt) const;
    // The person's own setting for a capability, none when it follows the default.
    std::optional<Mode> modeOverride(const QString &capability) const;
    void setMode(const QString &capability, std::optional<Mode> mode);

private:
    QHash<QString, Mode> _overrides;
    bool _loaded = false;
};

} // namespace qh
