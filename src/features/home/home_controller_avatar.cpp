/*
 * Keeps the signed-in user's current avatar in _cachedCurrentAvatar and watches the journal for
 * changes made elsewhere. The avatar can come from the cold-start box, the local cache, the user's
 * Firestore document, an explicit switch or the user document listener. A forced reload, a switch
 * or a listener change raises _avatarEpoch, so a fetch that ends late sees another number and
 * leaves the newer avatar alone. Coroutines here hold a QPointer and test it, often with the uid,
 * after a wait, because the controller or the user may have changed meanwhile. The journal side
 * remembers the entries last seen for each day and reloads the list when a snapshot differs.
 */
#include "features/home/home_controller.h"
#include "features/home/home_controller_detail.h"

#include <QDebug>
#include <QPointer>
#include <QSet>
#include <algorithm>

#include "base/api/quarnhold_api_service.h"
#include "base/cloud/app_cloud.h"
#include "base/streams/user_doc_stream.h"
#include "common/image_cache.h"
#include "core/entry_date.h"
#include "core/signed_in_user.h"
#include "features/home/global_data.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/result_slot.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/prefs/kv_box.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "repositories/reels_repository.h"
#include "services/avatar/avatar_selection_store.h"
#include "services/avatar/current_avatar_service.h"
#include "services/privacy/journal_privacy_service.h"
#include "services/speech/dictation_session.h"
#include "services/storage/journal_reader.h"
#include "services/storage/storage_prefs.h"

