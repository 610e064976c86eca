/*
 * Picks the text box placeholder: a card thread asks what to change, and other threads, or no open
 * thread, get "Message".
 */
#include <QDebug>
#include "features/agent_chat/controller/search_agent_controller.h"
#include "platform/json_fields.h"
#include "services/chat/thread_documents.h"

namespace qh {

QString SearchAgentController::composerHint() const {
    const QString key = _currentConversation ? ThreadDocuments::conversationIdFor(_currentConversation->id.trimmed()) : QString();
    // The emptiness test keeps an unset card id from matching an empty key.
    if (key.startsWith(QLatin1String("c_card_")) || (!_cardThreadId.isEmpty() && _cardThreadId == key))
        return QStringLiteral("What would you like to change?");
    return QStringLiteral("Message");
}

} // namespace qh
