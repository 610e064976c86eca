#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

#include "core/analysis.h"

namespace qh {

// One plain sentence about the dimension that moved most against the person's usual level
// ("Today you're …"); none when nothing engaged moved by 0.15 or more against a usual value
// with at least five samples behind it.
std::optional<QString> energyHeadline(const QList<Chakra> &chakras, const QHash<QString, double> &usualMeans,
                                      const QHash<QString, qint64> &usualCounts);

} // namespace qh