namespace qh {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using platform::cloud::DocumentSnapshot;

namespace {

using namespace home_detail;

// Ends `flag` on every way out of a switch, if the controller still exists.
struct SwitchingFlag {
    SwitchingFlag(QPointer<HomeController> owner, bool *flag) : owner(std::move(owner)), flag(flag) {}
    QPointer<HomeController> owner;
    // Points into the controller itself, so it dangles once owner reads null; that is why the
    // destructor tests owner before writing.
    bool *flag;
    ~SwitchingFlag() {
        if (owner) *flag = false;
    }
};

// Takes its texts by value because it runs on after the switch that started it has returned.
// Failures derived from std::exception end in the log, so a failed refresh does not undo the
// switch.
QCoro::Task<> refreshAvatarCache(QString avatarId, QString uid) {
    try {
        QuarnholdApiService api;
        auto telling = api.updateCurrentAvatarCache(avatarId, uid);
        co_await std::move(telling);
    } catch (const std::exception &e) {
        homeLog(QStringLiteral("Avatar cache refresh failed: ") + errorTextOf(e));
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The current avatar

std::optional<Json> HomeController::_coerceCurrentAvatar(const CloudValue &value) {
    // A map is taken whole, while a bare text is taken as an id that doubles as the name: " a7 "
    // gives {"id":"a7","name":"a7"}. A blank text or any other type gives nullopt, on which the
    // fetch returns no avatar and the listener keeps the one it has.
    if (value.isMap()) return StoragePrefs::toJsonSafeMap(value.toMap());
    if (value.type() == CloudValue::Type::String) {
        const QString id = value.toString().trimmed();
        if (id.isEmpty()) return std::nullopt;
        return Json{{"id", id.toStdString()}, {"name", id.toStdString()}};
    }
    return std::nullopt;
}

// Brings the stored forms of a version to one number, with 0 for "no usable version". Text must be
// a whole number after trimming: " 42 " gives 42, "4x" gives 0.
std::int64_t HomeController::_safeAvatarCacheVersion(const CloudValue &value) {
    switch (value.type()) {
    case CloudValue::Type::Integer: return value.toInt();
    case CloudValue::Type::Double: return static_cast<std::int64_t>(value.toDouble());
    case CloudValue::Type::String: {
        bool ok = false;
        const qlonglong n = value.toString().trimmed().toLongLong(&ok);
        return ok ? n : 0;
    }
    case CloudValue::Type::Timestamp: {
        const platform::Timestamp t = value.toTimestamp();
        // Milliseconds, the same unit as the clock value _withAvatarCacheVersion fills in. The
        // division drops the rest: 12 s and 345,678,901 ns give 12,345.
        return t.seconds() * 1000 + t.nanoseconds() / 1'000'000;
    }
    default: return 0;
    }
}

// The same rules for a value already turned into JSON, where there is no timestamp type: an
// object, a boolean or a text that is not a plain number gives 0.
std::int64_t HomeController::_safeAvatarCacheVersion(const Json &value) {
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) return static_cast<std::int64_t>(value.get<double>());
    if (value.is_string()) {
        bool ok = false;
        const qlonglong n = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? n : 0;
    }
    return 0;
}

// A version of 1 or more is kept; a missing, unreadable, zero or negative one is replaced by the
// present time in milliseconds. Callers can therefore count on the field being there.
Json HomeController::_withAvatarCacheVersion(Json avatar) {
    const Json *version = homeField(avatar, "cacheVersion");
    if (!version || _safeAvatarCacheVersion(*version) < 1) avatar["cacheVersion"] = platform::now().millis();
    return avatar;
}

// Compares only the listed fields, and as text. A change in another field, such as
// inspirationProfiles, does not count, so the listener then keeps the avatar it has. With nothing
// cached before, the answer is true.
bool HomeController::_avatarCoreChanged(const std::optional<Json> &before, const Json &after) {
    if (!before) return true;
    for (const char *key : {"id", "name", "imageUrl", "coverImageUrl", "description", "cacheVersion", "updatedAt"}) {
        if (homeText(homeField(*before, key)) != homeText(homeField(after, key))) return true;
    }
    return false;
}

// Answers from memory and starts no load, so nullopt can also mean that the avatar has not been
// loaded yet. A cached avatar with a missing or null id gives nullopt as well.
std::optional<QString> HomeController::currentAvatarIdSync() const {
    if (!_cachedCurrentAvatar) return std::nullopt;
    const Json *id = homeField(*_cachedCurrentAvatar, "id");
    if (!id || id->is_null()) return std::nullopt;
    return homeText(id);
}

// Follows the same rule as currentAvatarIdSync: a cached map without a usable id does not count as
// an avatar.
bool HomeController::hasCurrentAvatar() const {
    if (!_cachedCurrentAvatar) return false;
    const Json *id = homeField(*_cachedCurrentAvatar, "id");
    return id && !id->is_null();
}

// Joins uid and trimmed avatar id: "u1" and " a7 " give "u1_a7". Without a cached avatar or an id
// field it is the plain uid, so the result changes once the avatar is loaded or switched.
QString HomeController::getCombinedUserId() const {
    const QString uid = SignedInUser::uid();
    if (!_cachedCurrentAvatar || !homeField(*_cachedCurrentAvatar, "id")) return uid;
    return uid + QStringLiteral("_") + homeText(homeField(*_cachedCurrentAvatar, "id")).trimmed();
}

// Answers from memory if it can. A forced reload goes to the server without taking _avatarLock;
// other callers queue on the lock, so the first one fills the cache and those behind it find it
// filled.
QCoro::Task<std::optional<Json>> HomeController::getCurrentAvatar(bool forceReload) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty() || _closed) co_return std::nullopt;
    homeLog(QStringLiteral("[AVATAR] getCurrentAvatar(forceReload: %1, cached: %2)")
                .arg(forceReload ? QStringLiteral("true") : QStringLiteral("false"),
                     _cachedCurrentAvatar ? QStringLiteral("yes") : QStringLiteral("no")));
    if (!forceReload && _cachedCurrentAvatar) co_return std::optional<Json>(_cachedCurrentAvatar);  // a copy: g++ 12 would move the member out
    if (forceReload) {
        // Raising the epoch makes a fetch already under way stale, and dropping the slot keeps
        // later callers from joining it. Callers already waiting hold their own reference to the
        // slot.
        const std::uint64_t epoch = ++_avatarEpoch;
        _avatarFetchInFlight.reset();
        auto fetching = _fetchCurrentAvatarFromFirestore(epoch, true);
        co_return co_await std::move(fetching);
    }
    // The controller may be destroyed while this waits for the lock, so no member may be touched
    // before self is tested. The guard lives until this coroutine returns, which keeps the whole
    // lazy load under the lock.
    QPointer<HomeController> self(this);
    auto locking = _avatarLock.lock();
    auto guard = co_await std::move(locking);
    if (!self) co_return std::nullopt;
    auto lazy = _lazyCurrentAvatar(uid);
    co_return co_await std::move(lazy);
}

// Tries memory, then the local store, then Firestore. It is called with _avatarLock held; uid is
// the user at the time of the call, and a local answer that arrives after a change of user is
// dropped.
QCoro::Task<std::optional<Json>> HomeController::_lazyCurrentAvatar(QString uid) {
    QPointer<HomeController> self(this);
    // Looked at again because the caller that held the lock before may have filled the cache while
    // this one waited.
    if (_cachedCurrentAvatar) co_return std::optional<Json>(_cachedCurrentAvatar);
    auto reading = StoragePrefs::getCachedCurrentAvatarMap();
    const std::optional<Json> local = co_await std::move(reading);
    if (!self || _closed || SignedInUser::uid() != uid) co_return std::nullopt;
    if (local) {
        _cachedCurrentAvatar = local;
        _persistAvatarColdStart(*local);
        co_return local;
    }
    // A copy of the pointer keeps the slot alive during the wait, even if a switch or a forced
    // reload resets the member.
    std::shared_ptr<platform::ResultSlot<std::optional<Json>>> inFlight = _avatarFetchInFlight;
    if (inFlight) {
        auto joining = inFlight->wait();
        co_return co_await std::move(joining);
    }

    const std::uint64_t epoch = ++_avatarEpoch;
    auto slot = std::make_shared<platform::ResultSlot<std::optional<Json>>>();
    _avatarFetchInFlight = slot;
    std::exception_ptr failure;
    std::optional<Json> result;
    try {
        auto fetching = _fetchCurrentAvatarFromFirestore(epoch, false);
        result = co_await std::move(fetching);
        slot->setValue(result);
    } catch (...) {
        // Kept instead of rethrown at once, so that waiters get the error and the slot is taken
        // out of the member before the caller sees the exception.
        failure = std::current_exception();
        slot->setError(failure);
    }
    // Clears only its own slot: during the fetch the member may have been reset, and a later load
    // may have put its slot there.
    if (self && _avatarFetchInFlight == slot) _avatarFetchInFlight.reset();
    if (failure) std::rethrow_exception(failure);
    co_return result;
}

// Reads users/uid, completes the avatar found there from its own document, and stores the result
// in memory, the local cache and the cold-start box. epoch is the number the caller got when it
// raised _avatarEpoch. Errors derived from std::exception are logged and give nullopt, so a caller
// cannot tell them from "no avatar".
QCoro::Task<std::optional<Json>> HomeController::_fetchCurrentAvatarFromFirestore(std::uint64_t epoch, bool fromServer) {
    QPointer<HomeController> self(this);
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) {
        homeLog(QStringLiteral("⚠️ [AVATAR] Cannot get avatar - user not authenticated"));
        co_return std::nullopt;
    }
    try {
        auto reading = readDoc(QStringLiteral("users/") + uid, fromServer);
        const DocumentSnapshot user = co_await std::move(reading);
        // Points into user, which stays in the coroutine frame across the waits below. Only a
        // missing field or document leads on to choosing the first avatar; a field that is there
        // but unreadable ends with nullopt.
        const CloudValue *pointer = user.exists() ? user.data().find(QStringLiteral("currentAvatar")) : nullptr;
        if (pointer) {
            const std::optional<Json> coerced = _coerceCurrentAvatar(*pointer);
            if (!coerced) {
                homeLog(QStringLiteral("⚠️ [AVATAR] currentAvatar exists but could not be parsed"));
                co_return std::nullopt;
            }
            auto merging = _mergeAvatarWithCanonicalDoc(*coerced, fromServer);
            const Json merged = co_await std::move(merging);
            if (!self || _closed || SignedInUser::uid() != uid) co_return std::nullopt;
            // If this fetch began with epoch 4 and a switch has raised it to 5, the result read
            // here is older than the choice: it is dropped and the avatar now cached is returned.
            if (epoch != _avatarEpoch) {
                homeLog(QStringLiteral("🖼️ [AVATAR] Discarding stale Firestore avatar result (epoch mismatch)"));
                co_return std::optional<Json>(_cachedCurrentAvatar);
            }
            _cachedCurrentAvatar = merged;
            _cacheAvatarLocally(uid, merged);
            _persistAvatarColdStart(merged);
            co_return merged;
        }
        // getAvatars turns its own errors into an empty list, so a failed read also ends in the
        // "No avatars found" branch.
        auto listing = getAvatars();
        const QList<Json> avatars = co_await std::move(listing);
        if (!self || _closed || SignedInUser::uid() != uid) co_return std::nullopt;
        if (avatars.isEmpty()) {
            homeLog(QStringLiteral("⚠️ [AVATAR] No avatars found for user"));
            co_return std::nullopt;
        }
        // Tested before the automatic choice, or the first avatar of the list would replace one
        // picked while the list was being read.
        if (epoch != _avatarEpoch) {
            homeLog(QStringLiteral("🖼️ [AVATAR] Skipping auto-select first avatar — stale fetch"));
            co_return std::optional<Json>(_cachedCurrentAvatar);
        }
        // The switch raises the epoch itself and may refuse, for instance when another switch is
        // running. The answer is therefore taken from the cache and not from its return value.
        auto selecting = setCurrentAvatar(avatars.front());
        co_await std::move(selecting);
        if (!self) co_return std::nullopt;
        co_return std::optional<Json>(_cachedCurrentAvatar);
    } catch (const std::exception &e) {
        homeLog(QStringLiteral("❌ [AVATAR] Error getting current avatar: ") + errorTextOf(e));
    }
    co_return std::nullopt;
}

