#pragma once
#include <QString>
#include "platform/json.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

// The agent's reads of the person's own things in the store: their published posts
// (get_recent_posts), their library of songs and saved files (search_library) and a song's
// timed lyrics (get_song_lyrics). Each reads only the caller's documents.
class OwnDataTools {
public:
    OwnDataTools() = delete;

    static constexpr int DefaultPosts = 10;
    static constexpr int MostPosts = 25;
    static constexpr int DefaultItems = 20;
    static constexpr int MostItems = 60;
    static constexpr int DefaultLines = 80;
    static constexpr int MostLines = 150;
    static constexpr qsizetype CaptionLimit = 600;

    static void addRoutes(RouteTable &routes, ServerContext &context);

    // One timed line of an LRC text ("[mm:ss.xx] words"); a line's end is the next line's start
    // (the song's length for the last).
    struct LyricLine {
        double start = 0;
        double end = 0;
        QString text;
    };
    static QList<LyricLine> linesOfLrc(const QString &lrc, double duration);
};

} // namespace qh::server
