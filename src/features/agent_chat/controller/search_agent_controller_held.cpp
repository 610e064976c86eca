/*
 * Decides what becomes of words typed while a turn was running: steers meant for that turn, and
 * held messages meant for after it. When the turn ends they are combined and sent as the next
 * turn, with some patience for the old one to finish; when it is stopped they go back to the
 * composer, apart from those to be sent next. A steer the turn did take in splits the reply, so
 * that it stands between the words before and after it.
 */
#include <QSet>
#include "features/agent_chat/controller/held_rules.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "platform/async/fire_and_forget.h"
#include "services/chat/thread_documents.h"

namespace qh {

void SearchAgentController::_sendUndeliveredSteersNext(bool includeSteers) {
    const auto combined = held_rules::nextMessageAfterTurn(includeSteers ? _pendingSteers.value() : QStringList(), _heldMessages);
    if (includeSteers) _pendingSteers = QStringList();
    // Read before the list is cleared below. With steers alone there is no held message to name a
    // thread, and the id stays empty.
    const QString conversationId = _heldMessages.isEmpty() ? QString() : _heldMessages.first().conversationId;
    setHeldMessages({});
    if (!combined) return;
    platform::fireAndForget(sendNextTurnAttempts(*combined, conversationId), QStringLiteral("[SearchAgent] next turn"));
}

QCoro::Task<> SearchAgentController::sendNextTurnAttempts(HeldMessage combined, QString conversationId) {
    QPointer<SearchAgentController> self(this);
    // Zero is included, so there is one attempt more than NextTurnRetries: a value of 2 gives
    // rounds 2, 1 and 0, each after a delay.
    for (int retriesLeft = NextTurnRetries; retriesLeft >= 0; --retriesLeft) {
        co_await platform::sleep(NextTurnAttemptDelay);
        if (!self || _closed) co_return;
        // Another turn is running elsewhere, so the message goes to the end of the held list to
        // wait for it.
        if (_remoteTurnLive) {
            QList<HeldMessage> held = _heldMessages;
            held.append(HeldMessage{combined.text, combined.mediaAttachments, conversationId, false});
            setHeldMessages(std::move(held));
            co_return;
        }
        if (!_live->_isLoading && !_live->_isStreaming) {
            co_await submitQuery(combined.text, combined.mediaAttachments);
            co_return;
        }
    }
    // The turn never ended in time: the message goes back to the person, not lost.
    QList<HeldMessage> held = _heldMessages;
    held.append(combined);
    setHeldMessages(std::move(held));
    _recoverUndeliveredSteers();
}

void SearchAgentController::_recoverUndeliveredSteers(bool sendNextTurn) {
    const QString threadId = sendNextTurn && _currentConversation ? _currentConversation->id : QString();
    auto [next, rest] = held_rules::splitHeldOnStop(_heldMessages, threadId);
    // With nothing to send next, the whole held list returns to the composer along with the
    // steers.
    QList<HeldMessage> held = next.isEmpty() ? _heldMessages : rest;
    const auto combined = held_rules::nextMessageAfterTurn(_pendingSteers, held);
    _pendingSteers = QStringList();
    setHeldMessages({});
    if (combined) {
        const HeldMessage restored = held_rules::restoredComposer(_composer->_pendingImageAttachments, _composer->_composerText, *combined);
        _composer->_composerText = restored.text;
        _composer->setPendingImageAttachments(restored.mediaAttachments);
        emit updated();
    }
    if (!next.isEmpty()) {
        // Put back after the list was cleared, because the call below reads it from there. It
        // passes false since the steers have already gone to the composer.
        setHeldMessages(next);
        _sendUndeliveredSteersNext(false);
    }
}

void SearchAgentController::_applySteerSplit(const QString &text, const QStringList &clientIds) {
    if (!_currentConversation) return;
    QString steer = _pendingSteers.value().join(QLatin1Char('\n')).trimmed();
    if (steer.isEmpty()) steer = text.trimmed();
    if (steer.isEmpty()) return;
    // Text still waiting to be drawn is flushed and the reply so far becomes a message first, so
    // the steer is appended after the words that came before it.
    _flushChunkUi();
    _ensureAssistantMessage();
    const AgentChatMessage message = withUniqueId(
        *_currentConversation,
        AgentChatConversation::createMessage(steer, _currentConversation->id, held_rules::steerMetadata(clientIds), QStringLiteral("user")));
    // A copy of the thread: its agent, surface and other fields go on to the next save.
    QList<AgentChatMessage> messages = _currentConversation->messages;
    messages.append(message);
    _turnPromptId = message.id;
    setCurrentConversation(_currentConversation->copyWith(std::nullopt, std::nullopt, platform::now(), messages));
    _pendingSteers = QStringList();
    // What streams from here on belongs to a new reply below the steer, so the live text, events
    // and text offset start over.
    _live->_streamingText = QString();
    _live->_responseText = QString();
    _live->setStreamingEvents({});
    _textInEventsUpTo = 0;
    emit updated();
}

} // namespace qh
