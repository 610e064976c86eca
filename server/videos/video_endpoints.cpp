/*
 * Serves four routes from the server's database: recommended loops, view counting, the list of
 * series and the items of one series. addRoutes ties each route to a coroutine in video_routes,
 * which reads documents through adminDb() and builds the JSON reply. The small field readers turn
 * a missing or wrongly typed field into a default, so one odd document does not spoil a whole
 * list. Both series lists filter first, then sort, then cut to the limit. The recommendation
 * requests share one LoopRecommendations, and countView also writes documents.
 */
#include "server/videos/video_endpoints.h"

#include <QDateTime>
#include <QUrl>
#include <algorithm>
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/document_owner.h"
#include "platform/cloud/db/mutation.h"
#include "platform/cloud/db/stored_doc.h"
#include "platform/time/clock.h"
#include "server/cloud/public_share.h"
#include "server/http_types.h"
#include "server/videos/loop_recommendations.h"

namespace qh::server {

namespace video_routes {

namespace cloud = platform::cloud;
using cloud::CloudMap;
using cloud::CloudValue;
using cloud::detail::Mutation;

// A missing field, a null and a number all read as empty text, so callers cannot tell them from a
// stored "".
QString textAt(const CloudMap &m, const char *key) {
    const CloudValue *v = m.find(QString::fromLatin1(key));
    return v && v->type() == CloudValue::Type::String ? v->toString() : QString();
}

// Needs a stored boolean: the text "true" or the number 1 reads as false.
bool flagAt(const CloudMap &m, const char *key) {
    const CloudValue *v = m.find(QString::fromLatin1(key));
    return v && v->type() == CloudValue::Type::Bool && v->toBool();
}

std::int64_t micros(const CloudMap &m, const char *key) { return LoopRecommendations::micros(m, key); }

// The fallback stands in for a missing or non-numeric field; a stored 0 comes back as 0.
qint64 intAt(const CloudMap &m, const char *key, qint64 fallback) {
    const CloudValue *v = m.find(QString::fromLatin1(key));
    return v && v->isNumber() ? v->toInt() : fallback;
}

// Top-level documents of one collection ("videos/abc", not "videos/abc/likes/u").
template <typename F>
void eachTopLevel(ServerContext *ctx, const QString &collection, F fn) {
    // The slash keeps out a collection whose name merely starts the same, such as "series2/x".
    // Since a path must hold exactly one slash, the collection passed in has to be a top-level
    // name; a nested one would match nothing.
    const QString prefix = collection + u'/';
    for (const auto &doc : ctx->adminDb().adminDump(collection)) {
        if (!doc || !doc->path.startsWith(prefix) || doc->path.count(u'/') != 1) continue;
        fn(doc->path.section(u'/', 1), doc->data);
    }
}

// Missing, unreadable, zero, negative and overflowing values give the fallback, while a value too
// large for the caller is cut to max. With fallback 10 and max 50, "0" gives 10, "-3" gives 10 and
// "80" gives 50.
int boundedInt(const QUrlQuery &query, const char *key, int fallback, int max) {
    bool ok = false;
    const int n = query.queryItemValue(QString::fromLatin1(key)).toInt(&ok);
    if (!ok || n <= 0) return fallback;
    return std::min(n, max);
}

QCoro::Task<Reply> recommendations(ServerContext *ctx, std::shared_ptr<LoopRecommendations> loops, Request r) {
    const QString avatarId = r.params.value(QStringLiteral("avatarId")).trimmed();
    if (avatarId.isEmpty()) co_return Reply::detail(400, QStringLiteral("Name the avatar."));
    LoopRecommendations::Ask ask;
    ask.uid = r.uid;
    ask.limit = boundedInt(r.query, "limit", VideoEndpoints::DefaultLimit, VideoEndpoints::MaxLimit);
    // toInt gives 0 for missing or unreadable text and max lifts a negative number to 0, so a bad
    // offset means the first page.
    ask.offset = std::max(0, r.query.queryItemValue(QStringLiteral("offset")).toInt());
    // Decoded before the split, so a comma sent as %2C separates ids too: "a,,b%2Cc" excludes a, b
    // and c.
    for (const QString &id : r.query.queryItemValue(QStringLiteral("exclude_ids"), QUrl::FullyDecoded).split(u',', Qt::SkipEmptyParts))
        ask.excluded.insert(id.trimmed());

    const LoopRecommendations::Page page = loops->page(ctx->adminDb(), ask);
    Json videos = Json::array();
    for (const cloud::detail::DocPtr &doc : page.loops) {
        const CloudMap &data = doc->data;
        const std::string id = cloud::detail::lastSegment(doc->path).toStdString();
        videos.push_back({{"video_id", id},
                          {"loop_id", id},
                          {"creator_id", textAt(data, "creatorId").toStdString()},
                          {"video_url", textAt(data, "videoUrl").toStdString()},
                          {"thumbnail_url", textAt(data, "thumbnailUrl").toStdString()},
                          {"scene_text", textAt(data, "sceneText").toStdString()},
                          {"similarity_score", 1.0}});
    }
    // The total comes from the page and not from the length of the list sent, so the two may
    // differ.
    co_return Reply::json({{"videos", std::move(videos)},
                           {"total_count", page.total},
                           {"recommendation_type", "recent"},
                           {"user_profile_used", false}});
}

QCoro::Task<Reply> countView(ServerContext *ctx, Request r) {
    const QString id = r.params.value(QStringLiteral("id"));
    // A slash would lead the path below the video: "abc/viewers/u" would name a viewer's document
    // instead of a video.
    if (id.isEmpty() || id.contains(u'/')) co_return Reply::detail(400, QStringLiteral("Name the video."));
    const QString path = QStringLiteral("videos/") + id;
    const auto video = ctx->adminDb().adminRead(path);
    if (!video) co_return Reply::detail(404, QStringLiteral("No such video."));
    // Its creator's own viewing is not counted, and writes nothing: the document every reader
    // receives changes only for another viewer.
    if (textAt(video->data, "creatorId") == r.uid || platform::cloud::ownerOf(video->data) == r.uid)
        co_return Reply::json({{"counted", false}});
    // One document for each viewer of a video, holding the time of the last counted view; the next
    // counted view writes to the same path.
    const QString viewerPath = path + QStringLiteral("/viewers/") + r.uid;
    const platform::Timestamp now = platform::now();
    const auto viewer = ctx->adminDb().adminRead(viewerPath);
    // In microseconds, to match the timestamps: 6 hours are 21,600,000,000, which does not fit in
    // 32 bits.
    const std::int64_t window = std::chrono::duration_cast<std::chrono::microseconds>(VideoEndpoints::ViewWindow).count();
    // An uncounted view leaves countedAt alone, so the window runs from the last counted view.
    // After one counted at 0:00, a view at 5:00 is not counted and one at exactly 6:00 is.
    if (viewer && now.micros() - micros(viewer->data, "countedAt") < window)
        co_return Reply::json({{"counted", false}});
    // The increment adds to the stored number, so viewCount need not be read first. The viewer's
    // stamp goes in the same call, as it is what holds back the next view.
    ctx->adminDb().adminWrite({Mutation::set(viewerPath, CloudMap{{"countedAt", CloudValue(now)}}, false),
                               Mutation::update(path, CloudMap{{"viewCount", CloudValue::increment(std::int64_t(1))}})});
    // Reached just for a counted view, with the two paths written above; the early replies wrote
    // nothing to charge.
    PublicShare::charge(*ctx, r.uid, {path, viewerPath});
    co_return Reply::json({{"counted", true}});
}

// Used by both the catalogue and the single series, so a change of a field here reaches both
// replies.
Json seriesCard(const QString &id, const CloudMap &data) {
    // An itemStore other than "music" is reported as "videos"; browseSeries filters by the same
    // rule, so change them together. A seasonCount of 0 becomes 1. updatedAt is held in
    // microseconds and divided to milliseconds, so 1,500,000 becomes 1.5 seconds after the epoch;
    // a time of 0 is sent as null.
    return Json{{"id", id.toStdString()},
                {"title", textAt(data, "title").toStdString()},
                {"description", textAt(data, "description").toStdString()},
                {"coverUrl", textAt(data, "coverUrl").toStdString()},
                {"avatarId", textAt(data, "avatarId").toStdString()},
                {"avatarName", textAt(data, "avatarName").toStdString()},
                {"itemStore", textAt(data, "itemStore") == QLatin1String("music") ? "music" : "videos"},
                {"format", textAt(data, "format").toStdString()},
                {"itemCount", intAt(data, "itemCount", 0)},
                {"seasonCount", std::max<qint64>(1, intAt(data, "seasonCount", 1))},
                {"url", textAt(data, "url").toStdString()},
                {"updatedAt", micros(data, "updatedAt") ? Json(QDateTime::fromMSecsSinceEpoch(micros(data, "updatedAt") / 1000, Qt::UTC).toString(Qt::ISODateWithMs).toStdString()) : Json(nullptr)}};
}

QCoro::Task<Reply> browseSeries(ServerContext *ctx, Request r) {
    const QString store = r.query.queryItemValue(QStringLiteral("store"), QUrl::FullyDecoded);
    const QString avatarId = r.query.queryItemValue(QStringLiteral("avatarId"), QUrl::FullyDecoded);
    const int limit = boundedInt(r.query, "limit", VideoEndpoints::SeriesLimit, 100);
    struct Found {
        QString id;
        std::int64_t updated;
        CloudMap data;
    };
    std::vector<Found> found;
    eachTopLevel(ctx, QStringLiteral("series"), [&](const QString &id, const CloudMap &data) {
        // A series without a status is listed, since its status reads as empty text.
        if (flagAt(data, "isDeleted") || textAt(data, "status") == QLatin1String("draft")) return;
        const QString itemStore = textAt(data, "itemStore") == QLatin1String("music") ? QStringLiteral("music") : QStringLiteral("videos");
        // Compared after the defaulting above, so store=videos also finds series with no
        // itemStore.
        if (!store.isEmpty() && store != itemStore) return;
        if (!avatarId.isEmpty() && textAt(data, "avatarId") != avatarId) return;
        found.push_back({id, micros(data, "updatedAt"), data});
    });
    // Newest first; the stable sort leaves series with equal times in the order of the dump.
    std::stable_sort(found.begin(), found.end(), [](const Found &a, const Found &b) { return a.updated > b.updated; });
    Json series = Json::array();
    for (const Found &f : found) {
        if (series.size() >= static_cast<size_t>(limit)) break;
        series.push_back(seriesCard(f.id, f.data));
    }
    co_return Reply::json({{"series", std::move(series)}});
}

QCoro::Task<Reply> seriesItems(ServerContext *ctx, Request r) {
    const QString id = r.params.value(QStringLiteral("id"));
    // With a slash, "s1/items/e1" would read an item as if it were a series.
    if (id.isEmpty() || id.contains(u'/')) co_return Reply::detail(404, QStringLiteral("No such series."));
    const auto series = ctx->adminDb().adminRead(QStringLiteral("series/") + id);
    if (!series || flagAt(series->data, "isDeleted")) co_return Reply::detail(404, QStringLiteral("No such series."));
    bool ok = false;
    const int season = r.query.queryItemValue(QStringLiteral("season")).toInt(&ok);
    // Season 1 is the default here and for items without a season below, so a series that has no
    // seasons shows its items when none is asked for.
    const int wantedSeason = ok && season > 0 ? season : 1;
    const int limit = boundedInt(r.query, "limit", VideoEndpoints::EpisodeLimit, 200);
    struct Item {
        QString id;
        qint64 position;
        CloudMap data;
    };
    std::vector<Item> items;
    const QString prefix = QStringLiteral("series/") + id + QStringLiteral("/items/");
    // The dump takes the collection without its last slash, "series/s1/items"; the prefix keeps
    // the slash to match paths and to cut out the item id.
    for (const auto &doc : ctx->adminDb().adminDump(prefix.chopped(1))) {
        if (!doc || !doc->path.startsWith(prefix) || doc->path.mid(prefix.size()).contains(u'/')) continue;
        if (intAt(doc->data, "season", 1) != wantedSeason) continue;
        items.push_back({doc->path.mid(prefix.size()), intAt(doc->data, "position", 0), doc->data});
    }
    // An item without a position reads as 0 and comes before those numbered from 1; equal
    // positions keep the order of the dump.
    std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.position < b.position; });
    Json out = Json::array();
    for (const Item &item : items) {
        // Cut after sorting, so the items kept are those with the lowest positions.
        if (out.size() >= static_cast<size_t>(limit)) break;
        out.push_back({{"id", item.id.toStdString()},
                       {"title", textAt(item.data, "title").toStdString()},
                       {"coverUrl", textAt(item.data, "coverUrl").toStdString()},
                       {"durationMs", intAt(item.data, "durationMs", 0)},
                       {"audioUrl", textAt(item.data, "audioUrl").toStdString()},
                       {"videoUrl", textAt(item.data, "videoUrl").toStdString()},
                       {"description", textAt(item.data, "description").toStdString()}});
    }
    co_return Reply::json({{"series", seriesCard(id, series->data)}, {"items", std::move(out)}});
}

} // namespace video_routes

// The handlers hold a bare pointer to the context, which must therefore outlive the routes.
void VideoEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    ServerContext *ctx = &context;
    // The handler's copy of this pointer keeps the one object alive between requests, so what it
    // holds carries over from one request to the next.
    auto loops = std::make_shared<LoopRecommendations>();
    routes.add("GET", "/videos/recommendations/{avatarId}", Access::Person,
               [ctx, loops](Request r) { return video_routes::recommendations(ctx, loops, std::move(r)); });
    writesForOthers(routes.add("POST", "/api/v1/content/videos/{id}/view", Access::Person,
                               [ctx](Request r) { return video_routes::countView(ctx, std::move(r)); }));
    routes.add("GET", "/api/series/browse", Access::Public,
               [ctx](Request r) { return video_routes::browseSeries(ctx, std::move(r)); });
    routes.add("GET", "/api/studio/collections/{id}", Access::Public,
               [ctx](Request r) { return video_routes::seriesItems(ctx, std::move(r)); });
}

} // namespace qh::server