// Values from avatars/id win over the copy kept in the user document, and fields missing there
// stay as they were. When the read or a field fails, what was merged up to then is kept and the
// avatar is still returned, with a cacheVersion.
QCoro::Task<Json> HomeController::_mergeAvatarWithCanonicalDoc(Json avatar, bool fromServer) {
    const QString id = homeText(homeField(avatar, "id")).trimmed();
    if (!id.isEmpty()) {
        try {
            auto reading = readDoc(QStringLiteral("avatars/") + id, fromServer);
            const DocumentSnapshot doc = co_await std::move(reading);
            const CloudMap &data = doc.data();
            if (doc.exists() && !data.isEmpty()) {
                // A text field that holds another type ends the merge, as a read error does.
                auto text = [&data](const char *key) -> std::optional<QString> {
                    const CloudValue *v = data.find(QString::fromLatin1(key));
                    if (!v || v->isNull()) return std::nullopt;
                    if (v->type() != CloudValue::Type::String)
                        throw std::runtime_error(std::string("\"") + key + "\" is not a text");
                    return v->toString();
                };
                const std::optional<QString> name = text("name");
                if (name && !name->trimmed().isEmpty()) avatar["name"] = name->toStdString();
                const std::optional<QString> image = text("imageUrl");
                if (image && !image->trimmed().isEmpty()) avatar["imageUrl"] = image->toStdString();
                // The second spelling is tried only if the first is missing or null. A blank
                // coverImageUrl stops the search and leaves the avatar's own cover in place.
                std::optional<QString> cover = text("coverImageUrl");
                if (!cover) cover = text("cover_image_url");
                if (cover && !cover->trimmed().isEmpty()) avatar["coverImageUrl"] = cover->toStdString();
                // Unlike the texts above, these are copied whenever present, without a test for
                // blank or for type.
                for (const char *key : {"description", "creative_brief"}) {
                    if (const CloudValue *v = data.find(QString::fromLatin1(key)))
                        avatar[key] = StoragePrefs::toJsonSafeValue(*v);
                }
                if (const CloudValue *v = data.find(QStringLiteral("inspirationProfiles")); v && v->isArray())
                    avatar["inspirationProfiles"] = StoragePrefs::toJsonSafeValue(*v);
                if (const CloudValue *v = data.find(QStringLiteral("updatedAt")); v && !v->isNull()) {
                    avatar["updatedAt"] = StoragePrefs::toJsonSafeValue(*v);
                    // Ties the version to the document's last change: an updatedAt of 12 s becomes
                    // 12000. A value that gives no positive number leaves the earlier version
                    // standing.
                    if (const std::int64_t version = _safeAvatarCacheVersion(*v); version > 0) avatar["cacheVersion"] = version;
                }
            }
        } catch (const std::exception &e) {
            homeLog(QStringLiteral("[AVATAR] Canonical avatar merge failed for ") + id + QStringLiteral(": ") + errorTextOf(e));
        }
    }
    co_return _withAvatarCacheVersion(std::move(avatar));
}

