/*
 * Defines the event that carries the parsed avatars in the order they came, with an empty list
 * when none could be read.
 */
#pragma once
#include <QList>
#include "services/ai/events/answer_engine_event.h"
#include "services/ai/avatar_result.h"

namespace qh {

// Avatars that match the person's request.
class AvatarResultsEvent final : public AnswerEngineEvent {
public:
    QList<AvatarResult> avatars;

    static std::shared_ptr<const AvatarResultsEvent> fromJson(const Json &json);
    QString className() const override { return QStringLiteral("AvatarResultsEvent"); }
};

} // namespace qh
