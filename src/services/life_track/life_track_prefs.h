#pragma once
#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh {

// The home fence the server knows.
struct LifeTrackHome {
    double lat = 0;
    double lng = 0;
    int radiusM = 150;
    bool operator==(const LifeTrackHome &o) const { return lat == o.lat && lng == o.lng && radiusM == o.radiusM; }
};

// What the server asks of this device; the defaults whenever it cannot be read.
struct LifeTrackPrefs {
    QString granularity = QStringLiteral("off");
    bool collect = false;
    std::optional<qint64> sampleIntervalS;
    qint64 flushEveryS = 900;
    qint64 flushMoveM = 0;
    qint64 flushMinGapS = 180;
    bool events = false;
    int hereRadiusM = 150;
    std::optional<LifeTrackHome> home;

    static LifeTrackPrefs fromJson(const Json &answer);
    QString toString() const;
};

} // namespace qh
