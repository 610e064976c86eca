/*
 * Keeps the list of videos a feed shows, together with the ids already seen, the last position and
 * the players. Recommended items are completed one by one from the cloud database and then
 * appended; if the service fails on the first page, the newest video documents are used instead.
 * Loads share the _isLoading flag, and callers of the first page join one running load through
 * _initialLoad. Because the object can be destroyed or the feed cleared during a wait, loads copy
 * _alive and the generation beforehand and check them before adding to the list.
 */
#include "repositories/reels_repository.h"

#include "repositories/reels_repository_detail.h"
#include <QDebug>
#include <QPointer>
#include <algorithm>
#include "base/api/home_controller_port.h"
#include "base/utils/image_utils.h"
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/async/error_text.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/json_fields.h"
#include "platform/media/video_player_handle.h"
#include "platform/prefs/prefs.h"
#include "services/avatar/avatar_privacy.h"
#include "services/videos/video_cache_service.h"

namespace qh {

namespace cloud = platform::cloud;
using cloud::CloudMap;
using cloud::CloudValue;

namespace reels_detail {

void repoLog(const QString &line) { qDebug().noquote() << QStringLiteral("[ReelsRepository] ") + line; }

// Reads the message as UTF-8, which is what the toStdString() calls below put into the exceptions
// thrown here.
QString errorOf(const std::exception &e) { return QString::fromUtf8(e.what()); }

} // namespace reels_detail

using namespace reels_detail;

namespace {

// Throws instead of handing out null, so a database that is not open takes the same way as a
// failed read: one item left out in _processLoopItems(), a logged error in _loadFromFirestore().
cloud::CloudDb &db() {
    cloud::CloudDb *d = AppCloud::db();
    if (!d) throw std::runtime_error("the cloud database is not open");
    return *d;
}

// A text field, empty when missing; a field of another type fails the record.
QString textField(const CloudMap &m, const char *key) {
    const CloudValue *v = m.find(QString::fromLatin1(key));
    if (!v || v->isNull()) return {};
    // How much a malformed field costs depends on who catches this: _processLoopItems() loses the
    // one item, _loadFromFirestore() the whole page.
    if (v->type() != CloudValue::Type::String) throw std::runtime_error(QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)).toStdString());
    return v->toString();
}

// Like textField(), but a missing field stays a JSON null, so a reader of the item can tell an
// absent text from an empty one.
Json optionalText(const CloudMap &m, const char *key) {
    const CloudValue *v = m.find(QString::fromLatin1(key));
    if (!v || v->isNull()) return nullptr;
    if (v->type() != CloudValue::Type::String) throw std::runtime_error(QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)).toStdString());
    return v->toString().toStdString();
}

// An integer count, 0 when missing; a count of another type (3.0 included) fails the record.
qint64 countField(const CloudMap &m, const char *key) {
    const CloudValue *v = m.find(QString::fromLatin1(key));
    if (!v || v->isNull()) return 0;
    if (v->type() != CloudValue::Type::Integer) throw std::runtime_error(QStringLiteral("\"%1\" is not an integer").arg(QLatin1String(key)).toStdString());
    return v->toInt();
}

// Either mark is enough. A mark of another type counts as absent and does not fail the record: an
// isDeleted of 1 hides nothing unless the status says "deleted".
bool isRemoved(const CloudMap &m) {
    const CloudValue *deleted = m.find(QStringLiteral("isDeleted"));
    if (deleted && deleted->type() == CloudValue::Type::Bool && deleted->toBool()) return true;
    const CloudValue *status = m.find(QStringLiteral("status"));
    return status && status->type() == CloudValue::Type::String && status->toString() == QLatin1String("deleted");
}

// Gives an empty text when the map or its id is missing or of another type. Callers take that as a
// creator without an avatar and leave name and picture blank.
QString currentAvatarOf(const CloudMap &user) {
    const CloudValue *current = user.find(QStringLiteral("currentAvatar"));
    if (!current || !current->isMap()) return {};
    const CloudValue *id = current->toMap().find(QStringLiteral("id"));
    return id && id->type() == CloudValue::Type::String ? id->toString() : QString();
}

// A private avatar is shown to its owner alone. Both ids must be non-empty before they are
// compared, or a signed-out reader and an avatar without an owner would match as two empty texts.
bool visibleTo(const CloudMap &avatar, const QString &uid) {
    if (!AvatarPrivacy::isPrivateProfile(&avatar)) return true;
    const QString owner = AvatarPrivacy::avatarOwnerOf(&avatar);
    return !uid.isEmpty() && !owner.isEmpty() && uid == owner;
}

// The recommended, fallback and target items all build their nested parts with this and creator(),
// so the keys stay the same whichever way an item came.
Json engagement(qint64 likes, qint64 comments, qint64 views) {
    return Json{{"likes", likes}, {"comments", comments}, {"views", views}};
}

Json creator(const QString &id, const QString &avatarId, const QString &name, const QString &picture) {
    return Json{{"id", id.toStdString()}, {"avatarId", avatarId.toStdString()}, {"name", name.toStdString()},
                {"avatar_url", picture.toStdString()}};
}

QString idOf(const Json &item) { return json::string(item, "id"); }

} // namespace

