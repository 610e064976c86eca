/*
 * Works out what happens around the end of a turn: how a failure is explained, which messages a
 * retry removes, how a stopped reply is closed and what is announced. A retry takes its prompt
 * from failedTurnPrompt or unansweredTailOf style checks on the thread's tail, and planRetry cuts
 * that tail so that droppedByRetry can name what went. For a stop, the words from stillArrivingIn
 * can feed the marker that stoppedReplyText appends. The functions work on copies and leave the
 * lists they are given as they were.
 */
#include "features/agent_chat/controller/turn_rules.h"
#include <QHash>
#include <algorithm>
#include "platform/text/ecma_regex.h"
#include "platform/text/text_forms.h"
#include "services/agent/runs/turn_stopped.h"
#include "services/ai/events/flow_gate_event.h"
#include "services/ai/events/thinking_step_event.h"
#include "services/chat/failed_reply.h"
#include "services/chat/thread_load.h"

namespace qh::turn_rules {

namespace {

// The comparison is case-sensitive: the text arrives lowercased, so the needles must be lower case
// too.
bool errorsContainAny(const QString &text, std::initializer_list<const char *> needles) {
    for (const char *n : needles)
        if (text.contains(QLatin1String(n))) return true;
    return false;
}

} // namespace

QList<ChatMediaAttachment> attachmentsWithUrl(const std::optional<QList<ChatMediaAttachment>> &list) {
    QList<ChatMediaAttachment> out;
    if (!list) return out;
    for (const ChatMediaAttachment &a : *list)
        if (!a.url.trimmed().isEmpty()) out.append(a);
    return out;
}

FailureHelp failureHelp(const QString &sentence, const QString &reason, const std::optional<QString> &failureCode) {
    FailureHelp help;
    const QString detail = FailedReply::readable(reason).trimmed();
    // The detail stays empty when it would repeat the sentence, but the checks below still read
    // the full reason.
    if (detail != sentence.trimmed()) help.detail = detail;
    const QString lower = detail.toLower();
    const QString code = failureCode.value_or(QString());
    if (isKeyRefused(std::nullopt, failureCode, lower)) {
        help.retryLabel = QStringLiteral("Try again after checking the key");
    } else if (errorsContainAny(lower, {"too long for the model's context window", "context_length_exceeded"})) {
        help.retryLabel = QStringLiteral("Start a new chat with this message");
        help.newChat = true;
    } else {
        help.retryLabel = QStringLiteral("Try again");
    }
    return help;
}

QString failedTurnPrompt(const QList<AgentChatMessage> &messages) {
    if (messages.size() < 2) return {};
    const AgentChatMessage &reply = messages.last();
    const AgentChatMessage &asked = messages[messages.size() - 2];
    // Only the last two messages are looked at, so a failure followed by anything else gives no
    // prompt.
    if (reply.role != QLatin1String("assistant") || !FailedReply::reasonOf(reply)) return {};
    return asked.role == QLatin1String("user") ? asked.content.trimmed() : QString();
}

RetryPlan planRetry(const QList<AgentChatMessage> &messages,
                    const QString &prompt,
                    const QList<ChatMediaAttachment> &fallback) {
    QList<AgentChatMessage> kept = messages;
    const auto isPrompt = [&](const AgentChatMessage &m) {
        // Only the message side is trimmed, so the prompt must arrive already trimmed or nothing
        // matches.
        return m.role == QLatin1String("user") && m.content.trimmed() == prompt;
    };
    if (!kept.isEmpty() && kept.last().role == QLatin1String("assistant")) {
        // An empty reply goes whatever came before it; one with text goes only when it answers
        // this prompt, so a reply to another message survives.
        if (kept.last().content.isEmpty() || (kept.size() >= 2 && isPrompt(kept[kept.size() - 2]))) kept.removeLast();
    }
    QList<ChatMediaAttachment> taken;
    if (!kept.isEmpty() && isPrompt(kept.last())) {
        taken = attachmentsWithUrl(kept.last().mediaAttachments);
        kept.removeLast();
    }
    // The message's own attachments come first, and the fallback serves when none of them has a
    // URL.
    return RetryPlan{taken.isEmpty() ? attachmentsWithUrl(fallback) : taken, kept};
}

QList<AgentChatMessage> droppedByRetry(const QList<AgentChatMessage> &messages,
                                       const QList<AgentChatMessage> &kept) {
    if (kept.size() >= messages.size()) return {};
    // Valid because planRetry removes from the end only, so kept is a prefix: with 5 messages and
    // 3 kept, the last 2 are returned.
    return messages.mid(kept.size());
}

std::optional<AgentChatMessage> unansweredTailOf(const QList<AgentChatMessage> &messages,
                                                 bool localTurnLive, bool liveElsewhere,
                                                 platform::Timestamp now) {
    if (localTurnLive || liveElsewhere || messages.isEmpty()) return std::nullopt;
    qsizetype i = messages.size() - 1;
    const AgentChatMessage &last = messages[i];
    // An assistant message with no text, events or media is only a placeholder, so the message
    // before it is judged instead. If the placeholder stands alone, the index drops to -1 and
    // there is no tail.
    if (last.role == QLatin1String("assistant") && last.content.trimmed().isEmpty() &&
        (!last.streamingEvents || last.streamingEvents->isEmpty()) &&
        (!last.mediaAttachments || last.mediaAttachments->isEmpty()))
        --i;
    if (i < 0) return std::nullopt;
    const AgentChatMessage &m = messages[i];
    if (m.role != QLatin1String("user") || ThreadLoad::isSystemTurnStart(m)) return std::nullopt;
    if (m.content.trimmed().isEmpty() && attachmentsWithUrl(m.mediaAttachments).isEmpty()) return std::nullopt;
    // In whole microseconds, 89,999,999 is still too early and 90,000,000 qualifies.
    if (now.micros() - m.timestamp.micros() <= UnansweredAfter.count() - 1) return std::nullopt;
    return m;
}

QString stoppedReplyText(const QString &responseText, const std::optional<QString> &what,
                         const QString &streamingText) {
    // Streamed text is preferred unless it is blank. Trailing space is then removed so the marker
    // follows exactly one blank line.
    QString base = streamingText.trimmed().isEmpty() ? responseText : streamingText;
    while (!base.isEmpty() && base.back().isSpace()) base.chop(1);
    const QString marker = TurnStopped::marker(what);
    if (base.isEmpty()) return marker;
    // Text that already ends with a marker is returned as it is, so sealing a reply twice does not
    // add a second one.
    if (TurnStopped::endsWithMarker(base)) return base;
    return base + QStringLiteral("\n\n") + marker;
}

EventList closeHeldCardsAsStopped(const EventList &events) {
    const auto waiting = [](const AnswerEngineEventPtr &e) {
        auto g = e->as<FlowGateEvent>();
        return g && (g->status == QLatin1String("pending") || g->status == QLatin1String("loading"));
    };
    if (std::none_of(events.begin(), events.end(), waiting)) return events;
    EventList out;
    for (const auto &e : events) {
        if (!waiting(e)) {
            out.append(e);
            continue;
        }
        // The card is copied before its status changes, because the event is held by pointer and
        // other lists may share it.
        auto closed = std::make_shared<FlowGateEvent>(*e->as<FlowGateEvent>());
        closed->status = QStringLiteral("stopped");
        out.append(closed);
    }
    return out;
}

std::optional<QString> stillArrivingIn(const EventList &events) {
    QStringList order;
    QHash<QString, const ThinkingStep *> latest;
    for (const auto &e : events) {
        auto s = e->as<ThinkingStepEvent>();
        if (!s) continue;
        // A step without an id is known by tool and number, such as "search#2". Later events
        // replace the state but keep the first place in the order, so a step that ran and then
        // finished is not reported.
        const QString key = s->step.stepId && !s->step.stepId->isEmpty()
                                ? *s->step.stepId
                                : s->step.tool + QLatin1Char('#') + QString::number(s->step.step);
        if (!latest.contains(key)) order.append(key);
        // The stored pointer leads into the event, so it is valid only while the events list holds
        // that event, which covers this call.
        latest.insert(key, &s->step);
    }
    QList<TurnStopped::Step> running;
    for (const QString &key : order) {
        const ThinkingStep *step = latest.value(key);
        if (step->status == QLatin1String("running")) running.append(TurnStopped::Step{step->tool, std::nullopt});
    }
    return TurnStopped::stillArrivingOf(running);
}

QString announcementBody(const QString &reply) {
    const QString text = reply.trimmed();
    if (text.size() <= AnnounceLimit) return text;
    // A text of 140 is returned whole; one of 141 is cut to 139, leaving room for the ellipsis
    // within the limit.
    QString cut = platform::text::cutUtf16(text, AnnounceLimit - 1);
    while (!cut.isEmpty() && cut.back().isSpace()) cut.chop(1);
    return cut + QStringLiteral("…");
}

bool mayClearProgress(bool saved, bool detachedAndBlank) { return saved || detachedAndBlank; }

} // namespace qh::turn_rules
