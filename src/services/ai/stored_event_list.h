#pragma once
#include <QList>
#include <QString>
#include "platform/json.h"
#include "services/ai/answer_engine_event.h"

namespace qh {

// Writes a turn's events as the stored event list kept with its last assistant message.
// AgentChatStorageService._convertEventsToJson is this writer.
class StoredEventList {
public:
    // One map per stored event, each with "timestamp" last (base time + (i + 1) ms, local
    // ISO-8601); the answer text as a final-response entry before the first media entry.
    static Json convertEventsToJson(const QList<AnswerEngineEventPtr> &events, const QString &answerText);

    // The host of the image generator's temporary file store; media there expire and are
    // never stored.
    static QString temporaryMediaHost();
    static void setTemporaryMediaHost(const QString &host);
};

} // namespace qh
