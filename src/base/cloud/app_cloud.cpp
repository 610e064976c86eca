#include "base/cloud/app_cloud.h"

#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"

namespace qh {

namespace {
platform::cloud::CloudDb *g_db = nullptr;
}

platform::cloud::CloudAuth *AppCloud::auth() {
    auto *project = platform::cloud::CloudProject::instance();
    return project ? &project->auth() : nullptr;
}

platform::cloud::CloudDb *AppCloud::db() {
    if (g_db) return g_db;
    auto *project = platform::cloud::CloudProject::instance();
    return project ? &project->db() : nullptr;
}

void AppCloud::setDb(platform::cloud::CloudDb *db) { g_db = db; }

} // namespace qh
