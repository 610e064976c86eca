/*
 * Loads the account's standing, its moderation state and the avatar names, and turns them into
 * ready-made texts and lists for the page. _load() fetches the parts, has the fromJson functions
 * parse the server's answers, stores everything together and emits changed. The list getters work
 * from that stored state and are empty until a load has succeeded. Turning location sharing on and
 * off share one _busy flag, and a success reloads the standing.
 */
#include "features/settings/standing_controller.h"

#include <QPointer>
#include <QUrlQuery>
#include <cmath>
#include "base/http/api_client.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/result_slot.h"
#include "platform/async/with_timeout.h"
#include "platform/json_fields.h"
#include "services/avatar/current_avatar_service.h"
#include "services/life_track/location_sharing.h"
#include "kit/controls/custom_toast.h"

namespace qh {

namespace {

QString standingText(const Json &map, const char *key, const QString &fallback = {}) {
    const Json *v = json::member(map, key);
    return v && !v->is_null() ? json::text(v) : fallback;
}

// Anything that is not a number gives 0, and a fraction is cut toward zero, so 3.9 becomes 3 and
// -3.9 becomes -3. NaN and infinity also give 0, because casting them to an integer is undefined.
qint64 standingInt(const Json *v) {
    if (!v || !v->is_number()) return 0;
    if (v->is_number_integer()) return v->get<qint64>();
    const double d = v->get<double>();
    return std::isfinite(d) ? qint64(std::trunc(d)) : 0;
}

// The pointers refer to elements inside map, so map must outlive the result and stay unchanged
// while it is used. A missing key or a value that isn't an array gives an empty list, and entries
// that are not objects are dropped.
std::vector<const Json *> standingObjects(const Json &map, const char *key) {
    std::vector<const Json *> out;
    const Json *list = json::member(map, key);
    if (!list || !list->is_array()) return out;
    for (const Json &e : *list)
        if (e.is_object()) out.push_back(&e);
    return out;
}

} // namespace

StandingController::StandingController(QObject *parent) : QObject(parent) {}

// Narrows the level to three values: " Trusted " is trimmed and lowered to "trusted", while a
// missing, null or unknown value such as "gold" becomes "new". The exact comparisons in
// allowanceNoteOf() and avatars() rely on this.
QString StandingController::levelOf(const Json *v) {
    const QString level = (v && !v->is_null() ? json::text(v) : QString()).trimmed().toLower();
    if (level == QLatin1String("verified") || level == QLatin1String("trusted")) return level;
    return QStringLiteral("new");
}

StandingController::Standing StandingController::Standing::fromJson(const Json &j) {
    Standing s;
    const Json *rp = json::member(j, "real_person");
    const Json real = rp && rp->is_object() ? *rp : Json::object();
    s.status = standingText(real, "status", QStringLiteral("not_yet"));
    s.sharing = standingText(real, "location_sharing", QStringLiteral("off"));
    for (const Json *p : standingObjects(j, "phones")) {
        Phone phone;
        phone.platform = standingText(*p, "platform");
        phone.status = standingText(*p, "status", QStringLiteral("not_yet"));
        phone.livedDays = standingInt(json::member(*p, "lived_days_30"));
        // A marker value that isn't a boolean is kept as an empty optional, so an undecided result
        // is not turned into a failed one.
        if (const Json *m = json::member(*p, "markers"); m && m->is_object())
            for (const auto &[key, value] : m->items())
                phone.markers.insert(QString::fromStdString(key), value.is_boolean() ? std::optional<bool>(value.get<bool>()) : std::nullopt);
        s.phones << phone;
    }
    for (const Json *a : standingObjects(j, "avatars"))
        s.avatars << AvatarReach{standingText(*a, "avatar_id"), standingInt(json::member(*a, "journal_days_30")), levelOf(json::member(*a, "level")),
                                 json::isTrue(*a, "limited")};
    for (const Json *m : standingObjects(j, "markers")) s.markers << Marker{standingText(*m, "id"), standingText(*m, "label"), standingText(*m, "detail")};
    return s;
}

// Tests whether a limit is present, not its size: a limit of 0 counts, while an entry that only
// has a used count does not.
bool StandingController::Moderation::hasAllowance() const {
    for (const Allowance &a : allowances)
        if (a.limit) return true;
    return false;
}

StandingController::Moderation StandingController::Moderation::fromJson(const Json &j) {
    Moderation m;
    // Trimmed and lowered because restrictionTextOf() compares it with "banned" exactly. Without a
    // state the account counts as "ok".
    m.state = standingText(j, "state", QStringLiteral("ok")).trimmed().toLower();
    m.message = standingText(j, "message").trimmed();
    m.reasonText = standingText(j, "reason_text").trimmed();
    m.level = levelOf(json::member(j, "level"));
    m.limited = json::isTrue(j, "limited");
    if (const Json *a = json::member(j, "allowance"); a && a->is_object())
        for (const auto &[key, value] : a->items()) {
            if (!value.is_object()) continue;
            Allowance allowance;
            allowance.used = standingInt(json::member(value, "used"));
            // Stays empty unless the server sends a number, so a missing limit can't be mistaken
            // for a limit of 0.
            if (const Json *limit = json::member(value, "limit"); limit && limit->is_number()) allowance.limit = standingInt(limit);
            m.allowances.insert(QString::fromStdString(key), allowance);
        }
    return m;
}

// The server's message wins and is returned alone, without the reason. Otherwise any state but
// "banned" gets the suspended wording, so the caller must first know that the account is
// restricted, as restrictionText() does.
QString StandingController::restrictionTextOf(const Moderation &m) {
    if (!m.message.isEmpty()) return m.message;
    QString text = m.state == QLatin1String("banned")
                       ? QStringLiteral("This account can no longer publish.")
                       : QStringLiteral("This account is suspended. Until it's lifted you can't post, comment or publish.");
    if (!m.reasonText.isEmpty()) text += QStringLiteral(" (") + m.reasonText + u')';
    return text;
}

// With 2 posts used of 5 and 0 comments used of 1, this gives "2 of 5 posts · 0 of 1 comment". The
// limit, not the used count, picks singular or plural. The order comes from the table below, and a
// kind missing from it or without a limit is left out.
QString StandingController::allowanceLineOf(const Moderation &m) {
    struct Kind {
        const char *key, *one, *many;
    };
    const Kind kinds[] = {{"post", "post", "posts"}, {"comment", "comment", "comments"}, {"story", "public story", "public stories"}};
    QStringList parts;
    for (const Kind &k : kinds) {
        const auto found = m.allowances.constFind(QString::fromLatin1(k.key));
        if (found == m.allowances.constEnd() || !found->limit) continue;
        parts << QStringLiteral("%1 of %2 %3").arg(found->used).arg(*found->limit).arg(QString::fromUtf8(*found->limit == 1 ? k.one : k.many));
    }
    return parts.join(QStringLiteral(" · "));
}

// The limited flag is tested before the level, so a limited account at "new" gets the first note.
// A "trusted" account that isn't limited gets none.
QString StandingController::allowanceNoteOf(const Moderation &m) {
    if (m.limited) return QStringLiteral("You're on the starting allowance while your reach is limited.");
    if (m.level == QLatin1String("new")) return QStringLiteral("It grows once you're verified.");
    if (m.level == QLatin1String("verified")) return QStringLiteral("It grows again as you keep growing.");
    return {};
}

QString StandingController::restrictionText() const {
    return _moderation && _moderation->restricted() ? restrictionTextOf(*_moderation) : QString();
}

QVariantList StandingController::markers() const {
    QVariantList out;
    if (_standing)
        for (const Marker &m : _standing->markers) out << QVariantMap{{QStringLiteral("label"), m.label}, {QStringLiteral("detail"), m.detail}};
    return out;
}

// Gives each phone one tick per entry of the standing's marker list, in that list's order, so the
// ticks line up between phones. A phone's result whose id isn't in that list is not shown.
QVariantList StandingController::phones() const {
    QVariantList out;
    if (!_standing) return out;
    for (const Phone &p : _standing->phones) {
        QVariantList ticks;
        for (const Marker &m : _standing->markers) {
            // A marker the phone has no entry for ends as an empty optional too, and shows as a
            // dash with state "none" rather than as a cross.
            const std::optional<bool> result = p.markers.value(m.id, std::nullopt);
            ticks << QVariantMap{{QStringLiteral("mark"), !result ? QStringLiteral("—") : *result ? QStringLiteral("✓") : QStringLiteral("✗")},
                                 {QStringLiteral("state"), !result ? QStringLiteral("none") : *result ? QStringLiteral("yes") : QStringLiteral("no")},
                                 {QStringLiteral("label"), m.label}};
        }
        const QString name = p.platform == QLatin1String("ios")       ? QStringLiteral("iPhone")
                             : p.platform == QLatin1String("android") ? QStringLiteral("Android phone")
                                                                      : QStringLiteral("Phone");
        const QString label = p.status == QLatin1String("confirmed")   ? QStringLiteral("Confirmed")
                              : p.status == QLatin1String("building")  ? QStringLiteral("Building")
                              : p.status == QLatin1String("simulated") ? QStringLiteral("Simulated location detected")
                                                                       : QStringLiteral("Not yet");
        out << QVariantMap{{QStringLiteral("name"), name},
                           {QStringLiteral("status"), p.status},
                           {QStringLiteral("statusLabel"), label},
                           {QStringLiteral("ticks"), ticks},
                           {QStringLiteral("livedText"), QStringLiteral("Lived days this month: %1").arg(p.livedDays)}};
    }
    return out;
}

QVariantList StandingController::avatars() const {
    QVariantList out;
    if (!_standing) return out;
    for (const AvatarReach &a : _standing->avatars) {
        // The id may be absent here, for instance when the avatar list did not arrive. The lookup
        // then gives an empty map, and the row shows the id in place of a name.
        const QVariantMap option = _avatarOptions.value(a.avatarId);
        const QString name = option.value(QStringLiteral("name")).toString();
        QString chip, kind;
        // Tested before the level: a "trusted" avatar that is limited shows the danger chip, not
        // the success one.
        if (a.limited) {
            chip = QStringLiteral("Limited — people reported recent posts as spam");
            kind = QStringLiteral("danger");
        } else if (a.level == QLatin1String("trusted")) {
            chip = QStringLiteral("Trusted");
            kind = QStringLiteral("success");
        } else if (a.level == QLatin1String("verified")) {
            chip = QStringLiteral("Verified");
            kind = QStringLiteral("accent");
        } else {
            chip = QStringLiteral("New");
            kind = QStringLiteral("plain");
        }
        out << QVariantMap{{QStringLiteral("name"), name.isEmpty() ? a.avatarId : name},
                           {QStringLiteral("imageUrl"), option.value(QStringLiteral("imageUrl"))},
                           {QStringLiteral("daysText"), QStringLiteral("Days of growth this month: %1").arg(a.journalDays)},
                           {QStringLiteral("chip"), chip},
                           {QStringLiteral("chipKind"), kind}};
    }
    return out;
}

// Reports a message twice, as the toast signal and through the toast function for its kind. A kind
// other than "success" or "error" counts as info.
void StandingController::say(const QString &kind, const QString &message) {
    emit toast(kind, message);
    if (kind == QLatin1String("success")) showSuccessToast(message);
    else if (kind == QLatin1String("error")) showErrorToast(message);
    else showInfoToast(message);
}

namespace {

// Gives an empty optional on a failed request, a status other than 200 or a body that isn't a JSON
// object, so that such a failure doesn't fail the whole load. It uses no controller instance and
// so doesn't depend on the page staying open.
QCoro::Task<std::optional<StandingController::Moderation>> loadModeration() {
    try {
        QCoro::Task<std::optional<QString>> reading = CurrentAvatarService::currentAvatarIdOnce();
        const std::optional<QString> avatarId = co_await std::move(reading);
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("avatar_id"), QString::fromLatin1(QUrl::toPercentEncoding(avatarId.value_or(QString()))));
        auto asking = ApiClient::get(QStringLiteral("/api/v1/moderation/me?") + query.toString(QUrl::FullyEncoded), {},
                                     StandingController::Timeout);
        const ApiClient::Response response = co_await std::move(asking);
        if (!response.ok() || response.status != 200) co_return std::nullopt;
        // With exceptions switched off, a malformed body parses to a discarded value, which the
        // is_object() test turns away.
        const Json decoded = Json::parse(response.body.toStdString(), nullptr, false);
        if (!decoded.is_object()) co_return std::nullopt;
        co_return StandingController::Moderation::fromJson(decoded);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[standing] could not load moderation: " + QString::fromUtf8(e.what());
        co_return std::nullopt;
    }
}

// Takes the slot by value, so this coroutine's frame shares ownership of it for as long as it
// waits.
QCoro::Task<QList<AvatarOption>> firstAvatarList(std::shared_ptr<platform::ResultSlot<QList<AvatarOption>>> slot) {
    co_return co_await slot->take();
}

// Turns a watch into a single reading: a callback fills the slot, and the wait for it is bounded
// by AvatarWait. An error from the watch counts as an empty list. The subscription is a local so
// that it lasts through the wait.
QCoro::Task<QMap<QString, QVariantMap>> loadAvatarNames() {
    auto slot = std::make_shared<platform::ResultSlot<QList<AvatarOption>>>();
    platform::Subscription sub = CurrentAvatarService::watchAvatars(
        [slot](const QList<AvatarOption> &list) { slot->setValue(list); }, [slot](std::exception_ptr) { slot->setValue({}); });
    QMap<QString, QVariantMap> out;
    // The names are optional: a std::exception during the wait leaves the map empty instead of
    // failing the load.
    try {
        QCoro::Task<QList<AvatarOption>> taking = platform::withTimeout(firstAvatarList(slot), StandingController::AvatarWait);
        const QList<AvatarOption> list = co_await std::move(taking);
        for (const AvatarOption &o : list)
            out.insert(o.id, {{QStringLiteral("name"), o.name}, {QStringLiteral("imageUrl"), o.imageUrl}});
    } catch (const std::exception &) {
    }
    co_return out;
}

} // namespace

