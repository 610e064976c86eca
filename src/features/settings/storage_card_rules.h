#pragma once
#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <cstdint>
#include "services/storage/storage_category.h"

namespace qh {

// The colours and texts of the storage card: a palette spread so neighbours differ, with
// near-equal neighbours pushed apart in hue.
class StorageCardRules {
public:
    StorageCardRules() = delete;

    // The colour for the n-th category (n from 0).
    static QColor colorFor(int n);
    // Distance of two colours' HSL hues in degrees, 0 to 180.
    static double hueDistance(const QColor &a, const QColor &b);
    // Category key → colour, over categories largest first.
    static QHash<QString, QColor> buildCategoryColorMap(const QList<StorageCategory> &categories, std::int64_t billed);
    // A ring section's share in percent of the billed total.
    static double sectionValue(std::int64_t bytes, std::int64_t billed);
    // The section's title: the rounded share with "%" from 5 % up, else empty.
    static QString sectionTitle(double value);
};

} // namespace qh
