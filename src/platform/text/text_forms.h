#pragma once
// The exact text forms of numbers, values and times that stored data relies on: other
// writers of the same threads and documents produce these byte for byte.
#include <QString>
#include <QStringView>
#include <QVariant>
#include <concepts>
#include <optional>
#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh::platform::text {

// A double always shows that it is one: "3.0", "0.1", "1.5e-7", "1e+21", "-0.0", "NaN",
// "Infinity", "-Infinity" (shortest text that reads back to the same double; plain digits
// from 1e-6 up to below 1e21, exponent form outside).
QString numberText(double value);
// An integer in plain decimal: "3".
template <std::integral T>
    requires(!std::same_as<T, bool>)
QString numberText(T value) {
    return QString::number(value);
}

// The default text form of a value: a string as it is, numbers as numberText, "true",
// "false", "null", maps as "{key: value, other: 2}" and lists as "[a, b]", nested forms
// recursively, nothing quoted.
QString defaultText(const Json &value);
QString defaultText(const QVariant &value);

// Fraction digits of the ISO-8601 writers. Auto: six digits, or three when the part below
// the millisecond is zero.
enum class IsoFraction { Auto, Millis, Micros };

// "2026-03-01T14:05:09.123456" in the computer's time zone, without a zone designator.
QString isoLocal(Timestamp t, IsoFraction fraction = IsoFraction::Auto);
// "2026-03-01T14:05:09.123Z". Digits below the chosen precision are cut, not rounded.
QString isoUtc(Timestamp t, IsoFraction fraction = IsoFraction::Millis);

// Reads "YYYY-MM-DD" (local midnight) or "YYYY-MM-DD[T| ]hh:mm[:ss[.f…]]" followed by "Z",
// "±hh:mm", "±hhmm", "±hh" or nothing (local time). Fraction digits past the sixth are
// dropped. A local time that a clock change skipped counts with the offset in force before
// the change; one that occurs twice is the earlier instant. Anything else gives nullopt.
std::optional<Timestamp> parseIso(QStringView text);

// The first n UTF-16 code units of text, one less when the cut would split a surrogate pair.
QString cutUtf16(const QString &text, qsizetype n);

} // namespace qh::platform::text