// Uses only the id of the given map; the avatar that gets stored is the one selectOwnedAvatar
// returns. Gives false without a user, after closing, while another switch runs, when the user
// changes midway or on an error. On success the entries and the usual energy are loaded again
// without being waited for.
QCoro::Task<bool> HomeController::setCurrentAvatar(Json avatar) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty() || _closed || _isSwitchingAvatar) co_return false;
    QPointer<HomeController> self(this);
    // Holds the QPointer by value, so it can still be called when the controller is gone. It is
    // asked after the waits below, before members are touched again.
    auto isCurrent = [self, uid] { return self && !self->_closed && SignedInUser::uid() == uid; };

    // No wait may come between the test above, this line and the guard: a second switch could
    // otherwise get in, or the flag stay set.
    _isSwitchingAvatar = true;
    SwitchingFlag switching(self, &_isSwitchingAvatar);
    // Outdates fetches begun before the switch, whose result would otherwise overwrite the new
    // choice.
    ++_avatarEpoch;
    _avatarFetchInFlight.reset();
    QString oldImage;
    if (_cachedCurrentAvatar) oldImage = homeText(homeField(*_cachedCurrentAvatar, "imageUrl"));
    try {
        const Json *rawId = homeField(avatar, "id");
        QString id;
        if (rawId && !rawId->is_null()) id = homeText(rawId);
        auto selecting = selectOwnedAvatar(homeDb(), uid, id, isCurrent);
        const CloudMap pointer = co_await std::move(selecting);
        if (!isCurrent()) co_return false;
        const Json selected = StoragePrefs::toJsonSafeMap(pointer);
        _cachedCurrentAvatar = selected;
        const std::optional<QString> selectedName = homeString(selected, "name");
        if (selectedName && !selectedName->trimmed().isEmpty()) {
            // Waited for, unlike the writes in _cacheAvatarLocally, so that both local writes have
            // ended before the version is raised and the entries reload.
            auto naming = StoragePrefs::cacheCurrentAvatarName(selectedName->trimmed(), uid);
            co_await std::move(naming);
        }
        if (!isCurrent()) co_return false;
        auto caching = StoragePrefs::cacheCurrentAvatarMap(selected, uid);
        co_await std::move(caching);
        if (!isCurrent()) co_return false;
        _persistAvatarColdStart(selected);
        _raiseAvatarVersion();
        homeLog(QStringLiteral("🖼️ [AVATAR] Switched to %1 (%2); picture %3 -> %4")
                    .arg(homeText(homeField(selected, "id")), homeText(homeField(selected, "name")), oldImage,
                         homeText(homeField(selected, "imageUrl"))));
        ImageCache::instance().clear();

        const std::optional<QString> newId = homeString(selected, "id");
        if (newId && !newId->isEmpty()) {
            try {
                platform::fireAndForget(refreshAvatarCache(*newId, uid), QStringLiteral("[AVATAR] cache refresh"));
            } catch (const std::exception &e) {
                homeLog(QStringLiteral("Warning: Error updating Redis avatar cache: ") + errorTextOf(e));
            }
        }
        if (!isCurrent()) co_return false;
        update();
        platform::fireAndForget(getAllEntries(), QStringLiteral("[HomeController] entries"));
        // A QCoro task starts at once, so getAllEntries has already run up to its first wait;
        // controller and user are tested again before the next load starts.
        if (!isCurrent()) co_return false;
        platform::fireAndForget(loadUsualEnergy(), QStringLiteral("[HomeController] usual energy"));
        co_return true;
    } catch (const std::exception &e) {
        homeLog(QStringLiteral("Error setting current avatar: ") + errorTextOf(e));
    }
    co_return false;
}

