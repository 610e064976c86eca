/*
 * Keeps the person's consent, set place and last position in the local prefs, and mirrors the
 * consent into users/{uid}. updateUserLocation starts a background run that writes the login time
 * and then calls refreshLocation, which asks GeoClue or falls back to the set place and stores the
 * text with its time. freshLocation refreshes, then reads that pair back through
 * storedFreshLocation. Consent is read from the prefs at the moment of use, so refreshLocation can
 * test it both before and after its wait. Cloud work needs a signed-in uid and an open database.
 */
#include "services/location/location_service.h"

#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/prefs/prefs.h"
#include "platform/log/output.h"
#include "platform/registry/process_instance.h"
#include "platform/time/clock.h"
#include "services/location/geoclue_fix.h"

namespace qh {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

namespace {

QCoro::Task<> writeLastLogin(QString uid) {
    try {
        platform::cloud::CloudDb *db = AppCloud::db();
        // Thrown inside the try, so a database that is not open ends in the same log line as a
        // failed write.
        if (!db) throw std::runtime_error("the cloud database is not open");
        const auto ref = db->doc(QStringLiteral("users/%1").arg(uid));
        CloudMap write{{QStringLiteral("last_login"), CloudValue::serverTimestamp()}};
        // Merging writes last_login alone and keeps the other fields of the person's document.
        const platform::cloud::SetOptions merge{true};
        co_await ref.set(std::move(write), merge);
    } catch (const std::exception &e) {
        platform::log::print(QStringLiteral("Error updating login data: ") + QString::fromUtf8(e.what()));
    }
}

struct LocationUpdate {
    bool running = false;
};

// Returns a reference, so the same call serves to test the flag and to set it.
bool &updateRunning() { return platform::processInstance<LocationUpdate>().running; }

} // namespace

bool LocationService::isUpdating() { return updateRunning(); }

void LocationService::updateUserLocation() {
    if (updateRunning()) return;
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) return;
    // Set before the coroutine starts, so a second call made while the first one waits returns
    // early.
    updateRunning() = true;
    // The id is a parameter and not a capture: the coroutine frame keeps its own copy, whereas a
    // capture would be gone once this function returns and the closure is destroyed.
    auto run = [](QString id) -> QCoro::Task<> {
        co_await writeLastLogin(id);
        co_await refreshLocation();
        updateRunning() = false;
    };
    platform::fireAndForget(run(uid), QStringLiteral("[location]"));
}

namespace {
const QString kConsentKey = QStringLiteral("location_consent_mode");

// Text and time go together, since storedFreshLocation needs both to give an answer.
void forgetPosition() {
    platform::prefs::Prefs &prefs = platform::prefs::Prefs::instance();
    prefs.remove(QString::fromLatin1(LocationService::CurrentKey));
    prefs.remove(QString::fromLatin1(LocationService::CurrentAtKey));
}
} // namespace

QString LocationService::setPlace() {
    return platform::prefs::Prefs::instance().getString(QString::fromLatin1(SetPlaceKey), QString()).trimmed();
}

void LocationService::setSetPlace(const QString &place) {
    platform::prefs::Prefs &prefs = platform::prefs::Prefs::instance();
    // Runs of white space become one space before the cut to 200 characters: "  12   Main St " is
    // stored as "12 Main St". Text that is blank after this removes the key.
    const QString text = place.simplified().left(200);
    if (text.isEmpty()) prefs.remove(QString::fromLatin1(SetPlaceKey));
    else prefs.setString(QString::fromLatin1(SetPlaceKey), text);
    // The stored position may be the old place; the next refresh writes what holds now.
    forgetPosition();
}

QCoro::Task<> LocationService::refreshLocation(QString busAddress) {
    try {
        const LocationConsent consent = getConsent();
        if (consent == LocationConsent::off) {
            forgetPosition();
            co_return;
        }
        const bool precise = consent == LocationConsent::precise;
        // GeoClue gets half a second less than RefreshLimit, 4000 - 500 = 3500 ms, which leaves
        // time to store the result within the limit.
        QCoro::Task<std::optional<PositionFix>> asking = GeoClueFix::askAsync(
            busAddress, precise ? GeoClueFix::ExactLevel : GeoClueFix::CityLevel,
            std::chrono::duration_cast<std::chrono::milliseconds>(RefreshLimit) - std::chrono::milliseconds(500));
        const std::optional<PositionFix> fix = co_await std::move(asking);
        const QString text = fix ? GeoClueFix::textOf(*fix, precise) : setPlace();
        // A consent turned off while GeoClue was asked wins.
        if (text.isEmpty() || getConsent() == LocationConsent::off) co_return;
        platform::prefs::Prefs &prefs = platform::prefs::Prefs::instance();
        prefs.setString(QString::fromLatin1(CurrentKey), text);
        // The format must stay the one storedFreshLocation parses, or the position reads as having
        // no valid time.
        prefs.setString(QString::fromLatin1(CurrentAtKey), platform::now().toDateTime().toString(Qt::ISODateWithMs));
    } catch (const std::exception &e) {
        platform::log::print(QStringLiteral("Error updating location data: ") + QString::fromUtf8(e.what()));
    }
}

