/*
 * Finds the fatal error a stored reply ended with and words it for people and for the model.
 * reasonOf gives the raw text, and historyText needs it raw: it strips exactly that text from the
 * reply's end and only then shortens it through readable for the note.
 */
#include "services/chat/failed_reply.h"

#include "platform/json_fields.h"
#include "services/agent/runs/turn_stopped.h"
#include "services/chat/agent_chat_message.h"

namespace qh {

std::optional<QString> FailedReply::reasonOf(const AgentChatMessage &message) {
    if (message.role == QLatin1String("user") || !message.streamingEvents) return std::nullopt;
    // Read from the newest event back, and the first error met decides: if that one is non-fatal,
    // empty or the stop word, an older fatal error is not looked for.
    for (auto it = message.streamingEvents->crbegin(); it != message.streamingEvents->crend(); ++it) {
        if (json::string(*it, "type") != u"error") continue;
        const QString reason = json::string(*it, "message").trimmed();
        // A stop by the person is stored as a non-fatal error with the stop word.
        if (!json::isTrue(*it, "isFatal") || reason.isEmpty() || reason == TurnStopped::word()) return std::nullopt;
        return reason;
    }
    return std::nullopt;
}

QString FailedReply::historyText(const QString &content, const QString &reason, const QString &shown) {
    QString said = content.trimmed();
    if (said.endsWith(reason)) said = said.left(said.size() - reason.size()).trimmed();
    // A reply that was only the shown sentence counts as nothing said, so the model gets the note
    // alone.
    if (said == shown.trimmed()) said.clear();
    const QString words = readable(reason);
    const QString note = QStringLiteral("[This reply failed with an error and was not given: %1]").arg(words);
    return said.isEmpty() ? note : said + QStringLiteral("\n\n[The rest of this reply was cut off by an error: %1]").arg(words);
}

namespace {

// The words of an error body, as servers and providers nest them.
QString wordsOfBody(const Json &body) {
    if (body.is_string()) return json::string(&body).trimmed();
    if (!body.is_object()) return {};
    // Inner bodies win over the outer "message", and one without words passes on to the next key:
    // {"error":{"message":"busy"},"message":"failed"} gives "busy".
    for (const char *key : {"detail", "error", "failure"})
        if (const Json *inner = json::member(body, key)) {
            if (QString words = wordsOfBody(*inner); !words.isEmpty()) return words;
        }
    return json::string(body, "message").trimmed();
}

} // namespace

QString FailedReply::readable(const QString &reason) {
    const qsizetype start = reason.indexOf(u'{');
    // A brace inside ordinary prose is no body: without a closing brace at the end the reason
    // stays whole.
    if (start < 0 || !reason.trimmed().endsWith(u'}')) return reason;
    const Json body = parseJson(reason.mid(start).toUtf8());
    const QString words = body.is_discarded() ? QString() : wordsOfBody(body);
    if (words.isEmpty()) return reason;
    const QString lead = reason.left(start).trimmed();
    return lead.isEmpty() ? words : lead + u' ' + words;
}

} // namespace qh
