#pragma once
#include <QString>
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

// Conversations between two people's avatars: one conversation per pair of avatars, created on
// first use; messages written by the server for the participants only; each person's cleared-at
// time, read cursor and unread count kept on the conversation document.
class AvatarConversationEndpoints {
public:
    AvatarConversationEndpoints() = delete;
    static constexpr int PreviewLimit = 120;
    static constexpr int TextLimit = 10'000;
    static constexpr int AttachmentLimit = 10;

    static void addRoutes(RouteTable &routes, ServerContext &context);
    // The one conversation id of a pair of avatars, whichever side asks.
    static QString conversationIdFor(const QString &avatarA, const QString &avatarB);
};

} // namespace qh::server
