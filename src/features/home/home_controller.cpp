/*
 * Runs the start and end of the home session and loads the avatar's journal in two passes: a read
 * of the local cache fills the list, then a background read of cloud and device entries replaces
 * it. _allEntryMaps holds the stored entries as JSON, and _loadPage() turns them into the records
 * of _entries one page at a time. A load carries a ticket that is checked again after its waits,
 * so results for a former person, avatar or load are dropped. Coroutines also keep a QPointer to
 * the controller, because it can be deleted while they are suspended.
 */
#include "features/home/home_controller.h"
#include "features/home/home_controller_detail.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "base/api/quarnhold_api_service.h"
#include "base/cloud/app_cloud.h"
#include "base/streams/user_doc_stream.h"
#include "common/image_cache.h"
#include "core/entry_date.h"
#include "core/entry_order_key.h"
#include "core/signed_in_user.h"
#include "features/home/global_data.h"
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

// What a load was started for, compared with the live state by isLoadCurrent(). The avatar id may
// still be none at the start and is filled in once the load has resolved it.
struct HomeController::LoadTicket {
    std::uint64_t generation = 0;
    QString uid;
    std::optional<QString> avatarId;
};

namespace home_detail {

void homeLog(const QString &line) { qDebug().noquote() << line; }

QString errorTextOf(const std::exception &e) { return QString::fromUtf8(e.what()); }

// A JSON value "turned into text"; absent and null give "".
QString homeText(const Json *value) {
    if (!value || value->is_null()) return {};
    if (value->is_string()) return QString::fromStdString(value->get<std::string>());
    return platform::text::defaultText(*value);
}

// The result points into `map`, so it is good only while that map lives unchanged. A missing key
// gives a null pointer, whereas a stored null gives a pointer to a null value; callers that care
// test both.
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

// Throws rather than returning null, so a caller can use the reference directly but has to be
// ready for the exception.
platform::cloud::CloudDb &homeDb() {
    if (auto *db = AppCloud::db()) return *db;
    throw std::runtime_error("the cloud database is not open");
}

// A read from the server that falls back to the default source when the server cannot answer.
QCoro::Task<DocumentSnapshot> readDoc(QString path, bool fromServer) {
    const auto ref = homeDb().doc(path);
    if (fromServer) {
        try {
            const DocumentSnapshot fresh = co_await ref.get(platform::cloud::Source::Server);
            co_return fresh;
        } catch (const std::exception &) {
            // Served below from what the client holds.
        }
    }
    // Stands after the try block because C++ does not allow co_await inside a catch handler. A
    // failure of this second read goes to the caller.
    co_return co_await ref.get();
}

} // namespace home_detail