ReelsRepository::ReelsRepository(QObject *parent) : QObject(parent) {}

// Makes the repository when the registry holds none and otherwise hands back the registered one,
// so callers share one feed and its players.
std::shared_ptr<ReelsRepository> ReelsRepository::registered() {
    platform::Registry &registry = platform::Registry::instance();
    if (auto found = registry.tryFind<ReelsRepository>()) return found;
    return registry.put(std::make_shared<ReelsRepository>(), {.permanent = true});
}

// Coroutines that are still waiting hold their own pointer to the _alive flag, so they can read
// false from it after this object is freed and leave its members alone.
ReelsRepository::~ReelsRepository() {
    *_alive = false;
    // A pending save is dropped here, not written; onClose() is the path that writes it.
    _persistTimer.cancel();
    for (auto &player : _controllers)
        if (player) player->dispose();
}

VideoCacheService &ReelsRepository::cache() { return _cache ? *_cache : VideoCacheService::instance(); }

// Starts the index load and then the prefetch without holding up the caller. With nobody signed in
// it does nothing, since the first page would only throw.
void ReelsRepository::onReady() {
    if (SignedInUser::uid().isEmpty()) return;
    QPointer self(this);
    // The lambda captures nothing and takes the pointer as a parameter: parameters are copied into
    // the coroutine's frame, while a capture would end with the lambda when onReady() returns. The
    // pointer is tested again after init(), as the repository may have gone during the wait.
    auto start = [](QPointer<ReelsRepository> self) -> QCoro::Task<> {
        if (!self) co_return;
        auto loading = self->init();
        co_await std::move(loading);
        if (!self) co_return;
        auto prefetching = self->prefetchVideos();
        co_await std::move(prefetching);
    };
    platform::fireAndForget(start(self), QStringLiteral("[ReelsRepository] start"));
}

void ReelsRepository::onClose() {
    // The delayed write is replaced by an immediate one, so an index saved less than PersistDelay
    // ago is not lost.
    _persistTimer.cancel();
    _persistLastIndexToDisk();
    disposeAllControllers();
    clearReturnedController(true);
}

// Edits one item in place and reports its index alone. The feed version stays as it is, because
// length and order of the list do not change. An index outside the list is ignored, which covers
// callers whose index outlived a shorter list.
void ReelsRepository::updateItem(int index, const std::function<void(Json &)> &change) {
    if (index < 0 || index >= _videos.size()) return;
    change(_videos[index]);
    emit itemChanged(index);
}

// The counter moves before the signal, so a directly connected slot already reads the new version.
void ReelsRepository::_bumpFeedVersion() {
    ++_feedVersion;
    emit feedVersionChanged();
}

// Restores the last index, 0 when none was saved. A failed read is logged and leaves the index as
// it was, so the feed can start without it.
QCoro::Task<ReelsRepository *> ReelsRepository::init() {
    try {
        _lastIndex = static_cast<int>(platform::prefs::Prefs::instance().getInt(LastIndexKey, 0));
        repoLog(QStringLiteral("Loaded last index: %1").arg(_lastIndex));
    } catch (const std::exception &e) {
        repoLog(QStringLiteral("Error loading state: ") + errorOf(e));
    }
    ReelsRepository *self = this;
    co_return self;
}

// No controller, no avatar, an empty id and a failed read all end as nullopt. The feed loads still
// ask for recommendations then, without an avatar; fetchAndAppendRelatedVideos() does not ask at
// all.
QCoro::Task<std::optional<QString>> ReelsRepository::_currentAvatarId() {
    try {
        auto home = platform::Registry::instance().tryFind<HomeControllerPort>();
        if (!home) co_return std::nullopt;
        auto reading = home->getCurrentAvatar(false);
        const std::optional<Json> avatar = co_await std::move(reading);
        if (!avatar) co_return std::nullopt;
        const QString id = json::scalarText(*avatar, "id");
        if (id.isEmpty()) co_return std::nullopt;
        co_return id;
    } catch (const std::exception &e) {
        repoLog(QStringLiteral("Could not get avatar from HomeController: ") + errorOf(e));
    }
    co_return std::nullopt;
}

QCoro::Task<QList<Json>> ReelsRepository::_processLoopItems(QList<LoopItem> items) {
    return _processLoopItems(std::move(items), ProcessOptions{});
}

