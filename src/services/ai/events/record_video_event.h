#pragma once
#include <QString>
#include "services/ai/events/answer_engine_event.h"

namespace qh {

// Card asking the person to record a video from a script (script never empty).
class RecordVideoEvent final : public AnswerEngineEvent {
public:
    QString script;
    QString title;
    QString note;
    QString scriptId;

    // Absent unless the map is a record-video card with a script.
    static std::shared_ptr<const RecordVideoEvent> fromJson(const Json &json);
    // From a tool result whose "block" is a record-video card.
    static std::shared_ptr<const RecordVideoEvent> fromToolJson(const Json &json);
    Json toJson() const;
    QString className() const override { return QStringLiteral("RecordVideoEvent"); }
};

} // namespace qh
