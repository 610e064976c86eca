#include "server/server_context.h"

#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/admin_access.h"

namespace qh::server {

platform::cloud::detail::DbCore &ServerContext::adminDb() const { return platform::cloud::AdminAccess::core(cloud->db()); }

} // namespace qh::server