// Gives an empty list for a missing field and for an error alike. One bad element spoils the
// whole: of three avatars with a text in second place, none is returned.
QCoro::Task<QList<Json>> HomeController::getAvatars() {
    try {
        const QString uid = SignedInUser::uid();
        if (uid.isEmpty()) throw std::runtime_error("No user is signed in");
        auto reading = readDoc(QStringLiteral("users/") + uid, false);
        const DocumentSnapshot user = co_await std::move(reading);
        const CloudValue *list = user.data().find(QStringLiteral("avatars"));
        QList<Json> avatars;
        if (!list || list->isNull()) co_return avatars;
        if (!list->isArray()) throw std::runtime_error("\"avatars\" is not a list");
        for (const CloudValue &item : list->toArray()) {
            if (!item.isMap()) throw std::runtime_error("an entry of \"avatars\" is not a map");
            avatars << StoragePrefs::toJsonSafeMap(item.toMap());
        }
        co_return avatars;
    } catch (const std::exception &e) {
        homeLog(QStringLiteral("Error getting avatars: ") + errorTextOf(e));
    }
    co_return QList<Json>();
}

// Counts changes and is unrelated to an avatar's cacheVersion. The count goes up before the
// signal, so handlers already read the new number.
void HomeController::_raiseAvatarVersion() {
    ++_avatarVersion;
    emit avatarVersionChanged();
    update();
}

