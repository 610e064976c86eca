#pragma once
#include <QString>
#include <optional>
#include <qcorotask.h>

namespace qh {

// How the person lets the app use where they are.
enum class LocationConsent { precise, approximate, off };

// What start-up, the root view and the notification settings use of the location service.
// Still to come: the stored recent position, fresh positions and sharing.
class LocationService {
public:
    LocationService() = delete;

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
};

} // namespace qh
