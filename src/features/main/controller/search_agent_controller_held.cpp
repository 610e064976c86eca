/*
 * Decides what becomes of messages written while a turn was running: steers waiting in
 * _pendingSteers and whole messages waiting in _heldMessages. When the turn is over, they are
 * merged into one message that is either submitted as the next turn or put back into the composer.
 * The static helpers work from their arguments, while the later methods move the shared lists,
 * emptying them before the merged message goes on so that it is not handled twice. A steer taken
 * up during the turn instead splits the conversation at that point.
 */
#include <QSet>
#include "features/main/controller/search_agent_controller.h"
#include "platform/async/fire_and_forget.h"
#include "services/chat/thread_documents.h"

namespace qh {

namespace {

// Keeps the first attachment of each URL (as stored); those without a URL are dropped.
void heldAppendUnique(QList<ChatMediaAttachment> &into, QSet<QString> &seen, const QList<ChatMediaAttachment> &from) {
    // The caller's seen set carries over between calls, so a URL is kept once across all the lists
    // it passes in.
    for (const ChatMediaAttachment &a : from) {
        if (a.url.trimmed().isEmpty() || seen.contains(a.url)) continue;
        seen.insert(a.url);
        into.append(a);
    }
}

} // namespace

// Steers come before held messages, each trimmed and on its own line, and blank ones are skipped:
// steers {"a", " "} and held {"b"} give "a\nb". Attachments alone are enough for a message;
// nullopt means there was neither text nor a usable attachment.
std::optional<HeldMessage> SearchAgentController::nextMessageAfterTurn(const QStringList &steers,
                                                                        const QList<HeldMessage> &held) {
    QStringList texts;
    for (const QString &s : steers)
        if (!s.trimmed().isEmpty()) texts.append(s.trimmed());
    for (const HeldMessage &h : held)
        if (!h.text.trimmed().isEmpty()) texts.append(h.text.trimmed());
    QList<ChatMediaAttachment> attachments;
    QSet<QString> seen;
    for (const HeldMessage &h : held) heldAppendUnique(attachments, seen, h.mediaAttachments);
    if (texts.isEmpty() && attachments.isEmpty()) return std::nullopt;
    return HeldMessage{texts.join(QLatin1Char('\n')), attachments, QString(), false};
}

// The held text was written first, so it goes above what is being typed: held "one" and composer
// "two" give "one\ntwo". A blank composer adds no trailing line break.
HeldMessage SearchAgentController::restoredComposer(const QList<ChatMediaAttachment> &pending,
                                                    const QString &composerText, const HeldMessage &held) {
    const QString text = composerText.trimmed().isEmpty() ? held.text : held.text + QLatin1Char('\n') + composerText;
    QList<ChatMediaAttachment> attachments;
    QSet<QString> seen;
    // The first of each URL wins, without dropping attachments that have none.
    for (const auto *list : {&held.mediaAttachments, &pending}) {
        for (const ChatMediaAttachment &a : *list) {
            if (seen.contains(a.url)) continue;
            seen.insert(a.url);
            attachments.append(a);
        }
    }
    return HeldMessage{text, attachments, QString(), false};
}

// The steerClientIds key is left out, not stored as an empty array, when there are no ids.
Json SearchAgentController::steerMetadata(const QStringList &clientIds) {
    Json m = Json::object();
    m["steer"] = true;
    if (!clientIds.isEmpty()) {
        Json ids = Json::array();
        for (const QString &id : clientIds) ids.push_back(id.toStdString());
        m["steerClientIds"] = ids;
    }
    return m;
}

// Returns the reported steers that this controller does not have pending. Accepted texts join the
// taken set too, so repeats collapse: reported {"a ", "b", "b"} with pending {"a"} gives {"b"}.
QStringList SearchAgentController::steersFromElsewhere(const QStringList &reported, const QStringList &pending) {
    QSet<QString> taken;
    for (const QString &p : pending) taken.insert(p.trimmed());
    QStringList out;
    for (const QString &r : reported) {
        const QString t = r.trimmed();
        if (t.isEmpty() || taken.contains(t)) continue;
        taken.insert(t);
        out.append(t);
    }
    return out;
}

// A pending steer counts as delivered once a stored user message has the same trimmed text. The
// rest come back in their order, untrimmed.
QStringList SearchAgentController::steersStillPending(const QStringList &pending, const QList<AgentChatMessage> &stored) {
    QSet<QString> said;
    for (const AgentChatMessage &m : stored)
        if (m.role == QLatin1String("user")) said.insert(m.content.trimmed());
    QStringList out;
    for (const QString &p : pending)
        if (!said.contains(p.trimmed())) out.append(p);
    return out;
}

// Stricter than steersStillPending: a steer is returned here if a stored user message with its
// text is marked not_read, so one that is missing from the stored messages is left out.
QStringList SearchAgentController::steersNotRead(const QStringList &pending, const QList<AgentChatMessage> &stored) {
    QSet<QString> unread;
    for (const AgentChatMessage &m : stored) {
        if (m.role != QLatin1String("user") || !m.metadata || !m.metadata->is_object()) continue;
        const auto it = m.metadata->find("steerState");
        // The type check must come before get, which throws on a value that is not a string.
        if (it != m.metadata->end() && it->is_string() && it->get<std::string>() == "not_read")
            unread.insert(m.content.trimmed());
    }
    QStringList out;
    for (const QString &p : pending)
        if (unread.contains(p.trimmed())) out.append(p);
    return out;
}

// The first list holds the messages marked for the next turn of this thread, the second all
// others; both keep the order of held.
std::pair<QList<HeldMessage>, QList<HeldMessage>> SearchAgentController::splitHeldOnStop(const QList<HeldMessage> &held,
                                                                                         const QString &threadId) {
    QList<HeldMessage> next, rest;
    for (const HeldMessage &h : held) {
        if (h.nextTurn && isSameThread(h.conversationId, threadId)) next.append(h);
        else rest.append(h);
    }
    return {next, rest};
}

void SearchAgentController::_sendUndeliveredSteersNext(bool includeSteers) {
    // The merged message and the conversation id must both be taken before the lists are emptied
    // below. With includeSteers false, the pending steers stay where they are.
    const auto combined = nextMessageAfterTurn(includeSteers ? _pendingSteers.value() : QStringList(), _heldMessages);
    if (includeSteers) _pendingSteers = QStringList();
    const QString conversationId = _heldMessages.isEmpty() ? QString() : _heldMessages.first().conversationId;
    setHeldMessages({});
    if (!combined) return;
    platform::fireAndForget(sendNextTurnAttempts(*combined, conversationId), QStringLiteral("[SearchAgent] next turn"));
}

// The parameters are taken by value so that the coroutine owns them after the caller has returned.
QCoro::Task<> SearchAgentController::sendNextTurnAttempts(HeldMessage combined, QString conversationId) {
    QPointer<SearchAgentController> self(this);
    // Counts down to zero inclusive, so there is one attempt more than NextTurnRetries: a value of
    // 2 would give three, each after a delay.
    for (int retriesLeft = NextTurnRetries; retriesLeft >= 0; --retriesLeft) {
        co_await platform::sleep(NextTurnAttemptDelay);
        // The controller may have been destroyed or closed during the sleep, so this check comes
        // before any member is used.
        if (!self || _closed) co_return;
        // While a remote turn is live, the message goes back to the held list with its
        // conversation id instead of being submitted.
        if (_remoteTurnLive) {
            QList<HeldMessage> held = _heldMessages;
            held.append(HeldMessage{combined.text, combined.mediaAttachments, conversationId, false});
            setHeldMessages(std::move(held));
            co_return;
        }
        if (!_isLoading && !_isStreaming) {
            co_await submitQuery(combined.text, combined.mediaAttachments);
            co_return;
        }
    }
    // The turn never ended in time: the message goes back to the person, not lost.
    QList<HeldMessage> held = _heldMessages;
    // It has to be in _heldMessages first, because _recoverUndeliveredSteers builds the restored
    // text from that list.
    held.append(combined);
    setHeldMessages(std::move(held));
    _recoverUndeliveredSteers();
}

// Puts undelivered text back into the composer. With sendNextTurn and an open conversation,
// messages marked for that thread's next turn are set aside and sent instead.
void SearchAgentController::_recoverUndeliveredSteers(bool sendNextTurn) {
    const QString threadId = sendNextTurn && _currentConversation ? _currentConversation->id : QString();
    auto [next, rest] = splitHeldOnStop(_heldMessages, threadId);
    QList<HeldMessage> held = next.isEmpty() ? _heldMessages : rest;
    const auto combined = nextMessageAfterTurn(_pendingSteers, held);
    _pendingSteers = QStringList();
    setHeldMessages({});
    if (combined) {
        const HeldMessage restored = restoredComposer(_pendingImageAttachments, _composerText, *combined);
        _composerText = restored.text;
        setPendingImageAttachments(restored.mediaAttachments);
        emit updated();
    }
    if (!next.isEmpty()) {
        // The lists were emptied above, so the messages set aside must be held again for the send
        // to find them. False is passed because the steers have already gone to the composer.
        setHeldMessages(next);
        _sendUndeliveredSteersNext(false);
    }
}

// Closes the reply so far and adds the steer as a user message after it, so that later output is
// gathered afresh.
void SearchAgentController::_applySteerSplit(const QString &text, const QStringList &clientIds) {
    if (!_currentConversation) return;
    // Pending steers win over the passed text, which is used when none are pending. With both
    // blank, nothing is split.
    QString steer = _pendingSteers.value().join(QLatin1Char('\n')).trimmed();
    if (steer.isEmpty()) steer = text.trimmed();
    if (steer.isEmpty()) return;
    // These two calls must run before the user message is appended and before the streaming fields
    // below are emptied.
    _flushChunkUi();
    _ensureAssistantMessage();
    const AgentChatMessage message = withUniqueId(
        *_currentConversation,
        AgentChatConversation::createMessage(steer, _currentConversation->id, steerMetadata(clientIds), QStringLiteral("user")));
    // A copy of the thread: its agent, surface and other fields go on to the next save.
    QList<AgentChatMessage> messages = _currentConversation->messages;
    messages.append(message);
    setCurrentConversation(_currentConversation->copyWith(std::nullopt, std::nullopt, platform::now(), messages));
    _pendingSteers = QStringList();
    _streamingText = QString();
    _responseText = QString();
    setStreamingEvents({});
    _textInEventsUpTo = 0;
    emit updated();
}

} // namespace qh
