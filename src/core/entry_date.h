#pragma once
#include <QString>
#include <QStringView>
#include <compare>
#include <optional>
#include "platform/time/timestamp.h"

namespace qh {

// A date and time as journal and device entries store it: an instant to the microsecond that
// remembers whether it was given in UTC (text with "Z" or an offset) or in local time (text
// without a zone). Day keys and the ISO text depend on that difference.
class EntryDate {
public:
    EntryDate() = default;
    static EntryDate utc(platform::Timestamp t) { return EntryDate(t, true); }
    static EntryDate local(platform::Timestamp t) { return EntryDate(t, false); }
    // ISO-8601 text: a date, or a date and time with an optional fraction and zone.
    static std::optional<EntryDate> parse(QStringView text);

    platform::Timestamp instant() const { return _t; }
    bool isUtc() const { return _utc; }
    EntryDate toUtc() const { return utc(_t); }

    // "2024-05-01T21:30:07.000Z" in UTC, the same without "Z" for local time; six fraction
    // digits when the microseconds are not zero.
    QString toIso() const;
    // Year, month and day of the date's own fields (UTC day or local day): "2024-05-01".
    QString dayKey() const;
    // The same instant in UTC with the part below the second dropped.
    EntryDate normalized() const;

    friend bool operator==(const EntryDate &a, const EntryDate &b) { return a._t == b._t && a._utc == b._utc; }

private:
    EntryDate(platform::Timestamp t, bool isUtc) : _t(t), _utc(isUtc) {}
    platform::Timestamp _t;
    bool _utc = true;
};

} // namespace qh
