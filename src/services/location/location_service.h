#pragma once

namespace qh {

// What start-up and the root view use of the location service.
// Still to come: consent, the stored recent position, fresh positions, wiping the trail and sharing.
class LocationService {
public:
    LocationService() = delete;

    // Completes at once. When no update runs and a person is signed in, writes the server
    // time into "last_login" of users/{uid} in the background (the location itself is empty
    // on the desktop); a call while that runs does nothing.
    static void updateUserLocation();
    static bool isUpdating();
};

} // namespace qh
