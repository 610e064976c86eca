/*
 * Keeps the signed-in user's current avatar and the journal entries that belong to it, and hands
 * the entries to the home screen page by page. The avatar comes from memory, device storage, the
 * database or a listener on the user document, and a change of its id reloads the entries. Entries
 * are filled from the local cache first and then replaced by a background sync. The user, the
 * avatar or the controller itself can change during any await, so _avatarEpoch, _loadGeneration,
 * _closed and the user id are compared afterwards to drop late results.
 */
#include "features/main/controller/home_controller.h"

#include <QDebug>
#include <QPointer>
#include <algorithm>

#include "base/api/quarnhold_api_service.h"
#include "base/cloud/app_cloud.h"
#include "base/streams/user_doc_stream.h"
#include "common/image_cache.h"
#include "core/entry_date.h"
#include "core/signed_in_user.h"
#include "features/main/controller/global_data.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/result_slot.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/prefs/kv_box.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "repositories/reels_repository.h"
#include "services/avatar/avatar_selection_store.h"
#include "services/avatar/current_avatar_service.h"
#include "services/privacy/journal_privacy_service.h"
#include "services/speech/dictation_session.h"
#include "services/storage/storage_prefs.h"

namespace qh {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using platform::cloud::DocumentSnapshot;

// Identifies one entry load by its number, user and avatar. isLoadCurrent() compares it with the
// controller's present state after a wait, so an overtaken load stops before it writes its
// entries.
struct HomeController::LoadTicket {
    std::uint64_t generation = 0;
    QString uid;
    std::optional<QString> avatarId;
};

namespace {

void homeLog(const QString &line) { qDebug().noquote() << line; }

QString errorTextOf(const std::exception &e) { return QString::fromUtf8(e.what()); }

// A JSON value "turned into text"; absent and null give "".
QString homeText(const Json *value) {
    if (!value || value->is_null()) return {};
    if (value->is_string()) return QString::fromStdString(value->get<std::string>());
    return platform::text::defaultText(*value);
}

// The result points into the map, so it is valid while that map lives and stays unchanged. A key
// that holds null gives a pointer to a null value, not nullptr; callers that treat the two alike
// have to test both.
const Json *homeField(const Json &map, const char *key) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

// The stored text of a string value; nullopt for anything else.
std::optional<QString> homeString(const Json &map, const char *key) {
    const Json *v = homeField(map, key);
    if (!v || !v->is_string()) return std::nullopt;
    return QString::fromStdString(v->get<std::string>());
}

platform::cloud::CloudDb &homeDb() {
    if (auto *db = AppCloud::db()) return *db;
    throw std::runtime_error("the cloud database is not open");
}

// A read from the server that falls back to the default source when the server cannot answer.
QCoro::Task<DocumentSnapshot> readDoc(QString path, bool fromServer) {
    // Stands outside the try: without an open database there is no second source to fall back to,
    // so that exception goes to the caller.
    const auto ref = homeDb().doc(path);
    if (fromServer) {
        try {
            const DocumentSnapshot fresh = co_await ref.get(platform::cloud::Source::Server);
            co_return fresh;
        } catch (const std::exception &) {
            // Served below from what the client holds.
        }
    }
    co_return co_await ref.get();
}

// Ends `flag` on every way out of a switch, if the controller still exists.
struct SwitchingFlag {
    SwitchingFlag(QPointer<HomeController> owner, bool *flag) : owner(std::move(owner)), flag(flag) {}
    QPointer<HomeController> owner;
    bool *flag;
    // The flag is a member of the controller, so owner is asked before the write; a controller
    // destroyed during the switch has taken the flag with it.
    ~SwitchingFlag() {
        if (owner) *flag = false;
    }
};

// The trimmed "id" of an avatar map; none without a map or an id.
std::optional<QString> trimmedAvatarId(const std::optional<Json> &avatar) {
    if (!avatar) return std::nullopt;
    const Json *id = homeField(*avatar, "id");
    if (!id || id->is_null()) return std::nullopt;
    // An id that is present but blank comes back as an empty string, not as none.
    return homeText(id).trimmed();
}

// Sets the slot when it goes.
struct SyncDone {
    explicit SyncDone(std::shared_ptr<platform::ResultSlot<void>> slot) : slot(std::move(slot)) {}
    ~SyncDone() {
        if (slot) slot->setValue(std::monostate());
    }
    std::shared_ptr<platform::ResultSlot<void>> slot;
};

// Takes the repository by value so that it lives until the prefetch ends. A failure is logged and
// goes no further.
QCoro::Task<> prefetchReels(std::shared_ptr<ReelsRepository> repository) {
    try {
        auto running = repository->prefetchVideos();
        co_await std::move(running);
        homeLog(QStringLiteral("✅ Videos prefetched successfully"));
    } catch (const std::exception &e) {
        homeLog(QStringLiteral("⚠️ Video prefetch failed (will load on-demand): ") + errorTextOf(e));
    }
}

QCoro::Task<> refreshAvatarCache(QString avatarId, QString uid) {
    try {
        // The service object sits in the coroutine frame and so outlives the request started on
        // it.
        QuarnholdApiService api;
        auto telling = api.updateCurrentAvatarCache(avatarId, uid);
        co_await std::move(telling);
    } catch (const std::exception &e) {
        homeLog(QStringLiteral("Avatar cache refresh failed: ") + errorTextOf(e));
    }
}

QCoro::Task<> syncDeviceEntries() {
    auto reading = StoragePrefs::readDeviceEntries();
    const QList<Json> synced = co_await std::move(reading);
    homeLog(QStringLiteral("Device entries synced: %1").arg(synced.size()));
}

// Gives none for a missing, non-text or unparseable date; the sort in _backgroundSync() then puts
// the current time in its place.
std::optional<platform::Timestamp> entryInstant(const Json &map) {
    const auto text = homeString(map, "date");
    if (!text) return std::nullopt;
    const auto date = EntryDate::parse(*text);
    if (!date) return std::nullopt;
    return date->instant();
}

} // namespace

HomeController::HomeController() = default;
HomeController::~HomeController() = default;

platform::prefs::KeyValueStore &HomeController::box() const { return platform::prefs::KvBox::instance(); }

// An empty id is refused explicitly, because it would otherwise equal the empty id of a signed-out
// state.
bool HomeController::isCurrentFor(const QString &uid) const { return !_closed && !uid.isEmpty() && SignedInUser::uid() == uid; }

// Trimmed, unlike currentAvatarIdSync(): a stored id " a1 " gives "a1" here. Load tickets hold
// trimmed ids, and comparing them with an untrimmed one would drop loads that are still valid.
std::optional<QString> HomeController::cachedAvatarId() const {
    if (!_cachedCurrentAvatar) return std::nullopt;
    const Json *id = homeField(*_cachedCurrentAvatar, "id");
    if (!id || id->is_null()) return std::nullopt;
    return homeText(id).trimmed();
}

// ---------------------------------------------------------------------------------------------
// Life cycle

void HomeController::onInit() {
    _started = true;
    // Runs synchronously and ahead of the start-up coroutine, which overwrites the stored user id
    // that this step compares with.
    _primeAvatarColdStart();
    platform::fireAndForget(_initializeController(), QStringLiteral("[HomeController] start"));
}

void HomeController::onClose() {
    // The closed flag and the raised epoch make coroutines that are still waiting drop their
    // results; cancelling the subscriptions would not stop a read that is already under way.
    _closed = true;
    ++_avatarEpoch;
    _privacyWorker.cancel();
    _avatarFetchInFlight.reset();
    _userDocSubscription.cancel();
    _cachedCurrentAvatar.reset();
    // A running dictation stops with the controller: its words would otherwise reach the draft
    // that the next person sees.
    if (_dictation) _dictation->discard();
    if (_isRecording) {
        _isRecording = false;
        _trackDictationEnd();
    }
    // The draft stays in GlobalData for the next instance, but nothing typed after closing
    // (a sign-out) may reach it.
    _mirrorDraft = false;
    auto &registry = platform::Registry::instance();
    // Another controller may have been registered by now. The identity check keeps a closing
    // instance from removing its successor.
    if (registry.isCreated<HomeControllerPort>() && registry.tryFind<HomeControllerPort>().get() == this)
        registry.remove<HomeControllerPort>();
}

QCoro::Task<> HomeController::_initializeController() {
    // A wait can outlast the controller. The local QPointer is null then, and it has to be tested
    // before _closed, since reading a member of a destroyed object is undefined behaviour. The
    // other coroutines here follow the same order.
    QPointer<HomeController> self(this);
    // Awaited before the loads below start, so that they do not meet an avatar left by the
    // previous user.
    auto bootstrapping = _bootstrapHomeSessionStart();
    co_await std::move(bootstrapping);
    if (!self || _closed) co_return;

    platform::fireAndForget(getAllEntries(), QStringLiteral("[HomeController] entries"));
    platform::fireAndForget(_avatarThenUsualEnergy(), QStringLiteral("[HomeController] avatar"));

    _privacyWorker.cancel();
    JournalPrivacyService &privacy = JournalPrivacyService::to();
    const auto connection = connect(&privacy, &JournalPrivacyService::revisionChanged, this, &HomeController::update);
    // Wrapping the connection in a Subscription lets onClose() end it through cancel(), as it ends
    // the watch on the user document.
    _privacyWorker = platform::Subscription([connection] { QObject::disconnect(connection); });

    setJournalText(GlobalData::values().journalDraftText);
    _mirrorDraft = true;
    _listenToAvatarChanges();
    _prefetchVideos();
}

QCoro::Task<> HomeController::_bootstrapHomeSessionStart() {
    QPointer<HomeController> self(this);
    const QString uid = SignedInUser::uid();
    const std::optional<QString> last = box().getString(LastInitUidKey);
    // Needs the user id of the last run, so it comes before that key is overwritten. On a first
    // run there is no stored id and nothing is cleared.
    if (!uid.isEmpty() && last && !last->isEmpty() && *last != uid) {
        ImageCache::instance().clear();
        _cachedCurrentAvatar.reset();
        try {
            box().remove(ColdStartAvatarKey);
        } catch (...) {
        }
        homeLog(QStringLiteral("🖼️ [INIT] Firebase user changed since last run — cleared avatar + image caches"));
    }
    if (!uid.isEmpty()) box().setString(LastInitUidKey, uid);
    if (!_cachedCurrentAvatar && !uid.isEmpty()) {
        auto reading = StoragePrefs::getCachedCurrentAvatarMap();
        const std::optional<Json> map = co_await std::move(reading);
        // The read may have spanned a sign-out or a change of user, and a map read for the old
        // user must not become the avatar of the new one.
        if (!self || _closed || SignedInUser::uid() != uid || !map) co_return;
        _cachedCurrentAvatar = map;
        _persistAvatarColdStart(*map);
        update();
    }
}

QCoro::Task<> HomeController::getProfile() {
    QPointer<HomeController> self(this);
    try {
        const QString uid = SignedInUser::uid();
        if (uid.isEmpty()) throw std::runtime_error("No user is signed in");
        auto reading = readDoc(QStringLiteral("users/") + uid, false);
        const DocumentSnapshot doc = co_await std::move(reading);
        if (!doc.exists()) throw std::runtime_error("The user document does not exist");
        const CloudValue *profile = doc.data().find(QStringLiteral("profile"));
        if (!profile) throw std::runtime_error("The user document has no profile");
        if (!self) co_return;
        // A profile that is null clears the held one, while a missing document or a missing field
        // counts as an error above and leaves the old profile in place.
        if (profile->isNull()) _profile.reset();
        else _profile = StoragePrefs::toJsonSafeValue(*profile);
        update();
    } catch (const std::exception &e) {
        homeLog(QStringLiteral("Error fetching profile data: ") + errorTextOf(e));
    }
}

void HomeController::setShowcaseValue() { _journalShowcaseSeen = box().getBool(JournalShowcaseKey).value_or(false); }

void HomeController::loadProfileAndEntries() {
    platform::fireAndForget(getProfile(), QStringLiteral("[HomeController] profile"));
    platform::fireAndForget(getAllEntries(), QStringLiteral("[HomeController] entries"));
}

void HomeController::refreshShowcase() {
    emit updated();
    setShowcaseValue();
}

void HomeController::setJournalText(const QString &text) {
    // Equal text ends here, so a listener that writes the same text back does not set off another
    // signal.
    if (text == _journalText) return;
    _journalText = text;
    if (_mirrorDraft) GlobalData::values().journalDraftText = text;
    emit journalTextChanged();
}

void HomeController::_prefetchVideos() {
    auto repository = platform::Registry::instance().tryFind<ReelsRepository>();
    if (!repository) {
        homeLog(QStringLiteral("⚠️ Could not start video prefetch: ReelsRepository is not registered"));
        return;
    }
    platform::fireAndForget(prefetchReels(std::move(repository)), QStringLiteral("[HomeController] prefetch"));
}

// Puts the two loads in order. The avatar returned by the first is not used here, because
// getCurrentAvatar() leaves what it finds in _cachedCurrentAvatar.
QCoro::Task<> HomeController::_avatarThenUsualEnergy() {
    QPointer<HomeController> self(this);
    auto reading = getCurrentAvatar();
    co_await std::move(reading);
    if (!self || _closed) co_return;
    auto loading = loadUsualEnergy();
    co_await std::move(loading);
}

// Takes the user id for whom the change arrived; if someone else is signed in once the entries are
// loaded, the usual energy is not requested.
QCoro::Task<> HomeController::_reloadAfterAvatarChange(QString uid) {
    QPointer<HomeController> self(this);
    auto loading = getAllEntries();
    co_await std::move(loading);
    if (!self || _closed || SignedInUser::uid() != uid) co_return;
    auto energy = loadUsualEnergy();
    co_await std::move(energy);
}


// ---------------------------------------------------------------------------------------------
// The current avatar

std::optional<Json> HomeController::_coerceCurrentAvatar(const CloudValue &value) {
    // The pointer in the user document may be a whole map or a bare id. The text " a1 " becomes an
    // avatar whose id and name are both "a1"; a blank text or another type gives none.
    if (value.isMap()) return StoragePrefs::toJsonSafeMap(value.toMap());
    if (value.type() == CloudValue::Type::String) {
        const QString id = value.toString().trimmed();
        if (id.isEmpty()) return std::nullopt;
        return Json{{"id", id.toStdString()}, {"name", id.toStdString()}};
    }
    return std::nullopt;
}

// Brings the stored forms of a version to one number, with 0 for whatever cannot be read. The text
// " 42 " gives 42 and "4x" gives 0.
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
        // Milliseconds since the epoch: 12 seconds and 345678901 nanoseconds give 12000 + 345 =
        // 12345. This is the same unit as the current time used by _withAvatarCacheVersion().
        return t.seconds() * 1000 + t.nanoseconds() / 1'000'000;
    }
    default: return 0;
    }
}

