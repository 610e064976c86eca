/*
 * Turns a Loop into the short texts and yes/no answers the board shows for it: title, button
 * labels, and the reason archiving is held back. No state is kept between calls, so an answer
 * depends on the card and, for the main button, on the time. A title comes from a chain of
 * sources, the card's own text first and its run's or task's prompt last, and goes through
 * permissionTitle so that a raw tool request reads in words. The label and archive methods are
 * ordered checks in which the first match decides, so their order matters.
 */
#include "services/loops/model/card_presentation.h"

#include <QHash>
#include <QUrl>
#include <QUrlQuery>
#include "services/loops/model/activity_clock.h"
#include "services/loops/model/loop.h"
#include "services/loops/model/card_context.h"
#include "services/loops/model/card_title.h"
#include "platform/json_fields.h"
#include "platform/text/ecma_regex.h"

namespace qh {

namespace {
using platform::text::EcmaRegex;
} // namespace

QString CardPresentation::firstSentence(const QString &text) {
    // The lookbehind keeps the end mark in the sentence, and a mark with no blank after it does
    // not split: "Use v1.2 now. Then stop" gives "Use v1.2 now."
    static const EcmaRegex split(QStringLiteral("\\n|(?<=[.!?])\\s"));
    const EcmaRegex::Match m = split.match(text);
    return (m.hasMatch() ? text.left(m.capturedStart(0)) : text).trimmed();
}

QString CardPresentation::cut(const QString &text) {
    if (text.size() <= TitleLimit) return text;
    // Three places are given up but "…" fills only one, so a cut title has at most 118 characters.
    QString head = text.left(TitleLimit - 3);
    while (!head.isEmpty() && head.back().isSpace()) head.chop(1);
    return head + QStringLiteral("…");
}

QString CardPresentation::_title(const Loop &card) {
    // Every title reads a raw tool request in words, a plain card's too.
    if (card.runParentRunId().isEmpty()) return permissionTitle(card.text);
    // From here on the card belongs to a run started by another run, so a stored content title is
    // preferred to its text. It is returned at full length, without cut.
    const QString content = json::text(json::member(card.context, "content_title")).trimmed();
    if (!content.isEmpty() && !CardContext::placeholderTitle(content)) return permissionTitle(content);
    // Picks the work's name out of an instruction: 'Write a post titled "Spring sale" for Monday'
    // gives "Spring sale". A quoted name may have 160 characters, so it still goes through cut
    // below.
    static const EcmaRegex quoted(
        QStringLiteral("\\b(?:titled|named|document)\\s+(?:exactly\\s+)?[\"\u201C]([^\"\u201D\\r\\n]{1,160})[\"\u201D]"),
        EcmaRegex::IgnoreCase);
    const EcmaRegex::Match m = quoted.match(card.text);
    const QString picked = m.hasMatch() ? m.captured(1).trimmed() : firstSentence(card.text);
    return permissionTitle(cut(picked));
}

QString CardPresentation::title(const Loop &card) {
    const QString own = _title(card);
    if (!CardContext::placeholderTitle(own)) return own;
    const Json *taskPrompt = card.agentTask ? json::member(*card.agentTask, "prompt") : nullptr;
    // The run's prompt is tried before the task's. A prompt whose first sentence is empty or
    // itself a placeholder is passed over.
    for (const QString &prompt : {card.runPrompt(), taskPrompt && !taskPrompt->is_null() ? json::text(taskPrompt) : QString()}) {
        const QString sentence = firstSentence(prompt.trimmed());
        if (!sentence.isEmpty() && !CardContext::placeholderTitle(sentence)) return permissionTitle(cut(sentence));
    }
    // With no usable prompt the placeholder itself is the title.
    return own;
}

bool CardPresentation::chatLivesInEditor(const Loop &card) {
    if (card.runEditorUrl().isEmpty()) return false;
    QString chat = card.conversationId.value_or(QString());
    // The run's conversation counts only when the card has none of its own or an empty one.
    if (chat.isEmpty()) chat = card.runConversationId().value_or(QString());
    static const EcmaRegex editorChat(QStringLiteral("^c_(board|image|video|studio|music)_"));
    return editorChat.hasMatch(chat);
}

QString CardPresentation::editorLabel(const Loop &card) {
    const Json &run = card.runMap();
    const Json *agent = json::member(run, "editor_agent_id");
    if (!agent) agent = json::member(run, "agent_id");
    const QString id = agent && !agent->is_null() ? json::text(agent) : QString();
    // A known agent id settles the label, and the address is looked at only for other ids or none.
    if (id == QLatin1String("music")) return QStringLiteral("Open music");
    if (id == QLatin1String("studio") || id == QLatin1String("video")) return QStringLiteral("Open video");
    if (id == QLatin1String("board")) return QStringLiteral("Open board");
    if (id == QLatin1String("image")) return QStringLiteral("Open image");

    const QUrl url(card.runEditorUrl(), QUrl::StrictMode);
    if (url.isValid()) {
        const QUrlQuery query(url);
        // Checked before the path, because here the "mode" item tells music from video and the
        // path is not consulted.
        if (query.hasQueryItem(QStringLiteral("fromSceneList")))
            return query.queryItemValue(QStringLiteral("mode")) == QLatin1String("music") ? QStringLiteral("Open music")
                                                                                           : QStringLiteral("Open video");
        // Lower-cased so that "/Board" matches too. The order decides for mixed paths:
        // "/board/video" is labelled "Open board".
        const QString path = url.path().toLower();
        if (path.contains(QLatin1String("/board"))) return QStringLiteral("Open board");
        if (path.contains(QLatin1String("/image"))) return QStringLiteral("Open image");
        if (path.contains(QLatin1String("/video")) || path.contains(QLatin1String("/openreel"))) return QStringLiteral("Open video");
        if (path.contains(QLatin1String("/music"))) return QStringLiteral("Open music");
    }
    return QStringLiteral("Open editor");
}

QString CardPresentation::archiveBlockReason(const Loop &card) {
    if (card.isVirtual()) return QStringLiteral("Review this request before archiving.");
    if (card.runActive()) return QStringLiteral("Stop the task before archiving.");
    if (card.runNeedsDecision()) return QStringLiteral("Answer this request before archiving.");
    // A done card may be archived even with a next fire time or an open approval reference, as
    // both remaining checks skip it.
    if (card.nextFireAt && !card.isDone()) return QStringLiteral("Remove the schedule before archiving.");
    if (card.approvalEventId() && !card.isDone()) return QStringLiteral("Review or dismiss this request first.");
    return {};
}

bool CardPresentation::isArchived(const Loop &card) {
    // The filed flag alone is not enough: a filed card whose run is active or needs a decision
    // still counts as on the board.
    return card.filed && !card.runActive() && !card.runNeedsDecision();
}

QString CardPresentation::primaryLabel(const Loop &card, std::optional<platform::Timestamp> now) {
    if (isArchived(card)) return QStringLiteral("View details");
    if (card.isProposed())
        return card.approvalKind() == QLatin1String("idea") ? QStringLiteral("Review idea") : QStringLiteral("Add to my tasks");
    if (card.runNeedsDecision()) return QStringLiteral("Review request");
    // Only for approvals without a run; with a run, its own state picks the label.
    if (card.approvalEventId() && !card.run) return QStringLiteral("Review request");
    // Comes before the done check, so a card that meets both offers to resume rather than to view
    // a result.
    if (card.runEndedUnfinished(now.value_or(ActivityClock::now()))) return QStringLiteral("Review & resume");
    if (card.isDone()) return QStringLiteral("View result");
    if (!card.run) return QStringLiteral("View task");
    return QStringLiteral("View progress");
}

} // namespace qh
