#pragma once
#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh::server {

class RouteTable;
struct ServerContext;

// Another take of a song the agent made in a chat, asked for on its music card. The call is
// answered at once; the take is written by the configured model, played here, filed in the
// person's music library and appended to the card's takes in the stored chat message, where
// the card is waiting for it.
class SongTakes {
public:
    SongTakes() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);

    // The card's context with one more take; none when the context is not this song's.
    struct Take {
        QString executionId;
        QString url;
        double seconds = 0;
        QString style;
        QString lyrics;
        QString title;  // only when the person named this take
    };
    static std::optional<Json> withTake(const Json &context, const Take &take);
    // Whether a stored media block is the card of this song.
    static bool isCardOf(const Json &block, const QString &executionId);

    static constexpr const char *Path = "/api/studio/music-take";
};

} // namespace qh::server
