/*
 * Writes numbers, JSON values, variants and instants as text, and reads ISO date-times back into
 * instants. Both defaultText() overloads call themselves for nested values and share the number,
 * list and map layouts. The two ISO writers differ in the zone they hand to one common formatter.
 * The parser walks its input once from left to right and, when no zone is given, finds the UTC
 * second by probing the computer's zone. That zone's refresh bookkeeping is the only state changed
 * from call to call, and a mutex guards it.
 */
#include "platform/text/text_forms.h"

#include <QDate>
#include <QDateTime>
#include <QSequentialIterable>
#include <QAssociativeIterable>
#include <QTime>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

namespace qh::platform::text {

namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;
// Subtracted from QDate's Julian day to count days since 1970-01-01, so 1970-01-02 gives 1.
constexpr qint64 kEpochJulianDay = 2'440'588;

QString padded(qint64 value, int width) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); }

// Years outside 0 to 9999 take a sign and at least six digits: 12345 gives "+012345" and -44 gives
// "-000044". The sign is written apart from std::abs() so that the zero padding follows it.
QString yearText(int year) {
    if (year >= 0 && year <= 9999) return padded(year, 4);
    return (year < 0 ? QStringLiteral("-") : QStringLiteral("+")) + padded(std::abs(year), 6);
}

// The extra micros go straight after the three millisecond digits, so 123 ms and 45 µs read
// ".123045". They must lie in 0 to 999 to keep that width. Auto leaves them out when they are 0,
// Micros writes them even then.
QString isoText(const QDateTime &dt, int subMillisMicros, IsoFraction fraction) {
    const QDate d = dt.date();
    const QTime t = dt.time();
    QString s = yearText(d.year()) + u'-' + padded(d.month(), 2) + u'-' + padded(d.day(), 2) + u'T' +
                padded(t.hour(), 2) + u':' + padded(t.minute(), 2) + u':' + padded(t.second(), 2) + u'.' +
                padded(t.msec(), 3);
    if (fraction == IsoFraction::Micros || (fraction == IsoFraction::Auto && subMillisMicros != 0))
        s += padded(subMillisMicros, 3);
    return s;
}

int subMillis(Timestamp t) { return int(t.micros() - t.millis() * 1000); }

// A coarse clock is enough for "a second has passed" and costs a fraction of the precise one.
std::int64_t coarseMillis() {
#ifdef CLOCK_MONOTONIC_COARSE
    timespec ts{};
    if (::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts) == 0) return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
#endif
    // Also reached when the coarse clock fails. Both clocks are monotonic, so setting the system
    // time does not disturb the one-second check in refreshZone().
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The C library's zone is read again when TZ changes and at most once a second otherwise: a
// local conversion through QDateTime re-reads it (a file check) every time, which made parsing
// a few thousand local times cost tens of milliseconds. Called once per conversion, not per
// offset it looks up.
void refreshZone() {
    static std::mutex mutex;
    static std::string lastTz;
    static bool hadTz = false;
    static std::int64_t lastRead = 0;
    static bool read = false;
    const char *tz = std::getenv("TZ");
    const std::int64_t now = coarseMillis();
    std::lock_guard lock(mutex);
    // hadTz tells an unset TZ from an empty one, which the C library treats differently. now was
    // taken before the lock, so another thread may have stored a later lastRead; the difference is
    // then negative and counts as fresh.
    if (read && bool(tz) == hadTz && (!tz || lastTz == tz) && now - lastRead < 1000) return;
    ::tzset();
    hadTz = tz != nullptr;
    lastTz = tz ? tz : "";
    lastRead = now;
    read = true;
}

// Offset of the computer's zone from UTC at an instant, in seconds, in the zone as last
// refreshed.
int offsetAt(std::int64_t utcSeconds) {
    const std::time_t t = static_cast<std::time_t>(utcSeconds);
    std::tm local{};
    // tm_gmtoff is positive east of UTC. localtime_r fails when the year does not fit into tm, and
    // QDateTime answers instead.
    if (::localtime_r(&t, &local)) return int(local.tm_gmtoff);
    return QDateTime::fromSecsSinceEpoch(utcSeconds, Qt::LocalTime).offsetFromUtc();
}

