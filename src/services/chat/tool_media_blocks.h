#pragma once
#include <optional>
#include "platform/json.h"

namespace qh {

// Media blocks for the tool calls of stored rows that name their media only in a tool result.
// ConversationBlocksAdapter.toolCallMediaBlock and ._withToolMedia are these.
class ToolMediaBlocks {
public:
    // The media block of a tool map ({"type": "media", "mediaType", "url", "title"?, "context"?}),
    // or nullopt when the call made no recognisable media.
    static std::optional<Json> toolCallMediaBlock(const Json &tool);
    // The row with media blocks added for its tool calls and its media blocks ordered by first
    // mention; the row itself when nothing changes.
    static Json withToolMedia(const Json &row);
    // A string unchanged, a number in decimal, anything else empty.
    static QString text(const Json *value);
};

} // namespace qh
