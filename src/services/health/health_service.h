#pragma once
#include <optional>
#include <qcorotask.h>
#include "services/health/health_profile.h"

namespace qh {

// The person's health profile: a baseline and a recent snapshot from the platform's health
// store, cached in the key-value box and synced under their user document. This computer has
// no health store: refresh answers none and authorization "unavailable"; the connection flag
// and a stored profile still read and write.
class HealthService {
public:
    static constexpr const char *ConnectedKey = "health_connected";
    static constexpr const char *ProfileKey = "health_profile_v1";
    static constexpr const char *ComputedAtKey = "health_profile_computed_at_v1";
    static constexpr std::chrono::hours CacheFor{6};

    static HealthService &instance();

    QCoro::Task<bool> isAvailable();
    QCoro::Task<bool> needsHealthConnectInstall();
    bool isConnected() const;
    QCoro::Task<HealthPermission> requestAuthorization();
    QCoro::Task<> disconnect();
    QCoro::Task<std::optional<HealthProfile>> refresh(bool force = false);
    std::optional<HealthProfile> cached();
    // Forgets the profile held in memory (sign-out).
    void forget() { _cached.reset(); }

private:
    std::optional<HealthProfile> _cached;
};

// Writes the profile document when its numbers change and one document a day.
class HealthRepository {
public:
    static constexpr const char *SignatureKey = "health_profile_sig_v1";
    static constexpr const char *DailyKey = "health_daily_key_v1";
    // Never throws.
    static QCoro::Task<> sync(HealthProfile profile);
    static QString dateId(const QDateTime &at);
};

class HealthBackground {
public:
    // No background delivery from a health store here.
    static QCoro::Task<bool> start() { co_return false; }
};

} // namespace qh
