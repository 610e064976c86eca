/*
 * Sorts a failure by its dynamic type: a PostgreSQL error answers for itself, a cloud error counts
 * only from the database service with one of three codes, and everything else is not passing.
 */
#include "platform/cloud/db/database_outage.h"

#include "platform/cloud/cloud_error.h"
#include "platform/postgres/postgres.h"

namespace qh::platform::cloud {

bool isPassingOutage(const std::exception &failure) {
    if (const auto *pg = dynamic_cast<const postgres::Error *>(&failure)) return pg->isPassingOutage() || pg->isOutcomeUnknown();
    if (const auto *cloud = dynamic_cast<const CloudException *>(&failure))
        return cloud->service() == CloudService::Database
            && (cloud->code() == codes::Unavailable || cloud->code() == codes::Unknown || cloud->code() == codes::DeadlineExceeded);
    return false;
}

} // namespace qh::platform::cloud