namespace {

using namespace home_detail;

// The trimmed "id" of an avatar map; none without a map or an id.
std::optional<QString> trimmedAvatarId(const std::optional<Json> &avatar) {
    if (!avatar) return std::nullopt;
    const Json *id = homeField(*avatar, "id");
    if (!id || id->is_null()) return std::nullopt;
    // An id made of spaces alone comes back as empty text, not as none; getAllEntries() tests for
    // both before it calls a load a switch.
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

// The repository is taken by value so that the coroutine's own frame keeps it alive while the
// prefetch is suspended.
QCoro::Task<> prefetchReels(std::shared_ptr<ReelsRepository> repository) {
    try {
        auto running = repository->prefetchVideos();
        co_await std::move(running);
        homeLog(QStringLiteral("✅ Videos prefetched successfully"));
    } catch (const std::exception &e) {
        homeLog(QStringLiteral("⚠️ Video prefetch failed (will load on-demand): ") + errorTextOf(e));
    }
}

QCoro::Task<> syncDeviceEntries() {
    auto reading = StoragePrefs::readDeviceEntries();
    const QList<Json> synced = co_await std::move(reading);
    homeLog(QStringLiteral("Device entries synced: %1").arg(synced.size()));
}

// None for a date that is absent, not a string or not parseable; the sort in _backgroundSync()
// then puts the current time in its place.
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

bool HomeController::isCurrentFor(const QString &uid) const { return !_closed && !uid.isEmpty() && SignedInUser::uid() == uid; }

// Trims just as trimmedAvatarId() does. The two must agree, because isLoadCurrent() compares a
// ticket's id with this one and a stray space would make every such load look outdated.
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
    // Comes before the coroutine starts: if this fills _cachedCurrentAvatar, the bootstrap skips
    // its own read of the stored map, unless it finds that the signed-in user has changed.
    _primeAvatarColdStart();
    platform::fireAndForget(_initializeController(), QStringLiteral("[HomeController] start"));
}

void HomeController::onClose() {
    // Set before anything is torn down, because coroutines that resume later test it and
    // isLoadCurrent() fails from here on.
    _closed = true;
    ++_avatarEpoch;
    _privacyWorker.cancel();
    _avatarFetchInFlight.reset();
    _userDocSubscription.cancel();
    _journalSubscription.cancel();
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
    // The port is removed only while it still resolves to this object, so a newer controller
    // registered in its place stays reachable.
    if (registry.isCreated<HomeControllerPort>() && registry.tryFind<HomeControllerPort>().get() == this)
        registry.remove<HomeControllerPort>();
}

QCoro::Task<> HomeController::_initializeController() {
    QPointer<HomeController> self(this);
    auto bootstrapping = _bootstrapHomeSessionStart();
    // The bootstrap has to end before the loads below start, since it may throw away the avatar of
    // the previous user, which they would otherwise pick up.
    co_await std::move(bootstrapping);
    if (!self || _closed) co_return;

    // Neither load is awaited, so the entries and the avatar do not hold each other up and the
    // rest of the start goes on.
    platform::fireAndForget(getAllEntries(), QStringLiteral("[HomeController] entries"));
    platform::fireAndForget(_avatarThenUsualEnergy(), QStringLiteral("[HomeController] avatar"));

    // Drops the connection of an earlier run first; the new subscription disconnects its own
    // signal when it is cancelled.
    _privacyWorker.cancel();
    JournalPrivacyService &privacy = JournalPrivacyService::to();
    const auto connection = connect(&privacy, &JournalPrivacyService::revisionChanged, this, &HomeController::update);
    _privacyWorker = platform::Subscription([connection] { QObject::disconnect(connection); });

    // The kept draft is put back before mirroring is switched on. It replaces text set during the
    // bootstrap, and from the next line on each change of the text is written to GlobalData.
    setJournalText(GlobalData::values().journalDraftText);
    _mirrorDraft = true;
    _listenToAvatarChanges();
    _prefetchVideos();
}

QCoro::Task<> HomeController::_bootstrapHomeSessionStart() {
    QPointer<HomeController> self(this);
    const QString uid = SignedInUser::uid();
    const std::optional<QString> last = box().getString(LastInitUidKey);
    // Caches are cleared only when an earlier uid is known and differs; a first run, with no
    // stored uid, clears nothing.
    if (!uid.isEmpty() && last && !last->isEmpty() && *last != uid) {
        ImageCache::instance().clear();
        _cachedCurrentAvatar.reset();
        try {
            // A failed removal is ignored so that the start goes on; the copy in memory has
            // already been dropped.
            box().remove(ColdStartAvatarKey);
        } catch (...) {
        }
        homeLog(QStringLiteral("🖼️ [INIT] Firebase user changed since last run — cleared avatar + image caches"));
    }
    // A run with nobody signed in leaves the stored uid alone. If A signs out and B signs in
    // later, B is still compared with A and the caches are cleared.
    if (!uid.isEmpty()) box().setString(LastInitUidKey, uid);
    if (!_cachedCurrentAvatar && !uid.isEmpty()) {
        auto reading = StoragePrefs::getCachedCurrentAvatarMap();
        const std::optional<Json> map = co_await std::move(reading);
        // The person may have changed while the map was being read, and it must not become the
        // avatar of whoever is signed in now.
        if (!self || _closed || SignedInUser::uid() != uid || !map) co_return;
        _cachedCurrentAvatar = map;
        _persistAvatarColdStart(*map);
        update();
    }
}

QCoro::Task<> HomeController::getProfile() {
    QPointer<HomeController> self(this);
    // A missing user, document or profile is thrown to the catch below, which only logs it, so the
    // profile already held stays. A stored null is different: it clears the profile.
    try {
        const QString uid = SignedInUser::uid();
        if (uid.isEmpty()) throw std::runtime_error("No user is signed in");
        auto reading = readDoc(QStringLiteral("users/") + uid, false);
        const DocumentSnapshot doc = co_await std::move(reading);
        if (!doc.exists()) throw std::runtime_error("The user document does not exist");
        const CloudValue *profile = doc.data().find(QStringLiteral("profile"));
        if (!profile) throw std::runtime_error("The user document has no profile");
        // Nothing of the controller was touched since the read, so this is the first point where
        // its being deleted matters.
        if (!self) co_return;
        if (profile->isNull()) _profile.reset();
        else _profile = StoragePrefs::toJsonSafeValue(*profile);
        update();
    } catch (const std::exception &e) {
        homeLog(QStringLiteral("Error fetching profile data: ") + errorTextOf(e));
    }
}

// An absent key counts as not seen; the optional is none only until this has run.
void HomeController::setShowcaseValue() { _journalShowcaseSeen = box().getBool(JournalShowcaseKey).value_or(false); }

void HomeController::loadProfileAndEntries() {
    platform::fireAndForget(getProfile(), QStringLiteral("[HomeController] profile"));
    platform::fireAndForget(getAllEntries(), QStringLiteral("[HomeController] entries"));
}

void HomeController::refreshShowcase() {
    update();
    setShowcaseValue();
}

void HomeController::setJournalText(const QString &text) {
    // An unchanged text emits nothing, which ends the round trip of a two-way binding.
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

QCoro::Task<> HomeController::_avatarThenUsualEnergy() {
    QPointer<HomeController> self(this);
    // The avatar itself is not used here; waiting for it only makes sure that the usual energy is
    // loaded after it is resolved.
    auto reading = getCurrentAvatar();
    co_await std::move(reading);
    if (!self || _closed) co_return;
    auto loading = loadUsualEnergy();
    co_await std::move(loading);
}

QCoro::Task<> HomeController::_reloadAfterAvatarChange(QString uid) {
    QPointer<HomeController> self(this);
    auto loading = getAllEntries();
    co_await std::move(loading);
    // If the person changed while the entries loaded, the second step is left out.
    if (!self || _closed || SignedInUser::uid() != uid) co_return;
    auto energy = loadUsualEnergy();
    co_await std::move(energy);
}

// ---------------------------------------------------------------------------------------------
// Journal entries

bool HomeController::isLoadCurrent(const LoadTicket &ticket) const {
    // With a ticket of generation 3 and _loadGeneration at 4, a newer load has begun and the older
    // one must stop.
    if (_closed || ticket.uid.isEmpty() || SignedInUser::uid() != ticket.uid || _loadGeneration != ticket.generation) return false;
    // A ticket without an avatar id is not compared, so a load begun before the avatar was known
    // is not ended by the avatar's arrival.
    return !ticket.avatarId || ticket.avatarId == cachedAvatarId();
}

QCoro::Task<> HomeController::getAllEntries() {
    QPointer<HomeController> self(this);
    // Filled field by field: g++ 12 destroys a braced temporary in a coroutine twice.
    auto ticket = std::make_shared<LoadTicket>();
    // Raising the counter outdates the ticket of any load still running, so only the latest one
    // may write to the list.
    ticket->generation = ++_loadGeneration;
    ticket->uid = SignedInUser::uid();
    ticket->avatarId = cachedAvatarId();
    if (!isLoadCurrent(*ticket)) co_return;
    // Remembered before _loadPage(0) sets the page back to 0; the background sync uses it to list
    // as many pages again.
    const int previousPage = _currentPage;
    const bool hadEntries = !_entries.isEmpty();
    // The page count stays that of the rows still listed until page 0 is read again: a scroll
    // during the reads below then asks for the page after those rows, not for page 1 again,
    // which is where a long reload once listed the same entries twice.
    _hasMoreEntries = true;

    auto readingCached = StoragePrefs::getCachedCurrentAvatarMap();
    const std::optional<Json> cachedMap = co_await std::move(readingCached);
    if (!self || !isLoadCurrent(*ticket)) co_return;

    std::optional<Json> avatar;
    // The avatar in memory goes before the stored map, and the controller is asked to resolve one
    // only when both are missing.
    if (_cachedCurrentAvatar) avatar = _cachedCurrentAvatar;
    else avatar = cachedMap;
    if (!avatar) {
        auto reading = getCurrentAvatar();
        avatar = co_await std::move(reading);
        if (!self) co_return;
    }
    const std::optional<QString> avatarId = trimmedAvatarId(avatar);
    const QString avatarName = avatar ? homeText(homeField(*avatar, "name")).trimmed() : QString();
    // From here on, a ticket with an id is also checked against the cached avatar, so a switch
    // during the later reads ends this load.
    ticket->avatarId = avatarId;

    // Checked again before the name is written, as the waits above may have outlasted the person
    // or avatar it belongs to.
    if (!isLoadCurrent(*ticket)) co_return;
    if (!avatarName.isEmpty()) {
        auto naming = StoragePrefs::cacheCurrentAvatarName(avatarName, ticket->uid);
        co_await std::move(naming);
        if (!self) co_return;
    }
    if (!isLoadCurrent(*ticket)) co_return;
    // Needs two known, different ids: going from "a1" to "a2" empties the list at once and shows
    // loading, while the first load is no switch. A reload of the same avatar keeps its rows in
    // view without the loading state.
    const bool switched = _loadedAvatarId && avatarId && !avatarId->isEmpty() && *_loadedAvatarId != *avatarId;
    if (switched) {
        _allEntryMaps.clear();
        _storedMapsChanged();
        _entries.clear();
        _isLoading = true;
        update();
    } else if (hadEntries) {
        _isLoading = false;
    } else {
        _isLoading = true;
        update();
    }

    auto readingEntries = StoragePrefs::readJournalByAvatarCacheOnly(avatarId);
    const QList<Json> maps = co_await std::move(readingEntries);
    if (!self || !isLoadCurrent(*ticket)) co_return;
    _allEntryMaps = maps;
    _storedMapsChanged();
    _adoptLegacyHiddenEntries(_allEntryMaps);
    if (avatarId) _loadedAvatarId = avatarId;
    // When the cache is empty but the same avatar's rows are listed, they stay until the
    // background sync brings its result, so the list does not flash empty.
    if (!_allEntryMaps.isEmpty() || switched || !hadEntries) {
        _entries.clear();
        _loadPage(0);
    }
    _isLoading = false;
    update();

    auto done = std::make_shared<platform::ResultSlot<void>>();
    // Stored before the sync starts, so that refreshEntries() can wait on it once this coroutine
    // ends. The load itself does not wait for the sync.
    _backgroundSyncDone = done;
    platform::fireAndForget(_backgroundSync(ticket, previousPage, done), QStringLiteral("[HomeController] background sync"));
}

QCoro::Task<> HomeController::_backgroundSync(std::shared_ptr<LoadTicket> ticket, int previousPage,
                                              std::shared_ptr<platform::ResultSlot<void>> done) {
    QPointer<HomeController> self(this);
    // Whoever awaits the sync (a pull-to-refresh) is released on every way out.
    SyncDone release(done);
    try {
        auto cloudRead = StoragePrefs::readJournalByAvatar(ticket->avatarId);
        auto deviceRead = StoragePrefs::readDeviceEntriesCacheOnly();
        const QList<Json> cloud = co_await std::move(cloudRead);
        const QList<Json> device = co_await std::move(deviceRead);
        if (!self || !isLoadCurrent(*ticket)) co_return;

        QList<Json> merged;
        QHash<QString, qsizetype> position;
        // Keeps each id once, at the place where it was first seen, with the content seen last.
        // Cloud maps a, b followed by device maps b, c give a, b, c, with b in its device form.
        // Maps without an id are dropped.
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
        // Device entries are taken only when they name this avatar. Without an avatar on the
        // ticket, or without an owner on the entry, they are left out.
        if (ticket->avatarId) {
            for (const Json &map : device) {
                const Json *owner = homeField(map, "avatar_id");
                if (owner && !owner->is_null() && homeText(owner) == *ticket->avatarId) add(map);
            }
        }
        // Read once for the whole sort: taking the time inside the comparison would give an
        // undated entry a different key on each call and break the ordering that stable_sort
        // needs.
        const platform::Timestamp now = platform::now();
        // Larger keys come first, and entries with equal keys keep their merged order.
        std::stable_sort(merged.begin(), merged.end(), [now](const Json &a, const Json &b) {
            return EntryOrderKey::of(entryInstant(a).value_or(now), a) > EntryOrderKey::of(entryInstant(b).value_or(now), b);
        });

        _allEntryMaps = merged;
        _storedMapsChanged();
        _adoptLegacyHiddenEntries(_allEntryMaps);
        _entries.clear();
        _currentPage = 0;
        _loadPage(0);
        // Lists again what was on screen. With previousPage 2 and 25 maps, pages 0 to 2 give 10,
        // 10 and 5 rows; with 12 maps, page 1 reaches the end and the loop stops there.
        for (int page = 1; page <= previousPage && _hasMoreEntries; ++page) _loadPage(page);
        update();
        homeLog(QStringLiteral("Background sync completed: %1 total entries for current avatar").arg(_allEntryMaps.size()));

        // Started once the new list is in place and not awaited, so whoever waits for the sync is
        // not held up by them.
        platform::fireAndForget(_sweepUnfinishedAnalyses(), QStringLiteral("[HomeController] sweep"));
        platform::fireAndForget(syncDeviceEntries(), QStringLiteral("[HomeController] device entries"));
    } catch (const std::exception &e) {
        homeLog(QStringLiteral("Background sync failed: ") + errorTextOf(e));
    }
}

void HomeController::_loadPage(int page) {
    const qsizetype n = _allEntryMaps.size();
    const qsizetype start = qsizetype(page) * PageSize;
    // With 23 maps, page 2 covers 20 to 23, because the end of 30 is cut to the size.
    const qsizetype end = std::clamp<qsizetype>(start + PageSize, 0, n);
    // Past the end, neither the rows nor the current page change. An empty store stops here on
    // page 0 too, which is why the callers empty _entries before they load page 0.
    if (start >= n) {
        _hasMoreEntries = false;
        update();
        return;
    }
    // A later page never repeats an entry already listed: entries written here go to the top
    // before a read brings them, so the store's pages can shift under the ones loaded.
    QSet<QString> listed;
    if (page > 0)
        for (const auto &r : _entries)
            if (r && r->id) listed.insert(*r->id);
    QList<std::shared_ptr<Analysis>> records;
    for (qsizetype i = start; i < end; ++i) {
        const QString id = homeText(homeField(_allEntryMaps[i], "id"));
        if (page > 0 && listed.contains(id)) continue;
        // A search read it already: the row it found and the one listed are one record.
        if (std::shared_ptr<Analysis> read = _readAhead.take(id)) {
            records << std::move(read);
            continue;
        }
        // One unreadable stored entry must not hide the rest of the journal.
        try {
            records << std::make_shared<Analysis>(Analysis::fromJson(_allEntryMaps[i]));
        } catch (const std::exception &e) {
            homeLog(QStringLiteral("Skipping an unreadable journal entry: ") + errorTextOf(e));
        }
    }
    // Page 0 starts the list afresh, and later pages are added below it.
    if (page == 0) _entries = records;
    else _entries << records;
    // Set from the stored maps rather than from the rows added, so a page whose entries were all
    // skipped does not end the paging.
    _hasMoreEntries = end < n;
    _currentPage = page;
    update();
}

// Stored maps a, b, c and listed entries a, x make four ids; with b hidden the count is 3.
int HomeController::storedEntryCount(const QSet<QString> *hidden) const {
    QSet<QString> ids;
    ids.reserve(_allEntryMaps.size() + _entries.size());
    for (const Json &map : _allEntryMaps)
        if (const QString id = homeText(homeField(map, "id")); !id.isEmpty()) ids.insert(id);
    for (const auto &r : _entries)
        if (r && r->id && !r->id->isEmpty()) ids.insert(*r->id);
    // Removing from the set rather than subtracting a size keeps hidden ids that are not stored
    // here from lowering the count.
    if (hidden)
        for (const QString &id : *hidden) ids.remove(id);
    return int(ids.size());
}

void HomeController::loadMoreEntries() {
    // The flag turns away the repeated requests of a scroll while one page is on its way.
    if (_isLoadingMore || !_hasMoreEntries) return;
    _isLoadingMore = true;
    update();
    QPointer<HomeController> self(this);
    platform::Clock::current().singleShot(LoadMoreDelay, [self] {
        if (!self) return;
        // The page is worked out when the timer fires, as a reload during the delay may have
        // changed _currentPage.
        self->_loadPage(self->_currentPage + 1);
        // Lowered only after the page is in: _loadPage() announces its change, and a view that
        // answers by asking for more is turned away until then.
        self->_isLoadingMore = false;
        self->update();
        homeLog(QStringLiteral("Loaded page %1, total entries: %2").arg(self->_currentPage).arg(self->_entries.size()));
    });
}

JournalEntryIndex &HomeController::entryIndex() {
    // The recheck flag is handed over once and lowered in the same step; update() raises it again.
    _entryIndex.sync(_entries, std::exchange(_entryIndexRecheck, false));
    return _entryIndex;
}

// Has to follow each assignment of _allEntryMaps and come before pages are loaded; otherwise
// _loadPage() could take a record read from the former maps.
void HomeController::_storedMapsChanged() {
    const bool dropped = !_readAhead.isEmpty();
    _readAhead.clear();
    _unreadableAhead.clear();
    _storeIndexRecheck = true;
    // Views keep what they worked out by record: records dropped here are theirs to forget.
    if (dropped) update();
}

JournalEntryIndex &HomeController::storeIndex() {
    // Starts from the listed records themselves, so a search hit and its row in the list are the
    // same object.
    QList<std::shared_ptr<Analysis>> all = _entries;
    QSet<QString> listed;
    listed.reserve(_entries.size() + _allEntryMaps.size());
    for (const auto &r : _entries)
        if (r && r->id) listed.insert(*r->id);
    // With record 1 listed and maps 1, 2 and 3 stored, of which 3 cannot be read, the index gets
    // records 1 and 2. Adding each id to `listed` also keeps a repeated id from being indexed
    // twice.
    for (const Json &map : _allEntryMaps) {
        const QString id = homeText(homeField(map, "id"));
        if (id.isEmpty() || listed.contains(id) || _unreadableAhead.contains(id)) continue;
        listed.insert(id);
        // For a new id this puts an empty pointer into the hash, filled below or taken out again
        // on failure. The reference must not be used after that remove().
        std::shared_ptr<Analysis> &record = _readAhead[id];
        if (!record) {
            try {
                record = std::make_shared<Analysis>(Analysis::fromJson(map));
            } catch (const std::exception &e) {
                _readAhead.remove(id);
                _unreadableAhead.insert(id);
                homeLog(QStringLiteral("Skipping an unreadable journal entry: ") + errorTextOf(e));
                continue;
            }
        }
        all << record;
    }
    _storeIndex.sync(all, std::exchange(_storeIndexRecheck, false));
    return _storeIndex;
}

void HomeController::fileEntryIndexLater() {
    // The same list, filed: an entry changed in place is few, and the next search files it.
    const auto &indexed = _entryIndex.entries();
    // QList copies share one buffer until one of them is changed, so the same address and length
    // mean the index was built from this very list, without comparing entries.
    const bool sameList = indexed.constData() == _entries.constData() && indexed.size() == _entries.size();
    if (_filingLater || (sameList && _entryIndex.filedAll())) return;
    _filingLater = true;
    // The controller is the timer's context, so the call is dropped if it is deleted first.
    QTimer::singleShot(0, this, [this] {
        // Lowered before the next turn is asked for, or fileEntryIndexLater() would return at its
        // own guard.
        _filingLater = false;
        // entryIndex() is called anew in each turn, so a list that changed in between is synced
        // before more is filed.
        if (!entryIndex().fileRunsAhead(FiledPerTurn)) fileEntryIndexLater();
    });
}

QList<std::shared_ptr<Analysis>> HomeController::filteredEntries() const {
    const QSet<QString> *hidden = JournalPrivacyService::to().hiddenInEffect();
    // A null set means that nothing is held back now, and the list is returned as it is.
    if (!hidden) return _entries;
    QList<std::shared_ptr<Analysis>> shown;
    for (const auto &record : _entries) {
        // An entry without an id cannot be named in the hidden set, so it stays visible.
        if (!record->id || !hidden->contains(*record->id)) shown << record;
    }
    return shown;
}

void HomeController::_adoptLegacyHiddenEntries(const QList<Json> &maps) {
    QStringList ids;
    for (const Json &map : maps) {
        const Json *hidden = homeField(map, "isHidden");
        // Only a JSON true counts; a text or a number under the key is passed over.
        if (!hidden || !hidden->is_boolean() || !hidden->get<bool>()) continue;
        const Json *id = homeField(map, "id");
        const QString text = homeText(id);
        if (!text.isEmpty()) ids << text;
    }
    if (!ids.isEmpty()) JournalPrivacyService::to().adoptLegacyHidden(ids);
}

QCoro::Task<> HomeController::refreshEntries() {
    QPointer<HomeController> self(this);
    auto loading = getAllEntries();
    co_await std::move(loading);
    if (!self) co_return;
    // A copy of its own, because a newer load may put another slot in the member during the wait.
    // A load that ended early sets no slot, so this can also be that of an earlier sync, or none.
    std::shared_ptr<platform::ResultSlot<void>> done = _backgroundSyncDone;
    if (done) {
        auto waiting = done->wait();
        co_await std::move(waiting);
    }
}

QCoro::Task<bool> HomeController::createJournalEntryFromText(QString text) {
    // Text of spaces alone is turned down here; any other text goes on untrimmed.
    if (text.trimmed().isEmpty()) co_return false;
    auto processing = _processPrompt(text, std::nullopt, std::nullopt);
    const bool stored = co_await std::move(processing);
    co_return stored;
}

} // namespace qh