// The counterpart for values already turned into JSON, which has no timestamp type; types other
// than numbers and texts give 0.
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

Json HomeController::_withAvatarCacheVersion(Json avatar) {
    const Json *version = homeField(avatar, "cacheVersion");
    // A version of 7 stays as it is, while a missing, unreadable, zero or negative one is replaced
    // by the current time in milliseconds.
    if (!version || _safeAvatarCacheVersion(*version) < 1) avatar["cacheVersion"] = platform::now().millis();
    return avatar;
}

// Compares as text the fields that mark an avatar as changed. Missing, null and empty values all
// read as "" and so count as equal, and a difference in any other field goes unnoticed. Without an
// earlier avatar the answer is true.
bool HomeController::_avatarCoreChanged(const std::optional<Json> &before, const Json &after) {
    if (!before) return true;
    for (const char *key : {"id", "name", "imageUrl", "coverImageUrl", "description", "cacheVersion", "updatedAt"}) {
        if (homeText(homeField(*before, key)) != homeText(homeField(after, key))) return true;
    }
    return false;
}

std::optional<QString> HomeController::currentAvatarIdSync() const {
    if (!_cachedCurrentAvatar) return std::nullopt;
    const Json *id = homeField(*_cachedCurrentAvatar, "id");
    if (!id || id->is_null()) return std::nullopt;
    return homeText(id);
}

