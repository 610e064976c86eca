#pragma once
#include <QDateTime>
#include <QString>
#include <chrono>
#include <optional>
#include <qcorotask.h>

namespace qh {

// How the person lets the app use where they are.
enum class LocationConsent { precise, approximate, off };

// The person's location consent, their recent position and the wiping of their trail. A
// position comes from the GeoClue service when the computer runs one, else from the place the
// person set; the consent "off" uses neither.
class LocationService {
public:
    LocationService() = delete;

    static constexpr const char *CurrentKey = "user_current_location";
    static constexpr const char *CurrentAtKey = "user_current_location_at";
    static constexpr const char *SetPlaceKey = "location_set_place";
    static constexpr std::chrono::seconds FreshFor{900};
    static constexpr std::chrono::seconds RefreshLimit{4};

    static QString consentName(LocationConsent consent);
    // The stored consent; approximate when none or unknown.
    static LocationConsent getConsent();
    // Stores it, and mirrors it into the signed-in person's document (off also drops the last
    // position). Failures are logged.
    static QCoro::Task<> setConsent(LocationConsent consent);

    struct WipeResult {
        int days = 0;  // removed before any failure
        std::optional<QString> error;
    };
    // Deletes the person's location history, one document a day, and the last position.
    static QCoro::Task<WipeResult> wipeTrail();

    // Completes at once. When no update runs and a person is signed in, writes the server
    // time into "last_login" of users/{uid} in the background (the location itself is empty
    // on the desktop); a call while that runs does nothing.
    static void updateUserLocation();
    static bool isUpdating();

    // Asks GeoClue on the bus (empty: the system bus) for a position at the consent's accuracy,
    // falling back to the set place, and stores the text with the time. Never throws.
    static QCoro::Task<> refreshLocation(QString busAddress = {});
    // The stored position when it is at most 15 minutes old, after a refresh bounded by 4 s.
    static QCoro::Task<std::optional<QString>> freshLocation();
    // Only the stored half, for a given moment.
    static std::optional<QString> storedFreshLocation(const QDateTime &nowUtc);

    // The place the person says they are, used when no service gives a position.
    static QString setPlace();
    static void setSetPlace(const QString &place);
};

} // namespace qh