// Completes recommended items in the order given, with the video's counts, the reader's like and
// the creator's avatar. Items that are missing, removed, hidden or malformed are left out, so the
// result can be shorter than the input and even empty without an error. Neither _videos nor
// _seenIds is changed: the caller adds the result once it has checked that its load still counts.
QCoro::Task<QList<Json>> ReelsRepository::_processLoopItems(QList<LoopItem> items, ProcessOptions options) {
    QList<Json> out;
    QSet<QString> produced;
    // A copy in the coroutine's frame; going through the member after a wait would read a freed
    // object once the repository is destroyed.
    std::shared_ptr<bool> alive = _alive;
    for (const LoopItem &item : items) {
        if (!*alive) co_return {};
        // An id counts as produced once its item was built, so a second entry with the same id
        // gets a try when the first one failed.
        if (produced.contains(item.id)) continue;
        // Tested per item and not once up front, because the feed can grow during the waits for
        // earlier items.
        if (options.skipKnown && (_seenIds.contains(item.id) ||
                                  std::any_of(_videos.begin(), _videos.end(), [&](const Json &v) { return idOf(v) == item.id; })))
            continue;
        try {
            // The id becomes part of a document path next, so one that could lead elsewhere is
            // refused first. The catch below turns this into a single skipped item.
            if (!isDocumentId(item.id)) throw std::runtime_error("not a document id");
            auto reading = db().collection(QStringLiteral("videos")).doc(item.id).get();
            const cloud::DocumentSnapshot doc = co_await std::move(reading);
            if (!doc.exists() || isRemoved(doc.data())) continue;
            const CloudMap &data = doc.data();
            QString avatarId = textField(data, "avatarId");
            const qint64 likes = countField(data, "likeCount");
            const qint64 comments = countField(data, "commentCount");
            const qint64 views = countField(data, "viewCount");
            const Json audioUrl = optionalText(data, "audioUrl"), audioTitle = optionalText(data, "audioTitle"),
                       audioArtist = optionalText(data, "audioArtist"), audioAvatar = optionalText(data, "audioAvatarId"),
                       audioMusic = optionalText(data, "audioGlobalMusicId");
            const QString uid = SignedInUser::uid();
            // A like is a document named after the reader below the video, so its existence is the
            // whole answer. Signed out there is no name to look up, and the item counts as not
            // liked.
            bool liked = false;
            if (!uid.isEmpty()) {
                auto checking = db().collection(QStringLiteral("videos")).doc(item.id).collection(QStringLiteral("likes")).doc(uid).get();
                const cloud::DocumentSnapshot like = co_await std::move(checking);
                liked = like.exists();
            }
            // A video that names no avatar takes the one its creator uses now, at the cost of one
            // more read.
            if (avatarId.isEmpty() && isDocumentId(item.creatorId)) {
                auto readingUser = db().collection(QStringLiteral("users")).doc(item.creatorId).get();
                const cloud::DocumentSnapshot user = co_await std::move(readingUser);
                if (user.exists()) avatarId = currentAvatarOf(user.data());
            }
            QString name, picture;
            if (!avatarId.isEmpty()) {
                if (!isDocumentId(avatarId)) throw std::runtime_error("avatar id is not a document id");
                auto readingAvatar = db().collection(QStringLiteral("avatars")).doc(avatarId).get();
                const cloud::DocumentSnapshot avatar = co_await std::move(readingAvatar);
                // A named avatar that no longer exists takes its video out of the result. A video
                // for which no avatar id was found stays, with a blank name and picture.
                if (!avatar.exists()) continue;
                // The user id is read afresh, since the sign-in can have changed during the reads
                // above.
                if (!visibleTo(avatar.data(), SignedInUser::uid())) continue;
                name = textField(avatar.data(), "name");
                picture = textField(avatar.data(), "imageUrl");
            }
            QString thumbnail = item.thumbnailUrl;
            // With this option the document's own thumbnail wins over the one that came with the
            // recommendation, and an item left without one is dropped. Without it the recommended
            // thumbnail is taken as it is, even when empty.
            if (options.preferDocumentThumbnail) {
                const QString own = textField(data, "thumbnailUrl").trimmed();
                // Signed storage addresses expire; the grid keeps the lasting form.
                thumbnail = ImageUtils::sanitizeGcsUrl(own.isEmpty() ? item.thumbnailUrl.trimmed() : own);
                if (thumbnail.isEmpty()) continue;
            }
            // The scene text serves as the title too. A missing score is written as null, because
            // 0 would look like a score that was really given.
            Json built{{"id", item.id.toStdString()},
                       {"video_url", item.videoUrl.toStdString()},
                       {"thumbnail_url", thumbnail.toStdString()},
                       {"scene_text", item.sceneText.toStdString()},
                       {"title", item.sceneText.toStdString()},
                       {"audioUrl", audioUrl},
                       {"audioTitle", audioTitle},
                       {"audioArtist", audioArtist},
                       {"audioAvatarId", audioAvatar},
                       {"audioGlobalMusicId", audioMusic},
                       {"creator", creator(item.creatorId, avatarId, name, picture)},
                       {"engagement", engagement(likes, comments, views)},
                       {"is_liked", liked},
                       {"similarity_score", item.similarityScore ? Json(*item.similarityScore) : Json(nullptr)}};
            produced.insert(item.id);
            out.append(std::move(built));
        } catch (const std::exception &e) {
            repoLog(QStringLiteral("Error processing loop details %1: %2").arg(item.id, errorOf(e)));
        }
    }
    co_return out;
}

