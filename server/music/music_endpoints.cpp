#include "server/music/music_endpoints.h"

#include "platform/json_fields.h"
#include "server/http_types.h"
#include "server/music/song_maker.h"
#include "server/route_table.h"

namespace qh::server {

namespace {

const QString kNoMusicIndex =
    QStringLiteral("The recommendation index needs the hosted embedding service, which this computer does not run.");

QCoro::Task<Reply> indexSong(Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (!body || json::string(*body, "music_id").trimmed().isEmpty())
        co_return Reply::detail(400, QStringLiteral("The request needs \"music_id\"."));
    if (json::string(*body, "user_id") != r.uid) co_return Reply::detail(403, QStringLiteral("That is another person's song."));
    co_return Reply::detail(501, kNoMusicIndex);
}

QCoro::Task<Reply> forgetSong(Request) { co_return Reply::detail(501, kNoMusicIndex); }

} // namespace

void MusicEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    SongMaker::addRoutes(routes, context);
    routes.add("POST", "/api/music/embedding/generate", Access::Person, indexSong,
               QStringLiteral("no embedding service on this computer"));
    routes.add("DELETE", "/api/music/embedding/{id}", Access::Person, forgetSong,
               QStringLiteral("no embedding service on this computer"));
}

} // namespace qh::server