// The UTC second of a local wall-clock second, given as seconds since the epoch as if the
// wall clock were UTC. Offsets are taken a day before and after, which brackets any one
// clock change.
std::int64_t localToUtcSeconds(std::int64_t wall) {
    refreshZone();
    // wall is not a true UTC instant, but it is off by less than a day, so these two probes still
    // fall on either side of the real one.
    const int before = offsetAt(wall - kSecondsPerDay);
    const int after = offsetAt(wall + kSecondsPerDay);
    const std::int64_t early = wall - before;
    const std::int64_t late = wall - after;
    // A candidate fits when the zone really has the assumed offset at that instant. Where clocks
    // go from +2 h back to +1 h at 03:00, 02:30 gives 00:30 UTC and 01:30 UTC; both fit and the
    // earlier is taken.
    const bool earlyFits = offsetAt(early) == before;
    const bool lateFits = offsetAt(late) == after;
    if (earlyFits && lateFits) return std::min(early, late);  // the time occurs twice
    if (lateFits) return late;
    // Where clocks jump from +1 h to +2 h at 02:00, 02:30 does not exist and neither candidate
    // fits. early is then 01:30 UTC, which the wall clock shows as 03:30.
    return early;  // fits, or a skipped time read with the offset before the change
}

// A forward-only cursor over text it does not own, so the viewed string must outlive it. take()
// leaves the position alone when it fails, but digits() may already have consumed some, so a
// caller gives up after a failure instead of trying another form.
class Reader {
public:
    explicit Reader(QStringView s) : _s(s) {}
    bool atEnd() const { return _i >= _s.size(); }
    bool peek(char16_t c) const { return !atEnd() && _s[_i] == c; }
    bool take(char16_t c) {
        if (!peek(c)) return false;
        ++_i;
        return true;
    }
    // Exactly count digits.
    bool digits(int count, int *out) {
        int value = 0;
        for (int k = 0; k < count; ++k) {
            // isDigit() also accepts digits of other scripts; those all lie above '9', so the
            // second test leaves ASCII digits only.
            if (atEnd() || !_s[_i].isDigit() || _s[_i].unicode() > u'9') return false;
            value = value * 10 + (_s[_i++].unicode() - u'0');
        }
        *out = value;
        return true;
    }
    // One or more digits as microseconds (further digits dropped).
    bool fraction(int *micros) {
        int value = 0;
        int count = 0;
        while (!atEnd() && _s[_i] >= u'0' && _s[_i] <= u'9') {
            // Digits past the sixth are consumed but not counted in, which truncates rather than
            // rounds and keeps value below 1'000'000: ".1234567" gives 123456.
            if (count < 6) value = value * 10 + (_s[_i].unicode() - u'0');
            ++count;
            ++_i;
        }
        if (count == 0) return false;
        // Scales short fractions up to micros: ".5" becomes 500000.
        for (int k = count; k < 6; ++k) value *= 10;
        *micros = value;
        return true;
    }
    QChar current() const { return atEnd() ? QChar() : _s[_i]; }
    // Does not check for the end, so call it only once peek() has found a character.
    void skip() { ++_i; }

private:
    QStringView _s;
    qsizetype _i = 0;
};

// Keeps the order of the entries and adds no quotes or escapes, so the result is for reading and
// cannot be parsed back reliably. No entries give "{}".
QString mapText(const QList<std::pair<QString, QString>> &entries) {
    QString s = QStringLiteral("{");
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (i > 0) s += QStringLiteral(", ");
        s += entries[i].first + QStringLiteral(": ") + entries[i].second;
    }
    return s + u'}';
}

QString listText(const QStringList &items) { return u'[' + items.join(QStringLiteral(", ")) + u']'; }

} // namespace

