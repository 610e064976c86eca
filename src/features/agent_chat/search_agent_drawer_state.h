#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include "platform/json.h"
#include "features/agent_chat/thread/turn_plan.h"
#include "services/ai/events/answer_engine_event.h"

namespace qh {

// The chat drawer's pure rules: turning stored turn events back into events, and cleaning
// the question texts of the start screen and of answers. No state; every function is static.
class SearchAgentDrawerState {
public:
    // --- stored events ---
    // One stored event map as an event; null when the entry is dropped (a wrong kind anywhere
    // in it, or a reader's refusal). Reads nothing but the map.
    static AnswerEngineEventPtr convertStoredEventToObject(const Json &stored);
    // The non-null conversions of a message's stored events, in stored order. An event whose
    // text is the message's own (answer) shares that string: a long reply is held once.
    static QList<AnswerEngineEventPtr> convertStoredEvents(const Json &storedList, const QString &answer = {});
    static QList<AnswerEngineEventPtr> convertStoredEvents(const QList<Json> &stored, const QString &answer = {});
    static std::optional<QString> asPreviewString(const Json *value);
    static std::optional<Json> asArgs(const Json *value);
    static std::optional<qint64> asMillis(const Json *value);

    // --- one turn ---
    // Sorts a turn's events into transcript steps, gate, media and avatar rows, drafts, the
    // script and follow-ups, deciding for each media tool call between a waiting card, an
    // error row and nothing.
    static TurnPlan orderTurnEvents(const TurnInput &in);
    static bool isToolRunningStatus(const QString &status);
    static bool isToolFailedStatus(const QString &status);
    // Drops the "Making your picture – it will appear here…" lines once the media shows.
    static QString withoutMediaStatusLine(const QString &text);
    // Drops paragraphs that only say "post draft"; a draft caption repeated in the text is kept.
    static QString withoutDraftRepeats(const QString &text);
    // Follow-up questions under the last answer: trimmed, non-empty, distinct regardless of
    // letter case (the first form wins).
    static QStringList distinctFollowUps(const QStringList &questions);

    // --- the drawer's main area ---
    enum class MainArea { opening, startScreen, liveArea, thread };
    // The first that applies: a thread being opened, an empty chat, a first turn under way,
    // the open thread. Every area but the start screen forgets the resolved starters.
    static MainArea mainArea(const QString &openingConversationId, bool hasOpenThread, const QString &currentQuery,
                             bool isStreaming);

    // --- questions ---
    static const QStringList &builtInQuestions();
    // Repairs mis-decoded quotes and dashes, written-out escapes, invisible characters and a
    // leading label, number or bullet; white space collapsed and trimmed.
    static QString sanitizeQuestionText(const QString &text);
    // Up to three cleaned, safe, distinct questions; the built-in three when none is left.
    static QStringList resolveStarterQuestions(const QStringList &questions);
    // The answer text without its trailing question blocks.
    static QString stripQuestionsFromText(const QString &text);
    // Follow-up questions as chips: trimmed, non-empty, distinct regardless of letter case
    // (the first form wins), then only the safe ones.
    static QStringList followUpChipQuestions(const QStringList &questions);
};

} // namespace qh
