#pragma once
#include <QString>
#include <QStringList>
#include "services/ai/events/answer_engine_event.h"

namespace qh {

// Follow-up questions the person may ask next.
class FollowupEvent final : public AnswerEngineEvent {
public:
    QStringList questions;

    static std::shared_ptr<const FollowupEvent> fromJson(const Json &json);
    // Repairs mis-decoded punctuation and leftover escapes, drops invisible characters, bold
    // marks and a leading quick-actions label or list mark.
    static QString _sanitizeText(const QString &text);
    QString className() const override { return QStringLiteral("FollowupEvent"); }
};

} // namespace qh
