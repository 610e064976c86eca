#pragma once
#include <QString>
#include <QStringList>
#include "services/ai/events/answer_engine_event.h"

namespace qh {

// Card of a social post draft.
class PostDraftEvent final : public AnswerEngineEvent {
public:
    QString draftId;  // never empty
    QStringList platforms;
    QString caption;

    // Absent without a draft id; never throws.
    static std::shared_ptr<const PostDraftEvent> fromJson(const Json &json);
    // From a tool result: its "block" when that is a post-draft card, else the result itself.
    static std::shared_ptr<const PostDraftEvent> fromToolJson(const Json &json);
    // A list's trimmed entries or a comma-separated text, empty parts dropped.
    static QStringList platformList(const Json *value);
    Json toJson() const;
    QString className() const override { return QStringLiteral("PostDraftEvent"); }
};

} // namespace qh
