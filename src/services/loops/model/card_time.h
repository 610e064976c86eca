#pragma once
#include <QString>
#include <cstdint>
#include <optional>
#include "platform/time/timestamp.h"

namespace qh {

class Loop;

// Since when a card waits, stopped, finished, is queued or was suggested.
struct CardSince {
    platform::Timestamp at;
    QString label;
    bool operator==(const CardSince &) const = default;
};

// A card's due chip: its text and whether it shows in the danger tone.
struct DueChip {
    bool late = false;
    QString text;
    bool operator==(const DueChip &) const = default;
};

// When words built at `now` next read differently with the clock: the soonest of the moments
// after `now` it is given.
class ClockChange {
public:
    using Timestamp = platform::Timestamp;
    explicit ClockChange(Timestamp now) : _now(now) {}
    void at(std::int64_t micros) {
        if (micros > _now.micros() && (!_soonest || micros < _soonest->micros())) _soonest = Timestamp::fromMicros(micros);
    }
    void at(const std::optional<Timestamp> &t) {
        if (t) at(t->micros());
    }
    // When "now - t > seconds" turns true.
    void olderThan(const std::optional<Timestamp> &t, std::int64_t seconds) {
        if (t) at(t->micros() + seconds * 1'000'000 + 1);
    }
    // When a count of the time since `since` reads differently ("5 min", "2 h", "12m ago").
    void countFrom(const std::optional<Timestamp> &since);
    Timestamp now() const { return _now; }
    const std::optional<Timestamp> &soonest() const { return _soonest; }

private:
    Timestamp _now;
    std::optional<Timestamp> _soonest;
};

// The board's short English wording of card times, read in the local time zone.
class CardTime {
public:
    CardTime() = delete;
    using Timestamp = platform::Timestamp;

    static std::optional<CardSince> since(const Loop &card, std::optional<Timestamp> now = std::nullopt);
    // "Waiting 5 min · since Tue 5 Mar, 9:05 AM" for a run that needs a decision, else empty.
    static QString waitingLine(const Loop &card, std::optional<Timestamp> now = std::nullopt);
    static QString waitingLineFrom(Timestamp since, std::optional<Timestamp> now = std::nullopt);
    // "9:05 AM".
    static QString clock(Timestamp time);
    // "Tue 5 Mar", with the year when it is not now's.
    static QString shortDate(Timestamp time, std::optional<Timestamp> now = std::nullopt);
    // "5 Mar", with the year when it is not now's.
    static QString dayMonth(Timestamp time, std::optional<Timestamp> now = std::nullopt);
    static QString waitedFor(Timestamp since, std::optional<Timestamp> now = std::nullopt);
    static QString ago(Timestamp time, Timestamp now);
    static bool _sameDay(Timestamp a, Timestamp b);

    // "Queued Tue 4 Mar, 9:05 AM".
    static QString sinceTitle(const CardSince &since, std::optional<Timestamp> now = std::nullopt);
    // "Today, 9:05 AM", "Overdue · Mon 3 Mar"; none without a due time, for a done card, and for
    // a run whose due time has come (its status speaks for it).
    static std::optional<DueChip> due(const Loop &card, Timestamp now);
    // Whether `due` gives a chip, and if so whether it is late, without building its text.
    static std::optional<bool> dueLate(const Loop &card, Timestamp now);
};

} // namespace qh