bool HomeController::hasCurrentAvatar() const {
    if (!_cachedCurrentAvatar) return false;
    const Json *id = homeField(*_cachedCurrentAvatar, "id");
    return id && !id->is_null();
}

// For the user "u1" and the avatar id " a1 " this gives "u1_a1"; with no cached avatar, or one
// without an id field, it is the plain user id.
QString HomeController::getCombinedUserId() const {
    const QString uid = SignedInUser::uid();
    if (!_cachedCurrentAvatar || !homeField(*_cachedCurrentAvatar, "id")) return uid;
    return uid + QStringLiteral("_") + homeText(homeField(*_cachedCurrentAvatar, "id")).trimmed();
}

QCoro::Task<std::optional<Json>> HomeController::getCurrentAvatar(bool forceReload) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty() || _closed) co_return std::nullopt;
    homeLog(QStringLiteral("[AVATAR] getCurrentAvatar(forceReload: %1, cached: %2)")
                .arg(forceReload ? QStringLiteral("true") : QStringLiteral("false"),
                     _cachedCurrentAvatar ? QStringLiteral("yes") : QStringLiteral("no")));
    if (!forceReload && _cachedCurrentAvatar) co_return std::optional<Json>(_cachedCurrentAvatar);  // a copy: g++ 12 would move the member out
    if (forceReload) {
        // A forced reload does not wait for the lock. Raising the epoch makes a fetch that is
        // already running stale, so its older answer cannot overwrite the one read here.
        const std::uint64_t epoch = ++_avatarEpoch;
        _avatarFetchInFlight.reset();
        auto fetching = _fetchCurrentAvatarFromFirestore(epoch, true);
        co_return co_await std::move(fetching);
    }
    QPointer<HomeController> self(this);
    // Lets one lazy load run at a time. The guard stays in this frame until the load has ended, so
    // a second caller resumes afterwards and normally finds the avatar in memory.
    auto locking = _avatarLock.lock();
    auto guard = co_await std::move(locking);
    if (!self) co_return std::nullopt;
    auto lazy = _lazyCurrentAvatar(uid);
    co_return co_await std::move(lazy);
}

