#pragma once
#include <QList>
#include <QString>
#include <optional>
#include "platform/json.h"
#include "services/chat/chat_media_attachment.h"

namespace qh {

// ConversationBlocksAdapter.eventsToBlocks: a message's stored event maps, its text and its
// media attachments as the block list of its message document.
class EventsToBlocks {
public:
    // events: a list of event maps or null (items that are not maps are ignored). Gives a
    // Json list of block maps.
    static Json eventsToBlocks(const Json &events, const QString &text,
                               const std::optional<QList<ChatMediaAttachment>> &mediaAttachments = std::nullopt);
    // The stored gate map of a flow gate ("eventId" from "event_id" and so on).
    static Json gateBlockMap(const Json &gate);
    // The keys a gate keeps under the same name both ways, from "title" to "preview", in
    // stored order; approvalId is the caller's, as the two directions read it differently.
    // Sets out[to] to the text when it is not empty (both converters write optional texts so).
    static void putText(Json &out, const char *to, const QString &value);
    static void putGateTail(Json &out, const Json &gate, const QString &approvalId);
    // A tool step's own keys on its "thinking" block (none for plain reasoning).
    static void putToolStep(Json &block, const Json &step);
};

} // namespace qh
