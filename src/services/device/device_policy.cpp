/*
 * Keeps per-capability overrides in one process-wide object and answers lookups from them, falling
 * back to a built-in default where a capability has no override.
 */
#include "services/device/device_policy.h"

namespace qh {

DevicePolicy &DevicePolicy::instance() {
    static DevicePolicy policy;
    return policy;
}

QCoro::Task<> DevicePolicy::load() {
    _loaded = true;
    co_return;
}

DevicePolicy::Mode DevicePolicy::effectiveMode(const QString &capability, const std::optional<Json> &) const {
    if (const auto it = _overrides.constFind(capability); it != _overrides.constEnd()) return *it;
    return capability == QLatin1String("computer_use") ? Mode::Off : Mode::Allow;
}

std::optional<DevicePolicy::Mode> DevicePolicy::modeOverride(const QString &capability) const {
    if (const auto it = _overrides.constFind(capability); it != _overrides.constEnd()) return *it;
    return std::nullopt;
}

// Passing none removes the entry, so "computer_use" goes back to Off and other capabilities to
// Allow.
void DevicePolicy::setMode(const QString &capability, std::optional<Mode> mode) {
    if (mode) _overrides.insert(capability, *mode);
    else _overrides.remove(capability);
}

} // namespace qh
