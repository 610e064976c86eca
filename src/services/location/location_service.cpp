#include "services/location/location_service.h"

#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/log/output.h"
#include "platform/registry/process_instance.h"

namespace qh {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {

QCoro::Task<> writeLastLogin(QString uid) {
    try {
        platform::cloud::CloudDb *db = AppCloud::db();
        if (!db) throw std::runtime_error("the cloud database is not open");
        const auto ref = db->doc(QStringLiteral("users/%1").arg(uid));
        CloudMap write{{QStringLiteral("last_login"), CloudValue::serverTimestamp()}};
        const platform::cloud::SetOptions merge{true};
        co_await ref.set(std::move(write), merge);
    } catch (const std::exception &e) {
        platform::log::print(QStringLiteral("Error updating login data: ") + QString::fromUtf8(e.what()));
    }
}

struct LocationUpdate {
    bool running = false;
};

bool &updateRunning() { return platform::processInstance<LocationUpdate>().running; }

} // namespace

bool LocationService::isUpdating() { return updateRunning(); }

void LocationService::updateUserLocation() {
    if (updateRunning()) return;
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) return;
    updateRunning() = true;
    auto run = [](QString id) -> QCoro::Task<> {
        co_await writeLastLogin(id);
        updateRunning() = false;
    };
    platform::fireAndForget(run(uid), QStringLiteral("[location]"));
}

} // namespace qh
