/*
 * Serves the word index of published songs, the recommendations ranked with it, the count of plays
 * and the drawing of covers, and has the song, takes and video makers add their own routes. Songs
 * lie under "music/" and their words under "music_index/"; wordsOf() cuts both the indexed words
 * and the avatar's words, so the two can be compared. Covers are answered at once and finished
 * later through a process document. Database access goes through adminDb(), and the handlers that
 * write compare the caller's uid with the id in the request or in the stored document first.
 */
#include "server/music/music_endpoints.h"

#include <QRegularExpression>
#include <QSet>
#include <QUuid>
#include <cmath>
#include <memory>

#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "server/cloud/public_share.h"
#include "server/http_types.h"
#include "server/media/media_endpoint.h"
#include "server/media/media_endpoints.h"
#include "server/music/music_video_maker.h"
#include "server/music/song_maker.h"
#include "server/music/song_takes.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

namespace {

using platform::cloud::CloudArray;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using platform::cloud::detail::Mutation;

platform::cloud::detail::DbCore &musicDb(ServerContext &context) { return context.adminDb(); }

// A catalogue id is one path segment of the database.
bool isDocumentId(const QString &id) { return !id.isEmpty() && !id.contains(u'/') && id != QLatin1String(".") && id != QLatin1String(".."); }

// A missing field and one of another type both read as empty, so callers need only test isEmpty().
QString musicTextOf(const CloudMap &m, const char *key) {
    const CloudValue *v = m.find(QString::fromLatin1(key));
    return v && v->type() == CloudValue::Type::String ? v->toString() : QString();
}
// Never negative, which score() relies on: log1p() has no finite value at -1 or below.
qint64 countOf(const CloudMap &m, const char *key) {
    const CloudValue *v = m.find(QString::fromLatin1(key));
    return v && v->isNumber() ? std::max<qint64>(0, v->toInt()) : 0;
}

// A new cover for one of the person's songs: drawn by the configured image endpoint after the
// answer, its outcome written to the job's process document the app follows.
QCoro::Task<Reply> makeCover(std::shared_ptr<Drawings> drawings, Request r) {
    ServerContext *context = drawings->ctx;
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return Reply::detail(400, QStringLiteral("The body must be a JSON object."));
    if (json::string(*body, "user_id") != r.uid) co_return Reply::detail(403, QStringLiteral("That is another person's song."));
    const QString musicId = json::string(*body, "music_id").trimmed();
    if (!isDocumentId(musicId)) co_return Reply::detail(400, QStringLiteral("The request needs the song's \"music_id\"."));
    const QString prompt = json::string(*body, "prompt").trimmed();
    if (prompt.isEmpty()) co_return Reply::detail(400, QStringLiteral("Describe the cover first."));
    auto loading = MediaSettings::load(context->dataDirectory, MediaSettings::Kind::Image);
    MediaSettings settings = co_await std::move(loading);
    // Tested before the process document is written, so a computer without a usable image endpoint
    // leaves no job standing at "generating".
    if (!settings.usable()) co_return Reply::detail(501, settings.problem);

    const QString executionId = QStringLiteral("music_cover_") + QUuid::createUuid().toString(QUuid::Id128);
    const QString processPath = QStringLiteral("generation_processes/") + executionId;
    // Written before the drawing is queued, so the document already exists when the app receives
    // the execution id and starts to follow it.
    musicDb(*context).adminWrite({Mutation::set(processPath,
                                                CloudMap{{QStringLiteral("execution_id"), executionId},
                                                         {QStringLiteral("userId"), r.uid},
                                                         {QStringLiteral("kind"), QStringLiteral("music_cover")},
                                                         {QStringLiteral("status"), QStringLiteral("generating")},
                                                         {QStringLiteral("music_id"), musicId},
                                                         {QStringLiteral("createdAt"), CloudValue::serverTimestamp()}},
                                                false)});
    // The generations call takes words only: the reference pictures are not sent.
    QString words = prompt;
    // The title is optional; without one the prompt goes out as the person wrote it.
    const QString title = json::string(*body, "track_title").trimmed();
    if (!title.isEmpty()) words += QStringLiteral("\nA square album cover for the song \"") + title + QStringLiteral("\". No text or lettering.");
    // The cut takes from the end, so with a very long prompt the added title line is lost before
    // the person's own words. The picture's path holds the execution id, which keeps one cover
    // from overwriting another.
    MediaEndpoints::drawLater(drawings, std::move(settings), words.left(MediaEndpoint::PromptLimit), QStringLiteral("1024x1024"),
                              QStringLiteral("users/%1/generated/music_cover-%2.png").arg(r.uid, executionId),
                              [processPath](ServerContext &ctx, const QString &url, const QString &error) {
                                  // Runs after the request has been answered, so it holds its own
                                  // copy of the path and is handed the context. An empty url means
                                  // failure.
                                  CloudMap outcome = url.isEmpty()
                                                         ? CloudMap{{QStringLiteral("status"), QStringLiteral("failed")},
                                                                    {QStringLiteral("error"), error}}
                                                         : CloudMap{{QStringLiteral("status"), QStringLiteral("completed")},
                                                                    {QStringLiteral("image_url"), url}};
                                  outcome.insert(QStringLiteral("updatedAt"), CloudValue::serverTimestamp());
                                  // Written with true, unlike the first write, so the outcome is
                                  // merged and userId, music_id and createdAt remain.
                                  musicDb(ctx).adminWrite({Mutation::set(processPath, std::move(outcome), true)});
                              });
    // Success means here that the job was accepted; whether a cover came of it is told by the
    // process document.
    co_return Reply::json(Json{{"success", true}, {"execution_id", executionId.toStdString()}});
}

} // namespace

