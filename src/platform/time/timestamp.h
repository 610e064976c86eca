#pragma once
#include <QDateTime>
#include <compare>
#include <cstdint>

namespace qh::platform {

// A point in time with microsecond precision (QDateTime only keeps milliseconds, and stored
// times are compared to the microsecond).
class Timestamp {
public:
    constexpr Timestamp() = default;
    static constexpr Timestamp fromMicros(std::int64_t us) { return Timestamp(us); }
    static constexpr Timestamp fromMillis(std::int64_t ms) { return Timestamp(ms * 1000); }
    // Nanoseconds below a microsecond are dropped.
    static constexpr Timestamp fromSecondsNanos(std::int64_t s, std::int32_t ns) {
        return Timestamp(s * 1'000'000 + ns / 1000);
    }
    static Timestamp fromDateTime(const QDateTime &dt) { return fromMillis(dt.toMSecsSinceEpoch()); }

    constexpr std::int64_t micros() const { return _us; }
    // Floor division, so times before 1970 keep a non-negative sub-second part.
    constexpr std::int64_t millis() const { return floorDiv(_us, 1000); }
    constexpr std::int64_t seconds() const { return floorDiv(_us, 1'000'000); }
    constexpr std::int32_t nanoseconds() const {
        return static_cast<std::int32_t>((_us - seconds() * 1'000'000) * 1000);
    }
    QDateTime toDateTime() const { return QDateTime::fromMSecsSinceEpoch(millis(), Qt::UTC); }

    constexpr auto operator<=>(const Timestamp &) const = default;

private:
    constexpr explicit Timestamp(std::int64_t us) : _us(us) {}
    static constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
        return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
    }
    std::int64_t _us = 0;
};

} // namespace qh::platform
