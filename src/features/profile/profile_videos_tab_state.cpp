/*
 * Pages through one avatar's video documents, keeps those with a video address and turns them into
 * grid tiles, a feed to play, or a share or delete action. startOver and refresh raise _generation
 * and start loadPage, which remembers that number and drops its answer if it has moved on. When
 * the ordered query throws, loadUnorderedFallback replaces the whole grid with one locally sorted
 * read. All loads share _shown, _cursor and the loading flags, and the coroutines that await hold
 * their own copy of _alive so they can tell whether the object still exists.
 */
#include "features/profile/profile_videos_tab_state.h"

#include <QDate>
#include <QDebug>
#include <QPointer>
#include <algorithm>
#include "base/cloud/app_cloud.h"
#include "features/profile/profile_screen_state.h"
#include "platform/os/share_sheet.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/json_fields.h"
#include "platform/registry/navigator.h"
#include "repositories/reels_repository.h"
#include "services/publishing/video_publishing_service.h"
#include "widgets/zq_toast.h"
#include <QUrl>
#include "base/config/env_config.h"

namespace qh {

namespace cloud = platform::cloud;

namespace {

QDebug loopsLine() { return qDebug().noquote(); }

// Carries neither order nor limit; each caller adds its own, which lets the fallback read the same
// set without the ordering.
cloud::Query loopsOf(const QString &avatarId) {
    return AppCloud::db()->collection(QStringLiteral("videos")).where(cloud::FieldPath(QStringLiteral("avatarId")), QStringLiteral("=="),
                                                                      cloud::CloudValue(avatarId));
}

// A missing field or one of another type reads as empty text, so a number stored under the key is
// not converted.
QString loopsText(const cloud::CloudMap &data, const char *key) {
    const cloud::CloudValue *v = data.find(QString::fromLatin1(key));
    return v && v->type() == cloud::CloudValue::Type::String ? v->toString() : QString();
}

} // namespace

ProfileVideosTabState::ProfileVideosTabState(QObject *parent) : QObject(parent) {}

// Suspended coroutines share ownership of this flag, so they can still read it after the object is
// gone and return before touching a member.
ProfileVideosTabState::~ProfileVideosTabState() { *_alive = false; }

// QML calls this after the initial property values are set, so setAvatarId only stores the id
// before then and the first load starts once, from here.
void ProfileVideosTabState::componentComplete() {
    _started = true;
    startOver();
}

void ProfileVideosTabState::setAvatarId(const QString &id) {
    if (id == _avatarId) return;
    _avatarId = id;
    emit inputsChanged();
    if (_started) startOver();
}

// Raising the generation first makes any load still in flight stale. With an empty avatar id no
// load starts and _loading stays true, so view() keeps answering "placeholder" until an id
// arrives.
void ProfileVideosTabState::startOver() {
    ++_generation;
    _shown.clear();
    _cursor.reset();
    _hasMore = _loadingMore = _fallback = false;
    _loading = true;
    emit changed();
    if (_avatarId.isEmpty()) return;
    platform::fireAndForget(loadPage(true), QStringLiteral("[LOOPS_TAB] load"));
}

// Tiles already on show win over loading. refresh() does not set _loading, so an empty tab stays
// "empty" while it is being read again.
QString ProfileVideosTabState::view() const {
    if (_loading && _shown.isEmpty()) return QStringLiteral("placeholder");
    return _shown.isEmpty() ? QStringLiteral("empty") : QStringLiteral("grid");
}

QVariantList ProfileVideosTabState::tiles() const {
    QVariantList out;
    for (const cloud::DocumentSnapshot &doc : _shown) {
        const Json data = cloud::toJson(doc.data());
        out << QVariantMap{{QStringLiteral("id"), doc.id()},
                           {QStringLiteral("thumbnailUrl"), loopsText(doc.data(), "thumbnailUrl")},
                           {QStringLiteral("views"), ProfileScreenState::formatCount(ProfileScreenState::asInt(json::member(data, "viewCount")))},
                           {QStringLiteral("likes"), ProfileScreenState::formatCount(ProfileScreenState::asInt(json::member(data, "likeCount")))}};
    }
    return out;
}

// Either spelling of the key is enough, and a text of blanks counts as missing: "  " under
// videoUrl with no video_url is not playable.
bool ProfileVideosTabState::isPlayable(const cloud::CloudMap &data) {
    return !loopsText(data, "videoUrl").trimmed().isEmpty() || !loopsText(data, "video_url").trimmed().isEmpty();
}

// Unlike startOver this leaves _shown alone, so the old tiles stay up until the first page
// replaces them.
void ProfileVideosTabState::refresh() {
    loopsLine() << QStringLiteral("🔄 [LOOPS_TAB] Manual refresh requested");
    ++_generation;
    platform::fireAndForget(loadPage(true), QStringLiteral("[LOOPS_TAB] refresh"));
}

// Loads once 600 or less remains below the offset: with a maximum of 5000, an offset of 4400 loads
// and 4399 does not.
void ProfileVideosTabState::scrolled(qreal offset, qreal maximum) {
    if (!_hasMore || _loadingMore || maximum - offset > 600) return;
    platform::fireAndForget(loadPage(false), QStringLiteral("[LOOPS_TAB] more"));
}

// A reset ignores the stored cursor and replaces the grid; otherwise the page is appended. The
// generation, avatar id and alive flag are copied before the first await, because the members may
// have changed or gone by the time it resumes.
QCoro::Task<> ProfileVideosTabState::loadPage(bool reset) {
    if (!reset && (_loadingMore || !_hasMore || _fallback)) co_return;
    if (!reset) _loadingMore = true;
    const int generation = _generation;
    const QString avatarId = _avatarId;
    const std::shared_ptr<bool> alive = _alive;
    try {
        // Works on a copy, so a failed or stale load leaves _cursor where it was.
        std::optional<cloud::DocumentSnapshot> cursor = reset ? std::nullopt : _cursor;
        QList<cloud::DocumentSnapshot> collected;
        bool more = true;
        // Unplayable documents are filtered out after each read, so one read may yield too few
        // tiles and the loop reads on, up to MaxReads times. The last read is kept whole, so
        // collected can end with as many as 2 * PageSize - 1 loops.
        for (int reads = 0; more && collected.size() < PageSize && reads < MaxReads; ++reads) {
            cloud::Query query = loopsOf(avatarId).orderBy(cloud::FieldPath(QStringLiteral("createdAt")), cloud::Direction::Descending).limit(PageSize);
            if (cursor) query = query.startAfter(*cursor);
            const cloud::QuerySnapshot page = co_await query.get();
            // This test must come before the generation test, which reads a member.
            if (!*alive) co_return;
            if (generation != _generation) co_return;
            for (const cloud::DocumentSnapshot &doc : page.docs())
                if (isPlayable(doc.data())) collected << doc;
            // The cursor moves to the last document read, playable or not, so filtered ones are
            // not read again.
            if (!page.docs().empty()) cursor = page.docs().back();
            // A full page means there may be more. If the total is an exact multiple of PageSize,
            // one further read comes back empty and ends the paging.
            more = page.size() == PageSize;
        }
        _shown = reset ? collected : _shown + collected;
        _cursor = cursor;
        _hasMore = more;
        // _loadingMore has to be cleared on every finished load, or the guard at the top would
        // refuse all later pages.
        _fallback = _loading = _loadingMore = false;
        loopsLine() << QStringLiteral("[LOOPS_TAB] Loaded ") + QString::number(collected.size()) + QStringLiteral(" loops");
        emit changed();
        co_return;
    } catch (const std::exception &e) {
        if (!*alive || generation != _generation) co_return;
        loopsLine() << QStringLiteral("[LOOPS_TAB] Ordered query failed, reading unordered instead: ") + QString::fromUtf8(e.what());
    }
    // Stands outside the handler because C++ does not allow co_await inside a catch block.
    co_await loadUnorderedFallback(generation);
}

QCoro::Task<> ProfileVideosTabState::loadUnorderedFallback(int generation) {
    const std::shared_ptr<bool> alive = _alive;
    try {
        const cloud::QuerySnapshot all = co_await loopsOf(_avatarId).limit(FallbackLimit).get();
        if (!*alive || generation != _generation) co_return;
        // A loop without a time counts as 1 January 2000, local time.
        const qint64 undated = QDateTime(QDate(2000, 1, 1), QTime(0, 0)).toMSecsSinceEpoch() * 1000;
        QList<std::pair<qint64, cloud::DocumentSnapshot>> dated;
        for (const cloud::DocumentSnapshot &doc : all.docs()) {
            if (!isPlayable(doc.data())) continue;
            const cloud::CloudValue *at = doc.data().find(QStringLiteral("createdAt"));
            // One value of another type abandons the whole fallback: the handler below catches
            // this, and _shown has not been touched yet.
            if (at && at->type() != cloud::CloudValue::Type::Timestamp) throw std::runtime_error("createdAt is not a database timestamp");
            // Both keys are in microseconds, which is why the default time's milliseconds are
            // multiplied by 1000.
            dated.append({at ? at->toTimestamp().micros() : undated, doc});
        }
        // Newest first; the stable sort keeps loops with equal times, such as all undated ones, in
        // the order the query returned them.
        std::stable_sort(dated.begin(), dated.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        _shown.clear();
        for (const auto &d : dated) _shown << d.second;
        // Marks the grid as complete: with _fallback set and _hasMore false, neither scrolled nor
        // loadPage(false) reads further.
        _fallback = true;
        _hasMore = _loading = _loadingMore = false;
        loopsLine() << QStringLiteral("[LOOPS_TAB] Fallback loaded ") + QString::number(_shown.size()) + QStringLiteral(" loops");
    } catch (const std::exception &e) {
        loopsLine() << QStringLiteral("❌ [LOOPS_TAB] Fallback load error: ") + QString::fromUtf8(e.what());
        if (!*alive) co_return;
        _loading = _loadingMore = false;
    }
    emit changed();
}

// Fills in the snake_case and nested fields from the camelCase ones, and only where they are
// absent, so values the document already has are kept. Title differs: an explicit null is also
// replaced by the description.
Json ProfileVideosTabState::feedEntryOf(const cloud::DocumentSnapshot &doc, const QString &avatarId, const QString &avatarName,
                                        const QString &avatarPicture) {
    Json entry = cloud::toJson(doc.data());
    entry["id"] = doc.id().toStdString();
    if (!entry.contains("video_url") && entry.contains("videoUrl")) entry["video_url"] = entry["videoUrl"];
    if (!entry.contains("thumbnail_url") && entry.contains("thumbnailUrl")) entry["thumbnail_url"] = entry["thumbnailUrl"];
    if ((!entry.contains("title") || entry["title"].is_null()) && entry.contains("description")) entry["title"] = entry["description"];
    if (!entry.contains("engagement")) {
        entry["engagement"] = Json{{"views", ProfileScreenState::asInt(json::member(entry, "viewCount"))},
                                   {"likes", ProfileScreenState::asInt(json::member(entry, "likeCount"))},
                                   {"comments", ProfileScreenState::asInt(json::member(entry, "commentCount"))}};
    }
    if (!entry.contains("creator")) {
        entry["creator"] = Json{{"id", avatarId.toStdString()}, {"name", avatarName.toStdString()}, {"avatar_url", avatarPicture.toStdString()}};
    }
    return entry;
}

void ProfileVideosTabState::open(int index) {
    if (index < 0 || index >= _shown.size()) return;
    QList<Json> feed;
    for (const cloud::DocumentSnapshot &doc : _shown) feed << feedEntryOf(doc, _avatarId, _avatarName, _avatarImageUrl);
    // The feed has one entry per shown tile in the same order, so the tile's index is valid in it.
    // It is handed over before the push so that it is in place when the page opens.
    ReelsRepository::registered()->setVideos(std::move(feed), index);
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/reels-feed"), QVariantMap{{QStringLiteral("initialIndex"), index}}),
                            QStringLiteral("[LOOPS_TAB] open"));
}

void ProfileVideosTabState::openSeriesFeed() {
    // A series plays as a bare player over its own playlist, as it does from the videos home.
    const QVariantMap arguments{{QStringLiteral("initialIndex"), 0}, {QStringLiteral("standalonePlayer"), true},
                                {QStringLiteral("transition"), QStringLiteral("fade")}};
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/reels-feed"), arguments),
                            QStringLiteral("[LOOPS_TAB] series"));
}