// Loads the first page once, however many callers ask for it. A filled list is returned as it
// stands. A caller that comes during a load waits on that load's slot and gets its result or its
// exception. Otherwise this call runs the load and settles the slot for those who joined.
QCoro::Task<QList<Json>> ReelsRepository::_fetchInitialVideos() {
    if (!_videos.isEmpty()) {
        QList<Json> current = _videos;
        co_return current;
    }
    if (_initialLoad) {
        // The local pointer keeps the slot alive through the wait, as the load's end or
        // clearCache() resets the member.
        std::shared_ptr<platform::ResultSlot<QList<Json>>> running = _initialLoad;
        QList<Json> joined = co_await running->wait();
        co_return joined;
    }
    auto slot = std::make_shared<platform::ResultSlot<QList<Json>>>();
    // Set before the first wait, so that a caller arriving in the meantime finds the load and
    // joins it.
    _initialLoad = slot;
    std::shared_ptr<bool> alive = _alive;
    QList<Json> result;
    std::exception_ptr failure;
    try {
        auto loading = _performInitialFeedLoad(_generation);
        result = co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    // The member is reset before the slot is settled, so a caller resumed by it that asks again
    // does not join a finished load. The comparison spares a newer load that started after
    // clearCache() had dropped this one.
    if (*alive && _initialLoad == slot) _initialLoad.reset();
    if (failure) {
        slot->setError(failure);
        std::rethrow_exception(failure);
    }
    slot->setValue(result);
    co_return result;
}

// Asks the recommendation service for the first page. A standard exception on the way leads to the
// newest documents instead, while an empty reply counts as success and does not. Being signed out
// is thrown to the caller before anything is asked.
QCoro::Task<QList<Json>> ReelsRepository::_performInitialFeedLoad(quint64 generation) {
    const qsizetype before = _videos.size();
    _isLoading = true;
    std::shared_ptr<bool> alive = _alive;
    if (SignedInUser::uid().isEmpty()) {
        _isLoading = false;
        repoLog(QStringLiteral("Error fetching initial videos: User not authenticated"));
        throw std::runtime_error("User not authenticated");
    }
    // C++ does not allow co_await inside a catch block, so the handler only sets this flag and the
    // fallback runs after it.
    bool fallback = false;
    try {
        auto asking = _currentAvatarId();
        const std::optional<QString> avatarId = co_await std::move(asking);
        if (!*alive) co_return {};
        auto recommending = _recommendations.getRecommendations(avatarId, PageSize, 0, QStringList(_seenIds.begin(), _seenIds.end()));
        const LoopRecommendationsResponse reply = co_await std::move(recommending);
        if (!*alive) co_return {};
        // A load that clearCache() has overtaken stops here and spends no reads on its items. The
        // second check below covers a clear that happens during those reads.
        if (_isCurrent(generation)) {
            auto processing = _processLoopItems(reply.videos);
            const QList<Json> items = co_await std::move(processing);
            if (!*alive) co_return {};
            if (_isCurrent(generation)) {
                for (const Json &item : items) _seenIds.insert(idOf(item));
                _videos.append(items);
                // With 8 items kept and a total of 25, more is expected. Items left out do not add
                // to the size, so the total alone may never be reached; loadMore() therefore also
                // ends the feed when a page brings nothing new.
                _hasMore = _videos.size() < reply.totalCount;
            }
        }
    } catch (const std::exception &e) {
        if (!*alive) co_return {};
        repoLog(QStringLiteral("API failed, using Firestore fallback: ") + errorOf(e));
        fallback = true;
    }
    if (fallback && _isCurrent(generation)) {
        auto falling = _loadFromFirestore();
        co_await std::move(falling);
        if (!*alive) co_return {};
    }
    _isLoading = false;
    // The size is compared so that an empty page is not announced as a new feed.
    if (_isCurrent(generation) && _videos.size() > before) _notifyFeedReadyAndPrewarmHead();
    QList<Json> current = _videos;
    co_return current;
}

// Fills the feed with the newest videos, without any recommendation. Items gather in a list of
// their own and join _videos after the whole page is built, so an error or a clear halfway adds
// nothing.
QCoro::Task<> ReelsRepository::_loadFromFirestore() {
    const quint64 generation = _generation;
    std::shared_ptr<bool> alive = _alive;
    try {
        auto querying = db().collection(QStringLiteral("videos"))
                            .orderBy(QStringLiteral("createdAt"), cloud::Direction::Descending)
                            .limit(PageSize)
                            .get();
        const cloud::QuerySnapshot snapshot = co_await std::move(querying);
        if (!*alive || !_isCurrent(generation)) co_return;
        const QString uid = SignedInUser::uid();
        QList<Json> fresh;
        for (const cloud::DocumentSnapshot &doc : snapshot.docs()) {
            const QString id = doc.id();
            const CloudMap &data = doc.data();
            if (_seenIds.contains(id) || std::any_of(_videos.begin(), _videos.end(), [&](const Json &v) { return idOf(v) == id; }))
                continue;
            if (isRemoved(data)) continue;
            const QString videoUrl = textField(data, "videoUrl");
            if (videoUrl.isEmpty()) continue;
            const QString avatarId = textField(data, "avatarId");
            QString name, picture;
            if (!avatarId.isEmpty() && isDocumentId(avatarId)) {
                try {
                    auto reading = db().collection(QStringLiteral("avatars")).doc(avatarId).get();
                    const cloud::DocumentSnapshot avatar = co_await std::move(reading);
                    if (!*alive || !_isCurrent(generation)) co_return;
                    // An avatar that does not exist keeps its video on this path, with a blank
                    // name and picture; _processLoopItems() drops such a video.
                    if (avatar.exists()) {
                        if (!visibleTo(avatar.data(), uid)) continue;
                        name = textField(avatar.data(), "name");
                        picture = textField(avatar.data(), "imageUrl");
                    }
                } catch (...) {
                    // A refused read is treated like a private avatar and skips this one video.
                    // Other errors leave the loop and give up the page.
                    if (AvatarPrivacy::isPermissionDenied(std::current_exception())) continue;
                    throw;
                }
            }
            // The reader's like is not read on this path, so is_liked is a fixed false.
            fresh.append(Json{{"id", id.toStdString()},
                              {"video_url", videoUrl.toStdString()},
                              {"thumbnail_url", textField(data, "thumbnailUrl").toStdString()},
                              {"scene_text", textField(data, "sceneText").toStdString()},
                              {"title", textField(data, "sceneText").toStdString()},
                              {"audioUrl", optionalText(data, "audioUrl")},
                              {"audioTitle", optionalText(data, "audioTitle")},
                              {"creator", creator(textField(data, "creatorId"), avatarId, name, picture)},
                              {"engagement", engagement(countField(data, "likeCount"), countField(data, "commentCount"),
                                                        countField(data, "viewCount"))},
                              {"is_liked", false}});
        }
        for (const Json &item : fresh) _seenIds.insert(idOf(item));
        _videos.append(fresh);
        // A full page suggests that older videos remain. The documents are counted as they
        // arrived, so a full page from which some were skipped still counts as full.
        _hasMore = snapshot.docs().size() == static_cast<size_t>(PageSize);
    } catch (const std::exception &e) {
        repoLog(QStringLiteral("Error loading from Firestore: ") + errorOf(e));
    }
}

// Announces the new list, also for a prefetch, and then prepares players for the first two items.
// The second one waits for SecondPrewarmDelay, so the two do not start at the same moment.
void ReelsRepository::_notifyFeedReadyAndPrewarmHead() {
    if (_videos.isEmpty()) return;
    _bumpFeedVersion();
    // A prefetch no screen waits for keeps the list only: a feed screen prepares the players
    // of what it shows, and a player made ahead (the media framework's start on this thread,
    // ≈13 MiB) would stand in front of the first screen at start-up for nothing.
    if (_prefetching) return;
    preloadController(0);
    if (_videos.size() >= 2) {
        QPointer self(this);
        platform::Clock::current().singleShot(SecondPrewarmDelay, [self] {
            if (self) self->preloadController(1);
        });
    }
}

// Starts the feed afresh, from the first page and the first item. A first load that is already
// running is joined and not restarted, since neither its slot nor the generation is touched here.
QCoro::Task<QList<Json>> ReelsRepository::getVideos() {
    // A screen waits for this load, also when it joins a prefetch already running.
    _prefetching = false;
    // The list has to be empty before _fetchInitialVideos() is called, which would otherwise hand
    // the old one straight back.
    _videos.clear();
    _seenIds.clear();
    _lastIndex = 0;
    _lastPositionMs = 0;
    _hasMore = true;
    _isCustomPlaylist = false;
    disposeAllControllers();
    auto loading = _fetchInitialVideos();
    QList<Json> result = co_await std::move(loading);
    co_return result;
}

// Loads the first page ahead of any screen. A failure is only logged and leaves the list empty, so
// the next request for the feed loads it again.
QCoro::Task<> ReelsRepository::prefetchVideos() {
    if (!_videos.isEmpty()) co_return;
    // Set when this call is the one to start the load. Joining a load that a screen already waits
    // for must not keep that screen's players from being prepared.
    if (!_initialLoad) _prefetching = true;
    std::shared_ptr<bool> alive = _alive;
    try {
        auto loading = _fetchInitialVideos();
        co_await std::move(loading);
    } catch (const std::exception &e) {
        repoLog(QStringLiteral("Prefetch failed (will load on-demand): ") + errorOf(e));
    }
    if (*alive) _prefetching = false;
}

// Takes the position into memory at once and starts the delay anew, so a run of quick swipes ends
// in one write of the last index. The position in milliseconds is not written to the preferences.
void ReelsRepository::saveState(int index, qint64 positionMs) {
    _lastIndex = index;
    _lastPositionMs = positionMs;
    _persistTimer.cancel();
    QPointer self(this);
    _persistTimer = platform::Clock::current().singleShot(PersistDelay, [self] {
        if (self) self->_persistLastIndexToDisk();
    });
}

void ReelsRepository::_persistLastIndexToDisk() {
    try {
        platform::prefs::Prefs::instance().setInt(LastIndexKey, _lastIndex);
    } catch (const std::exception &e) {
        repoLog(QStringLiteral("Error saving state: ") + errorOf(e));
    }
}

void ReelsRepository::clearCache() {
    // A load still running belongs to the person who just left: it must not fill the feed, nor
    // keep the next person's loads waiting on its flag; a playlist they installed goes with it.
    ++_generation;
    // Callers waiting on the old slot are not stranded: the load that made it holds its own
    // pointer and still settles it. A new load gets a new slot.
    _initialLoad.reset();
    _isLoading = false;
    _isCustomPlaylist = false;
    // Cancelled before the key is removed below, or a pending save would create the key again.
    _persistTimer.cancel();
    _videos.clear();
    _seenIds.clear();
    _lastIndex = 0;
    _lastPositionMs = 0;
    _hasMore = true;
    disposeAllControllers();
    // A paused player nobody took back would keep its decoder for the next person.
    clearReturnedController(true);
    try {
        platform::prefs::Prefs::instance().remove(LastIndexKey);
    } catch (const std::exception &e) {
        repoLog(QStringLiteral("Error clearing cache: ") + errorOf(e));
    }
    _bumpFeedVersion();
}

// Adds the next page: videos around the item at anchor for a custom playlist, further
// recommendations for the ordinary feed. The result is the whole list and not just the new items.
// It is empty when no load was made, when a playlist did not grow, or when the repository is gone.
QCoro::Task<QList<Json>> ReelsRepository::loadMore(std::optional<int> anchor) {
    std::shared_ptr<bool> alive = _alive;
    if (_initialLoad) {
        std::shared_ptr<platform::ResultSlot<QList<Json>>> running = _initialLoad;
        // Only the end of the first load matters here; its failure is reported to the callers that
        // asked for it.
        try {
            co_await running->wait();
        } catch (...) {
        }
        if (!*alive) co_return {};
    }
    if (!_hasMore) co_return {};
    if (_isCustomPlaylist) {
        if (_isLoading || _videos.isEmpty()) co_return {};
        // Without an anchor the last item is used. One outside the list is clamped: 12 in a list
        // of 5 becomes 4.
        const int at = std::clamp(anchor.value_or(int(_videos.size()) - 1), 0, int(_videos.size()) - 1);
        const QString id = idOf(_videos[at]);
        const qsizetype before = _videos.size();
        if (!id.isEmpty()) {
            auto fetching = fetchAndAppendRelatedVideos(id);
            co_await std::move(fetching);
            if (!*alive) co_return {};
            // fetchAndAppendRelatedVideos() reports neither success nor failure, so the size tells
            // whether it added something. If the list did not grow, the playlist is taken to be at
            // its end.
            if (_videos.size() != before) {
                QList<Json> current = _videos;
                co_return current;
            }
        }
        _hasMore = false;
        co_return {};
    }
    if (_isLoading) co_return {};
    // Taken only after the playlist branch, because fetchAndAppendRelatedVideos() uses the same
    // flag and would return at once if it were already set.
    _isLoading = true;
    const quint64 generation = _generation;
    if (SignedInUser::uid().isEmpty()) {
        repoLog(QStringLiteral("Error loading more videos: User not authenticated"));
        _isLoading = false;
        {
            QList<Json> current = _videos;
            co_return current;
        }
    }
    try {
        auto asking = _currentAvatarId();
        const std::optional<QString> avatarId = co_await std::move(asking);
        if (!*alive) co_return {};
        auto recommending = _recommendations.getRecommendations(avatarId, PageSize, int(_videos.size()),
                                                                QStringList(_seenIds.begin(), _seenIds.end()));
        const LoopRecommendationsResponse reply = co_await std::move(recommending);
        if (!*alive) co_return {};
        auto processing = _processLoopItems(reply.videos);
        const QList<Json> items = co_await std::move(processing);
        if (!*alive) co_return {};
        if (_isCurrent(generation)) {
            if (items.isEmpty()) {
                _hasMore = false;
            } else {
                // appendVideos() skips ids that are already in the list, so the size shows whether
                // the page held anything new. A page of known videos ends the feed; otherwise
                // scrolling could ask for it again and again.
                const qsizetype before = _videos.size();
                appendVideos(items);
                _hasMore = _videos.size() != before && _videos.size() < reply.totalCount;
            }
        }
    } catch (const std::exception &e) {
        if (!*alive) co_return {};
        repoLog(QStringLiteral("API pagination failed: ") + errorOf(e));
        // A failed page ends the paging too, until a fresh start such as getVideos() sets the flag
        // again.
        _hasMore = false;
    }
    _isLoading = false;
    QList<Json> current = _videos;
    co_return current;
}

// Appends the items that have an id not yet in the list. The scan runs against the growing list,
// so a duplicate within items is caught as well. The feed version moves even when nothing was
// added.
void ReelsRepository::appendVideos(const QList<Json> &items) {
    for (const Json &item : items) {
        const QString id = idOf(item);
        if (id.isEmpty() || std::any_of(_videos.begin(), _videos.end(), [&](const Json &v) { return idOf(v) == id; }))
            continue;
        _videos.append(item);
        _seenIds.insert(id);
    }
    _bumpFeedVersion();
}

// Appends recommendations with loopId and the seen ids excluded. It returns without a change while
// another load runs, and when nobody is signed in or no avatar is known.
QCoro::Task<> ReelsRepository::fetchAndAppendRelatedVideos(QString loopId) {
    if (_isLoading) co_return;
    _isLoading = true;
    std::shared_ptr<bool> alive = _alive;
    const quint64 generation = _generation;
    try {
        if (!SignedInUser::uid().isEmpty()) {
            auto asking = _currentAvatarId();
            const std::optional<QString> avatarId = co_await std::move(asking);
            if (!*alive) co_return;
            if (avatarId) {
                QStringList exclude{loopId};
                for (const QString &id : _seenIds) exclude << id;
                auto recommending = _recommendations.getRecommendations(avatarId, RelatedPageSize, 0, exclude);
                const LoopRecommendationsResponse reply = co_await std::move(recommending);
                if (!*alive) co_return;
                auto processing = _processLoopItems(reply.videos);
                QList<Json> items = co_await std::move(processing);
                if (!*alive) co_return;
                // The id was among the exclusions already; removing it here keeps it out even if
                // the reply contains it.
                items.removeIf([&](const Json &v) { return idOf(v) == loopId; });
                if (!items.isEmpty() && _isCurrent(generation)) appendVideos(items);
            }
        }
    } catch (const std::exception &e) {
        if (!*alive) co_return;
        repoLog(QStringLiteral("Error fetching related videos: ") + errorOf(e));
    }
    _isLoading = false;
}

// Puts a given playlist in place of the feed. A player passed in is spared from disposal and stays
// in the map, so a video that is already playing can go on.
void ReelsRepository::setVideos(QList<Json> items, int startIndex, Player existingController) {
    QList<Player> retired;
    for (auto it = _controllers.begin(); it != _controllers.end(); ++it)
        if (it.value() && it.value() != existingController) retired.append(it.value());
    _controllers.clear();
    _pendingInits.clear();
    if (!retired.isEmpty()) {
        // The lambda holds the retired players itself, as the map is emptied right away. It does
        // not use the repository, so the players are disposed even if that is gone by then.
        platform::Clock::current().singleShot(SetVideosDisposeDelay, [retired] {
            for (const Player &p : retired) {
                p->pause();
                p->dispose();
            }
            repoLog(QStringLiteral("Disposed %1 controllers after installing a playlist").arg(retired.size()));
        });
    }
    if (existingController) _controllers.insert(0, existingController);
    _videos = std::move(items);
    // Rebuilt from the playlist alone: ids seen in the previous feed may be recommended again,
    // while the playlist's own videos are excluded.
    _seenIds.clear();
    for (const Json &item : _videos) _seenIds.insert(idOf(item));
    _lastIndex = startIndex;
    _lastPositionMs = 0;
    // Related videos are looked up from an item of the list, so an empty playlist has nothing to
    // load more from.
    _hasMore = !_videos.isEmpty();
    _isLoading = false;
    _isCustomPlaylist = true;
    _bumpFeedVersion();
}

// Accepts a text as the name of one document. A slash would make it a path of several steps, and
// "." and ".." cannot name a document.
bool ReelsRepository::isDocumentId(const QString &id) {
    return !id.isEmpty() && !id.contains(u'/') && id != QLatin1String(".") && id != QLatin1String("..") &&
           id.size() <= 1500;
}

// Builds a feed that opens with one named video, followed by recommendations. When the target has
// a bad id, does not exist, has no address to play or sits on a private profile, the ordinary feed
// is loaded instead. When only the recommendations fail, the target stands alone. While another
// load runs, the result is empty.
QCoro::Task<QList<Json>> ReelsRepository::getVideosWithTarget(QString targetId) {
    std::shared_ptr<bool> alive = _alive;
    _prefetching = false;  // a screen waits for this one
    // A first load in progress is waited out, so that its page cannot be appended behind the
    // target's list later. Its result and its error are of no interest here.
    if (_initialLoad) {
        std::shared_ptr<platform::ResultSlot<QList<Json>>> running = _initialLoad;
        try {
            co_await running->wait();
        } catch (...) {
        }
        if (!*alive) co_return {};
    }
    if (_isLoading) co_return {};
    _isLoading = true;
    _isCustomPlaylist = false;
    const quint64 generation = _generation;
    // Gives back the flag taken above, which the first load sets and clears for itself. The lambda
    // object lives in this coroutine's frame until the awaited call ends, so its captured pointer
    // stays readable. If the list is still filled, that list comes back unchanged.
    auto ordinaryFeed = [this]() -> QCoro::Task<QList<Json>> {
        _isLoading = false;
        auto loading = _fetchInitialVideos();
        QList<Json> feed = co_await std::move(loading);
        co_return feed;
    };
    try {
        const QString uid = SignedInUser::uid();
        if (uid.isEmpty()) throw std::runtime_error("User not authenticated");
        // A link's id names one loop document, never a path to another.
        if (!isDocumentId(targetId)) {
            repoLog(QStringLiteral("Target loop not found"));
            auto fallback = ordinaryFeed();
            co_return co_await std::move(fallback);
        }
        const cloud::DocumentReference ref = db().collection(QStringLiteral("videos")).doc(targetId);
        auto reading = ref.get();
        const cloud::DocumentSnapshot doc = co_await std::move(reading);
        if (!*alive) co_return {};
        if (!doc.exists()) {
            repoLog(QStringLiteral("Target loop not found"));
            auto fallback = ordinaryFeed();
            co_return co_await std::move(fallback);
        }
        const CloudMap &data = doc.data();
        QString videoUrl = textField(data, "videoUrl").trimmed();
        // The address may stand under either spelling of the field; a blank first one counts as
        // missing.
        if (videoUrl.isEmpty()) videoUrl = textField(data, "video_url").trimmed();
        if (videoUrl.isEmpty()) {
            repoLog(QStringLiteral("Target loop is not playable in-app"));
            auto fallback = ordinaryFeed();
            co_return co_await std::move(fallback);
        }
        // A malformed field read here goes to the outer catch and the target is given up, whereas
        // a failure in the block of details below does not lose it.
        QString avatarId = textField(data, "avatarId");
        const qint64 likes = countField(data, "likeCount"), comments = countField(data, "commentCount"),
                     views = countField(data, "viewCount");
        const QString creatorId = textField(data, "creatorId");
        QString name, picture;
        bool hidden = false, liked = false;
        // Avatar and like are additions to the target. If reading them fails, the error is logged
        // and the item is built from what was read so far.
        try {
            if (avatarId.isEmpty() && isDocumentId(creatorId)) {
                auto readingUser = db().collection(QStringLiteral("users")).doc(creatorId).get();
                const cloud::DocumentSnapshot user = co_await std::move(readingUser);
                if (user.exists()) avatarId = currentAvatarOf(user.data());
            }
            if (!avatarId.isEmpty() && isDocumentId(avatarId)) {
                try {
                    auto readingAvatar = db().collection(QStringLiteral("avatars")).doc(avatarId).get();
                    const cloud::DocumentSnapshot avatar = co_await std::move(readingAvatar);
                    if (avatar.exists()) {
                        // Settled before the texts are read, so a malformed name or picture, which
                        // throws, cannot undo the finding that the profile is private.
                        hidden = AvatarPrivacy::privateProfileHiddenFrom(&avatar.data(), uid);
                        picture = textField(avatar.data(), "imageUrl");
                        name = textField(avatar.data(), "name");
                    }
                } catch (...) {
                    if (!AvatarPrivacy::isPermissionDenied(std::current_exception())) throw;
                    hidden = true;
                }
            }
            auto checking = ref.collection(QStringLiteral("likes")).doc(uid).get();
            const cloud::DocumentSnapshot like = co_await std::move(checking);
            liked = like.exists();
        } catch (const std::exception &e) {
            repoLog(QStringLiteral("Error fetching target details: ") + errorOf(e));
        }
        // One check covers all the waits of the block above, which works on local values and
        // touches no members.
        if (!*alive) co_return {};
        if (hidden) {
            repoLog(QStringLiteral("Target loop is on a private profile"));
            auto fallback = ordinaryFeed();
            co_return co_await std::move(fallback);
        }
        const QString sceneText = textField(data, "sceneText");
        // The target was asked for by its id and not ranked, so its score is a fixed 1.0.
        Json target{{"id", targetId.toStdString()},
                    {"video_url", videoUrl.toStdString()},
                    {"thumbnail_url", textField(data, "thumbnailUrl").toStdString()},
                    {"scene_text", sceneText.toStdString()},
                    {"title", sceneText.toStdString()},
                    {"audioUrl", optionalText(data, "audioUrl")},
                    {"audioTitle", optionalText(data, "audioTitle")},
                    {"creator", creator(creatorId, avatarId, name, picture)},
                    {"engagement", engagement(likes, comments, views)},
                    {"is_liked", liked},
                    {"similarity_score", 1.0}};
        QList<Json> rest;
        qint64 total = 0;
        bool recommended = true;
        // A try block of its own, so a failure of the service costs the recommendations and not
        // the target.
        try {
            auto asking = _currentAvatarId();
            const std::optional<QString> avatar = co_await std::move(asking);
            if (!*alive) co_return {};
            auto recommending = _recommendations.getRecommendations(avatar, PageSize, 0, {targetId});
            const LoopRecommendationsResponse reply = co_await std::move(recommending);
            if (!*alive) co_return {};
            auto processing = _processLoopItems(reply.videos);
            rest = co_await std::move(processing);
            if (!*alive) co_return {};
            // The target already stands first and must not appear again further down.
            rest.removeIf([&](const Json &v) { return idOf(v) == targetId; });
            total = reply.totalCount;
        } catch (const std::exception &e) {
            if (!*alive) co_return {};
            repoLog(QStringLiteral("API failed for target feed: ") + errorOf(e));
            recommended = false;
        }
        // The old list and its players stay in use during all the reads and are replaced in one
        // go, without a wait in between. After a clearCache() in the meantime nothing is replaced.
        if (_isCurrent(generation)) {
            disposeAllControllers();
            _videos.clear();
            _seenIds.clear();
            _videos.append(target);
            _seenIds.insert(targetId);
            if (recommended) {
                // These can be appended without a search for duplicates: _processLoopItems()
                // yields an id once, and the target was removed above.
                for (const Json &item : rest) {
                    _videos.append(item);
                    _seenIds.insert(idOf(item));
                }
                _hasMore = _videos.size() < total;
            } else {
                _hasMore = false;
            }
        }
    } catch (const std::exception &e) {
        // An error up to this point leaves the previous list in place, and the caller gets that
        // list.
        if (!*alive) co_return {};
        repoLog(QStringLiteral("Error fetching target feed: ") + errorOf(e));
    }
    _isLoading = false;
    if (!_videos.isEmpty() && _isCurrent(generation)) _notifyFeedReadyAndPrewarmHead();
    QList<Json> current = _videos;
    co_return current;
}

} // namespace qh
