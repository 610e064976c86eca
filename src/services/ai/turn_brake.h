#pragma once
#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh {

// The server's pause of a turn that ran long.
struct TurnBrake {
    QString reason;  // never empty
    std::optional<qint64> count;

    // Absent unless the value is a map with a reason.
    static std::optional<TurnBrake> parse(const Json *value);
    bool offersContinue() const { return reason == QLatin1String("rounds"); }
};

} // namespace qh
