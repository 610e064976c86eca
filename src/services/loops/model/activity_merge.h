#pragma once
#include <QList>
#include "services/loops/model/loop.h"

namespace qh {

// One card per id, in the order ids first appear; the newest version of each wins, and on
// equal versions the card of the later list.
QList<LoopPtr> mergeActivitySnapshots(const QList<QList<LoopPtr>> &lists);
// The largest of the card's "updated_at", its run's "updated_at" and its "closed_at", in ms.
std::int64_t activityVersionOf(const Loop &card);

} // namespace qh
