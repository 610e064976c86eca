/*
 * Holds position fixes in memory until they are uploaded and decides, from values passed in, when
 * to take a sample and when to upload. Uploading is two steps: the caller copies a batch with
 * peekBatch and calls commit only once the server has it, so a failed upload loses nothing. The
 * two decisions are static and read no clock, so the same input gives the same answer.
 */
#include "services/life_track/life_track_buffer.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

namespace qh {

Json TrackPoint::toJson() const {
    const qint64 us = t.micros();
    const qint64 ms = t.millis();
    // The part below a millisecond: 1,700,000,000,123,007 µs leaves 7, padded to "007", so the
    // text ends in ".123007Z". Without the padding it would read as .1237.
    const qint64 extra = us - ms * 1000;
    QString text = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (extra != 0) text += QStringLiteral("%1").arg(extra, 3, 10, QLatin1Char('0'));
    text += u'Z';
    Json j{{"t", toStd(text)}, {"lat", lat}, {"lng", lng}, {"acc_m", accM}};
    if (mocked == true) j["mocked"] = true;
    return j;
}

void LifeTrackBuffer::add(TrackPoint point) {
    _points.append(std::move(point));
    // When full, the oldest fixes give way to the new one.
    if (_points.size() > Capacity) _points.remove(0, _points.size() - Capacity);
}

void LifeTrackBuffer::commit(qsizetype n) {
    if (n <= 0) return;
    _points.remove(0, std::min(n, _points.size()));
}

std::optional<TrackPoint> LifeTrackBuffer::newestOf(const QList<TrackPoint> &points) {
    std::optional<TrackPoint> best;
    for (const TrackPoint &p : points)
        if (!best || p.t > best->t) best = p;
    return best;
}

QString LifeTrackBuffer::encode() const {
    Json list = Json::array();
    for (const TrackPoint &p : _points) list.push_back(p.toJson());
    return QString::fromUtf8(dumpJson(list));
}

bool LifeTrackBuffer::shouldSample(const LifeTrackSamplingInput &in) {
    if (!in.enabled || !in.intervalS) return false;
    if (*in.intervalS <= 0) return false;
    if (!in.lastSampleAt) return true;
    // Whole seconds, rounded down: with an interval of 60, 59.9 s counts as 59 and is too early.
    return (in.now.micros() - in.lastSampleAt->micros()) / 1'000'000 >= *in.intervalS;
}

bool LifeTrackBuffer::shouldFlush(qint64 flushEveryS, qint64 flushMinGapS, qint64 flushMoveM, std::optional<platform::Timestamp> lastFlushAt,
                                  const std::optional<TrackPoint> &lastFlushed, const std::optional<TrackPoint> &newest,
                                  platform::Timestamp now, qsizetype count) {
    if (count == 0) return false;
    // A large backlog ignores the time limits: 1200 waiting fixes shrink to 700, 200 and 0 over
    // three successful uploads of at most 500.
    if (count >= 200) return true;
    if (!lastFlushAt) return true;
    const qint64 elapsed = (now.micros() - lastFlushAt->micros()) / 1'000'000;
    // Movement can bring an upload forward, but not before the minimum gap. With every 900, gap
    // 180 and move 100, a move of 150 m uploads at 200 s but waits at 100 s. A flushMoveM of 0
    // turns this off.
    if (flushMoveM > 0 && newest && lastFlushed && elapsed >= flushMinGapS) {
        const double d = distanceM(lastFlushed->lat, lastFlushed->lng, newest->lat, newest->lng);
        if (!std::isnan(d) && d >= double(flushMoveM)) return true;
    }
    return elapsed >= flushEveryS;
}

double distanceM(double lat1, double lng1, double lat2, double lng2) {
    constexpr double rad = M_PI / 180.0;
    const double dPhi = (lat2 - lat1) * rad, dLambda = (lng2 - lng1) * rad;
    const double a = std::sin(dPhi / 2) * std::sin(dPhi / 2)
        + std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::sin(dLambda / 2) * std::sin(dLambda / 2);
    // Rounding can push a a hair past 1 for antipodal points.
    return 12'742'000.0 * std::asin(std::sqrt(std::clamp(a, 0.0, 1.0)));
}

int clampFenceRadius(std::optional<qint64> value) {
    // 0 gives 150, 40 gives 100 and 5000 gives 2000.
    if (!value || *value < 1) return 150;
    return int(std::clamp<qint64>(*value, 100, 2000));
}

} // namespace qh
