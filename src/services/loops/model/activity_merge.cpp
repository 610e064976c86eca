/*
 * Folds card lists into one in a single pass, using a hash from id to output slot so that a newer
 * copy replaces the older one where it stands.
 */
#include "services/loops/model/activity_merge.h"

#include <QHash>
#include <algorithm>

namespace qh {

std::int64_t activityVersionOf(const Loop &card) {
    // A missing time counts as 0, so an undated card still has a version to compare.
    const auto ms = [](const Loop::Time &t) -> std::int64_t { return t ? t->millis() : 0; };
    return std::max({ms(card.updatedAt), ms(card.runUpdatedAt()), ms(card.closedAt)});
}

QList<LoopPtr> mergeActivitySnapshots(const QList<QList<LoopPtr>> &lists) {
    QList<LoopPtr> out;
    QHash<QString, qsizetype> at;
    for (const QList<LoopPtr> &list : lists) {
        for (const LoopPtr &card : list) {
            if (!card) continue;
            const auto found = at.constFind(card->id);
            if (found == at.constEnd()) {
                at.insert(card->id, out.size());
                out << card;
            } else if (activityVersionOf(*card) >= activityVersionOf(*out[*found])) {
                out[*found] = card;
            }
        }
    }
    return out;
}

} // namespace qh
