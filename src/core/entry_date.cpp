/*
 * Turns ISO text into an instant plus a UTC flag, and that flag alone then decides whether the ISO
 * text and the day key are written in UTC or local time.
 */
#include "core/entry_date.h"
#include <QDateTime>
#include "platform/text/text_forms.h"

namespace qh {

using platform::Timestamp;

std::optional<EntryDate> EntryDate::parse(QStringView text) {
    const auto t = platform::text::parseIso(text);
    if (!t) return std::nullopt;
    // The parser has checked the form, so a zone can only follow the date part.
    const QStringView rest = text.size() > 10 ? text.mid(10) : QStringView();
    // The first ten characters are left out because the hyphens in "2024-05-01" would otherwise
    // pass for a negative offset.
    const bool zoned = rest.contains(u'Z') || rest.contains(u'z') || rest.contains(u'+') || rest.contains(u'-');
    return EntryDate(*t, zoned);
}

QString EntryDate::toIso() const {
    using platform::text::IsoFraction;
    return _utc ? platform::text::isoUtc(_t, IsoFraction::Auto) : platform::text::isoLocal(_t, IsoFraction::Auto);
}

QString EntryDate::dayKey() const {
    const QDate d = QDateTime::fromMSecsSinceEpoch(_t.millis(), _utc ? Qt::UTC : Qt::LocalTime).date();
    return QStringLiteral("%1-%2-%3")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

// A local date comes out flagged as UTC, so its day key can change.
EntryDate EntryDate::normalized() const { return utc(Timestamp::fromMicros(_t.seconds() * 1'000'000)); }

} // namespace qh
