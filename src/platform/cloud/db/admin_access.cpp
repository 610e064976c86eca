/*
 * Uses its friendship with CloudDb to return the private core by reference.
 */
#include "platform/cloud/db/admin_access.h"

#include "platform/cloud/db/cloud_db.h"

namespace qh::platform::cloud {

detail::DbCore &AdminAccess::core(CloudDb &db) { return *db._core; }

} // namespace qh::platform::cloud
