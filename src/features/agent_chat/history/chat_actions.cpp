/*
 * Checks a new title and words the delete question, trimming titles the same way in both so that a
 * blank one counts as missing.
 */
#include "features/agent_chat/history/chat_actions.h"
#include "features/agent_chat/thread/chat_trim.h"

namespace qh {

std::optional<QString> ChatActions::renameTarget(const QString &oldTitle, const std::optional<QString> &answer) {
    const QString name = ChatTrim::trim(answer.value_or(QString()));
    // Answering " Trip " for a thread named "Trip" changes nothing, so nothing is stored.
    if (name.isEmpty() || name == ChatTrim::trim(oldTitle)) return std::nullopt;
    return name;
}

QString ChatActions::deleteQuestion(const QString &title) {
    const QString name = ChatTrim::trim(title);
    return QString::fromUtf16(u"Delete \u201C") + (name.isEmpty() ? QStringLiteral("Untitled chat") : name) +
           QString::fromUtf16(u"\u201D?");
}

} // namespace qh
