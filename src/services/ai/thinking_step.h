#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include "platform/json.h"

namespace qh {

// One step of a turn's work log.
struct ThinkingStep {
    qint64 step = 0;
    std::optional<QString> stepId;
    QString tool;
    QString summary;
    QString details;
    QString status;
    std::optional<QString> timestamp;
    std::optional<QString> image;
    std::optional<qint64> startedAt;    // ms since the epoch
    std::optional<qint64> completedAt;  // ms since the epoch
    std::optional<Json> needsApproval;
    QStringList clientIds;

    // Throws EventFormatError on a value of the wrong kind.
    static ThinkingStep fromJson(const Json &json);
    // The start and completion times are never written.
    Json toJson() const;

    // An image reference that is safe to show: web addresses and plain relative names only.
    static std::optional<QString> _safeImage(const Json *value);
    // Each entry's trimmed text, empty ones dropped; nothing for a value that is no list.
    static QStringList _ids(const Json *value);
};

} // namespace qh
