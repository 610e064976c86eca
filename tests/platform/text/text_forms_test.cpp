/*
 * Checks conversions between values and their text: numbers, JSON and QVariant trees to plain
 * text, instants to and from ISO forms, and cuts at a UTF-16 length. Expected instants come from
 * utc(), which takes UTC fields and so does not depend on the zone under test. Tests that touch
 * local time set up a ScopedTimeZone first, because their expected values hold in that zone only.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

#include "platform/text/text_forms.h"
#include "scoped_time_zone.h"

using namespace qh::platform;
using namespace qh::platform::text;
using namespace Qt::StringLiterals;

namespace {

// A UTC instant given by its fields, to the microsecond.
Timestamp utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int us = 0) {
    // QTime goes no finer than milliseconds, so the microseconds are added after the conversion to
    // whole seconds.
    const QDateTime dt(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
    return Timestamp::fromMicros(dt.toSecsSinceEpoch() * 1'000'000 + us);
}

std::string show(const std::optional<Timestamp> &t) {
    // Six digits keep instants one microsecond apart distinct, and a failed parse prints a word
    // that no instant can give.
    return t ? isoUtc(*t, IsoFraction::Micros).toStdString() : "nullopt";
}

} // namespace

TEST(TextForms, NumberText) {
    EXPECT_EQ(numberText(3), u"3"_s);
    // This is -(2^53 + 1), which a double cannot hold: a detour through double would end in 992.
    EXPECT_EQ(numberText(std::int64_t(-9007199254740993)), u"-9007199254740993"_s);
    EXPECT_EQ(numberText(std::numeric_limits<std::uint64_t>::max()), u"18446744073709551615"_s);
    // Finite doubles print the shortest digits that read back as the same value, and whole ones
    // keep ".0" to stay distinct from integers. Plain notation covers 1e-6 up to but not including
    // 1e21; the rows on both sides of these bounds pin the switch to an exponent.
    const std::pair<double, const char16_t *> doubles[] = {
        {3.0, u"3.0"},
        {-2.0, u"-2.0"},
        {0.0, u"0.0"},
        {-0.0, u"-0.0"},
        {0.1, u"0.1"},
        {0.1 + 0.2, u"0.30000000000000004"},
        {12.5, u"12.5"},
        {-123.456, u"-123.456"},
        {1e20, u"100000000000000000000.0"},
        {123456789012345680000.0, u"123456789012345680000.0"},
        {1e21, u"1e+21"},
        {1.5e300, u"1.5e+300"},
        {1e-6, u"0.000001"},
        {1.25e-6, u"0.00000125"},
        {1e-7, u"1e-7"},
        {1.5e-7, u"1.5e-7"},
        {5e-324, u"5e-324"},
        {1.7976931348623157e308, u"1.7976931348623157e+308"},
        {std::nan(""), u"NaN"},
        {std::numeric_limits<double>::infinity(), u"Infinity"},
        {-std::numeric_limits<double>::infinity(), u"-Infinity"},
    };
    for (const auto &[value, text] : doubles) EXPECT_EQ(numberText(value), QString::fromUtf16(text)) << value;
}

TEST(TextForms, DefaultTextOfJsonKeepsOrderAndNumberKinds) {
    // The keys are deliberately unsorted, z before a, so a container that sorts them would fail
    // here. 2.0 has to keep its fraction beside the integer 1.
    const qh::Json value = qh::Json::parse(
        R"({"z": 1, "a": [true, null, 2.0, "x y", []], "m": {"d": "e", "n": -0.5}, "u": 18446744073709551615, "o": {}})");
    EXPECT_EQ(defaultText(value), u"{z: 1, a: [true, null, 2.0, x y, []], m: {d: e, n: -0.5}, u: 18446744073709551615, o: {}}"_s);
    EXPECT_EQ(defaultText(qh::Json("plain \"text\"")), u"plain \"text\""_s);
    EXPECT_EQ(defaultText(qh::Json(3.0)), u"3.0"_s);
    EXPECT_EQ(defaultText(qh::Json(3)), u"3"_s);
    EXPECT_EQ(defaultText(qh::Json()), u"null"_s);
}

TEST(TextForms, DefaultTextOfVariants) {
    const QVariantMap map{{u"k"_s, 3.0}, {u"l"_s, QVariantList{1, u"s"_s, QVariant(), false, QStringList{u"p"_s, u"q"_s}}}};
    EXPECT_EQ(defaultText(QVariant(map)), u"{k: 3.0, l: [1, s, null, false, [p, q]]}"_s);
    EXPECT_EQ(defaultText(QVariant()), u"null"_s);
    // The variant holds a QString, though a null one, so it must not be treated like the invalid
    // QVariant above.
    EXPECT_EQ(defaultText(QVariant(QString())), u""_s) << "an empty text is not null";
    EXPECT_EQ(defaultText(QVariant(qint64(7))), u"7"_s);
    EXPECT_EQ(defaultText(QVariant(1e21)), u"1e+21"_s);
    // One entry only, since QVariantHash has no fixed order to compare against.
    EXPECT_EQ(defaultText(QVariant(QVariantHash{{u"h"_s, 2u}})), u"{h: 2}"_s);
}

TEST(TextForms, IsoWritersKeepEveryDigit) {
    const qh::test::ScopedTimeZone zone("Europe/Berlin");
    const Timestamp t = utc(2026, 3, 1, 13, 5, 9, 123456);
    EXPECT_EQ(isoLocal(t), u"2026-03-01T14:05:09.123456"_s);
    EXPECT_EQ(isoUtc(t), u"2026-03-01T13:05:09.123Z"_s);
    EXPECT_EQ(isoUtc(t, IsoFraction::Micros), u"2026-03-01T13:05:09.123456Z"_s);
    EXPECT_EQ(isoUtc(t, IsoFraction::Auto), u"2026-03-01T13:05:09.123456Z"_s);
    EXPECT_EQ(isoLocal(t, IsoFraction::Millis), u"2026-03-01T14:05:09.123"_s);
    // Six digits, or three when the part below the millisecond is zero.
    EXPECT_EQ(isoLocal(utc(2026, 3, 1, 13, 5, 9, 123000)), u"2026-03-01T14:05:09.123"_s);
    EXPECT_EQ(isoLocal(utc(2026, 3, 1, 13, 5, 9)), u"2026-03-01T14:05:09.000"_s);
    EXPECT_EQ(isoLocal(utc(2026, 3, 1, 13, 5, 9, 1)), u"2026-03-01T14:05:09.000001"_s);
    // Berlin is at +02:00 in July, so 22:00 UTC is already midnight of the next day and the date
    // must move too.
    EXPECT_EQ(isoLocal(utc(2026, 7, 1, 22, 0, 0)), u"2026-07-02T00:00:00.000"_s) << "summer time";
    // Before 1970 the fraction still counts forward from the second.
    EXPECT_EQ(isoUtc(Timestamp::fromMicros(-1), IsoFraction::Micros), u"1969-12-31T23:59:59.999999Z"_s);
    // The fraction is cut, not rounded: rounding .999999 to three digits would carry into 1970.
    EXPECT_EQ(isoUtc(Timestamp::fromMicros(-1)), u"1969-12-31T23:59:59.999Z"_s);
}

TEST(TextForms, ParseIsoForms) {
    const qh::test::ScopedTimeZone zone("Europe/Berlin");
    // An offset is subtracted to reach UTC: 14:05:09+02:00 is 12:05:09, and 00:30-0130 is 02:00.
    // Without one the text is local time. A short fraction is scaled, so .1 is 100000
    // microseconds, and digits past the sixth are dropped. Fields have fixed widths, the date must
    // exist, and text left over at either end refuses the whole input.
    const std::pair<const char16_t *, std::optional<Timestamp>> rows[] = {
        {u"2026-03-01T14:05:09.123456Z", utc(2026, 3, 1, 14, 5, 9, 123456)},
        {u"2026-03-01T14:05:09Z", utc(2026, 3, 1, 14, 5, 9)},
        {u"2026-03-01T14:05Z", utc(2026, 3, 1, 14, 5)},
        {u"2026-03-01T14:05:09.1z", utc(2026, 3, 1, 14, 5, 9, 100000)},
        {u"2026-03-01T14:05:09.123456789Z", utc(2026, 3, 1, 14, 5, 9, 123456)},
        {u"2026-03-01 14:05:09.123+02:00", utc(2026, 3, 1, 12, 5, 9, 123000)},
        {u"2026-03-01T00:30:00-0130", utc(2026, 3, 1, 2, 0)},
        {u"2026-03-01T14:05:09+05", utc(2026, 3, 1, 9, 5, 9)},
        {u"2026-03-01T14:05:09.123456", utc(2026, 3, 1, 13, 5, 9, 123456)},  // local, winter
        {u"2026-07-01T14:05:09", utc(2026, 7, 1, 12, 5, 9)},                 // local, summer
        {u"2026-03-01", utc(2026, 2, 28, 23)},                               // local midnight
        {u"2024-02-29", utc(2024, 2, 28, 23)},
        {u"", std::nullopt},
        {u"hello", std::nullopt},
        {u"2026-3-01", std::nullopt},
        {u"2026-02-30", std::nullopt},
        {u"2026-03-01T", std::nullopt},
        {u"2026-03-01T24:00:00", std::nullopt},
        {u"2026-03-01T14:60", std::nullopt},
        {u"2026-03-01T14:05:09.Z", std::nullopt},
        {u"2026-03-01T14:05:09Zjunk", std::nullopt},
        {u"2026-03-01T14:05:09+2", std::nullopt},
        {u" 2026-03-01", std::nullopt},
        {u"2026-03-01T14:05:09.123 ", std::nullopt},
    };
    for (const auto &[text, expected] : rows) {
        SCOPED_TRACE(QString::fromUtf16(text).toStdString());
        const auto got = parseIso(QString::fromUtf16(text));
        EXPECT_EQ(show(got), show(expected));
    }
}

// Berlin 2026: clocks go from 02:00 to 03:00 on 29 March and from 03:00 back to 02:00 on
// 25 October.
TEST(TextForms, LocalTimesOnClockChangeDays) {
    const qh::test::ScopedTimeZone zone("Europe/Berlin");
    EXPECT_EQ(isoLocal(utc(2026, 3, 29, 1, 0)), u"2026-03-29T03:00:00.000"_s);
    EXPECT_EQ(isoLocal(utc(2026, 3, 29, 0, 59, 59, 999999)), u"2026-03-29T01:59:59.999999"_s);
    EXPECT_EQ(show(parseIso(u"2026-03-29T01:59:59")), show(utc(2026, 3, 29, 0, 59, 59)));
    EXPECT_EQ(show(parseIso(u"2026-03-29T03:30:00")), show(utc(2026, 3, 29, 1, 30)));
    // With the winter offset of +01:00 this is 01:30 UTC, the same instant as 03:30 in the line
    // above.
    EXPECT_EQ(show(parseIso(u"2026-03-29T02:30:00")), show(utc(2026, 3, 29, 1, 30)))
        << "a skipped time reads with the offset before the change";
    // 02:30 happens at 00:30 UTC with +02:00 and again at 01:30 UTC with +01:00.
    EXPECT_EQ(show(parseIso(u"2026-10-25T02:30:00")), show(utc(2026, 10, 25, 0, 30)))
        << "a time that occurs twice is the earlier one";
    EXPECT_EQ(show(parseIso(u"2026-10-25")), show(utc(2026, 10, 24, 22)));
    EXPECT_EQ(show(parseIso(u"2026-10-26")), show(utc(2026, 10, 25, 23)));

    // Round trips through the local form across both days, every 20 minutes.
    for (const Timestamp day : {utc(2026, 3, 28, 22), utc(2026, 10, 24, 21)}) {
        // Eighteen steps span 5 hours 40 minutes, so both runs start before the change at 01:00
        // UTC and end after it.
        for (int step = 0; step < 18; ++step) {
            const Timestamp t = Timestamp::fromMicros(day.micros() + step * 1'200'000'000LL + 654321);
            const QString text = isoLocal(t);
            SCOPED_TRACE(text.toStdString());
            const auto back = parseIso(text);
            ASSERT_TRUE(back.has_value());
            // The local text carries no offset, so the repeated hour reads back as its first pass:
            // 01:20 UTC prints as 02:20 and parses to 00:20 UTC, 3600 seconds less.
            const bool secondOccurrence = t >= utc(2026, 10, 25, 1) && t < utc(2026, 10, 25, 2);
            EXPECT_EQ(back->micros(), secondOccurrence ? t.micros() - 3'600'000'000LL : t.micros());
        }
    }
}

TEST(TextForms, LocalTimesFollowAZoneChangedWhileRunning) {
    const qh::test::ScopedTimeZone zone("Asia/Kolkata");
    EXPECT_EQ(show(parseIso(u"2026-01-01T05:30:00")), show(utc(2026, 1, 1)));
    // Only the variable changes, as a process that never calls tzset itself sees it.
    qputenv("TZ", "America/Los_Angeles");
    // Los Angeles is at -08:00 in January, giving 13:30 UTC; a zone kept from the first call would
    // give midnight again.
    EXPECT_EQ(show(parseIso(u"2026-01-01T05:30:00")), show(utc(2026, 1, 1, 13, 30)));
    qunsetenv("TZ");
    qputenv("TZ", "UTC");
    EXPECT_EQ(show(parseIso(u"2026-01-01T05:30:00")), show(utc(2026, 1, 1, 5, 30)));
}

TEST(TextForms, UtcTextRoundTripsInAnyZone) {
    const qh::test::ScopedTimeZone zone("America/St_Johns");  // a half-hour offset
    // The first instant lies 7 microseconds after the St. John's clocks go forward. None of the
    // three falls in a repeated hour, so the local form gives back the same instant as well.
    for (const Timestamp t : {utc(2026, 3, 8, 5, 30, 0, 7), utc(1999, 12, 31, 23, 59, 59, 999999), Timestamp::fromMicros(-1)}) {
        EXPECT_EQ(parseIso(isoUtc(t, IsoFraction::Micros)), t);
        EXPECT_EQ(parseIso(isoLocal(t)), t);
    }
}

TEST(TextForms, CutUtf16NeverSplitsAPair) {
    const QString text = u"a\U0001F600b"_s;  // a, two units, b
    EXPECT_EQ(cutUtf16(text, 1), u"a"_s);
    // The limit falls between the two halves of the pair, so the cut moves back to one unit.
    EXPECT_EQ(cutUtf16(text, 2), u"a"_s);
    EXPECT_EQ(cutUtf16(text, 3), u"a\U0001F600"_s);
    EXPECT_EQ(cutUtf16(text, 4), text);
    EXPECT_EQ(cutUtf16(text, 40), text);
    EXPECT_EQ(cutUtf16(text, 0), QString());
    // The result can be empty even for a positive limit, so a caller cutting piece after piece
    // needs at least two units to be sure of advancing.
    EXPECT_EQ(cutUtf16(u"\U0001F600"_s, 1), QString());
}