// Tries the sources from cheapest to dearest: memory, device storage, a fetch already under way,
// and then a new fetch. It is entered with _avatarLock held by getCurrentAvatar().
QCoro::Task<std::optional<Json>> HomeController::_lazyCurrentAvatar(QString uid) {
    QPointer<HomeController> self(this);
    // Checked again because the caller may have waited for the lock while another load filled the
    // cache.
    if (_cachedCurrentAvatar) co_return std::optional<Json>(_cachedCurrentAvatar);
    auto reading = StoragePrefs::getCachedCurrentAvatarMap();
    const std::optional<Json> local = co_await std::move(reading);
    if (!self || _closed || SignedInUser::uid() != uid) co_return std::nullopt;
    // A copy on the device ends the search without reading the database; later changes come in
    // through the listener on the user document.
    if (local) {
        _cachedCurrentAvatar = local;
        _persistAvatarColdStart(*local);
        co_return local;
    }
    std::shared_ptr<platform::ResultSlot<std::optional<Json>>> inFlight = _avatarFetchInFlight;
    if (inFlight) {
        auto joining = inFlight->wait();
        co_return co_await std::move(joining);
    }

    const std::uint64_t epoch = ++_avatarEpoch;
    auto slot = std::make_shared<platform::ResultSlot<std::optional<Json>>>();
    // Published before the first wait of the fetch, so that whoever looks while it runs can join
    // it. The slot is given a value or an error below, since joined callers would otherwise wait
    // without end.
    _avatarFetchInFlight = slot;
    std::exception_ptr failure;
    std::optional<Json> result;
    try {
        auto fetching = _fetchCurrentAvatarFromFirestore(epoch, false);
        result = co_await std::move(fetching);
        slot->setValue(result);
    } catch (...) {
        failure = std::current_exception();
        slot->setError(failure);
    }
    // A switch or a forced reload may have cleared or replaced the member during the fetch;
    // comparing the slot keeps a newer one from being thrown away.
    if (self && _avatarFetchInFlight == slot) _avatarFetchInFlight.reset();
    if (failure) std::rethrow_exception(failure);
    co_return result;
}

// Reads the avatar named by the user document and completes it from its own document, or selects
// the first owned avatar when none is named. Standard exceptions are logged and give none. The
// epoch is the caller's number for this fetch; if _avatarEpoch has moved on, the result is dropped
// in favour of the cached avatar.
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
        const CloudValue *pointer = user.exists() ? user.data().find(QStringLiteral("currentAvatar")) : nullptr;
        // A field that is present but null or unreadable also enters this branch and gives none.
        // The automatic selection below is reached when the field or the whole document is
        // missing.
        if (pointer) {
            const std::optional<Json> coerced = _coerceCurrentAvatar(*pointer);
            if (!coerced) {
                homeLog(QStringLiteral("⚠️ [AVATAR] currentAvatar exists but could not be parsed"));
                co_return std::nullopt;
            }
            auto merging = _mergeAvatarWithCanonicalDoc(*coerced, fromServer);
            const Json merged = co_await std::move(merging);
            if (!self || _closed || SignedInUser::uid() != uid) co_return std::nullopt;
            // Compared after the last wait and before the first write. If the fetch began as epoch
            // 4 and a switch has raised the counter to 5, the switched avatar stands and is
            // returned.
            if (epoch != _avatarEpoch) {
                homeLog(QStringLiteral("🖼️ [AVATAR] Discarding stale Firestore avatar result (epoch mismatch)"));
                co_return std::optional<Json>(_cachedCurrentAvatar);
            }
            _cachedCurrentAvatar = merged;
            _cacheAvatarLocally(uid, merged);
            _persistAvatarColdStart(merged);
            co_return merged;
        }
        auto listing = getAvatars();
        const QList<Json> avatars = co_await std::move(listing);
        if (!self || _closed || SignedInUser::uid() != uid) co_return std::nullopt;
        if (avatars.isEmpty()) {
            homeLog(QStringLiteral("⚠️ [AVATAR] No avatars found for user"));
            co_return std::nullopt;
        }
        if (epoch != _avatarEpoch) {
            homeLog(QStringLiteral("🖼️ [AVATAR] Skipping auto-select first avatar — stale fetch"));
            co_return std::optional<Json>(_cachedCurrentAvatar);
        }
        // The selection raises the epoch itself and stores the chosen avatar, so the caller's
        // epoch is not compared again after it. Its success is not looked at either: what the
        // cache holds afterwards is the answer.
        auto selecting = setCurrentAvatar(avatars.front());
        co_await std::move(selecting);
        if (!self) co_return std::nullopt;
        co_return std::optional<Json>(_cachedCurrentAvatar);
    } catch (const std::exception &e) {
        homeLog(QStringLiteral("❌ [AVATAR] Error getting current avatar: ") + errorTextOf(e));
    }
    co_return std::nullopt;
}

