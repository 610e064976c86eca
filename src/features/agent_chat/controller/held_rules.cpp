/*
 * Decides, without keeping any state, where words typed during a turn go and what is left of them
 * afterwards. The predicates and routeTypedWhileLive choose between steering, holding and sending.
 * nextMessageAfterTurn and restoredComposer merge held content into one message, and
 * splitHeldOnStop sorts it after a stop. The steer functions match pending steers against reported
 * or stored messages by trimmed text, so two steers with the same words count as one.
 */
#include "features/agent_chat/controller/held_rules.h"
#include <QSet>
#include "features/agent_chat/controller/thread_rules.h"

namespace qh::held_rules {

namespace {

// Keeps the first attachment of each URL (as stored); those without a URL are dropped.
void appendUnique(QList<ChatMediaAttachment> &into, QSet<QString> &seen, const QList<ChatMediaAttachment> &from) {
    for (const ChatMediaAttachment &a : from) {
        if (a.url.trimmed().isEmpty() || seen.contains(a.url)) continue;
        seen.insert(a.url);
        into.append(a);
    }
}

} // namespace

// Exact counterpart of mayQueueAsSteer: in a busy open thread attachments lead to holding, and
// plain text may steer. At most one of the two is true, and neither is when nothing runs or no
// thread is open.
bool mayHoldForNextTurn(bool attachmentsPresent, bool threadOpen, bool busy) {
    return busy && attachmentsPresent && threadOpen;
}

bool mayQueueAsSteer(bool attachmentsPresent, bool threadOpen, bool busy) {
    return busy && !attachmentsPresent && threadOpen;
}

bool typedWaitsForTurn(bool bannerRunShownNotStopping, bool localTurnLive) {
    return localTurnLive || bannerRunShownNotStopping;
}

// A message that was steered is already on its way, so that wins even when waits is true;
// otherwise it could go out twice.
TypedRoute routeTypedWhileLive(bool steered, bool waits) {
    if (steered) return TypedRoute::Steer;
    return waits ? TypedRoute::Hold : TypedRoute::Send;
}

// Steers come before held texts, each trimmed and blank ones left out: steers " a " and held "",
// "b" give "a" and "b" on two lines. Attachments alone are enough for a message, whose text is
// then empty. The result carries no conversation id.
std::optional<HeldMessage> nextMessageAfterTurn(const QStringList &steers,
                                                const QList<HeldMessage> &held) {
    QStringList texts;
    for (const QString &s : steers)
        if (!s.trimmed().isEmpty()) texts.append(s.trimmed());
    for (const HeldMessage &h : held)
        if (!h.text.trimmed().isEmpty()) texts.append(h.text.trimmed());
    QList<ChatMediaAttachment> attachments;
    QSet<QString> seen;
    for (const HeldMessage &h : held) appendUnique(attachments, seen, h.mediaAttachments);
    if (texts.isEmpty() && attachments.isEmpty()) return std::nullopt;
    return HeldMessage{texts.join(QLatin1Char('\n')), attachments, QString(), false};
}

HeldMessage restoredComposer(const QList<ChatMediaAttachment> &pending,
                             const QString &composerText, const HeldMessage &held) {
    // The held text was typed first and stays on top; a composer holding only blanks adds no empty
    // line.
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

Json steerMetadata(const QStringList &clientIds) {
    Json m = Json::object();
    m["steer"] = true;
    // The key is left out altogether when there are no ids, instead of being sent as an empty
    // array.
    if (!clientIds.isEmpty()) {
        Json ids = Json::array();
        for (const QString &id : clientIds) ids.push_back(id.toStdString());
        m["steerClientIds"] = ids;
    }
    return m;
}

// Starts from the pending texts and adds each one it lets through, so repeats within the report
// are dropped too. Reported "a", "b", "b" with "a" pending gives just "b".
QStringList steersFromElsewhere(const QStringList &reported, const QStringList &pending) {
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

// A steer counts as delivered once a stored user message has the same trimmed text. The ones kept
// come back in their order and untrimmed.
QStringList steersStillPending(const QStringList &pending, const QList<AgentChatMessage> &stored) {
    QSet<QString> said;
    for (const AgentChatMessage &m : stored)
        if (m.role == QLatin1String("user")) said.insert(m.content.trimmed());
    QStringList out;
    for (const QString &p : pending)
        if (!said.contains(p.trimmed())) out.append(p);
    return out;
}

// Unlike steersStillPending, this needs a stored user message explicitly marked not_read; a steer
// that is not stored at all is not returned.
QStringList steersNotRead(const QStringList &pending, const QList<AgentChatMessage> &stored) {
    QSet<QString> unread;
    for (const AgentChatMessage &m : stored) {
        if (m.role != QLatin1String("user") || !m.metadata || !m.metadata->is_object()) continue;
        const auto it = m.metadata->find("steerState");
        // The type is tested first because get throws on a value that is not a string.
        if (it != m.metadata->end() && it->is_string() && it->get<std::string>() == "not_read")
            unread.insert(m.content.trimmed());
    }
    QStringList out;
    for (const QString &p : pending)
        if (unread.contains(p.trimmed())) out.append(p);
    return out;
}

// Both lists keep the order of typing. A message marked nextTurn but typed in another thread goes
// to the rest.
std::pair<QList<HeldMessage>, QList<HeldMessage>> splitHeldOnStop(const QList<HeldMessage> &held,
                                                                  const QString &threadId) {
    QList<HeldMessage> next, rest;
    for (const HeldMessage &h : held) {
        if (h.nextTurn && thread_rules::isSameThread(h.conversationId, threadId)) next.append(h);
        else rest.append(h);
    }
    return {next, rest};
}

} // namespace qh::held_rules
