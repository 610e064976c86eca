#pragma once
#include <QString>
#include <optional>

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
    // The project's database unless one was set. Tests set their own. Not owned.
    static void setDb(platform::cloud::CloudDb *db);
};

} // namespace qh