// Lays the fields of the avatar's own document over the copy from the user document. An error part
// way ends the merge but keeps what was already taken: with a valid name and a number as imageUrl,
// the new name stays and the later fields keep their old values. The result leaves with a usable
// cacheVersion in either case.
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
                // A blank text does not replace the value already held, so an empty field in the
                // document cannot wipe a known name or picture.
                if (name && !name->trimmed().isEmpty()) avatar["name"] = name->toStdString();
                const std::optional<QString> image = text("imageUrl");
                if (image && !image->trimmed().isEmpty()) avatar["imageUrl"] = image->toStdString();
                std::optional<QString> cover = text("coverImageUrl");
                // The second spelling is read when the first is absent or null. A blank
                // coverImageUrl does not lead here, and it leaves the old cover in place.
                if (!cover) cover = text("cover_image_url");
                if (cover && !cover->trimmed().isEmpty()) avatar["coverImageUrl"] = cover->toStdString();
                // Unlike the names and pictures above, these two are copied whenever the key
                // exists, so a null or an empty text does replace the old value.
                for (const char *key : {"description", "creative_brief"}) {
                    if (const CloudValue *v = data.find(QString::fromLatin1(key)))
                        avatar[key] = StoragePrefs::toJsonSafeValue(*v);
                }
                if (const CloudValue *v = data.find(QStringLiteral("inspirationProfiles")); v && v->isArray())
                    avatar["inspirationProfiles"] = StoragePrefs::toJsonSafeValue(*v);
                if (const CloudValue *v = data.find(QStringLiteral("updatedAt")); v && !v->isNull()) {
                    avatar["updatedAt"] = StoragePrefs::toJsonSafeValue(*v);
                    // Ties the version to the document's last change, so the same document gives
                    // the same version on each read. A time that yields 0 or less leaves the
                    // earlier version alone.
                    if (const std::int64_t version = _safeAvatarCacheVersion(*v); version > 0) avatar["cacheVersion"] = version;
                }
            }
        } catch (const std::exception &e) {
            homeLog(QStringLiteral("[AVATAR] Canonical avatar merge failed for ") + id + QStringLiteral(": ") + errorTextOf(e));
        }
    }
    co_return _withAvatarCacheVersion(std::move(avatar));
}

// Makes an owned avatar the current one: in the database first, then in memory, in device storage
// and in the cold-start store, and then the view is told and the entries are reloaded. It refuses
// with false when nobody is signed in, after closing, or while another switch runs.
QCoro::Task<bool> HomeController::setCurrentAvatar(Json avatar) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty() || _closed || _isSwitchingAvatar) co_return false;
    QPointer<HomeController> self(this);
    // Captures the QPointer and the user id by value, so it can be called even after the
    // controller is gone. It is also handed to selectOwnedAvatar(), which therefore must be able
    // to use it at any point of its work.
    auto isCurrent = [self, uid] { return self && !self->_closed && SignedInUser::uid() == uid; };

    _isSwitchingAvatar = true;
    // Declared right after the flag is set, so that each co_return and each exception below clears
    // it; a flag left set would block all later switches.
    SwitchingFlag switching(self, &_isSwitchingAvatar);
    // Makes fetches that began before the switch stale, so that none of them can bring the old
    // avatar back.
    ++_avatarEpoch;
    _avatarFetchInFlight.reset();
    QString oldImage;
    // Taken now for the log line, because the cached avatar is replaced further down.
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
        // Pictures of the earlier avatar are dropped from the cache so that they are not shown for
        // the new one.
        ImageCache::instance().clear();

        const std::optional<QString> newId = homeString(selected, "id");
        if (newId && !newId->isEmpty()) {
            try {
                // Not awaited: the switch is complete without this refresh, and a slow or failing
                // request must not hold it up.
                platform::fireAndForget(refreshAvatarCache(*newId, uid), QStringLiteral("[AVATAR] cache refresh"));
            } catch (const std::exception &e) {
                homeLog(QStringLiteral("Warning: Error updating Redis avatar cache: ") + errorTextOf(e));
            }
        }
        // Listeners of the version signal run inside the emit and may have closed the controller
        // or signed the user out.
        if (!isCurrent()) co_return false;
        update();
        platform::fireAndForget(getAllEntries(), QStringLiteral("[HomeController] entries"));
        // QCoro tasks begin at once and run to their first suspension, so getAllEntries() has
        // already done some work by this point and the check is repeated.
        if (!isCurrent()) co_return false;
        platform::fireAndForget(loadUsualEnergy(), QStringLiteral("[HomeController] usual energy"));
        co_return true;
    } catch (const std::exception &e) {
        homeLog(QStringLiteral("Error setting current avatar: ") + errorTextOf(e));
    }
    co_return false;
}

// Returns an empty list both when the user has no avatars and when the read fails. One entry of
// the wrong type fails the whole list; it is not skipped.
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

void HomeController::_raiseAvatarVersion() {
    // Raised before the signal, so that a listener already reads the new number.
    ++_avatarVersion;
    emit avatarVersionChanged();
    update();
}

