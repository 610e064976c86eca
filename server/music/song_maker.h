#pragma once
#include <QString>
#include "platform/json.h"
#include "server/music/song_writer.h"

namespace qh::server {

class RouteTable;
struct ServerContext;

// The song maker: the agent's music_generation tool and the song form's journal-music
// workflow. Each call is answered with its execution id at once; the song is then written by
// the configured model and played into two MP3 takes here, while the generation process
// (generation_processes/<id>) and the person's day bucket (users/<uid>/music/<day>) follow it:
// two "generating" rows first, then the finished takes, or failed rows with the reason.
class SongMaker {
public:
    SongMaker() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);

    // What one call asks for: the agent's tool arguments, or the song form's journal data.
    static SongRequest fromToolCall(const Json &body);
    static SongRequest fromJournal(const Json &journalData);

    static constexpr const char *ToolPath = "/api/agent/tools/music_generation/execute";
    static constexpr const char *JournalPath = "/n8n/execute/journal-music";
    static constexpr int Takes = 2;
};

} // namespace qh::server
