/*
 * Exposes the drawer state's question rules to QML as thin static calls, so views and drawer share
 * one set of rules and nothing is kept here.
 */
#include "features/agent_chat/thread/chat_questions.h"
#include "features/agent_chat/search_agent_drawer_state.h"

namespace qh {

QStringList ChatQuestions::followUpChips(const QStringList &questions) {
    return SearchAgentDrawerState::followUpChipQuestions(questions);
}

QString ChatQuestions::shownText(const QString &question) { return SearchAgentDrawerState::sanitizeQuestionText(question); }

QString ChatQuestions::stripQuestions(const QString &answer) { return SearchAgentDrawerState::stripQuestionsFromText(answer); }

} // namespace qh
