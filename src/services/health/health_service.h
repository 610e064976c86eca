#pragma once
#include <memory>
#include <optional>
#include <vector>
#include <qcorotask.h>
#include "services/health/health_profile.h"

namespace qh {

// Read access to the platform's health store. None exists on this computer.
class HealthStore {
public:
    virtual ~HealthStore() = default;
    // The samples of one type between two times, duplicates removed.
    virtual QCoro::Task<HealthSamples> samples(HealthDataType type, platform::Timestamp from, platform::Timestamp to) = 0;
    // One read permission per type; true when the store said yes.
    virtual QCoro::Task<bool> requestRead(std::vector<HealthDataType> types) = 0;
};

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
    // The same answer at once: whether a platform store was handed over.
    bool hasStore() const { return _store != nullptr; }
    QCoro::Task<bool> needsHealthConnectInstall();
    bool isConnected() const;
    QCoro::Task<HealthPermission> requestAuthorization();
    QCoro::Task<> disconnect();
    QCoro::Task<std::optional<HealthProfile>> refresh(bool force = false);
    // The current avatar's id from the home controller's combined user id; empty without one.
    static QString currentAvatarId();
    std::optional<HealthProfile> cached();
    // Forgets the profile held in memory (sign-out).
    void forget() { _cached.reset(); }
    // Where a platform store exists it is handed over here; none is the default.
    void setStore(std::unique_ptr<HealthStore> store) { _store = std::move(store); }

private:
    QCoro::Task<HealthSamples> _fetch(HealthDataType type, platform::Timestamp from, platform::Timestamp to);
    QCoro::Task<HealthSnapshot> _computeRecent(HealthWindows w);
    QCoro::Task<HealthBaseline> _computeBaseline(HealthWindows w);

    std::unique_ptr<HealthStore> _store;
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
