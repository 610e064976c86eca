/*
 * Compares the thread on screen with its stored copy to decide which messages to show, where a
 * reply belongs and whether the stored side has caught up. Slots read from message ids settle the
 * order where both sides have them; otherwise timestamps, counts or the words themselves decide.
 * replyPlaceFor ties a reply to its prompt through the metadata, and serverHoldsCurrentTurn relies
 * on it when another message from the person follows the prompt. Arguments are left unchanged, and
 * only readInFlightMarker looks beyond them, into the preferences.
 */
#include "features/agent_chat/controller/thread_rules.h"
#include <algorithm>
#include "platform/prefs/prefs.h"
#include "platform/text/ecma_regex.h"
#include "services/chat/thread_documents.h"
#include "services/chat/thread_edits.h"

namespace qh::thread_rules {

namespace {

qsizetype lastUserIndex(const QList<AgentChatMessage> &messages) {
    for (qsizetype i = messages.size() - 1; i >= 0; --i)
        if (messages[i].role == QLatin1String("user")) return i;
    return -1;
}

QString replyAfter(const QList<AgentChatMessage> &messages, qsizetype userIndex) {
    for (qsizetype i = userIndex + 1; i < messages.size(); ++i)
        if (messages[i].role == QLatin1String("assistant") && !messages[i].content.trimmed().isEmpty())
            return messages[i].content.trimmed();
    return {};
}

} // namespace

bool isSameThread(const std::optional<QString> &a, const std::optional<QString> &b) {
    const QString x = a.value_or(QString()).trimmed();
    const QString y = b.value_or(QString()).trimmed();
    // Two missing ids do not match, so a thread without an id is the same as no other.
    if (x.isEmpty() || y.isEmpty()) return false;
    return ThreadDocuments::conversationIdFor(x) == ThreadDocuments::conversationIdFor(y);
}

QString newThreadId(qint64 epochMillis) {
    // For 1700000000000 this gives "chat_8299999999999", and one millisecond later
    // "chat_8299999999998", which sorts first as text. The zero padding keeps the width fixed,
    // without which text order would stop following time.
    return QStringLiteral("chat_") + QString::number(9'999'999'999'999LL - epochMillis).rightJustified(13, QLatin1Char('0'));
}

QString seededTitleSource(const QString &assistantText) {
    const QString text = assistantText.trimmed();
    static const platform::text::EcmaRegex videoName(QStringLiteral(R"re(video\s+"([^"]+)")re"),
                                                     platform::text::EcmaRegex::IgnoreCase);
    // A text such as: Make a video "Sunset" gives "Video Request: Sunset". Blank quotes fall
    // through to the plain text below.
    const auto m = videoName.match(text);
    if (m.hasMatch() && !m.captured(1).trimmed().isEmpty())
        return QStringLiteral("Video Request: ") + m.captured(1).trimmed();
    static const platform::text::EcmaRegex leading(QStringLiteral("^[^A-Za-z0-9]+"));
    return leading.replace(text, QString());
}

QList<AgentChatMessage> mergeServerPage(const QList<AgentChatMessage> &onScreen,
                                        const QList<AgentChatMessage> &page) {
    if (page.isEmpty()) return onScreen;
    // The page's lowest slot: its first message may stand later, after the prompt it answers.
    std::optional<qint64> firstPosition;
    // With slots 4, 3 and 5 in the page the lowest is 3: slots 0 to 2 stay from the screen, and
    // the page replaces the rest.
    for (const AgentChatMessage &m : page)
        if (const auto position = ThreadDocuments::indexOfMessageId(m.id); position && (!firstPosition || *position < *firstPosition))
            firstPosition = position;
    if (!ThreadDocuments::indexOfMessageId(page.first().id)) firstPosition.reset();
    const platform::Timestamp pageStart = page.first().timestamp;
    QList<AgentChatMessage> out;
    for (const AgentChatMessage &m : onScreen) {
        const auto position = ThreadDocuments::indexOfMessageId(m.id);
        if (position) {
            if (!firstPosition || *position < *firstPosition) out.append(m);
        } else if (firstPosition && *firstPosition > 0 && m.timestamp < pageStart) {
            // Written before the page begins, its stored copy is not in the page: it stays, or a
            // long thread would lose its first messages with every page the store sends.
            out.append(m);
        }
    }
    out.append(page);
    return out;
}

namespace {

// Empty for a person's message and for a reply that names no prompt, so compare the result only
// with a non-empty id.
QString repliesTo(const AgentChatMessage &m) {
    if (m.role == QLatin1String("user") || !m.metadata || !m.metadata->is_object()) return {};
    const auto it = m.metadata->find("replyToClientId");
    return it != m.metadata->end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

ReplyPlace replyPlaceFor(const QList<AgentChatMessage> &messages, const QString &promptId) {
    ReplyPlace place;
    place.insertAt = messages.size();
    if (!promptId.isEmpty()) {
        for (qsizetype i = 0; i < messages.size(); ++i) {
            if (messages[i].id == promptId && messages[i].role == QLatin1String("user")) place.promptAt = i;
            else if (repliesTo(messages[i]) == promptId) place.replyAt = i;
        }
        // A reply already tied to the prompt wins over any position, so callers look at replyAt
        // before insertAt.
        if (place.replyAt >= 0) return place;
        if (place.promptAt >= 0) {
            // With prompts p1 and p2 in a row and p1 asked for, insertAt becomes 1, between them.
            // With no later prompt it stays at the end of the list.
            for (qsizetype i = place.promptAt + 1; i < messages.size(); ++i)
                if (messages[i].role == QLatin1String("user")) {
                    place.insertAt = i;
                    break;
                }
            return place;
        }
    }
    if (!messages.isEmpty() && messages.last().role == QLatin1String("assistant")) {
        const QString other = repliesTo(messages.last());
        if (other.isEmpty() || other == promptId) place.replyAt = messages.size() - 1;
    }
    return place;
}

bool shouldRecoverProgress(bool alreadyTakenOver, bool localTurnRunning, bool liveRunElsewhere,
                           platform::Timestamp now, std::optional<platform::Timestamp> progressAt) {
    if (alreadyTakenOver || localTurnRunning || liveRunElsewhere || !progressAt) return false;
    // Exactly 60 seconds of silence is enough; a progress time ahead of now gives a negative gap
    // and does not qualify.
    return now.micros() - progressAt->micros() >= RecoverProgressAfter.count();
}

bool serverHoldsCurrentTurn(const QList<AgentChatMessage> &local,
                            const QList<AgentChatMessage> &stored, const QString &promptId) {
    if (const ReplyPlace here = replyPlaceFor(local, promptId); !promptId.isEmpty() && here.promptAt >= 0 &&
                                                                 here.promptAt != lastUserIndex(local)) {
        if (here.replyAt < 0) return false;
        const ReplyPlace there = replyPlaceFor(stored, promptId);
        // replyPlaceFor may fall back to a last reply that names no prompt, so the link is checked
        // again before that reply counts.
        if (there.replyAt < 0 || repliesTo(stored[there.replyAt]) != promptId) return false;
        const QString reply = stored[there.replyAt].content.trimmed();
        return !reply.isEmpty() && reply == local[here.replyAt].content.trimmed();
    }
    const qsizetype l = lastUserIndex(local);
    const qsizetype s = lastUserIndex(stored);
    if (l < 0 || s < 0) return false;
    if (local[l].content.trimmed() != stored[s].content.trimmed()) return false;
    const auto localSlot = ThreadDocuments::indexOfMessageId(local[l].id);
    const auto storedSlot = ThreadDocuments::indexOfMessageId(stored[s].id);
    // The same words in different slots are different turns, such as "yes" sent at slot 2 and
    // again at slot 6.
    if (localSlot && storedSlot && *localSlot != *storedSlot) return false;
    if (!localSlot) {
        const auto users = [](const QList<AgentChatMessage> &list) {
            return std::count_if(list.begin(), list.end(), [](const AgentChatMessage &m) { return m.role == QLatin1String("user"); });
        };
        // Without a local slot, the number of prompts tells repeats apart: if "continue" was sent
        // twice and only one is stored, the stored match is the earlier one.
        if (users(stored) < users(local)) return false;
    }
    const QString storedReply = replyAfter(stored, s);
    // An empty stored reply does not count, and the texts must agree after trimming, so a partial
    // stored reply is not taken for the finished one.
    return !storedReply.isEmpty() && storedReply == replyAfter(local, l);
}

bool serverHasNewerMessages(const AgentChatConversation &open, const AgentChatConversation &stored) {
    if (stored.messages.isEmpty()) return false;
    if (open.messages.isEmpty()) return true;
    const auto position = ThreadDocuments::indexOfMessageId(stored.messages.last().id);
    const auto slot = ThreadEdits::slotOf(open.id, open.messages.last());
    // Equal slots mean nothing newer is stored; the counts below decide only when either slot is
    // unknown.
    if (position && slot) return *slot < *position;
    const qint64 storedCount = stored.messageCount.value_or(stored.messages.size());
    return open.messages.size() < storedCount;
}

QString inFlightPrefsKey(const QString &uid) { return QStringLiteral("agent_inflight_") + uid; }

Json readInFlightMarker(const QString &uid) {
    const auto raw = platform::prefs::Prefs::instance().getString(inFlightPrefsKey(uid));
    if (!raw || raw->isEmpty()) return Json::object();
    // With exceptions turned off, broken text parses to a discarded value, which is not an object
    // and so ends as the empty marker.
    const Json parsed = Json::parse(raw->toStdString(), nullptr, false);
    return parsed.is_object() ? parsed : Json::object();
}

} // namespace qh::thread_rules