// Starts the writes without waiting, which lets the listener call it outside a coroutine. A blank
// name is not written, so the name cached earlier stays.
void HomeController::_cacheAvatarLocally(const QString &uid, const Json &avatar) {
    if (const auto name = homeString(avatar, "name"); name && !name->trimmed().isEmpty())
        platform::fireAndForget(StoragePrefs::cacheCurrentAvatarName(name->trimmed(), uid), QStringLiteral("[AVATAR] cache name"));
    platform::fireAndForget(StoragePrefs::cacheCurrentAvatarMap(avatar, uid), QStringLiteral("[AVATAR] cache map"));
}

// Fills memory without any wait, ahead of the slower loads. The box keeps one avatar under a
// single key with no uid beside it, so the uid stored under LastInitUidKey decides whether it
// belongs to this user.
void HomeController::_primeAvatarColdStart() {
    try {
        const QString uid = SignedInUser::uid();
        if (uid.isEmpty() || box().getString(LastInitUidKey) != uid) return;
        const std::optional<Json> stored = box().getAny(ColdStartAvatarKey);
        if (stored && stored->is_object()) _cachedCurrentAvatar = *stored;
    } catch (const std::exception &e) {
        homeLog(QStringLiteral("🖼️ [INIT] Cold-start avatar prime failed: ") + errorTextOf(e));
    }
}

// An empty or non-object value is ignored so that it cannot replace a usable copy. A failed write
// is only logged.
void HomeController::_persistAvatarColdStart(const Json &avatar) {
    if (!avatar.is_object() || avatar.empty()) return;
    try {
        box().setJson(ColdStartAvatarKey, StoragePrefs::toJsonSafeMap(avatar));
    } catch (const std::exception &e) {
        homeLog(QStringLiteral("🖼️ [INIT] Cold-start avatar persist failed: ") + errorTextOf(e));
    }
}

// Can be called again, since the old subscription is cancelled first. The uid is fixed at this
// point, and the handlers compare it with the signed-in user to drop snapshots that arrive after a
// change of user.
void HomeController::_listenToAvatarChanges() {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) {
        homeLog(QStringLiteral("🖼️ [AVATAR-LISTENER] No user, skipping avatar change listener"));
        return;
    }
    _userDocSubscription.cancel();
    platform::fireAndForget(CurrentAvatarService::primeAvatarCount(), QStringLiteral("[AVATAR] avatar count"));
    QPointer<HomeController> self(this);
    _userDocSubscription = UserDocStream::watch([self, uid](const DocumentSnapshot &snap) {
        if (self) self->_onUserDocSnapshot(uid, snap);
    });
    _followJournal(uid);
}

// Starts from nothing: forms remembered from an earlier subscription would make the new one's
// first days look changed. Without a database it leaves everything cleared and follows nothing.
void HomeController::_followJournal(const QString &uid) {
    _journalSubscription.cancel();
    _followedDays.clear();
    _pendingDays.clear();
    _followedServer = false;
    platform::cloud::CloudDb *db = AppCloud::db();
    if (!db) return;
    QPointer<HomeController> self(this);
    // The days the list is read from: an older day is never loaded, so its entries are no news;
    // and the first answer is the list's own days, not every day there is.
    _journalSubscription = JournalReader::newestDays(db->collection(QStringLiteral("users/%1/journal_entries").arg(uid)))
                               .onSnapshot([self, uid](const platform::cloud::QuerySnapshot &snap) {
                                   if (self) self->_onJournalSnapshot(uid, snap);
                               });
}

