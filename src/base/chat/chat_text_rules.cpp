/*
 * Applies the shared chat patterns to chip texts and to question-and-answer messages.
 */
#include "base/chat/chat_text_rules.h"

#include "base/chat/chat_patterns.h"
#include "platform/text/ecma_regex.h"

namespace qh {

bool isSafeChipText(const QString &text) { return !chat_patterns::unsafeChipText().hasMatch(text); }

QString spokenText(const QString &text) {
    if (!text.startsWith(QLatin1String("You asked me:"))) return text;
    const auto marker = chat_patterns::answerMarker().match(text);
    if (!marker.hasMatch()) return text;
    // The marker's first match counts, so an answer that itself contains "My answer:" on a later
    // line stays whole.
    const QString answer = text.mid(marker.capturedEnd()).trimmed();
    return answer.isEmpty() ? text : answer;
}

} // namespace qh