// Both writes run on their own, so callers can go on updating the view without waiting for
// storage. A blank name is not written.
void HomeController::_cacheAvatarLocally(const QString &uid, const Json &avatar) {
    if (const auto name = homeString(avatar, "name"); name && !name->trimmed().isEmpty())
        platform::fireAndForget(StoragePrefs::cacheCurrentAvatarName(name->trimmed(), uid), QStringLiteral("[AVATAR] cache name"));
    platform::fireAndForget(StoragePrefs::cacheCurrentAvatarMap(avatar, uid), QStringLiteral("[AVATAR] cache map"));
}

void HomeController::_primeAvatarColdStart() {
    try {
        const QString uid = SignedInUser::uid();
        // The stored avatar is taken over if the last run belonged to the same user. With no
        // stored id, or another user's, it is left alone and the normal load decides.
        if (uid.isEmpty() || box().getString(LastInitUidKey) != uid) return;
        const std::optional<Json> stored = box().getAny(ColdStartAvatarKey);
        if (stored && stored->is_object()) _cachedCurrentAvatar = *stored;
    } catch (const std::exception &e) {
        homeLog(QStringLiteral("🖼️ [INIT] Cold-start avatar prime failed: ") + errorTextOf(e));
    }
}

void HomeController::_persistAvatarColdStart(const Json &avatar) {
    // An empty map would replace a usable stored avatar with nothing, so it is not written.
    if (!avatar.is_object() || avatar.empty()) return;
    try {
        box().setJson(ColdStartAvatarKey, StoragePrefs::toJsonSafeMap(avatar));
    } catch (const std::exception &e) {
        homeLog(QStringLiteral("🖼️ [INIT] Cold-start avatar persist failed: ") + errorTextOf(e));
    }
}

// Needs a signed-in user and replaces any earlier watch, so a second call does not leave two of
// them running.
void HomeController::_listenToAvatarChanges() {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) {
        homeLog(QStringLiteral("🖼️ [AVATAR-LISTENER] No user, skipping avatar change listener"));
        return;
    }
    _userDocSubscription.cancel();
    platform::fireAndForget(CurrentAvatarService::primeAvatarCount(), QStringLiteral("[AVATAR] avatar count"));
    QPointer<HomeController> self(this);
    // The user id is captured when the watch begins, and _onUserDocSnapshot() compares it with the
    // user signed in when a snapshot arrives. The QPointer covers a snapshot that comes after the
    // controller is gone.
    _userDocSubscription = UserDocStream::watch([self, uid](const DocumentSnapshot &snap) {
        if (self) self->_onUserDocSnapshot(uid, snap);
    });
}

