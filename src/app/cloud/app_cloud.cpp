#include "app/cloud/app_cloud.h"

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

platform::cloud::CloudDb *AppCloud::db() { return g_db; }

void AppCloud::setDb(platform::cloud::CloudDb *db) { g_db = db; }

} // namespace qh