// Guests can neither share nor delete here, and an unknown value does nothing.
void ProfileVideosTabState::menuChosen(const QString &loopId, const QString &value) {
    if (_guest || loopId.isEmpty()) return;
    if (value == QLatin1String("share")) {
        if (!platform::shareText(shareText(loopId), QStringLiteral("Quarnhold Loop"))) {
            loopsLine() << QStringLiteral("❌ Error sharing: no clipboard");
            return;
        }
        platform::fireAndForget(ZqToast::show(QStringLiteral("Copied to the clipboard")), QStringLiteral("[LOOPS_TAB] share"));
    } else if (value == QLatin1String("delete")) {
        platform::fireAndForget(confirmAndDelete(loopId), QStringLiteral("[LOOPS_TAB] delete"));
    }
}

QString ProfileVideosTabState::shareText(const QString &loopId) const {
    // The form the app's link service gives video links; the app layer sits above this one.
    const QString host = QUrl(EnvConfig::websiteOrigin()).host().toLower();
    // Everything outside letters, digits and the listed marks is percent-encoded, so an id of
    // "a/b" ends the link as "/video/a%2Fb" and stays one path segment.
    return QStringLiteral("Check out this video on Quarnhold: https://") + host + QStringLiteral("/video/") +
           QString::fromLatin1(QUrl::toPercentEncoding(loopId, QByteArrayLiteral("-_.!~*'()")));
}

