#include "services/location/location_service.h"

#include "app/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/log/output.h"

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
        co_await ref.set(std::move(write), platform::cloud::SetOptions{true});
    } catch (const std::exception &e) {
        platform::log::print(QStringLiteral("Error updating login data: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace

void LocationService::updateUserLocation() {
    if (_running) return;
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) return;
    _running = true;
    auto run = [](QString id) -> QCoro::Task<> {
        co_await writeLastLogin(id);
        _running = false;
    };
    platform::fireAndForget(run(uid), QStringLiteral("[location]"));
}

} // namespace qh
