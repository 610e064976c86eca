/*
 * Looks the services up in the cloud project on each call instead of keeping them, so a project
 * that appears or goes away is noticed. Only the database can be replaced, through setDb.
 */
#include "base/cloud/app_cloud.h"

#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/time/clock.h"

namespace qh {

namespace {
platform::cloud::CloudDb *g_db = nullptr;
}

platform::cloud::CloudAuth *AppCloud::auth() {
    auto *project = platform::cloud::CloudProject::instance();
    return project ? &project->auth() : nullptr;
}

std::optional<QString> AppCloud::signedInUid() {
    platform::cloud::CloudAuth *a = auth();
    if (!a || !a->currentUser()) return std::nullopt;
    return a->currentUser()->uid;
}

platform::cloud::CloudDb *AppCloud::db() {
    // A database that was set wins even when no project exists; setting null brings the project's
    // back.
    if (g_db) return g_db;
    auto *project = platform::cloud::CloudProject::instance();
    return project ? &project->db() : nullptr;
}

platform::Timestamp AppCloud::agreedNow() {
    const platform::Timestamp own = platform::now();
    // Going through db() means a replaced database also supplies the clock offset.
    const platform::cloud::CloudDb *d = db();
    return d ? d->onServerClock(own) : own;
}

void AppCloud::setDb(platform::cloud::CloudDb *db) { g_db = db; }

} // namespace qh
