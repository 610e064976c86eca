/*
 * Hands back a card's earlier tile while its inputs and the clock still allow it, and otherwise
 * builds and stores a new one under the card's id. Entries stay until replaced, cleared or dropped
 * by retainOnly.
 */
#include "features/loops/today/card_cache.h"

#include "services/loops/model/loop.h"
#include "services/theme/app_theme_service.h"

namespace qh {

QString CardWidgetCache::themeStamp() {
    const AppThemeService &theme = AppThemeService::fromRegistry();
    return (theme.isLightMode() ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char('/') +
           QString::number(theme.accentColor().rgba()) + QLatin1Char('/') + QString::number(theme.cardColor().rgba());
}

TodayRow CardWidgetCache::card(const std::shared_ptr<const Loop> &card, const QVariantList &flags, platform::Timestamp now,
                               const std::function<TodayRow()> &build,
                               const std::function<std::optional<platform::Timestamp>()> &nextChange) {
    const QString stamp = _stamp ? _stamp() : themeStamp();
    const auto it = _entries.find(card->id);
    // Cards are compared by pointer. The entry holds its card, so a new card cannot turn up at the
    // same address.
    if (it != _entries.end() && it->card == card && it->stamp == stamp && it->flags == flags) {
        // This is the calendar minute, not 60 seconds: a tile built at 12:00:50 is rebuilt at
        // 12:01:05.
        const bool sameMinute = now.micros() / 60'000'000 == it->built.micros() / 60'000'000;
        // Day words ("Today", "Overdue", a date's year) change at local midnight.
        if (it->untilKnown ? !(now < it->built) && (!it->until || now < *it->until) && it->day == localDay(now)
                           : sameMinute)
            return it->tile;
    }
    Entry entry{card, flags, stamp, now, std::nullopt, bool(nextChange), localDay(now), build()};
    if (nextChange) entry.until = nextChange();
    // Copied before the entry is moved into the table.
    TodayRow tile = entry.tile;
    _entries.insert(card->id, std::move(entry));
    return tile;
}

qint64 CardWidgetCache::localDay(platform::Timestamp now) {
    // Cards asked about with the same time share one zone conversion.
    if (!(now == _dayOf)) {
        _dayOf = now;
        _day = now.toDateTime().toLocalTime().date().toJulianDay();
    }
    return _day;
}

void CardWidgetCache::retainOnly(const QSet<QString> &ids) {
    for (auto it = _entries.begin(); it != _entries.end();)
        if (ids.contains(it.key())) ++it;
        else it = _entries.erase(it);
}

} // namespace qh