// The id is taken by value because the coroutine outlives the call that started it.
QCoro::Task<> ProfileVideosTabState::confirmAndDelete(QString loopId) {
    const std::shared_ptr<bool> alive = _alive;
    QVariantMap ask{{QStringLiteral("title"), QStringLiteral("Delete Video?")},
                    {QStringLiteral("message"), QStringLiteral("This will permanently delete this loop from your profile and the public feed. "
                                                               "This action cannot be undone.")},
                    {QStringLiteral("cancelText"), QStringLiteral("Cancel")},
                    {QStringLiteral("confirmText"), QStringLiteral("Delete")},
                    {QStringLiteral("destructive"), true}};
    const QUrl dialog(QStringLiteral("qrc:/Quarnhold/features/characters/StoryAskDialog.qml"));
    auto asking = platform::Navigator::instance().showDialog(dialog, std::move(ask));
    // An invalid QVariant reads as false, so a dialog closed without a result deletes nothing.
    const bool confirmed = (co_await std::move(asking)).toBool();
    if (!*alive || !confirmed) co_return;
    // The addresses are copied out before the next await, since a reload may replace _shown
    // meanwhile. Both stay empty if the loop is no longer listed.
    QString videoUrl, thumbnailUrl;
    for (const cloud::DocumentSnapshot &doc : _shown) {
        if (doc.id() != loopId) continue;
        videoUrl = loopsText(doc.data(), "videoUrl");
        thumbnailUrl = loopsText(doc.data(), "thumbnailUrl");
    }
    QString failure;
    try {
        VideoPublishingService service;
        auto deleting = service.deleteLoop(loopId, videoUrl, thumbnailUrl);
        co_await std::move(deleting);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!*alive) co_return;
    if (!failure.isEmpty()) {
        emit notice(QStringLiteral("Error"), QStringLiteral("Failed to delete loop: ") + failure);
        co_return;
    }
    // Removes the tile locally without a reload, so the cursor and scroll paging carry on; if a
    // reload already dropped it, nothing is erased.
    _shown.erase(std::remove_if(_shown.begin(), _shown.end(), [&](const cloud::DocumentSnapshot &d) { return d.id() == loopId; }), _shown.end());
    emit changed();
    emit notice(QStringLiteral("Deleted"), QStringLiteral("Loop deleted successfully"));
}

} // namespace qh