// For each changed day it gathers the entries by id and compares them with the forms seen last. An
// id the list does not know, or a listed entry that vanished or changed, is news and leads to one
// reload through refreshEntries.
void HomeController::_onJournalSnapshot(const QString &listenerUid, const platform::cloud::QuerySnapshot &snap) {
    if (_closed || SignedInUser::uid() != listenerUid) return;
    // This computer's own writes are in the list already: they are kept as the forms seen, so that
    // the server's answer to an own write is not news either. The first answers, the cache's,
    // are the list's own days; but once the server has been heard, a change made elsewhere is
    // news even as the cache tells it: what a stream that comes back catches up on reaches the
    // cache before the stream is current, and the server's next answer holds nothing new.
    // Whose write it is, is told day by day: only the form with which a day takes on this
    // computer's writes is its own. What a day changes while they are still out (queued, or
    // waiting for a slow link) comes from elsewhere, another computer's analysis say: taken as
    // seen there, it would never be shown. An entry in the form this computer wrote it last is
    // its own however many of its writes are still out (analyses saved while a long queue drains).
    const bool fromServer = !snap.metadata().fromCache && !snap.metadata().hasPendingWrites;
    // Ids from the raw maps and from the parsed entries together, so an entry present in just one
    // of the two still counts as known.
    QSet<QString> known;
    for (const Json &map : _allEntryMaps)
        if (const auto it = map.find("id"); it != map.end() && it->is_string()) known.insert(QString::fromStdString(it->get<std::string>()));
    for (const std::shared_ptr<Analysis> &entry : _entries)
        if (entry && entry->id) known.insert(*entry->id);
    bool news = false;
    for (const platform::cloud::DocumentChange &change : snap.docChanges()) {
        const QString day = change.document.id();
        // A day that left the newest days the list reads: its entries were not deleted.
        if (change.type == platform::cloud::DocumentChange::Type::Removed) {
            _followedDays.remove(day);
            _pendingDays.remove(day);
            continue;
        }
        const bool pending = change.document.metadata().hasPendingWrites;
        // The first snapshot of a day with writes out is taken as this computer's own; a second
        // one, with the day still in _pendingDays, is compared. Once the day settles it leaves the
        // set, and the next local write counts as own again.
        const bool ownForm = pending && !_pendingDays.contains(day);
        if (pending) _pendingDays.insert(day);
        else _pendingDays.remove(day);
        const bool compare = _followedServer && !ownForm;
        QHash<QString, CloudValue> forms;
        const CloudValue *stored = change.document.data().find(QStringLiteral("entries"));
        if (stored && stored->isArray())
            for (const CloudValue &element : stored->toArray()) {
                if (!element.isMap()) continue;
                const CloudValue *id = element.toMap().find(QStringLiteral("id"));
                if (!id || id->type() != CloudValue::Type::String) continue;
                const QString entryId = id->toString();
                // An id that occurs twice in a day keeps its last element. Elements without a text
                // id were skipped above, as there is nothing to compare them by.
                forms.insert(entryId, element);
                // A server answer is enough here, so an unknown entry is news even in the first
                // one. A changed form needs an earlier server answer, which is what compare stands
                // for.
                if ((fromServer || compare) && !known.contains(entryId)) news = true;
            }
        if (const auto before = _followedDays.constFind(day); compare && before != _followedDays.cend())
            for (auto it = before->cbegin(); it != before->cend(); ++it) {
                // An entry the list does not hold cannot vanish from it, so it is passed over. If
                // the day had a and b, both listed, and now has only a, then b is news.
                if (!known.contains(it.key())) continue;
                const auto now = forms.constFind(it.key());
                if (now == forms.cend() || (*now != it.value() && !StoragePrefs::isOwnJournalForm(it.key(), *now)))
                    news = true;
            }
        // Only a day with no writes out reports its forms as settled. This comes after the
        // comparison, which asks about the same forms, and before they are moved away below.
        if (!pending)
            for (auto it = forms.cbegin(); it != forms.cend(); ++it) StoragePrefs::journalFormSettled(it.key(), it.value());
        if (forms.isEmpty()) _followedDays.remove(day);
        else _followedDays.insert(day, std::move(forms));
    }
    // Set after the loop, so the first server answer is stored as the base and its changed forms
    // are not compared.
    if (fromServer) _followedServer = true;
    // The first load reads the server after the cache.
    if (!news || _isLoading) return;
    // A change told while the list is read again may have come after that read: it is read once
    // more when this one ends, or it would stay unseen (it is among the forms seen already).
    if (_followReloading) {
        _followAgain = true;
        return;
    }
    _followReloading = true;
    QPointer<HomeController> self(this);
    // The pointer is a parameter and not a capture: parameters are copied into the coroutine
    // frame, while the lambda object with its captures is gone after this statement.
    platform::fireAndForget([](QPointer<HomeController> home) -> QCoro::Task<> {
        do {
            // Cleared before the read, so a change told during it sets the flag again. Ten changes
            // during one reload cause one more reload, not ten.
            home->_followAgain = false;
            auto reloading = home->refreshEntries();
            co_await std::move(reloading);
        } while (home && home->_followAgain && !home->_closed);
        if (home) home->_followReloading = false;
    }(self), QStringLiteral("[HomeController] follow journal"));
}

