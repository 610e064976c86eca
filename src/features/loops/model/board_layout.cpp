#include "features/loops/model/board_layout.h"

#include <QDateTime>
#include "features/loops/model/card_time.h"
#include "features/loops/model/loop.h"

namespace qh {

platform::Timestamp BoardLayout::latestAt(const Loop &card, platform::Timestamp now) {
    if (const std::optional<CardSince> s = CardTime::since(card, now)) return s->at;
    if (card.createdAt) return *card.createdAt;
    // 1 January of the year before 1 AD (Qt has no year 0).
    static const platform::Timestamp earliest =
        platform::Timestamp::fromDateTime(QDateTime(QDate(-1, 1, 1), QTime(0, 0), Qt::LocalTime));
    return earliest;
}

} // namespace qh
