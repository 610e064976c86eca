/*
 * Reads samples from the health store, turns them into a profile and keeps that profile in memory,
 * in the local key-value box and in the cloud. refresh() drives it: it answers from the cache
 * while that is young, else it reads the baseline and then the recent samples, saves the result
 * and starts HealthRepository::sync() without waiting for it. Store failures are logged and count
 * as missing data, so they do not reach the caller as exceptions. The box also remembers what was
 * last synced, which spares repeated cloud writes.
 */
#include "services/health/health_service.h"

#include <QDebug>
#include "base/api/home_controller_port.h"
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/prefs/kv_box.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"

namespace qh {

namespace {
platform::prefs::KvBox &box() { return platform::prefs::KvBox::instance(); }
} // namespace

HealthService &HealthService::instance() {
    static HealthService service;
    return service;
}

QCoro::Task<bool> HealthService::isAvailable() { co_return _store != nullptr; }

QCoro::Task<bool> HealthService::needsHealthConnectInstall() { co_return false; }

// Tells only that permission was asked for and disconnect() has not been called since, not that
// the person agreed.
bool HealthService::isConnected() const { return box().getBool(QString::fromLatin1(ConnectedKey), false); }

QCoro::Task<HealthPermission> HealthService::requestAuthorization() {
    QCoro::Task<bool> asking = isAvailable();
    if (!co_await std::move(asking)) co_return HealthPermission::unavailable;
    try {
        using T = HealthDataType;
        // The list must cover each type that _computeRecent() and _computeBaseline() read; a type
        // added there belongs here too.
        auto asked = _store->requestRead({T::restingHeartRate, T::heartRateVariabilityRmssd, T::respiratoryRate, T::sleepAsleep,
                                          T::sleepInBed, T::mindfulness, T::steps, T::activeEnergyBurned, T::exerciseTime,
                                          T::heartRate, T::bloodOxygen, T::workout});
        const bool yes = co_await std::move(asked);
        // The flag is set whatever the store answers.
        box().setBool(QString::fromLatin1(ConnectedKey), true);
        co_return yes ? HealthPermission::granted : HealthPermission::denied;
    } catch (const std::exception &e) {
        qDebug().noquote() << "[health] authorization failed: " + QString::fromUtf8(e.what());
    }
    co_return HealthPermission::denied;
}

// Clears the flag only; the kept profile and its time stay.
QCoro::Task<> HealthService::disconnect() {
    box().setBool(QString::fromLatin1(ConnectedKey), false);
    co_return;
}

// Gives none without a store. force skips the age check, but a forced read that finds nothing
// still falls back to the kept profile.
QCoro::Task<std::optional<HealthProfile>> HealthService::refresh(bool force) {
    QCoro::Task<bool> asking = isAvailable();
    if (!co_await std::move(asking)) co_return std::nullopt;
    // A missing time becomes an empty text and so an invalid date, which leads to a new
    // computation.
    const QDateTime computedAt = QDateTime::fromString(box().getString(QString::fromLatin1(ComputedAtKey)).value_or(QString()), Qt::ISODateWithMs);
    const platform::Timestamp now = platform::now();
    // Calling cached() also loads the stored profile into _cached, which the return below relies
    // on after a restart.
    if (!force && cached() && computedAt.isValid()) {
        const qint64 age = now.millis() - computedAt.toMSecsSinceEpoch();
        if (age < std::chrono::milliseconds(CacheFor).count()) {
            const std::optional<HealthProfile> kept = _cached;
            co_return kept;
        }
    }
    // The same now sets the windows, the age check and updatedAt, so the profile's time is the
    // moment its windows end, not when the reads finished.
    const HealthWindows w = HealthWindows::at(now);
    HealthProfile p;
    auto baseline = _computeBaseline(w);
    p.baseline = co_await std::move(baseline);
    auto recent = _computeRecent(w);
    p.recent = co_await std::move(recent);
    p.avatarId = currentAvatarId();
    p.updatedAt = now.toDateTime().toLocalTime();
    // An empty read replaces neither the kept profile nor its time, so the next call tries the
    // store again.
    if (!p.hasAnyData()) co_return cached();
    _cached = p;
    box().setJson(QString::fromLatin1(ProfileKey), p.toFirestore());
    box().setString(QString::fromLatin1(ComputedAtKey), p.updatedAt.toString(Qt::ISODateWithMs));
    platform::fireAndForget(HealthRepository::sync(p), QStringLiteral("[health] sync"));
    co_return p;
}

// Cuts the uid and the underscore off the combined id: with uid u1, "u1_a7" gives "a7". Including
// the underscore in the prefix keeps u1 from matching "u12_a7". Without a home controller, a uid
// or a match the answer is empty.
QString HealthService::currentAvatarId() {
    try {
        auto home = platform::Registry::instance().tryFind<HomeControllerPort>();
        if (!home) return {};
        const QString uid = SignedInUser::uid();
        const QString combined = home->getCombinedUserId();
        const QString prefix = uid + QLatin1Char('_');
        if (uid.isEmpty() || !combined.startsWith(prefix)) return {};
        return combined.mid(prefix.size());
    } catch (const std::exception &e) {
        qDebug().noquote() << "[health] avatar id unreadable: " + QString::fromUtf8(e.what());
    }
    return {};
}

// A type that cannot be read gives an empty list, so one failing read leaves its own fields unset
// and the rest of the profile still stands.
QCoro::Task<HealthSamples> HealthService::_fetch(HealthDataType type, platform::Timestamp from, platform::Timestamp to) {
    if (!_store) co_return HealthSamples{};
    try {
        auto reading = _store->samples(type, from, to);
        // Awaited inside the try, so an error raised during the read is caught here too.
        co_return co_await std::move(reading);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[health] reading failed: " + QString::fromUtf8(e.what());
    }
    co_return HealthSamples{};
}

QCoro::Task<HealthSnapshot> HealthService::_computeRecent(HealthWindows w) {
    using T = HealthDataType;
    // The table below pairs each list of s with its type and the start of its window. It holds
    // pointers into s, so s has to outlive the loop, waits included.
    RecentSamples s;
    // Read in this order, one type after another.
    const std::pair<HealthSamples *, std::pair<T, platform::Timestamp>> reads[] = {
        {&s.restingHr48h, {T::restingHeartRate, w.last48h}}, {&s.hrv48h, {T::heartRateVariabilityRmssd, w.last48h}},
        {&s.asleep24h, {T::sleepAsleep, w.last24h}},         {&s.inBed24h, {T::sleepInBed, w.last24h}},
        {&s.stepsToday, {T::steps, w.today}},                {&s.activeKcalToday, {T::activeEnergyBurned, w.today}},
        {&s.exerciseToday, {T::exerciseTime, w.today}},      {&s.heartRateToday, {T::heartRate, w.today}},
        {&s.spo248h, {T::bloodOxygen, w.last48h}},           {&s.respRate48h, {T::respiratoryRate, w.last48h}},
        {&s.workouts48h, {T::workout, w.last48h}}};
    for (const auto &[into, what] : reads) {
        auto reading = _fetch(what.first, what.second, w.now);
        *into = co_await std::move(reading);
    }
    co_return health::computeRecent(s);
}

QCoro::Task<HealthBaseline> HealthService::_computeBaseline(HealthWindows w) {
    using T = HealthDataType;
    // Filled through pointers in the same way; all six types share the one baseline window.
    BaselineSamples s;
    const std::pair<HealthSamples *, T> reads[] = {{&s.restingHr, T::restingHeartRate}, {&s.hrv, T::heartRateVariabilityRmssd},
                                                   {&s.respRate, T::respiratoryRate},   {&s.asleep, T::sleepAsleep},
                                                   {&s.inBed, T::sleepInBed},           {&s.mindful, T::mindfulness}};
    for (const auto &[into, type] : reads) {
        auto reading = _fetch(type, w.baseline, w.now);
        *into = co_await std::move(reading);
    }
    co_return health::computeBaseline(s);
}

// Memory first, then the box. A stored profile that cannot be parsed throws before the assignment,
// so _cached stays empty and the answer is none.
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

// The day is the local one: 23:30 UTC already belongs to the next day two hours further east.
QString HealthRepository::dateId(const QDateTime &at) { return at.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd")); }

// Takes the profile by value because refresh() does not wait for this task and may be gone before
// it ends. Without a signed-in person or a database nothing is written.
QCoro::Task<> HealthRepository::sync(HealthProfile profile) {
    const QString uid = SignedInUser::uid();
    platform::cloud::CloudDb *db = AppCloud::db();
    if (uid.isEmpty() || !db) co_return;
    try {
        const QString sig = profile.syncSignature();
        const QString day = dateId(profile.updatedAt);
        // With the day in the key, unchanged numbers still get a daily document on a new day,
        // while the main profile is not written again.
        const QString dailyKey = day + u'|' + sig;
        const Json data = profile.toFirestore();
        const platform::cloud::SetOptions merge{true};
        if (box().getString(QString::fromLatin1(SignatureKey)) != sig) {
            auto writing = db->doc(QStringLiteral("users/%1/health/profile").arg(uid)).set(platform::cloud::CloudMap::fromJson(data), merge);
            co_await std::move(writing);
            // Recorded only after the write has succeeded, so a failed one is tried again at the
            // next sync.
            box().setString(QString::fromLatin1(SignatureKey), sig);
        }
        if (box().getString(QString::fromLatin1(DailyKey)) != dailyKey) {
            Json daily = Json::object();
            daily["date"] = day.toStdString();
            // These are the keys toFirestore() writes; at() throws if one is missing, so the two
            // must change together.
            for (const char *key : {"avatarId", "baseline", "recent", "updatedAt"}) daily[key] = data.at(key);
            auto writing = db->doc(QStringLiteral("users/%1/health/%2").arg(uid, day)).set(platform::cloud::CloudMap::fromJson(daily), merge);
            co_await std::move(writing);
            box().setString(QString::fromLatin1(DailyKey), dailyKey);
        }
    } catch (const std::exception &e) {
        // A failure of the first write also skips the daily one. Neither key is recorded then, so
        // both remain due.
        qDebug().noquote() << "[health] sync stopped: " + QString::fromUtf8(e.what());
    }
}

} // namespace qh