QString numberText(double value) {
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Zero is handled here because -0.0 < 0 is false, so the sign test further down would lose the
    // minus.
    if (value == 0) return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

    // Shortest round-trip digits and the decimal exponent, then laid out as the number's
    // text form lays them out.
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    const std::string_view sci(buf, result.ptr - buf);
    const std::size_t e = sci.find('e');
    std::string digits(sci.substr(0, e));
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    const int k = int(digits.size());
    // Scientific form has one digit before the point, hence the + 1. 1234.5 arrives as
    // "1.2345e+03", so digits is "12345", k is 5 and n is 4.
    const int n = std::atoi(std::string(sci.substr(e + 1)).c_str()) + 1;  // point after n digits

    std::string out = value < 0 ? "-" : "";
    // Whole numbers are filled with zeros up to the point: 1500 has digits "15" and n 4, giving
    // "1500.0". The limit of 21 makes 1e20 the last power of ten written out; 1e21 becomes
    // "1e+21".
    if (k <= n && n <= 21) {
        out += digits + std::string(n - k, '0') + ".0";
    } else if (0 < n && n <= 21) {
        out += digits.substr(0, n) + '.' + digits.substr(n);
    } else if (-6 < n && n <= 0) {
        // Small values get -n zeros after the point: 0.00015 has n -3 and digits "15". 0.000001 (n
        // -5) is still written out, while 1e-7 takes the exponent form.
        out += "0." + std::string(-n, '0') + digits;
    } else {
        out += digits.substr(0, 1);
        if (k > 1) out += '.' + digits.substr(1);
        out += (n - 1 >= 0 ? "e+" : "e-") + std::to_string(std::abs(n - 1));
    }
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

// Strings come out bare at every depth, so the text "null" and a JSON null read the same. Nesting
// is followed by recursion, one call per level.
QString defaultText(const Json &value) {
    switch (value.type()) {
    case Json::value_t::string: return QString::fromStdString(value.get_ref<const std::string &>());
    case Json::value_t::number_integer: return numberText(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return numberText(value.get<std::uint64_t>());
    case Json::value_t::number_float: return numberText(value.get<double>());
    case Json::value_t::boolean: return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::object: {
        QList<std::pair<QString, QString>> entries;
        for (const auto &[k, v] : value.items()) entries.append({QString::fromStdString(k), defaultText(v)});
        return mapText(entries);
    }
    case Json::value_t::array: {
        QStringList items;
        for (const Json &v : value) items << defaultText(v);
        return listText(items);
    }
    case Json::value_t::binary: {
        QStringList items;
        for (const auto byte : value.get_binary()) items << QString::number(byte);
        return listText(items);
    }
    case Json::value_t::null:
    case Json::value_t::discarded:
        break;
    }
    return QStringLiteral("null");
}

QString defaultText(const QVariant &value) {
    // An invalid variant has no type to switch on and would otherwise end in toString() as an
    // empty text.
    if (!value.isValid()) return QStringLiteral("null");
    switch (value.typeId()) {
    case QMetaType::Nullptr: return QStringLiteral("null");
    case QMetaType::QString: return value.toString();
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double:
    // A float is widened first, so its digits are those of the double: 0.1f reads
    // 0.10000000149011612.
    case QMetaType::Float: return numberText(value.toDouble());
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
        return numberText(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return numberText(value.toULongLong());
    case QMetaType::QStringList: {
        return listText(value.toStringList());
    }
    default:
        break;
    }
    // Maps are tried before sequences so that their keys are kept. QByteArray is held out of both
    // branches to reach toString() and read as text, not as a list of bytes.
    if (value.canConvert<QAssociativeIterable>() && value.typeId() != QMetaType::QByteArray) {
        QList<std::pair<QString, QString>> entries;
        const QAssociativeIterable map = value.value<QAssociativeIterable>();
        for (auto it = map.begin(); it != map.end(); ++it) entries.append({defaultText(it.key()), defaultText(it.value())});
        return mapText(entries);
    }
    if (value.canConvert<QSequentialIterable>() && value.typeId() != QMetaType::QByteArray) {
        QStringList items;
        for (const QVariant &v : value.value<QSequentialIterable>()) items << defaultText(v);
        return listText(items);
    }
    return value.toString();
}

// Writes no offset, so parseIso() takes the result as local time again; in an hour that occurs
// twice it reads back as the earlier one.
QString isoLocal(Timestamp t, IsoFraction fraction) {
    return isoText(QDateTime::fromMSecsSinceEpoch(t.millis(), Qt::LocalTime), subMillis(t), fraction);
}

QString isoUtc(Timestamp t, IsoFraction fraction) {
    return isoText(QDateTime::fromMSecsSinceEpoch(t.millis(), Qt::UTC), subMillis(t), fraction) + u'Z';
}

// Accepts a date alone, or a date with hours and minutes, then optional seconds, fraction and
// zone. Anything left over makes the whole text fail. The year is exactly four digits, so the
// signed years of yearText() are refused.
std::optional<Timestamp> parseIso(QStringView text) {
    Reader r(text);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, micros = 0;
    if (!r.digits(4, &year) || !r.take(u'-') || !r.digits(2, &month) || !r.take(u'-') || !r.digits(2, &day))
        return std::nullopt;
    const QDate date(year, month, day);
    // Catches days the month does not have, such as 2023-02-30.
    if (!date.isValid()) return std::nullopt;

    // These defaults stand for a date alone, which therefore means local midnight, not UTC.
    bool utc = false;
    int offsetSeconds = 0;
    if (!r.atEnd()) {
        if (!(r.take(u'T') || r.take(u't') || r.take(u' '))) return std::nullopt;
        if (!r.digits(2, &hour) || !r.take(u':') || !r.digits(2, &minute)) return std::nullopt;
        if (r.take(u':')) {
            if (!r.digits(2, &second)) return std::nullopt;
            if ((r.take(u'.') || r.take(u',')) && !r.fraction(&micros)) return std::nullopt;
        }
        // Hour 24 and a leap second of 60 are refused too.
        if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
        if (r.take(u'Z') || r.take(u'z')) {
            utc = true;
        } else if (r.peek(u'+') || r.peek(u'-')) {
            const int sign = r.current() == u'-' ? -1 : 1;
            r.skip();
            int oh = 0, om = 0;
            if (!r.digits(2, &oh)) return std::nullopt;
            if (!r.atEnd()) {
                // The colon is optional, so "+05:30", "+0530" and "+05" are all read.
                r.take(u':');
                if (!r.digits(2, &om)) return std::nullopt;
            }
            if (oh > 23 || om > 59) return std::nullopt;
            utc = true;
            offsetSeconds = sign * (oh * 3600 + om * 60);
        }
        if (!r.atEnd()) return std::nullopt;
    }

    const std::int64_t wall =
        (date.toJulianDay() - kEpochJulianDay) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
    // An offset says how far the wall clock is ahead of UTC, so it is subtracted: 12:00 at +05:30
    // is 43200 - 19800 = 23400, or 06:30 UTC.
    const std::int64_t seconds = utc ? wall - offsetSeconds : localToUtcSeconds(wall);
    // The fraction counts forward from its second even before 1970: 1969-12-31T23:59:59.5Z is
    // -1'000'000 + 500'000 = -500'000.
    return Timestamp::fromMicros(seconds * kMicrosPerSecond + micros);
}

// Returns at most n UTF-16 units, and one fewer when the cut would split a surrogate pair: "a"
// followed by a pair, cut at 2, gives "a".
QString cutUtf16(const QString &text, qsizetype n) {
    if (n <= 0) return QString();
    // Also ensures that text[cut] below is within the text.
    if (text.size() <= n) return text;
    qsizetype cut = n;
    if (text[cut - 1].isHighSurrogate() && text[cut].isLowSurrogate()) --cut;
    return text.left(cut);
}

} // namespace qh::platform::text
