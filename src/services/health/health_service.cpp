#include "services/health/health_service.h"

#include <QDebug>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/prefs/kv_box.h"

namespace qh {

namespace {
platform::prefs::KvBox &box() { return platform::prefs::KvBox::instance(); }
} // namespace

HealthService &HealthService::instance() {
    static HealthService service;
    return service;
}

QCoro::Task<bool> HealthService::isAvailable() { co_return false; }

QCoro::Task<bool> HealthService::needsHealthConnectInstall() { co_return false; }

bool HealthService::isConnected() const { return box().getBool(QString::fromLatin1(ConnectedKey), false); }

QCoro::Task<HealthPermission> HealthService::requestAuthorization() {
    QCoro::Task<bool> asking = isAvailable();
    if (!co_await std::move(asking)) co_return HealthPermission::unavailable;
    // Where a store exists the request is made here; the flag is set whatever it answers.
    box().setBool(QString::fromLatin1(ConnectedKey), true);
    co_return HealthPermission::denied;
}

QCoro::Task<> HealthService::disconnect() {
    box().setBool(QString::fromLatin1(ConnectedKey), false);
    co_return;
}

QCoro::Task<std::optional<HealthProfile>> HealthService::refresh(bool) {
    QCoro::Task<bool> asking = isAvailable();
    if (!co_await std::move(asking)) co_return std::nullopt;
    std::optional<HealthProfile> kept = cached();
    co_return kept;
}

std::optional<HealthProfile> HealthService::cached() {
    if (_cached) return _cached;
    const std::optional<Json> stored = box().getJson(QString::fromLatin1(ProfileKey));
    if (!stored || !stored->is_object()) return std::nullopt;
    try {
        _cached = HealthProfile::fromMap(*stored);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[health] stored profile unreadable: " + QString::fromUtf8(e.what());
    }
    return _cached;
}

QString HealthRepository::dateId(const QDateTime &at) { return at.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd")); }

QCoro::Task<> HealthRepository::sync(HealthProfile profile) {
    const QString uid = SignedInUser::uid();
    platform::cloud::CloudDb *db = AppCloud::db();
    if (uid.isEmpty() || !db) co_return;
    try {
        const QString sig = profile.syncSignature();
        const QString day = dateId(profile.updatedAt);
        const QString dailyKey = day + u'|' + sig;
        const Json data = profile.toFirestore();
        const platform::cloud::SetOptions merge{true};
        if (box().getString(QString::fromLatin1(SignatureKey)) != sig) {
            auto writing = db->doc(QStringLiteral("users/%1/health/profile").arg(uid)).set(platform::cloud::CloudMap::fromJson(data), merge);
            co_await std::move(writing);
            box().setString(QString::fromLatin1(SignatureKey), sig);
        }
        if (box().getString(QString::fromLatin1(DailyKey)) != dailyKey) {
            Json daily = Json::object();
            daily["date"] = day.toStdString();
            for (const char *key : {"avatarId", "baseline", "recent", "updatedAt"}) daily[key] = data.at(key);
            auto writing = db->doc(QStringLiteral("users/%1/health/%2").arg(uid, day)).set(platform::cloud::CloudMap::fromJson(daily), merge);
            co_await std::move(writing);
            box().setString(QString::fromLatin1(DailyKey), dailyKey);
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "[health] sync stopped: " + QString::fromUtf8(e.what());
    }
}

} // namespace qh
