#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include "platform/json.h"

namespace qh {

// One piece of content planned for one day. Read-only; read by the rules of ScheduledPost.
struct ContentPlan {
    QString planId;
    QString userId;
    QString avatarId;
    QString brief;
    QString contentType = QStringLiteral("image");
    QStringList platforms;
    QString scheduledDate;  // "yyyy-MM-dd"
    std::optional<QString> preferredPublishTime;  // "HH:mm"
    QString status = QStringLiteral("planned");
    std::optional<QString> draftId;
    std::optional<QString> conversationId;
    QStringList tags;
    bool autoApprove = false;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;
    std::optional<QString> lastError;

    // Throws ScheduledRecordError for a record that cannot be read.
    static ContentPlan fromJson(const Json &json);

    bool isPlanned() const { return status == QLatin1String("planned"); }
    bool isFailed() const { return status == QLatin1String("failed"); }
    bool isPaused() const { return status == QLatin1String("paused"); }
    bool isEditable() const { return isPlanned() || isFailed() || isPaused(); }
};

using ContentPlanPtr = std::shared_ptr<const ContentPlan>;

} // namespace qh
