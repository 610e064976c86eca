/*
 * Holds separate, stateless rules over results, replies, transcripts and requests. Some shape text
 * that goes into or out of the conversation, while others decide whether a result waits on the
 * person, which messages are the person's own, and which single document a request points at. The
 * last two lean towards leaving out: a doubtful message is dropped and an ambiguous request gives
 * no target.
 */
#include "services/agent/loop/turn_guards.h"
#include "platform/json_fields.h"
#include <QSet>
#include "platform/text/ecma_regex.h"

namespace qh::turn_guards {

bool pendsDecision(const Json &result) {
    // Any one of these signs is enough: a "needs_input" map, a true approval flag, or one of the
    // two waiting statuses.
    if (json::object(json::member(result, "needs_input"))) return true;
    if (json::isTrue(result, "awaiting_approval") || json::isTrue(result, "requires_approval")) return true;
    const QString status = json::string(result, "status");
    return status == QLatin1String("needs_input") || status == QLatin1String("waiting_for_approval");
}

QString planNote(const QString &plan, bool earlierCopies) {
    if (!earlierCopies) return plan;
    return QStringLiteral("YOUR TASK LIST NOW (this replaces every earlier copy above):\n") + plan;
}

QString withModelNotice(const QString &reply, const std::optional<QString> &notice) {
    const QString n = notice.value_or(QString()).trimmed();
    if (n.isEmpty()) return reply;
    // Trailing blanks are dropped for the comparison and the join, yet a reply that already ends
    // with the notice goes back untouched. "Done.\n" with "Low credits" becomes "Done.\n\nLow
    // credits".
    QString trimmedEnd = reply;
    while (!trimmedEnd.isEmpty() && trimmedEnd.back().isSpace()) trimmedEnd.chop(1);
    if (trimmedEnd.endsWith(n)) return reply;
    if (trimmedEnd.isEmpty()) return n;
    return trimmedEnd + QStringLiteral("\n\n") + n;
}

QStringList personsWordsOf(const Json &transcript, const QString &claimedAnswer, const QStringList &briefs,
                           bool claimed) {
    QStringList outside;
    for (const QString &brief : briefs) {
        const QString b = brief.trimmed();
        // A very short brief would match the opening of many messages the person typed, so it is
        // not used as a filter.
        if (b.size() < 20) continue;
        // Only the first 400 characters are compared, so a message still matches when it departs
        // from the brief after that point. The second trim removes a blank left at the cut.
        outside << b.left(400).trimmed();
    }
    const auto textOf = [](const Json &value) -> QString {
        if (value.is_string()) return fromStd(value.get<std::string>());
        if (value.is_null()) return {};
        return QString::fromUtf8(dumpJson(value));
    };
    QStringList words;
    if (transcript.is_array()) {
        for (const Json &m : transcript) {
            // value() throws on anything but an object, so the is_object() test has to come first.
            if (!m.is_object() || m.value("role", Json()) != "user") continue;
            if (textOf(m.value("author", Json())).trimmed().startsWith(QStringLiteral("system:"))) continue;
            const QString content = textOf(m.value("content", Json()));
            if (content.trimmed().isEmpty() || content.startsWith(QStringLiteral("EARLIER IN THIS CONVERSATION")))
                continue;
            // With a claimed answer, the message that started the turn is left out and the claimed
            // words are added at the end instead.
            if (claimed && m.value("turn_start", Json()) == true) continue;
            const QString trimmed = content.trimmed();
            bool fromBrief = false;
            for (const QString &o : outside) fromBrief = fromBrief || trimmed.startsWith(o);
            if (!fromBrief) words << content;
        }
    }
    if (claimed && !claimedAnswer.trimmed().isEmpty()) words << claimedAnswer.trimmed();
    return words;
}

std::optional<std::pair<QString, QString>> explicitEditorTargetForRequest(const QString &request) {
    using platform::text::EcmaRegex;
    static const EcmaRegex manySteps(QStringLiteral(
        "\\b(through production|continue automatically|first[- ]frame|generate (?:the )?(?:four )?clips|assemble|"
        "timeline|transition|sound effects?|background music|render|publish)\\b"));
    static const EcmaRegex docId(
        QStringLiteral("(?:\\bdoc(?:ument)?(?:_id)?\\b\\s*[=:]?\\s*|\\b(?:board|project)\\b\\s+)([a-z0-9_-]{10,})\\b"),
        EcmaRegex::IgnoreCase);
    static const EcmaRegex board(QStringLiteral("\\bboard\\b"));
    static const EcmaRegex image(QStringLiteral("\\bimage\\b"));
    static const EcmaRegex studio(QStringLiteral("\\b(video editor|video studio|studio)\\b"));
    static const EcmaRegex music(QStringLiteral("\\bmusic editor\\b"));
    static const EcmaRegex imageEditor(QStringLiteral("\\b(image editor|image)\\b"));

    // The patterns without IgnoreCase are written in lower case and need this copy. The id search
    // runs on the original request, because lowering would change the id's letters.
    const QString lower = request.toLower();
    if (manySteps.hasMatch(lower)) return std::nullopt;
    QStringList ids;
    for (const auto &m : docId.globalMatch(request)) {
        const QString id = m.captured(1);
        // The same id named twice still counts as one; two different ids give no target.
        if (!ids.contains(id)) ids << id;
    }
    if (ids.size() != 1) return std::nullopt;
    const int named = int(board.hasMatch(lower)) + int(image.hasMatch(lower)) + int(studio.hasMatch(lower)) +
                      int(music.hasMatch(lower));
    // Exactly one kind of editor must be named. "Change the image in doc Ab12Cd34Ef" has one id
    // and one kind, giving ("image", "Ab12Cd34Ef"); adding "board" to it makes two kinds and gives
    // none.
    if (named != 1) return std::nullopt;
    QString editor;
    if (lower.contains(QStringLiteral("board"))) editor = QStringLiteral("board");
    else if (imageEditor.hasMatch(lower)) editor = QStringLiteral("image");
    else if (studio.hasMatch(lower)) editor = QStringLiteral("studio");
    else editor = QStringLiteral("music");
    return std::make_pair(editor, ids.first());
}

} // namespace qh::turn_guards
