#pragma once
#include <QList>
#include <QString>
#include <optional>
#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh {

// One position fix.
struct TrackPoint {
    platform::Timestamp t;
    double lat = 0;
    double lng = 0;
    double accM = 0;
    std::optional<bool> mocked;
    // "t" in UTC with a Z (milliseconds always, microseconds when there are any), "lat",
    // "lng", "acc_m", and "mocked" only when true.
    Json toJson() const;
};

struct LifeTrackSamplingInput {
    bool enabled = false;
    std::optional<qint64> intervalS;
    std::optional<platform::Timestamp> lastSampleAt;
    platform::Timestamp now;
};

// The fixes waiting for upload, oldest first, at most 5000; uploads take 500 at a time.
class LifeTrackBuffer {
public:
    static constexpr qsizetype Capacity = 5000;
    static constexpr qsizetype BatchSize = 500;

    void add(TrackPoint point);
    QList<TrackPoint> peekBatch() const { return _points.mid(0, BatchSize); }
    void commit(qsizetype n);
    qsizetype size() const { return _points.size(); }
    std::optional<TrackPoint> newest() const { return newestOf(_points); }
    static std::optional<TrackPoint> newestOf(const QList<TrackPoint> &points);
    QString encode() const;

    static bool shouldSample(const LifeTrackSamplingInput &in);
    static bool shouldFlush(qint64 flushEveryS, qint64 flushMinGapS, qint64 flushMoveM, std::optional<platform::Timestamp> lastFlushAt,
                            const std::optional<TrackPoint> &lastFlushed, const std::optional<TrackPoint> &newest, platform::Timestamp now,
                            qsizetype count);

private:
    QList<TrackPoint> _points;
};

// Great-circle distance in metres (haversine, mean earth radius 6,371 km).
double distanceM(double lat1, double lng1, double lat2, double lng2);
// 150 when missing or below 1, else held to 100..2000.
int clampFenceRadius(std::optional<qint64> value);

} // namespace qh
