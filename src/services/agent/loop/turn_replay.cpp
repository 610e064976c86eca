/*
 * Builds what the model sees of a thread's past: recent messages unchanged, older ones condensed
 * into a single message. windowStart picks the split, replayedHistory puts the condensed message
 * ahead of the window, and earlierInThisConversation writes it under separate budgets for the
 * person's words and the replies. historyContentWithMedia stands apart and adds a message's usable
 * media links to its text. The functions keep no state, so the same input gives the same replay.
 */
#include "services/agent/loop/turn_replay.h"
#include "platform/json_fields.h"

#include <QStringList>
#include "services/agent/loop/transcript_text.h"

namespace qh {

namespace {

using T = TranscriptText;

constexpr qsizetype PersonCut = 600;
constexpr qsizetype ReplyCut = 160;
constexpr int AlwaysKeptPerson = 6;
// Covers the person's first messages as well as the late ones; what the first ones use is no
// longer there for the rest.
constexpr qsizetype kReplayPersonBudget = 6000;
constexpr qsizetype ReplyBudget = 2400;
constexpr int MaxMediaEntries = 12;

// Takes the half-open range [from, to) without checking it; callers pass bounds that lie within
// the list.
Json slice(const Json &list, qsizetype from, qsizetype to) {
    Json out = Json::array();
    for (qsizetype i = from; i < to; ++i) out.push_back(list[static_cast<size_t>(i)]);
    return out;
}

bool startsWithWebLink(const QString &link) {
    return link.startsWith(QLatin1String("http://")) || link.startsWith(QLatin1String("https://"));
}

bool holdsSpace(const QString &text) {
    for (QChar c : text)
        if (T::isSpace(c)) return true;
    return false;
}

} // namespace

// The start moves in whole steps, so the replayed beginning stays the same for several messages in
// a row. With keep 20 and step 10, counts up to 30 give 0, 31 to 39 give 10, and 40 to 49 give 20.
// Once it moves, the window holds at least keep and fewer than keep + step messages.
qsizetype TurnReplay::windowStart(qsizetype n, int keep, int step) {
    if (keep < 0 || step < 1 || n <= qsizetype(keep) + step) return 0;
    return step * ((n - keep) / step);
}

Json TurnReplay::stableHistoryWindow(const Json &messages, int historyKeep, int historyStep) {
    if (!messages.is_array()) return Json::array();
    const auto n = static_cast<qsizetype>(messages.size());
    return slice(messages, windowStart(n, historyKeep, historyStep), n);
}

Json TurnReplay::replayedHistory(const Json &messages, int historyKeep, int historyStep) {
    if (!messages.is_array()) return Json::array();
    const auto n = static_cast<qsizetype>(messages.size());
    const qsizetype start = windowStart(n, historyKeep, historyStep);
    // Nothing lies before the window, so no condensed message is added.
    if (start == 0) return messages;
    Json out = Json::array();
    out.push_back(earlierInThisConversation(slice(messages, 0, start)));
    for (qsizetype i = start; i < n; ++i) out.push_back(messages[static_cast<size_t>(i)]);
    return out;
}

Json TurnReplay::earlierInThisConversation(const Json &earlier) {
    QStringList person, replies;
    // Counts all entries, also those skipped below for having no text or another role.
    const auto given = earlier.is_array() ? earlier.size() : 0;
    if (earlier.is_array()) {
        for (const Json &m : earlier) {
            const QString text = T::trim(T::messageText(m));
            if (text.isEmpty()) continue;
            const QString role = json::string(m, "role");
            if (role == QLatin1String("user")) person << T::squash(text, PersonCut);
            else if (role == QLatin1String("assistant")) replies << T::squash(text, ReplyCut);
        }
    }

    // The person's first messages always stay; then the newest ones while they fit.
    qsizetype used = 0;
    for (qsizetype i = 0; i < person.size() && i < AlwaysKeptPerson; ++i) used += person[i].size();
    // Starting at the size means that no late message stays until the loop finds one that fits.
    qsizetype firstKeptLate = person.size();  // index of the oldest late message that stays
    for (qsizetype i = person.size() - 1; i >= AlwaysKeptPerson; --i) {
        // Stops at the first message that does not fit instead of trying older, shorter ones, so
        // the gap stays in one piece and one line can describe it. With 20 messages of 600
        // characters, the first six use 3600, four late ones fill the budget to 6000, and ten are
        // left out.
        if (used + person[i].size() > kReplayPersonBudget) break;
        used += person[i].size();
        firstKeptLate = i;
    }
    // With fewer than six messages the difference is negative, hence the floor of zero.
    const qsizetype leftOut = std::max<qsizetype>(0, firstKeptLate - AlwaysKeptPerson);

    qsizetype replySum = 0;
    qsizetype firstKeptReply = replies.size();
    for (qsizetype i = replies.size() - 1; i >= 0; --i) {
        replySum += replies[i].size();
        // Replies have no protected first ones; at 160 characters each, the newest 15 fit.
        if (replySum > ReplyBudget) break;
        firstKeptReply = i;
    }

    QStringList lines;
    // turn_guards::personsWordsOf recognises this message by its opening words and drops it, so
    // the two texts must change together.
    lines << QStringLiteral("EARLIER IN THIS CONVERSATION: %1 earlier messages are not shown in full any more.")
                 .arg(given);
    if (!person.isEmpty()) {
        lines << QStringLiteral("What the person told you then, in their own words. Any rule, fact, name, number or "
                                "decision in it still stands:");
        for (qsizetype i = 0; i < person.size(); ++i) {
            if (i >= AlwaysKeptPerson && i < firstKeptLate) {
                // The gap line is written once, at the first index left out.
                if (i == AlwaysKeptPerson)
                    lines << QStringLiteral("…(%1 of their messages from the middle of the conversation are left out here)")
                                 .arg(leftOut);
                continue;
            }
            lines << QStringLiteral("- ") + person[i];
        }
    }
    if (firstKeptReply < replies.size()) {
        lines << QStringLiteral("What you said and did then, in short (oldest first):");
        if (firstKeptReply > 0) lines << QStringLiteral("…(%1 earlier replies left out)").arg(firstKeptReply);
        for (qsizetype i = firstKeptReply; i < replies.size(); ++i) lines << QStringLiteral("- ") + replies[i];
    }
    Json message = Json::object();
    message["role"] = "user";
    message["content"] = toStd(lines.join(QLatin1Char('\n')));
    return message;
}

QString TurnReplay::historyContentWithMedia(const QString &text, bool isPerson, const Json &media) {
    QStringList entries;
    if (media.is_array()) {
        for (const Json &entry : media) {
            // Counts accepted entries, so skipped ones do not use up the limit.
            if (entries.size() >= MaxMediaEntries) break;
            const QString link = T::trim(json::string(entry, "url"));
            // The links are written into plain text with blanks and commas around them, so one
            // with a space inside could not be told from its surroundings.
            if (!startsWithWebLink(link) || holdsSpace(link)) continue;
            if (json::isTrue(entry, "local_only") || json::isTrue(entry, "expired")) continue;
            QString kind = T::trim(json::string(entry, "type"));
            if (kind.isEmpty()) kind = QStringLiteral("file");
            // The title is put in double quotes below; its own become single so that they cannot
            // close it early.
            QString title = T::collapse(json::string(entry, "title").replace(QLatin1Char('"'), QLatin1Char('\'')));
            title = title.left(80);
            if (title.isEmpty()) title = QStringLiteral("attachment");
            entries << kind + QStringLiteral(" \"") + title + QStringLiteral("\" ") + link;
        }
    }
    const QString body = T::trim(text);
    if (entries.isEmpty()) return body;
    const QString joined = entries.join(QStringLiteral(", "));
    if (!body.isEmpty()) {
        return body + QStringLiteral("\n\n[") +
               (isPerson ? QStringLiteral("Attached to this message") : QStringLiteral("Made in this reply")) +
               QStringLiteral(", still available by these links: ") + joined + QLatin1Char(']');
    }
    // Without text the bracket is the whole message, such as one beginning [Sent image "Cat" for
    // the person.
    return (isPerson ? QStringLiteral("[Sent ") : QStringLiteral("[Made ")) + joined + QLatin1Char(']');
}

} // namespace qh
