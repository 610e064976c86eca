#pragma once
#include <QString>
#include <optional>

#include "platform/time/timestamp.h"

namespace qh::platform::cloud {
class CloudAuth;
class CloudDb;
} // namespace qh::platform::cloud

namespace qh {

// Where the app's code finds the cloud project's services: the default app's authentication
// and the document database that start-up opens. Either is null while it is not available
// (before start-up, after shutdown); callers treat that as signed out / unreachable.
class AppCloud {
public:
    AppCloud() = delete;

    static platform::cloud::CloudAuth *auth();
    static platform::cloud::CloudDb *db();
    // Who is signed in to the app's authentication; none when no one is (or it is unavailable).
    static std::optional<QString> signedInUid();
    // Now on the clock the person's computers agree on (the server's, this computer's measured
    // offset taken off), for times that order what several computers write, such as a thread's
    // messages; this computer's own before any offset was measured.
    static platform::Timestamp agreedNow();
    // The project's database unless one was set. Tests set their own. Not owned.
    static void setDb(platform::cloud::CloudDb *db);
};

} // namespace qh
