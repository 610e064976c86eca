#pragma once
#include <QHash>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include "platform/time/timestamp.h"
#include "features/loops/today/today_screen_state.h"

namespace qh {

class Loop;

// A list's built tiles by card id. A tile is built again only when its card object (identity,
// not contents), the values the list built it with, the theme or its words with the clock
// changed; everything else reuses it. A tile that says when its words next change
// (`nextChange`) is kept until then within its local day; any other for its minute. One per
// list, for the list's life.
class CardWidgetCache {
public:
    // The tile of the card, reused or made by `build`. `flags` are what the tile depends on
    // besides the card: its selection, slot, time block, the group it stands in. `nextChange`
    // is asked when the tile is built: none when only a new day changes its words.
    TodayRow card(const std::shared_ptr<const Loop> &card, const QVariantList &flags, platform::Timestamp now,
                  const std::function<TodayRow()> &build,
                  const std::function<std::optional<platform::Timestamp>()> &nextChange = {});
    // Drops the tiles of cards that left the list.
    void retainOnly(const QSet<QString> &ids);
    void clear() { _entries.clear(); }
    qsizetype size() const { return _entries.size(); }

    // "true/4292114588/4294967295": light mode, accent and card colour as ARGB numbers; the
    // empty text when no theme can be read.
    static QString themeStamp();
    // Tests and benches stand in for the theme here; unset reads the theme service.
    void setStampSourceForTesting(std::function<QString()> source) { _stamp = std::move(source); }

private:
    struct Entry {
        std::shared_ptr<const Loop> card;
        QVariantList flags;
        QString stamp;
        platform::Timestamp built;
        // The tile stands while built <= now < until (within its day), or for its minute
        // when it gave no next change.
        std::optional<platform::Timestamp> until;
        bool untilKnown = false;
        qint64 day = 0;
        TodayRow tile;
    };
    // The local day of the last `now` asked about: reading the zone costs a file check a call.
    qint64 localDay(platform::Timestamp now);
    QHash<QString, Entry> _entries;
    std::function<QString()> _stamp;
    platform::Timestamp _dayOf = platform::Timestamp::fromMicros(-1);
    qint64 _day = 0;
};

} // namespace qh
