#pragma once
#include <QList>
#include <QString>
#include "platform/json.h"
#include "services/ai/events/answer_engine_event.h"

namespace qh {

// Writes a turn's events as the stored event list kept with its last assistant message.
// AgentChatStorageService._convertEventsToJson is this writer.
class StoredEventList {
public:
    // One map per stored event, each with "timestamp" last (base time + (i + 1) ms, local
    // ISO-8601); the answer text as a final-response entry before the first media entry.
    // Media on the configured temporary host (EnvConfig) expire and are left out.
    static Json convertEventsToJson(const QList<AnswerEngineEventPtr> &events, const QString &answerText);
};

} // namespace qh