std::optional<QString> LocationService::storedFreshLocation(const QDateTime &nowUtc) {
    const platform::prefs::Prefs &prefs = platform::prefs::Prefs::instance();
    const QString text = prefs.getString(QString::fromLatin1(CurrentKey), QString());
    if (text.trimmed().isEmpty()) return std::nullopt;
    const QDateTime at = QDateTime::fromString(prefs.getString(QString::fromLatin1(CurrentAtKey), QString()), Qt::ISODateWithMs);
    // A missing or unreadable time counts as stale, because the age of the text cannot be known.
    if (!at.isValid()) return std::nullopt;
    // A stored time in the future counts as fresh.
    if (at.toUTC().secsTo(nowUtc.toUTC()) > FreshFor.count()) return std::nullopt;
    return text;
}

QCoro::Task<std::optional<QString>> LocationService::freshLocation() {
    try {
        if (getConsent() == LocationConsent::off) co_return std::nullopt;
        // Signed out, nothing is refreshed and a position stored earlier may still be returned. A
        // refresh that fails logs its error and returns normally, so the stored position is tried
        // then too.
        if (!SignedInUser::uid().isEmpty()) co_await refreshLocation();
        co_return storedFreshLocation(platform::now().toDateTime());
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QString LocationService::consentName(LocationConsent consent) {
    switch (consent) {
    case LocationConsent::precise: return QStringLiteral("precise");
    case LocationConsent::off: return QStringLiteral("off");
    // Leaves the switch for the shared return below, which also covers a value outside the enum.
    case LocationConsent::approximate: break;
    }
    return QStringLiteral("approximate");
}

LocationConsent LocationService::getConsent() {
    // The names must match those of consentName. Case and outer spaces are ignored, so " OFF "
    // reads as off.
    const QString stored = platform::prefs::Prefs::instance().getString(kConsentKey, QString()).trimmed().toLower();
    if (stored == u"precise") return LocationConsent::precise;
    if (stored == u"off") return LocationConsent::off;
    return LocationConsent::approximate;
}

// Saves locally first, then in the cloud. A failed local save is logged and the cloud write is
// still tried; signed out or without a database, only the local half happens.
QCoro::Task<> LocationService::setConsent(LocationConsent consent) {
    const QString name = consentName(consent);
    try {
        platform::prefs::Prefs::instance().setString(kConsentKey, name);
        if (consent == LocationConsent::off) forgetPosition();
    } catch (const std::exception &e) {
        platform::log::print(QStringLiteral("Error saving location consent: ") + QString::fromUtf8(e.what()));
    }
    const QString uid = SignedInUser::uid();
    platform::cloud::CloudDb *db = AppCloud::db();
    if (uid.isEmpty() || !db) co_return;
    try {
        const auto ref = db->doc(QStringLiteral("users/%1").arg(uid));
        CloudMap mode;
        mode.insert(QStringLiteral("location_mode"), name);
        CloudMap write;
        write.insert(QStringLiteral("data_consent"), CloudValue(mode));
        // Sent in the same write as the new mode, so the document does not show "off" beside an
        // old position.
        if (consent == LocationConsent::off) write.insert(QStringLiteral("last_location"), CloudValue::deleteField());
        const platform::cloud::SetOptions merge{true};
        co_await ref.set(std::move(write), merge);
    } catch (const std::exception &e) {
        platform::log::print(QStringLiteral("Error mirroring location consent: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<LocationService::WipeResult> LocationService::wipeTrail() {
    WipeResult result;
    const QString uid = SignedInUser::uid();
    platform::cloud::CloudDb *db = AppCloud::db();
    // Returns zero days and no error when there is nobody signed in or no database.
    if (uid.isEmpty() || !db) co_return result;
    try {
        const auto trail = db->collection(QStringLiteral("users/%1/location_trail").arg(uid));
        const platform::cloud::QuerySnapshot days = co_await trail.get();
        for (const auto &day : days.docs()) {
            const auto ref = db->doc(QStringLiteral("users/%1/location_trail/%2").arg(uid, day.id()));
            // Deletes are awaited one after another, so the count covers finished ones only. If
            // the third of five throws, days is 2, error is set and last_location is left in
            // place.
            co_await ref.remove();
            ++result.days;
        }
        const auto user = db->doc(QStringLiteral("users/%1").arg(uid));
        CloudMap drop;
        drop.insert(QStringLiteral("last_location"), CloudValue::deleteField());
        const platform::cloud::SetOptions merge{true};
        co_await user.set(std::move(drop), merge);
    } catch (const std::exception &e) {
        result.error = QString::fromUtf8(e.what());
        platform::log::print(QStringLiteral("Error wiping location trail: ") + *result.error);
    }
    co_return result;
}

} // namespace qh