// Lowers the text, splits it at everything that is not a letter or digit of any script, and keeps
// each word once in order of first appearance: "Dancing in the Rain, rain!" gives "dancing" and
// "rain". One-character pieces are dropped, so "don't" leaves "don".
QStringList MusicEndpoints::wordsOf(const QString &text) {
    static const QRegularExpression split(QStringLiteral("[^\\p{L}\\p{N}]+"));
    static const QSet<QString> common{"the", "and", "a", "an", "of", "to", "in", "on", "my", "your", "you", "i", "me",
                                      "is", "it", "we", "for", "with", "at", "be", "are", "this", "that", "so", "all"};
    QStringList words;
    for (const QString &w : text.toLower().split(split, Qt::SkipEmptyParts))
        if (w.size() > 1 && !common.contains(w) && !words.contains(w)) words << w;
    return words;
}

// Logarithms flatten popularity, and the square root keeps long lyrics from winning by their mere
// number of words. Two shared words out of 16 give a likeness of 2 / 4 = 0.5 and so 2 points; 9
// plays alone give ln 10, about 2.3.
double MusicEndpoints::score(qint64 plays, qint64 likes, int sharedWords, int songWords) {
    // A song without indexed words gets 0 here; 0 / 0 would be NaN, and the sort by score needs
    // comparable numbers.
    const double likeness = songWords > 0 ? sharedWords / std::sqrt(double(songWords)) : 0;
    return std::log1p(double(plays)) + 2 * std::log1p(double(likes)) + 4 * likeness;
}

void MusicEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    SongMaker::addRoutes(routes, context);
    SongTakes::addRoutes(routes, context);
    // The handlers keep this address, so the context has to outlive the routes.
    ServerContext *ctx = &context;

    // The index keeps each published song's words (title, style, mood, lyrics); the
    // recommendations compare them with the words of the avatar's own songs.
    routes.add("POST", "/api/music/embedding/generate", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        const std::optional<Json> body = r.jsonObject();
        const QString id = body ? json::string(*body, "music_id").trimmed() : QString();
        if (!body || id.isEmpty()) co_return Reply::detail(400, QStringLiteral("The request needs \"music_id\"."));
        if (json::string(*body, "user_id") != r.uid) co_return Reply::detail(403, QStringLiteral("That is another person's song."));
        if (!isDocumentId(id)) co_return Reply::detail(400, QStringLiteral("That is not a song id."));
        auto &db = musicDb(*ctx);
        // The index may be written before the song is in the catalogue; a creator is compared only
        // when a published document exists.
        const auto published = db.adminRead(QStringLiteral("music/") + id);
        if (published && musicTextOf(published->data, "creatorId") != r.uid)
            co_return Reply::detail(403, QStringLiteral("That is another person's song."));
        QStringList words;
        // The order of the keys matters once IndexWordLimit is reached: title, style and mood come
        // first, and long lyrics can crowd out the artist but not those.
        for (const char *key : {"music_title", "style", "mood", "lyrics_plain", "artist"})
            for (const QString &w : wordsOf(json::string(*body, key)))
                if (!words.contains(w) && words.size() < IndexWordLimit) words << w;
        CloudArray stored;
        for (const QString &w : words) stored.push_back(w);
        // Replaces any earlier entry, so words of a former title or text do not linger. user_id is
        // what the DELETE route checks.
        db.adminWrite({Mutation::set(QStringLiteral("music_index/") + id,
                                     CloudMap{{QStringLiteral("user_id"), r.uid},
                                              {QStringLiteral("words"), CloudValue(std::move(stored))},
                                              {QStringLiteral("has_lyrics"), json::isTrue(*body, "has_lyrics")},
                                              {QStringLiteral("updated_at"), CloudValue::serverTimestamp()}},
                                     false)});
        co_return Reply::json(Json{{"success", true}, {"music_id", id.toStdString()}, {"words", words.size()}});
    });
    routes.add("DELETE", "/api/music/embedding/{id}", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        const QString id = r.params.value(QStringLiteral("id"));
        if (!isDocumentId(id)) co_return Reply::detail(400, QStringLiteral("That is not a song id."));
        auto &db = musicDb(*ctx);
        const QString path = QStringLiteral("music_index/") + id;
        const auto kept = db.adminRead(path);
        // Removing an entry that does not exist is a success with an empty list, so the call can
        // be repeated.
        if (!kept) co_return Reply::json(Json{{"success", true}, {"deleted_keys", Json::array()}});
        if (musicTextOf(kept->data, "user_id") != r.uid) co_return Reply::detail(403, QStringLiteral("That is another person's song."));
        db.adminWrite({Mutation::remove(path)});
        // The key reported to the app has its own form, "embedding:music:" and the id; the
        // document removed is the one under "music_index/".
        co_return Reply::json(Json{{"success", true}, {"deleted_keys", {("embedding:music:" + id).toStdString()}}});
    });

    // Other people's published songs, ranked by plays, likes and the words they share with the
    // avatar's own songs.
    routes.add("GET", "/api/music/recommendations/{avatarId}", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        const QString avatarId = r.params.value(QStringLiteral("avatarId")).trimmed();
        if (avatarId.isEmpty()) co_return Reply::detail(400, QStringLiteral("Name the avatar."));
        bool ok = false;
        int limit = r.query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
        // A missing, unreadable, zero or negative limit becomes 20; a larger one is cut to
        // RecommendationLimit.
        if (!ok || limit <= 0) limit = 20;
        limit = std::min(limit, RecommendationLimit);
        // Text that is no number reads as 0. A negative offset has to be lifted to 0, as it is
        // turned into a size_t below and would become huge.
        const int offset = std::max(0, r.query.queryItemValue(QStringLiteral("offset")).toInt());
        auto &db = musicDb(*ctx);

        QSet<QString> avatarWords;
        const QString buckets = QStringLiteral("users/%1/music").arg(r.uid);
        for (const auto &doc : db.adminDump(buckets)) {
            // Keeps only documents directly in the collection: "users/u1/music" has two slashes,
            // so its documents have three, and deeper ones are skipped.
            if (!doc || doc->path.count(u'/') != buckets.count(u'/') + 1) continue;
            const CloudValue *songs = doc->data.find(QStringLiteral("songs"));
            // Each of these documents holds a whole array of songs; one without it is passed over.
            if (!songs || !songs->isArray()) continue;
            for (const CloudValue &song : songs->toArray()) {
                if (!song.isMap()) continue;
                const CloudMap &m = song.toMap();
                // Songs carry the avatar under either spelling; "avatar_id" wins when both are
                // filled.
                const QString owner = musicTextOf(m, "avatar_id").isEmpty() ? musicTextOf(m, "avatarId") : musicTextOf(m, "avatar_id");
                if (owner != avatarId) continue;
                // The lyrics of the avatar's songs are not used here, though the index holds those
                // of the published ones.
                for (const char *key : {"title", "style", "mood", "genre"})
                    for (const QString &w : wordsOf(musicTextOf(m, key))) avatarWords.insert(w);
            }
        }

        // own and score decide the order, id settles ties, and item is the finished answer for one
        // song.
        struct Ranked {
            bool own;
            double score;
            QString id;
            Json item;
        };
        std::vector<Ranked> ranked;
        for (const auto &doc : db.adminDump(QStringLiteral("music"))) {
            // A song is "music/x" with one slash. This leaves out the listeners' documents at
            // "music/x/views/u" that the view route writes.
            if (!doc || doc->path.count(u'/') != 1) continue;
            const CloudMap &m = doc->data;
            // Skips the six characters of "music/".
            const QString id = doc->path.mid(6);
            const CloudValue *priv = m.find(QStringLiteral("mediaPrivate"));
            const CloudValue *published = m.find(QStringLiteral("isPublished"));
            // A song without isPublished counts as published; only an explicit false hides it.
            if ((priv && priv->toBool()) || (published && published->type() == CloudValue::Type::Bool && !published->toBool())) continue;
            if (musicTextOf(m, "musicUrl").isEmpty()) continue;
            // One's own published songs are in the catalogue too, after everyone else's: on a
            // computer with one person they are what "Trending" holds.
            const bool own = musicTextOf(m, "creatorId") == r.uid;
            int shared = 0, songWords = 0;
            bool hasLyrics = false;
            // Without an index entry both word counts stay 0, and the song ranks by plays and
            // likes alone, with has_lyrics false.
            if (const auto index = db.adminRead(QStringLiteral("music_index/") + id)) {
                const CloudValue *lyrics = index->data.find(QStringLiteral("has_lyrics"));
                hasLyrics = lyrics && lyrics->type() == CloudValue::Type::Bool && lyrics->toBool();
                if (const CloudValue *words = index->data.find(QStringLiteral("words")); words && words->isArray()) {
                    songWords = int(words->toArray().size());
                    // Stored words are unique, so shared cannot exceed songWords.
                    for (const CloudValue &w : words->toArray()) shared += avatarWords.contains(w.toString()) ? 1 : 0;
                }
            }
            const double s = score(countOf(m, "viewCount"), countOf(m, "likeCount"), shared, songWords);
            Json item = {{"music_id", id.toStdString()},
                         {"creator_id", musicTextOf(m, "creatorId").toStdString()},
                         {"music_title", (musicTextOf(m, "title").isEmpty() ? QStringLiteral("Unknown") : musicTextOf(m, "title")).toStdString()},
                         {"music_url", musicTextOf(m, "musicUrl").toStdString()},
                         {"style", musicTextOf(m, "style").toStdString()},
                         {"mood", musicTextOf(m, "mood").toStdString()},
                         {"has_lyrics", hasLyrics},
                         {"similarity_score", s}};
            // Fields without a value are left out of the item instead of being sent empty.
            const auto optional = [&](const char *from, const char *to) {
                if (const QString v = musicTextOf(m, from); !v.isEmpty()) item[to] = v.toStdString();
            };
            optional("avatarId", "avatar_id");
            optional("avatarName", "avatar_name");
            optional("artworkUrl", "artwork_url");
            optional("artist", "artist");
            if (const qint64 ms = countOf(m, "durationMs"); ms > 0) item["duration_ms"] = ms;
            ranked.push_back({own, s, id, std::move(item)});
        }
        // When just one of the two is the caller's own, the other goes first, whatever the scores.
        // The id makes the order complete, so equal scores keep their places from one page to the
        // next.
        std::sort(ranked.begin(), ranked.end(), [](const Ranked &a, const Ranked &b) {
            if (a.own != b.own) return b.own;
            return a.score != b.score ? a.score > b.score : a.id < b.id;
        });
        Json music = Json::array();
        // The whole catalogue is ranked for each request and the page cut out here; an offset past
        // the end gives an empty list.
        for (size_t i = size_t(offset); i < ranked.size() && int(music.size()) < limit; ++i) music.push_back(ranked[i].item);
        // With no words found for the avatar the likeness is 0 throughout, so the order rests on
        // popularity and is labelled "popular".
        co_return Reply::json(Json{{"music", std::move(music)},
                                   {"recommendation_type", avatarWords.isEmpty() ? "popular" : "similar_words"},
                                   {"user_profile_used", !avatarWords.isEmpty()}});
    });

    // A published song heard: counted once per listener in each half hour, never for its creator.
    writesForOthers(routes.add("POST", "/api/v1/content/music/{id}/view", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        const QString id = r.params.value(QStringLiteral("id"));
        const std::optional<Json> body = r.jsonObject();
        if (!body || json::string(*body, "userId") != r.uid) co_return Reply::detail(403, QStringLiteral("A view is counted for its listener only."));
        if (!isDocumentId(id)) co_return Reply::detail(400, QStringLiteral("That is not a song id."));
        auto &db = musicDb(*ctx);
        const QString path = QStringLiteral("music/") + id;
        const auto song = db.adminRead(path);
        if (!song) co_return Reply::detail(404, QStringLiteral("That song is not published."));
        const qint64 views = countOf(song->data, "viewCount");
        // The creator gets the present count back, not an error, so the app can treat both answers
        // alike.
        if (musicTextOf(song->data, "creatorId") == r.uid) co_return Reply::json(Json{{"counted", false}, {"viewCount", views}});
        // One document for each listener and song, holding the time of the last counted view.
        const QString mine = path + QStringLiteral("/views/") + r.uid;
        const platform::Timestamp now = platform::now();
        // ViewRepeatAfter is in seconds and the clock in microseconds: half an hour is 1800 *
        // 1,000,000. A missing or mistyped countedAt counts as not heard yet. A repeat within the
        // time does not move countedAt, so steady listening is still counted again once it has
        // passed.
        if (const auto last = db.adminRead(mine))
            if (const CloudValue *at = last->data.find(QStringLiteral("countedAt"));
                at && at->type() == CloudValue::Type::Timestamp && now.micros() - at->toTimestamp().micros() < ViewRepeatAfter.count() * 1'000'000)
                co_return Reply::json(Json{{"counted", false}, {"viewCount", views}});
        // An increment, not views + 1, so two listeners at the same moment are both counted. It is
        // merged into the song, whose other fields must stay, while the listener's document is
        // replaced; both go in one call.
        db.adminWrite({Mutation::set(path, CloudMap{{QStringLiteral("viewCount"), CloudValue::increment(std::int64_t(1))}}, true),
                       Mutation::set(mine, CloudMap{{QStringLiteral("countedAt"), now}}, false)});
        // Every reader of the song receives it again.
        PublicShare::charge(*ctx, r.uid, {path, mine});
        // Worked out from the count read earlier, so it can lag behind the stored one when others
        // listen meanwhile.
        co_return Reply::json(Json{{"counted", true}, {"viewCount", views + 1}});
    }));

    // Made in place: a copied owner would close the drawings when the copy goes.
    auto covers = std::make_shared<DrawingsOwner>(ctx);
    // The handler holds the owner for as long as the route exists, and each makeCover() call takes
    // its own share of the drawings.
    routes.add("POST", "/api/music/generate-cover", Access::Person, [covers](Request r) { return makeCover(covers->drawings, std::move(r)); });

    MusicVideoMaker::addRoutes(routes, context);
}

} // namespace qh::server