// Applies a change of the user document made here or on another device. It ends in one of three
// ways: the avatar is cleared, the snapshot is ignored because nothing that counts has changed, or
// the new avatar is adopted, with a reload of the entries if its id differs.
void HomeController::_onUserDocSnapshot(const QString &listenerUid, const DocumentSnapshot &snap) {
    // A late snapshot of the previous user must not touch the avatar of the present one.
    if (_closed || SignedInUser::uid() != listenerUid || snap.id() != listenerUid) return;
    const CloudMap &data = snap.data();
    const CloudValue *pointer = data.find(QStringLiteral("currentAvatar"));
    // A missing document counts as gone if the server says so; from the local cache it may just
    // not have been loaded yet. In a document that exists, empty data or an absent or null
    // currentAvatar means that no avatar is selected.
    const bool gone = (!snap.exists() && !snap.metadata().fromCache)
                      || (snap.exists() && (data.isEmpty() || !pointer || pointer->isNull()));
    if (gone) {
        // Without the new epoch, a fetch still under way could restore the avatar that has just
        // been removed.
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
    // Reached without a pointer when the local cache reports the document as missing; the avatar
    // held so far stays.
    if (!pointer) return;
    const std::optional<Json> coerced = _coerceCurrentAvatar(*pointer);
    if (!coerced) return;
    const Json next = _withAvatarCacheVersion(*coerced);
    if (!_avatarCoreChanged(_cachedCurrentAvatar, next)) return;

    ++_avatarEpoch;
    _avatarFetchInFlight.reset();
    // Copied before the cache is overwritten, as the id comparison and the log line still need the
    // old values.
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
    // A new name or picture for the same avatar needs no more than the redraw above, because the
    // entries belong to the id.
    if (!idChanged) return;
    platform::fireAndForget(_reloadAfterAvatarChange(listenerUid), QStringLiteral("[AVATAR-LISTENER] reload"));
}

// ---------------------------------------------------------------------------------------------
// Journal entries

bool HomeController::isLoadCurrent(const LoadTicket &ticket) const {
    // A newer load, another user or a closed controller each make the ticket invalid.
    if (_closed || ticket.uid.isEmpty() || SignedInUser::uid() != ticket.uid || _loadGeneration != ticket.generation) return false;
    // A ticket without an avatar fits whichever one is cached, which lets a load begin before the
    // avatar is known. Once it carries an id, that id has to equal the cached one.
    return !ticket.avatarId || ticket.avatarId == cachedAvatarId();
}

// Loads in two steps: the entries in the local cache are shown at once, then _backgroundSync() is
// started and not awaited. A finished call therefore means that cached entries are in place, not
// that the server has answered; refreshEntries() waits for both.
QCoro::Task<> HomeController::getAllEntries() {
    QPointer<HomeController> self(this);
    // Filled field by field: g++ 12 destroys a braced temporary in a coroutine twice.
    auto ticket = std::make_shared<LoadTicket>();
    // Raising the counter invalidates the tickets of earlier loads, so the latest call wins.
    ticket->generation = ++_loadGeneration;
    ticket->uid = SignedInUser::uid();
    ticket->avatarId = cachedAvatarId();
    if (!isLoadCurrent(*ticket)) co_return;
    // Remembered before the reset, so that the background sync can bring back as many pages as the
    // reader had open.
    const int previousPage = _currentPage;
    const bool hadEntries = !_entries.isEmpty();
    _currentPage = 0;
    _hasMoreEntries = true;

    auto readingCached = StoragePrefs::getCachedCurrentAvatarMap();
    const std::optional<Json> cachedMap = co_await std::move(readingCached);
    if (!self || !isLoadCurrent(*ticket)) co_return;

    std::optional<Json> avatar;
    // The avatar in memory wins over the stored map read above, which may be older.
    if (_cachedCurrentAvatar) avatar = _cachedCurrentAvatar;
    else avatar = cachedMap;
    if (!avatar) {
        // This can select a first avatar, and setCurrentAvatar() then starts an entry load of its
        // own. That load raises the generation, so this one ends at the next ticket check and the
        // newer one carries on.
        auto reading = getCurrentAvatar();
        avatar = co_await std::move(reading);
        if (!self) co_return;
    }
    const std::optional<QString> avatarId = trimmedAvatarId(avatar);
    const QString avatarName = avatar ? homeText(homeField(*avatar, "name")).trimmed() : QString();
    // From here on the ticket is bound to this avatar, and a switch makes it invalid.
    ticket->avatarId = avatarId;

    if (!isLoadCurrent(*ticket)) co_return;
    if (!avatarName.isEmpty()) {
        auto naming = StoragePrefs::cacheCurrentAvatarName(avatarName, ticket->uid);
        co_await std::move(naming);
        if (!self) co_return;
    }
    if (!isLoadCurrent(*ticket)) co_return;
    // True when entries of one avatar are held and another is now being loaded: "a1" loaded and
    // "a2" wanted. On a first load _loadedAvatarId is empty and this stays false.
    const bool switched = _loadedAvatarId && avatarId && !avatarId->isEmpty() && *_loadedAvatarId != *avatarId;
    if (switched) {
        // Cleared before the next wait, so that the old avatar's entries do not remain visible
        // under the new one.
        _allEntryMaps.clear();
        _entries.clear();
        _isLoading = true;
        update();
    } else if (hadEntries) {
        // A plain refresh keeps the present entries on screen and shows no loading state.
        _isLoading = false;
    } else {
        _isLoading = true;
        update();
    }

    auto readingEntries = StoragePrefs::readJournalByAvatarCacheOnly(avatarId);
    const QList<Json> maps = co_await std::move(readingEntries);
    if (!self || !isLoadCurrent(*ticket)) co_return;
    _allEntryMaps = maps;
    // Comes before the page is built, so that entries marked hidden in their own data are already
    // known to the privacy service when the list is shown.
    _adoptLegacyHiddenEntries(_allEntryMaps);
    if (avatarId) _loadedAvatarId = avatarId;
    // If a refresh finds the cache empty although entries are on screen, these stay until the sync
    // has an answer. After a switch, or with nothing shown, the page is built even from an empty
    // list.
    if (!_allEntryMaps.isEmpty() || switched || !hadEntries) {
        _entries.clear();
        _loadPage(0);
    }
    _isLoading = false;
    update();

    auto done = std::make_shared<platform::ResultSlot<void>>();
    // Stored before the sync starts, so that refreshEntries() finds the slot that belongs to this
    // load.
    _backgroundSyncDone = done;
    platform::fireAndForget(_backgroundSync(ticket, previousPage, done), QStringLiteral("[HomeController] background sync"));
}

// Merges the avatar's entries with those kept on the device, sorts them and rebuilds the pages. A
// failure is logged and the list from the cache stays. The ticket is shared with the load that
// made it, and one check after both reads suffices because nothing is awaited after that.
QCoro::Task<> HomeController::_backgroundSync(std::shared_ptr<LoadTicket> ticket, int previousPage,
                                              std::shared_ptr<platform::ResultSlot<void>> done) {
    QPointer<HomeController> self(this);
    // Whoever awaits the sync (a pull-to-refresh) is released on every way out.
    SyncDone release(done);
    try {
        // Both reads are started before the first is awaited, so their waiting times overlap.
        auto cloudRead = StoragePrefs::readJournalByAvatar(ticket->avatarId);
        auto deviceRead = StoragePrefs::readDeviceEntriesCacheOnly();
        const QList<Json> cloud = co_await std::move(cloudRead);
        const QList<Json> device = co_await std::move(deviceRead);
        if (!self || !isLoadCurrent(*ticket)) co_return;

        QList<Json> merged;
        QHash<QString, qsizetype> position;
        // Keeps one entry per id. A later one replaces the earlier at the same position, and
        // device entries are added last, so they win: from cloud A and B and device B the result
        // is A and the device's B. Entries without an id are dropped.
        auto add = [&merged, &position](const Json &map) {
            const Json *rawId = homeField(map, "id");
            const QString id = homeText(rawId);
            if (id.isEmpty()) return;
            if (const auto at = position.constFind(id); at != position.constEnd()) {
                merged[*at] = map;
                return;
            }
            position.insert(id, merged.size());
            merged << map;
        };
        for (const Json &map : cloud) add(map);
        if (ticket->avatarId) {
            for (const Json &map : device) {
                const Json *owner = homeField(map, "avatar_id");
                // A device entry without an owner, or with another avatar's id, does not belong in
                // this list.
                if (owner && !owner->is_null() && homeText(owner) == *ticket->avatarId) add(map);
            }
        }
        // Read once and used for each comparison; a clock moving on during the sort would give
        // undated entries changing keys and break the strict order the sort requires.
        const platform::Timestamp now = platform::now();
        // Newest first. An undated entry counts as written now and so lands ahead of past entries,
        // and entries with equal times keep their merged order.
        std::stable_sort(merged.begin(), merged.end(), [now](const Json &a, const Json &b) {
            return entryInstant(a).value_or(now) > entryInstant(b).value_or(now);
        });

        _allEntryMaps = merged;
        _adoptLegacyHiddenEntries(_allEntryMaps);
        _entries.clear();
        _currentPage = 0;
        _loadPage(0);
        // With previousPage 2, pages 1 and 2 are appended after page 0, so the list does not
        // shrink under the reader. It stops early when the entries run out.
        for (int page = 1; page <= previousPage && _hasMoreEntries; ++page) _loadPage(page);
        update();
        homeLog(QStringLiteral("Background sync completed: %1 total entries for current avatar").arg(_allEntryMaps.size()));

        // Started after a successful merge and not awaited, so neither task delays the slot that a
        // refresh waits for.
        platform::fireAndForget(_sweepUnfinishedAnalyses(), QStringLiteral("[HomeController] sweep"));
        platform::fireAndForget(syncDeviceEntries(), QStringLiteral("[HomeController] device entries"));
    } catch (const std::exception &e) {
        homeLog(QStringLiteral("Background sync failed: ") + errorTextOf(e));
    }
}

// Turns one slice of the stored maps into records. Page 0 replaces the list and other pages are
// appended, so pages must be loaded in order and once each. If PageSize were 20, page 2 of 45
// entries would cover the indexes 40 to 44 and end the paging.
void HomeController::_loadPage(int page) {
    const qsizetype n = _allEntryMaps.size();
    const qsizetype start = qsizetype(page) * PageSize;
    const qsizetype end = std::clamp<qsizetype>(start + PageSize, 0, n);
    // A page past the end, including page 0 of an empty list, leaves _entries and _currentPage
    // untouched. Callers that want an empty list therefore clear _entries first.
    if (start >= n) {
        _hasMoreEntries = false;
        update();
        return;
    }
    QList<std::shared_ptr<Analysis>> records;
    for (qsizetype i = start; i < end; ++i) {
        // One unreadable stored entry must not hide the rest of the journal.
        try {
            records << std::make_shared<Analysis>(Analysis::fromJson(_allEntryMaps[i]));
        } catch (const std::exception &e) {
            homeLog(QStringLiteral("Skipping an unreadable journal entry: ") + errorTextOf(e));
        }
    }
    if (page == 0) _entries = records;
    else _entries << records;
    // Counts stored entries, not readable ones, so skipped records do not shift the page limits.
    _hasMoreEntries = end < n;
    _currentPage = page;
    update();
}

void HomeController::loadMoreEntries() {
    // Repeated scroll events during the delay end here; without this check each would append a
    // page of its own.
    if (_isLoadingMore || !_hasMoreEntries) return;
    _isLoadingMore = true;
    update();
    QPointer<HomeController> self(this);
    platform::Clock::current().singleShot(LoadMoreDelay, [self] {
        if (!self) return;
        // The page number is read when the timer fires and not when it is set, because a reload in
        // between may have started again from page 0.
        self->_loadPage(self->_currentPage + 1);
        self->_isLoadingMore = false;
        self->update();
        homeLog(QStringLiteral("Loaded page %1, total entries: %2").arg(self->_currentPage).arg(self->_entries.size()));
    });
}

// Filters the pages loaded so far on each call, so a change in the privacy service takes effect
// without a reload. A record without an id cannot be matched and is shown.
QList<std::shared_ptr<Analysis>> HomeController::filteredEntries() const {
    JournalPrivacyService &privacy = JournalPrivacyService::to();
    if (privacy.revealHidden()) return _entries;
    const QSet<QString> &hidden = privacy.hiddenIds();
    if (hidden.isEmpty()) return _entries;
    QList<std::shared_ptr<Analysis>> shown;
    for (const auto &record : _entries) {
        if (!record->id || !hidden.contains(*record->id)) shown << record;
    }
    return shown;
}

void HomeController::_adoptLegacyHiddenEntries(const QList<Json> &maps) {
    QStringList ids;
    for (const Json &map : maps) {
        const Json *hidden = homeField(map, "isHidden");
        // Takes a real boolean true as the mark; a text "true" or a number does not hide an entry.
        if (!hidden || !hidden->is_boolean() || !hidden->get<bool>()) continue;
        const Json *id = homeField(map, "id");
        const QString text = homeText(id);
        if (!text.isEmpty()) ids << text;
    }
    if (!ids.isEmpty()) JournalPrivacyService::to().adoptLegacyHidden(ids);
}

// Completes when the cached entries have been loaded and the background sync has ended, whether it
// succeeded or not, so a pull-to-refresh indicator can follow it.
QCoro::Task<> HomeController::refreshEntries() {
    QPointer<HomeController> self(this);
    auto loading = getAllEntries();
    co_await std::move(loading);
    if (!self) co_return;
    // The local copy keeps the slot alive while waiting, as a newer load may replace the member.
    std::shared_ptr<platform::ResultSlot<void>> done = _backgroundSyncDone;
    if (done) {
        auto waiting = done->wait();
        co_await std::move(waiting);
    }
}

QCoro::Task<bool> HomeController::createJournalEntryFromText(QString text) {
    // Text made of nothing but white space is refused, while other text is passed on as typed,
    // without trimming.
    if (text.trimmed().isEmpty()) co_return false;
    auto processing = _processPrompt(text, std::nullopt, std::nullopt);
    const bool stored = co_await std::move(processing);
    co_return stored;
}

} // namespace qh
