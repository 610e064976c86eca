/*
 * Turns activity cards whose run needs input into pending question gates for one thread. Cards are
 * matched by conversation, then filtered by run state and by the ids to leave out, and the gates
 * come back sorted by the time they were asked. The inputs are only read, so each call builds a
 * new list from scratch.
 */
#include "features/agent_chat/turn/steps/waiting_job_questions.h"

#include <algorithm>
#include "platform/text/text_forms.h"
#include "services/ai/events/flow_gate_event.h"

namespace qh {

namespace {

// A value as text: texts as they are, numbers and other scalars in their plain form.
QString wjqText(const std::optional<Json> &v) {
    if (!v || v->is_null()) return {};
    if (v->is_string()) return QString::fromStdString(v->get<std::string>());
    return platform::text::defaultText(*v);
}

} // namespace

std::optional<platform::Timestamp> WaitingJobQuestions::askedAt(const WaitingCard &card) {
    // The time given by the run wins. A missing, blank or unparsable one falls back to the moment
    // the card began waiting, which may itself be absent.
    const QString asked = wjqText(card.askedAt).trimmed();
    if (!asked.isEmpty())
        if (const auto t = platform::text::parseIso(asked)) return t;
    return card.waitingSince;
}

QList<std::shared_ptr<const FlowGateEvent>> WaitingJobQuestions::questionsFor(const QString &threadId,
                                                                               const QSet<QString> &leaveOut,
                                                                               const QList<WaitingCard> &cards,
                                                                               const ConversationIdFor &conversationIdFor) {
    // Both sides of the comparison go through the same mapping, so an app id on one side still
    // matches its stored form on the other. With no mapping function the ids are compared as they
    // are.
    const auto mapped = [&](const QString &id) { return conversationIdFor ? conversationIdFor(id) : id; };
    const QString thread = mapped(threadId.trimmed());
    QList<std::shared_ptr<const FlowGateEvent>> out;
    for (const WaitingCard &card : cards) {
        QString conversation = wjqText(card.conversationId);
        if (conversation.isEmpty()) conversation = card.runConversationId;
        conversation = conversation.trimmed();
        if (conversation.isEmpty() || mapped(conversation) != thread) continue;
        if (card.runStatus != QLatin1String("needs_input")) continue;
        // An empty phase is accepted, so a run that reports only its status still counts; a phase
        // that is given must say that it waits for the user.
        if (!card.runPhase.isEmpty() && card.runPhase != QLatin1String("waiting_for_user")) continue;
        if (leaveOut.contains(card.id)) continue;
        auto gate = std::make_shared<FlowGateEvent>();
        gate->status = QStringLiteral("pending");
        gate->flow = QStringLiteral("editor-review");
        gate->brief = card.needs && card.needs->is_string() ? QString::fromStdString(card.needs->get<std::string>()).trimmed()
                                                            : QString();
        gate->activityId = card.id;
        const QString question = wjqText(card.questionId).trimmed();
        // Left unset when blank, so a reader can tell a missing question id from a real one.
        if (!question.isEmpty()) gate->questionId = question;
        gate->editor = QStringLiteral("primary");
        gate->options = card.askedOptions;
        gate->askedAt = askedAt(card);
        gate->kind = QStringLiteral("question");
        out << gate;
    }
    // Gates without a time come first, then the oldest: none, 10:00, 10:05. Two without a time
    // compare as equal and keep the order of their cards.
    std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) {
        if (!a->askedAt) return bool(b->askedAt);
        return b->askedAt && *a->askedAt < *b->askedAt;
    });
    return out;
}

} // namespace qh
