#pragma once
#include <QString>
#include <qcorotask.h>

namespace qh {

// Driven by the chat between avatars (SchatScreenState): opening a conversation, the screen's
// heartbeat, sends and leaving.
class ActiveConversationPresence;

// The person's presence document users/{uid}/presence/chat, as the chat between avatars
// publishes it, and the process-wide presence that writes it. Both callbacks do nothing
// without a signed-in person and swallow their errors.
class AvatarPresenceWriter {
public:
    AvatarPresenceWriter() = delete;

    static QCoro::Task<> write(QString conversationId);
    static QCoro::Task<> clear();
    static ActiveConversationPresence &presence();
};

} // namespace qh