// Takes over what the user document says about the avatar: a removal clears all copies, a real
// change replaces them. Snapshots for another user, or after closing, are dropped.
void HomeController::_onUserDocSnapshot(const QString &listenerUid, const DocumentSnapshot &snap) {
    if (_closed || SignedInUser::uid() != listenerUid || snap.id() != listenerUid) return;
    const CloudMap &data = snap.data();
    const CloudValue *pointer = data.find(QStringLiteral("currentAvatar"));
    // A missing document counts only if the server says so, since the cache may simply not have it
    // yet. An existing document without a currentAvatar counts even from the cache.
    const bool gone = (!snap.exists() && !snap.metadata().fromCache)
                      || (snap.exists() && (data.isEmpty() || !pointer || pointer->isNull()));
    if (gone) {
        // Raised so that a fetch still running cannot bring the removed avatar back. The local and
        // cold-start copies go for the same reason: the next load or start would read them.
        ++_avatarEpoch;
        _cachedCurrentAvatar.reset();
        _avatarFetchInFlight.reset();
        platform::fireAndForget(StoragePrefs::clearCurrentAvatarCache(listenerUid), QStringLiteral("[AVATAR-LISTENER] clear"));
        try {
            box().remove(ColdStartAvatarKey);
        } catch (...) {
        }
        _raiseAvatarVersion();
        return;
    }
    if (!pointer) return;
    const std::optional<Json> coerced = _coerceCurrentAvatar(*pointer);
    if (!coerced) return;
    const Json next = _withAvatarCacheVersion(*coerced);
    // Ends here when the core fields are unchanged, so other edits to the user document do not
    // clear pictures or raise the version.
    if (!_avatarCoreChanged(_cachedCurrentAvatar, next)) return;

    ++_avatarEpoch;
    _avatarFetchInFlight.reset();
    // Copied before the member is replaced below, as the id comparison and the log need the old
    // values.
    const Json before = _cachedCurrentAvatar.value_or(Json::object());
    const bool idChanged = homeText(homeField(before, "id")) != homeText(homeField(next, "id"));
    homeLog(QStringLiteral("🖼️ [AVATAR-LISTENER] %1 (%2) <- %3 (%4)")
                .arg(homeText(homeField(next, "name")), homeText(homeField(next, "imageUrl")), homeText(homeField(before, "name")),
                     homeText(homeField(before, "imageUrl"))));
    ImageCache::instance().clear();
    _cachedCurrentAvatar = next;
    _cacheAvatarLocally(listenerUid, next);
    _persistAvatarColdStart(next);
    _raiseAvatarVersion();
    // A new name or picture of the same avatar needs only the refreshed copies and the raised
    // version; the reload is for another avatar id.
    if (!idChanged) return;
    platform::fireAndForget(_reloadAfterAvatarChange(listenerUid), QStringLiteral("[AVATAR-LISTENER] reload"));
}

} // namespace qh
