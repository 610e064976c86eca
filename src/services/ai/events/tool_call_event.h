#pragma once
#include <QString>
#include <optional>
#include "services/ai/events/answer_engine_event.h"
#include "services/ai/events/post_draft_event.h"
#include "services/ai/events/record_video_event.h"

namespace qh {

// One tool call and its state ("running", "processing", "completed", "failed", "pending").
class ToolCallEvent final : public AnswerEngineEvent {
public:
    QString toolName;
    QString status;
    std::optional<QString> resultPreview;
    std::optional<QString> executionId;
    std::optional<Json> arguments;
    std::optional<QString> error;
    std::optional<QString> image;
    std::optional<qint64> startedAt;    // ms since the epoch
    std::optional<qint64> completedAt;  // ms since the epoch
    std::shared_ptr<const PostDraftEvent> postDraft;
    std::optional<Json> approval;
    std::shared_ptr<const RecordVideoEvent> recordVideo;

    // The "tool_call" map as the stream gives it; throws EventFormatError.
    static std::shared_ptr<const ToolCallEvent> fromJson(const Json &json);
    QString className() const override { return QStringLiteral("ToolCallEvent"); }
};

} // namespace qh
