#include "server/tools/own_data_tools.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/json_fields.h"
#include "server/avatars/avatar_account_endpoints.h"

namespace qh::server {

namespace {

namespace cloud = platform::cloud;

Json ownIso(platform::Timestamp t) {
    return QDateTime::fromMSecsSinceEpoch(t.millis(), Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}
Json ownPlain(const cloud::CloudMap &data) {
    return cloud::toJson(data, cloud::CloudJsonForm{.timestamp = ownIso, .plain = true});
}

// Both callers read this envelope: the server tools' and the website tools' (which want "data").
Json ownToolAnswer(Json result) { return Json{{"success", true}, {"result", {{"success", true}, {"data", std::move(result)}}}}; }
Reply ownToolReply(Json result) { return Reply::json(ownToolAnswer(std::move(result))); }

Json ownArguments(const Request &r) {
    const auto body = r.jsonObject();
    const Json *arguments = body ? json::object(json::member(*body, "arguments")) : nullptr;
    return arguments ? *arguments : Json::object();
}

int ownBounded(const Json &arguments, std::string_view key, int fallback, int least, int most) {
    const qint64 asked = json::truncatedInt(json::member(arguments, key)).value_or(fallback);
    return int(std::clamp<qint64>(asked, least, most));
}

QString ownCut(const QString &text, qsizetype most) { return text.size() <= most ? text : text.left(most - 1) + QStringLiteral("…"); }

qint64 ownCount(const Json &post, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys)
        if (const auto n = json::truncatedInt(json::member(post, key))) return *n;
    return 0;
}

// ---- posts

QCoro::Task<Reply> ownRecentPosts(ServerContext *ctx, Request r) {
    const auto body = r.jsonObject();
    const Json arguments = ownArguments(r);
    QString avatarId = body ? json::string(*body, "avatar_id").trimmed() : QString();
    if (avatarId.isEmpty()) avatarId = json::string(arguments, "avatar_id").trimmed();
    if (avatarId.isEmpty()) co_return Reply::detail(400, QStringLiteral("Name the avatar (avatar_id)."));
    if (!AvatarAccountEndpoints::ownsAvatar(*ctx, r.uid, avatarId))
        co_return Reply::detail(403, QStringLiteral("That avatar is not one of yours."));
    const int limit = ownBounded(arguments, "limit", OwnDataTools::DefaultPosts, 1, OwnDataTools::MostPosts);
    const QString type = json::string(arguments, "content_type").trimmed().toLower();
    const QString platform = json::string(arguments, "platform").trimmed().toLower();

    auto reading = ctx->cloud->db()
                       .collection(QStringLiteral("quarn_feed_posts"))
                       .where(QStringLiteral("userId"), QStringLiteral("=="), cloud::CloudValue(r.uid))
                       .get();
    const auto snap = co_await std::move(reading);
    QList<Json> posts;
    for (const cloud::DocumentSnapshot &doc : snap.docs()) {
        Json p = ownPlain(doc.data());
        if (json::isTrue(p, "removed") || json::string(p, "avatarId") != avatarId) continue;
        const QString postType = json::string(p, "type").isEmpty() ? QStringLiteral("text") : json::string(p, "type").toLower();
        if (!type.isEmpty() && postType != type) continue;
        p["__id"] = toStd(doc.id());
        p["__type"] = toStd(postType);
        posts.append(std::move(p));
    }
    // Only Quarnhold's own posts are kept on this computer.
    if (!platform.isEmpty() && platform != QLatin1String("quarnhold")) posts.clear();
    std::stable_sort(posts.begin(), posts.end(),
                     [](const Json &a, const Json &b) { return json::string(a, "createdAt") > json::string(b, "createdAt"); });
    Json out = Json::array();
    for (const Json &p : posts) {
        if (int(out.size()) >= limit) break;
        Json post{{"post_id", p["__id"]},
                  {"platform", "quarnhold"},
                  {"content_type", p["__type"]},
                  {"caption", toStd(ownCut(json::string(p, "content"), OwnDataTools::CaptionLimit))},
                  {"published_at", json::valueOf(p, "createdAt")},
                  {"views", ownCount(p, {"views", "viewCount"})},
                  {"likes", ownCount(p, {"likes", "likeCount"})},
                  {"comments", ownCount(p, {"commentCount", "comments"})},
                  {"shares", ownCount(p, {"shareCount", "shares"})}};
        const QString title = json::string(p, "title").trimmed();
        if (!title.isEmpty()) post["title"] = toStd(ownCut(title, 200));
        for (const char *key : {"videoUrl", "thumbnailUrl"})
            if (const QString v = json::string(p, key); !v.isEmpty()) post[key] = toStd(v);
        if (const Json *tags = json::array(json::member(p, "hashtags")); tags && !tags->empty()) post["hashtags"] = *tags;
        out.push_back(std::move(post));
    }
    Json result{{"avatar_id", toStd(avatarId)}, {"posts", out}, {"count", out.size()}};
    if (!platform.isEmpty() && platform != QLatin1String("quarnhold"))
        result["note"] = toStd("No " + platform + " account is connected on this computer; only Quarnhold posts are kept here.");
    else if (out.empty())
        result["note"] = "This avatar has no published Quarnhold posts yet.";
    co_return ownToolReply(std::move(result));
}

// ---- library

struct OwnSong {
    Json row;
    QString day;
};

// The person's songs, newest first.
QList<OwnSong> ownSongsOf(ServerContext *ctx, const QString &uid) {
    const QString prefix = QStringLiteral("users/%1/music").arg(uid);
    QList<OwnSong> songs;
    for (const auto &doc : ctx->adminDb().adminDump(prefix)) {
        if (!doc || doc->path.count(u'/') != prefix.count(u'/') + 1) continue;
        const Json data = ownPlain(doc->data);
        const Json *list = json::array(json::member(data, "songs"));
        if (!list) continue;
        for (const Json &row : *list) {
            if (!row.is_object() || json::string(row, "status") == QLatin1String("failed")) continue;
            if (json::string(row, "music_url").isEmpty()) continue;
            songs.append({row, doc->path.mid(prefix.size() + 1)});
        }
    }
    std::stable_sort(songs.begin(), songs.end(),
                     [](const OwnSong &a, const OwnSong &b) { return json::string(a.row, "created_at") > json::string(b.row, "created_at"); });
    return songs;
}

bool ownMatches(const QString &query, std::initializer_list<QString> fields) {
    if (query.isEmpty()) return true;
    for (const QString &f : fields)
        if (f.contains(query, Qt::CaseInsensitive)) return true;
    return false;
}

QString ownKindOfFile(const Json &file) {
    const QString kind = json::string(file, "kind").toLower();
    const QString mime = json::string(file, "mime").toLower();
    for (const char *k : {"image", "video", "voice", "sfx", "document"})
        if (kind == QLatin1String(k)) return kind;
    if (mime.startsWith(QLatin1String("image/"))) return QStringLiteral("image");
    if (mime.startsWith(QLatin1String("video/"))) return QStringLiteral("video");
    if (mime.startsWith(QLatin1String("audio/"))) return QStringLiteral("sfx");
    return QStringLiteral("document");
}

QCoro::Task<Reply> ownSearchLibrary(ServerContext *ctx, Request r) {
    const Json arguments = ownArguments(r);
    const QString query = json::string(arguments, "query").trimmed();
    const QString name = json::string(arguments, "name").trimmed();
    const QString type = json::string(arguments, "type").trimmed().isEmpty() ? QStringLiteral("all") : json::string(arguments, "type").trimmed();
    const QString musicId = json::string(arguments, "musicId").trimmed();
    const QString avatar = json::string(arguments, "avatar").trimmed();
    const int limit = ownBounded(arguments, "limit", OwnDataTools::DefaultItems, 1, OwnDataTools::MostItems);
    const int offset = ownBounded(arguments, "offset", 0, 0, 100000);
    const QString sort = json::string(arguments, "sort").trimmed();

    QList<Json> items;
    if (type == QLatin1String("all") || type == QLatin1String("music")) {
        for (const OwnSong &s : ownSongsOf(ctx, r.uid)) {
            const Json &row = s.row;
            const QString id = json::string(row, "music_id");
            if (!musicId.isEmpty() && id != musicId) continue;
            const QString title = json::string(row, "title");
            if (!name.isEmpty() && !title.contains(name, Qt::CaseInsensitive)) continue;
            if (!avatar.isEmpty() && json::string(row, "avatar_id") != avatar &&
                json::string(row, "avatar_name").compare(avatar, Qt::CaseInsensitive) != 0)
                continue;
            if (!ownMatches(query, {title, json::string(row, "prompt"), json::string(row, "artist"), json::string(row, "style")})) continue;
            items.append(Json{{"type", "music"},
                              {"musicId", toStd(id)},
                              {"title", toStd(title)},
                              {"artist", toStd(json::string(row, "artist"))},
                              {"url", toStd(json::string(row, "music_url"))},
                              {"durationSec", ownCount(row, {"duration"})},
                              {"hasLyrics", json::isTrue(row, "has_lyrics")},
                              {"createdAt", json::valueOf(row, "created_at")},
                              {"source", "generated"}});
        }
    }
    if (type != QLatin1String("music") && musicId.isEmpty()) {
        const QString prefix = QStringLiteral("users/%1/attachments").arg(r.uid);
        for (const auto &doc : ctx->adminDb().adminDump(prefix)) {
            if (!doc || doc->path.count(u'/') != prefix.count(u'/') + 1) continue;
            const Json file = ownPlain(doc->data);
            const QString kind = ownKindOfFile(file);
            if (type != QLatin1String("all") && kind != type) continue;
            const QString fileName = json::string(file, "name");
            if (!name.isEmpty() && !fileName.contains(name, Qt::CaseInsensitive)) continue;
            if (!avatar.isEmpty()) continue;  // uploads belong to the person, not an avatar
            if (!ownMatches(query, {fileName, json::string(file, "path")})) continue;
            Json item{{"type", toStd(kind)},
                      {"id", toStd(doc->path.mid(prefix.size() + 1))},
                      {"title", toStd(fileName)},
                      {"url", toStd(json::string(file, "url"))},
                      {"source", "uploaded"}};
            if (const auto at = json::truncatedInt(json::member(file, "registered_at")))
                item["createdAt"] = ownIso(platform::Timestamp::fromMicros(*at));
            items.append(std::move(item));
        }
    }
    if (sort == QLatin1String("oldest"))
        std::stable_sort(items.begin(), items.end(),
                         [](const Json &a, const Json &b) { return json::string(a, "createdAt") < json::string(b, "createdAt"); });
    else if (sort == QLatin1String("longest") || sort == QLatin1String("shortest"))
        std::stable_sort(items.begin(), items.end(), [longest = sort == QLatin1String("longest")](const Json &a, const Json &b) {
            return longest ? ownCount(a, {"durationSec"}) > ownCount(b, {"durationSec"}) : ownCount(a, {"durationSec"}) < ownCount(b, {"durationSec"});
        });
    else
        std::stable_sort(items.begin(), items.end(),
                         [](const Json &a, const Json &b) { return json::string(a, "createdAt") > json::string(b, "createdAt"); });
    const int total = int(items.size());
    Json page = Json::array();
    for (int i = offset; i < total && int(page.size()) < limit; ++i) page.push_back(items[i]);
    Json result{{"items", page}, {"total", total}, {"count", page.size()}};
    if (offset + int(page.size()) < total) result["nextOffset"] = offset + int(page.size());
    co_return ownToolReply(std::move(result));
}

// ---- lyrics

QCoro::Task<Reply> ownSongLyrics(ServerContext *ctx, Request r) {
    const Json arguments = ownArguments(r);
    const QString musicId = json::string(arguments, "musicId").trimmed();
    const QString query = json::string(arguments, "query").trimmed();
    if (musicId.isEmpty() && query.isEmpty()) co_return Reply::detail(400, QStringLiteral("Give the song's musicId or its title as query."));
    const QList<OwnSong> songs = ownSongsOf(ctx, r.uid);
    const Json *found = nullptr;
    for (const OwnSong &s : songs) {
        if (!musicId.isEmpty() ? json::string(s.row, "music_id") == musicId
                               : json::string(s.row, "title").compare(query, Qt::CaseInsensitive) == 0) {
            found = &s.row;
            break;
        }
    }
    if (!found) {
        Json candidates = Json::array();
        for (const OwnSong &s : songs) {
            if (candidates.size() >= 5) break;
            const QString title = json::string(s.row, "title");
            if (query.isEmpty() || ownMatches(query, {title}) || title.contains(query.section(u' ', 0, 0), Qt::CaseInsensitive))
                candidates.push_back(Json{{"musicId", json::valueOf(s.row, "music_id")}, {"title", toStd(title)}});
        }
        co_return ownToolReply(Json{{"found", false}, {"candidates", std::move(candidates)}});
    }
    const double duration = double(ownCount(*found, {"duration"}));
    const double from = json::optNumber(json::member(arguments, "fromSec")).value_or(0);
    const double to = json::optNumber(json::member(arguments, "toSec")).value_or(1e9);
    const int most = ownBounded(arguments, "maxLines", OwnDataTools::DefaultLines, 1, OwnDataTools::MostLines);
    Json lines = Json::array();
    int total = 0;
    for (const auto &line : OwnDataTools::linesOfLrc(json::string(*found, "lyrics_lrc"), duration)) {
        if (line.end <= from || line.start >= to) continue;
        ++total;
        if (int(lines.size()) < most) lines.push_back(Json{{"start", line.start}, {"end", line.end}, {"text", toStd(line.text)}});
    }
    Json result{{"found", true},
                {"musicId", json::valueOf(*found, "music_id")},
                {"title", json::valueOf(*found, "title")},
                {"durationSec", duration},
                {"audioUrl", json::valueOf(*found, "music_url")},
                {"lines", std::move(lines)},
                {"truncated", total > most}};
    if (json::isTrue(arguments, "words")) result["note"] = "Per-word timing is not kept for songs made on this computer.";
    if (total == 0 && json::string(*found, "lyrics_lrc").isEmpty()) result["note"] = "This song has no lyrics.";
    co_return ownToolReply(std::move(result));
}

} // namespace

QList<OwnDataTools::LyricLine> OwnDataTools::linesOfLrc(const QString &lrc, double duration) {
    static const QRegularExpression stamp(QStringLiteral("^\\[(\\d{1,3}):(\\d{1,2}(?:\\.\\d{1,3})?)\\]\\s*(.*)$"));
    QList<LyricLine> lines;
    for (const QString &raw : lrc.split(u'\n')) {
        const auto m = stamp.match(raw.trimmed());
        if (!m.hasMatch()) continue;
        const QString text = m.captured(3).trimmed();
        const double start = m.captured(1).toDouble() * 60 + m.captured(2).toDouble();
        if (!lines.isEmpty()) lines.last().end = start;
        lines.append({start, std::max(start, duration), text});
    }
    lines.removeIf([](const LyricLine &l) { return l.text.isEmpty(); });
    return lines;
}

void OwnDataTools::addRoutes(RouteTable &routes, ServerContext &context) {
    ServerContext *ctx = &context;
    routes.add("POST", "/api/agent/tools/get_recent_posts/execute", Access::Person, [ctx](Request r) { return ownRecentPosts(ctx, std::move(r)); });
    routes.add("POST", "/api/agent/server-tools/search_library/execute", Access::Person, [ctx](Request r) { return ownSearchLibrary(ctx, std::move(r)); });
    routes.add("POST", "/api/agent/server-tools/get_song_lyrics/execute", Access::Person, [ctx](Request r) { return ownSongLyrics(ctx, std::move(r)); });
}

} // namespace qh::server