void StandingController::load() { platform::fireAndForget(_load(), QStringLiteral("[standing] load")); }

// A QCoro task starts when it is called, so the moderation request is under way before the reach
// request is made. Between the first co_await and the check of self the code uses only locals and
// statics, because the controller may be destroyed during a wait.
QCoro::Task<> StandingController::_load() {
    QPointer self(this);
    _loading = true;
    _failed = false;
    emit changed();
    // Asked while the reach request is in flight.
    QCoro::Task<std::optional<Moderation>> moderating = loadModeration();
    std::optional<Standing> standing;
    QMap<QString, QVariantMap> names;
    QString error;
    try {
        auto asking = ApiClient::get(QStringLiteral("/api/v1/reach/me"), {}, Timeout);
        const ApiClient::Response response = co_await std::move(asking);
        if (!response.ok()) throw std::runtime_error(response.errorString.toStdString());
        if (response.status != 200) throw std::runtime_error("HTTP " + std::to_string(response.status));
        const Json decoded = Json::parse(response.body.toStdString(), nullptr, false);
        if (!decoded.is_object()) throw std::runtime_error("not an object");
        standing = Standing::fromJson(decoded);
        QCoro::Task<QMap<QString, QVariantMap>> naming = loadAvatarNames();
        names = co_await std::move(naming);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    // Awaited on both paths: the request is already on its way.
    std::optional<Moderation> moderation = co_await std::move(moderating);
    if (!self) co_return;
    if (standing) {
        // The three parts are replaced together so that they belong to the same load. A failed
        // moderation request stores an empty optional, and restrictionText() is then empty.
        _standing = std::move(standing);
        _avatarOptions = std::move(names);
        _moderation = std::move(moderation);
    } else {
        // An earlier load stays on screen.
        qDebug().noquote() << "[standing] could not load: " + error;
        _failed = true;
    }
    _loading = false;
    emit changed();
}

void StandingController::turnOn() {
    if (_busy) return;
    platform::fireAndForget(_turnOn(), QStringLiteral("[standing] sharing on"));
}

void StandingController::turnOff() {
    if (_busy) return;
    platform::fireAndForget(_turnOff(), QStringLiteral("[standing] sharing off"));
}

// _busy is set before the first await, so a call to either switch during the wait is turned away.
// It has to be cleared on the error path too, or neither switch would react again.
QCoro::Task<> StandingController::_turnOn() {
    if (_busy) co_return;
    QPointer self(this);
    _busy = true;
    emit changed();
    const QString denied = QStringLiteral("Quarnhold isn't allowed to use your location. Allow it in this computer's location settings, then try again.");
    try {
        // The explanation is only shown while the page is; this computer never asks for it.
        std::function<QCoro::Task<bool>()> disclose = [self]() -> QCoro::Task<bool> { co_return bool(self); };
        QCoro::Task<LocationSharingResult> turning = LocationSharing::turnOn(std::move(disclose));
        const LocationSharingResult result = co_await std::move(turning);
        switch (result) {
        case LocationSharingResult::on:
            say(QStringLiteral("success"), QStringLiteral("Location sharing is on."));
            // _busy is still set during this reload, so another change is accepted only once the
            // reload has finished, whether it succeeded or not.
            if (self) co_await _load();
            break;
        case LocationSharingResult::denied: say(QStringLiteral("info"), denied); break;
        case LocationSharingResult::blocked:
            say(QStringLiteral("info"), denied);
        {
            QCoro::Task<bool> opening = LocationSharing::openPhoneSettings();
            co_await std::move(opening);
        }
            break;
        case LocationSharingResult::failed: say(QStringLiteral("error"), QStringLiteral("Couldn't turn on location sharing. Please try again.")); break;
        }
    } catch (...) {
        if (self) {
            _busy = false;
            emit changed();
        }
        throw;
    }
    if (!self) co_return;
    _busy = false;
    emit changed();
}

// Follows the same pattern as _turnOn() with the same flag. A false result shows the error and
// skips the reload, which leaves the stored standing as it was.
QCoro::Task<> StandingController::_turnOff() {
    if (_busy) co_return;
    QPointer self(this);
    _busy = true;
    emit changed();
    try {
        QCoro::Task<bool> turning = LocationSharing::turnOff();
        if (co_await std::move(turning)) {
            say(QStringLiteral("success"), QStringLiteral("Location sharing is off."));
            if (self) co_await _load();
        } else {
            say(QStringLiteral("error"), QStringLiteral("Couldn't turn off location sharing. Please try again."));
        }
    } catch (...) {
        // Clears the flag before rethrowing, so the failure still reaches whoever runs the task
        // without blocking later changes.
        if (self) {
            _busy = false;
            emit changed();
        }
        throw;
    }
    if (!self) co_return;
    _busy = false;
    emit changed();
}

} // namespace qh
