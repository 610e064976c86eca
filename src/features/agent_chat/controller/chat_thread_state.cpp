/*
 * Relays the open thread's state from the controller to the views and passes their calls back. No
 * thread data is stored here: the getters ask the controller each time, and the signals tell views
 * when to read again.
 */
#include "features/agent_chat/controller/chat_thread_state.h"

#include "features/agent_chat/controller/search_agent_controller.h"

namespace qh {

ChatThreadState::ChatThreadState(SearchAgentController *owner) : QObject(owner), _owner(owner) {
    // Three controller signals feed the one changed signal, so each of them makes bound views read
    // all three properties again.
    connect(owner, &SearchAgentController::currentConversationChanged, this, &ChatThreadState::changed);
    connect(owner, &SearchAgentController::openingConversationIdChanged, this, &ChatThreadState::changed);
    connect(owner, &SearchAgentController::remoteTurnChanged, this, &ChatThreadState::changed);
    connect(owner, &SearchAgentController::isLoadingOlderMessagesChanged, this, &ChatThreadState::isLoadingOlderMessagesChanged);
}

// _owner turns null once the controller is destroyed; the getters then return an empty string and
// the forwarding calls below do nothing.
QString ChatThreadState::currentConversationId() const { return _owner ? _owner->currentConversationId() : QString(); }

QString ChatThreadState::openingConversationId() const { return _owner ? _owner->openingConversationId() : QString(); }

QString ChatThreadState::remoteTurnTitle() const { return _owner ? _owner->remoteTurnTitle() : QString(); }

void ChatThreadState::threadNearTop() {
    if (_owner) _owner->threadNearTop();
}

void ChatThreadState::attachThreadPosition(EndHoldingPosition *position) {
    if (_owner) _owner->attachThreadPosition(position);
}

void ChatThreadState::detachThreadPosition(EndHoldingPosition *position) {
    if (_owner) _owner->detachThreadPosition(position);
}

} // namespace qh
