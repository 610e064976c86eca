/*
 * Keeps one built tile per loop id and hands out copies, so repeated requests skip the costly
 * build. A tile is reused while its loop, flags and theme stamp match; if just the minute moved on
 * within the same local day, it is retimed in place. Anything else rebuilds it and replaces the
 * entry. Entries stay until retainOnly drops their ids.
 */
#include "features/loops/view/card_cache.h"

#include "features/loops/model/loop.h"
#include "services/theme/app_theme_service.h"

namespace qh {

QString CardWidgetCache::themeStamp() {
    const AppThemeService &theme = AppThemeService::fromRegistry();
    return (theme.isLightMode() ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char('/') +
           QString::number(theme.accentColor().rgba()) + QLatin1Char('/') + QString::number(theme.cardColor().rgba());
}

TodayRow CardWidgetCache::card(const std::shared_ptr<const Loop> &card, const QVariantList &flags, platform::Timestamp now,
                               const std::function<TodayRow()> &build,
                               const std::function<void(TodayRow &, qint64 sinceMinute)> &retime) {
    const QString stamp = _stamp ? _stamp() : themeStamp();
    // Waiting times, elapsed times and due marks move on each minute without a data change.
    const qint64 minute = now.micros() / 60'000'000;
    const auto it = _entries.find(card->id);
    // Compares pointers, not contents: a changed loop must arrive as a new object, or the old tile
    // stays.
    if (it != _entries.end() && it->card == card && it->stamp == stamp && it->flags == flags) {
        if (it->minute == minute) return it->tile;
        // Day words ("Today", "Overdue") change at local midnight: then the whole tile again.
        if (retime && it->day == localDay(now)) {
            // Gets the minute the tile last showed, so that is updated afterwards: built at 100,
            // asked at 103, it receives 100.
            retime(it->tile, it->minute);
            it->minute = minute;
            return it->tile;
        }
    }
    Entry entry{card, flags, stamp, minute, localDay(now), build()};
    // Copied before the move below empties entry.
    TodayRow tile = entry.tile;
    _entries.insert(card->id, std::move(entry));
    return tile;
}

qint64 CardWidgetCache::localDay(platform::Timestamp now) {
    // Remembers the last timestamp, so cards sharing one now convert to local time once.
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
