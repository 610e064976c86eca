/*
 * Stores the current avatar's map and name as two separate preferences per person and reads them
 * back. Writers and readers work for whoever is signed in, and the writers quietly do nothing if
 * the given uid belongs to someone else. Storing a map also stores its name through
 * cacheCurrentAvatarName. _getCurrentAvatarName goes from the cached name to the user document and
 * then to the avatar document, and caches what it finds on the way back.
 */
#include "services/storage/current_avatar_cache.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/prefs/prefs.h"
#include "services/storage/storage_context.h"
#include "services/storage/storage_json_safe.h"
#include "services/storage/storage_prefs_detail.h"

namespace qh {

namespace sd = storage_detail;
using platform::cloud::CloudValue;
using platform::prefs::Prefs;

namespace {
// Readers, writers and the clearing method all build their keys here, so changing a prefix leaves
// values stored under the old one unread.
QString avatarDataKey(const QString &uid) { return QStringLiteral("currentAvatarData_") + uid; }
QString avatarNameKey(const QString &uid) { return QStringLiteral("currentAvatarName_") + uid; }
} // namespace

QCoro::Task<> CurrentAvatarCache::cacheCurrentAvatarMap(Json avatar, QString uid) {
    try {
        const QString signedIn = StorageContext::_getUserId();
        if (signedIn.isEmpty() || !avatar.is_object() || avatar.empty() || uid != signedIn) co_return;
        Prefs &prefs = Prefs::instance();
        if (StorageContext::_getUserId() != uid) co_return;  // the person changed while the store opened
        // The map is converted to a JSON-safe form first, because it is stored as text and has to
        // parse back into an object later.
        prefs.setString(avatarDataKey(uid), sd::qs(StorageJsonSafe::toJsonSafeMap(avatar).dump()));
        const QString name = sd::textOf(avatar, "name").trimmed();
        // Passing uid makes the nested call check again that this person is still signed in before
        // it writes.
        if (!name.isEmpty()) co_await cacheCurrentAvatarName(name, uid);
    } catch (const std::exception &e) {
        // Failures end here as a log line, so a caller cannot tell a failed write from a finished
        // one.
        qCWarning(lcStoragePrefs).noquote() << "cacheCurrentAvatarMap failed: " + sd::what(e);
    }
}

// Without forUid the name is stored for whoever is signed in; with it, a mismatch ends the call
// without writing.
QCoro::Task<> CurrentAvatarCache::cacheCurrentAvatarName(QString name, std::optional<QString> forUid) {
    try {
        const QString uid = StorageContext::_getUserId();
        if (uid.isEmpty() || (forUid && *forUid != uid)) co_return;
        const QString trimmed = name.trimmed();
        // A blank name never overwrites one already stored.
        if (trimmed.isEmpty()) co_return;
        Prefs &prefs = Prefs::instance();
        if (StorageContext::_getUserId() != uid) co_return;
        prefs.setString(avatarNameKey(uid), trimmed);
    } catch (const std::exception &e) {
        qCWarning(lcStoragePrefs).noquote() << "cacheCurrentAvatarName failed: " + sd::what(e);
    }
}

QCoro::Task<std::optional<Json>> CurrentAvatarCache::getCachedCurrentAvatarMap() {
    const QString uid = StorageContext::_getUserId();
    if (uid.isEmpty()) co_return std::nullopt;
    const auto text = Prefs::instance().getString(avatarDataKey(uid));
    if (!text || text->isEmpty()) co_return std::nullopt;
    const Json parsed = parseJson(text->toUtf8());
    // Text that does not parse to an object is reported as no cached avatar; the stored text is
    // left in place.
    if (!parsed.is_object()) {
        qCWarning(lcStoragePrefs) << "getCachedCurrentAvatarMap failed: the cached avatar is not a map";
        co_return std::nullopt;
    }
    co_return parsed;
}

QCoro::Task<std::optional<QString>> CurrentAvatarCache::getCachedCurrentAvatarName() {
    const QString uid = StorageContext::_getUserId();
    if (uid.isEmpty()) co_return std::nullopt;
    const QString name = Prefs::instance().getString(avatarNameKey(uid), QString()).trimmed();
    if (name.isEmpty()) co_return std::nullopt;
    co_return name;
}

QCoro::Task<std::optional<QString>> CurrentAvatarCache::_getCurrentAvatarName() {
    // An empty result can mean no cached name or nobody signed in, so the uid is checked
    // separately below before the cloud is asked.
    if (auto cached = co_await getCachedCurrentAvatarName()) co_return cached;
    const QString uid = StorageContext::_getUserId();
    if (uid.isEmpty()) {
        qCWarning(lcStoragePrefs) << "_getCurrentAvatarName: No authenticated user";
        co_return std::nullopt;
    }
    try {
        const auto userRef = StorageContext::_firestore().collection(QStringLiteral("users")).doc(uid);
        const auto user = co_await userRef.get();
        if (!user.exists()) {
            qCWarning(lcStoragePrefs) << "_getCurrentAvatarName: User document not found";
            co_return std::nullopt;
        }
        const CloudValue *current = user.data().find(QStringLiteral("currentAvatar"));
        if (!current || current->isNull()) {
            qCWarning(lcStoragePrefs) << "_getCurrentAvatarName: No currentAvatar field in user doc";
            co_return std::nullopt;
        }
        // Thrown only to reach the catch below, so a malformed field is logged and the caller
        // receives no name.
        if (!current->isMap()) throw std::runtime_error("\"currentAvatar\" is not a map");
        const CloudValue *name = current->toMap().find(QStringLiteral("name"));
        // A missing, empty or non-string name is not the end: the avatar's id then leads to its
        // own document under the same user.
        if (name && name->type() == CloudValue::Type::String && !name->toString().isEmpty()) {
            co_await cacheCurrentAvatarName(name->toString());
            co_return name->toString();
        }
        const QString id = sd::trimmedText(current->toMap().find(QStringLiteral("id")));
        if (id.isEmpty()) co_return std::nullopt;
        const auto avatar = co_await userRef.collection(QStringLiteral("avatars")).doc(id).get();
        if (!avatar.exists()) {
            qCWarning(lcStoragePrefs).noquote() << "_getCurrentAvatarName: Avatar doc not found for ID: " + id;
            co_return std::nullopt;
        }
        const CloudValue *avatarName = avatar.data().find(QStringLiteral("name"));
        if (!avatarName || avatarName->type() != CloudValue::Type::String) co_return std::nullopt;
        // The caller gets the name as the document holds it, while the cache keeps it trimmed.
        if (!avatarName->toString().trimmed().isEmpty()) co_await cacheCurrentAvatarName(avatarName->toString());
        co_return avatarName->toString();
    } catch (const std::exception &e) {
        qCWarning(lcStoragePrefs).noquote() << "Error getting current avatar name: " + sd::what(e);
    }
    co_return std::nullopt;
}

// Takes the uid from the caller and does not compare it with the signed-in one, so it also works
// once that person has signed out. Both keys go together, so no name remains without its map.
QCoro::Task<> CurrentAvatarCache::clearCurrentAvatarCache(QString uid) {
    Prefs &prefs = Prefs::instance();
    prefs.remove(avatarDataKey(uid));
    prefs.remove(avatarNameKey(uid));
    co_return;
}

} // namespace qh
