#pragma once
#include <QDateTime>
#include <QString>
#include "platform/json.h"

namespace qh {

// One recommended posting time. Read-only.
struct OptimalSlot {
    QDateTime publishAtUtc;
    QString reason;

    // Throws std::runtime_error when "publish_at_utc" is missing or unreadable.
    static OptimalSlot fromJson(const Json &json);
};

} // namespace qh
