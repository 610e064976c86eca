/*
 * Picks ring colours for storage categories and works out a section's percentage and title; the
 * map builder walks the list once, comparing each colour with the one just before.
 */
#include "features/settings/storage_card_rules.h"

#include <array>
#include <cmath>

namespace qh {

namespace {

constexpr std::array<QRgb, 12> kPalette = {0xFF1D4ED8, 0xFFDC2626, 0xFF0F766E, 0xFFD97706, 0xFF7C3AED, 0xFF16A34A,
                                           0xFFBE123C, 0xFF0369A1, 0xFFCA8A04, 0xFF4F46E5, 0xFFC2410C, 0xFF0E7490};
// A permutation of 0 to 11, so the first twelve categories get twelve different palette entries.
constexpr std::array<int, 12> kSpread = {0, 6, 2, 8, 4, 10, 1, 7, 3, 9, 5, 11};

} // namespace

QColor StorageCardRules::colorFor(int n) {
    if (n < 0) n = 0;
    // Each further round of twelve moves on one entry: n = 13 gives kSpread[1] + 1 = 7.
    return QColor::fromRgba(kPalette[size_t((kSpread[size_t(n % 12)] + n / 12) % 12)]);
}

double StorageCardRules::hueDistance(const QColor &a, const QColor &b) {
    // Qt reports hue -1 for greys, which counts as 0 here.
    const double ha = std::max(0.0, double(a.toHsl().hslHueF())) * 360.0;
    const double hb = std::max(0.0, double(b.toHsl().hslHueF())) * 360.0;
    const double d = std::abs(ha - hb);
    // Hue is a circle: 350 and 10 differ by 20, not 340.
    return d > 180.0 ? 360.0 - d : d;
}

QHash<QString, QColor> StorageCardRules::buildCategoryColorMap(const QList<StorageCategory> &categories, std::int64_t billed) {
    QHash<QString, QColor> map;
    int shift = 0;
    for (int i = 0; i < categories.size(); ++i) {
        QColor candidate = colorFor(i + shift);
        if (i > 0 && billed > 0) {
            const StorageCategory &before = categories.at(i - 1);
            const double gap = std::abs(double(before.bytes - categories.at(i).bytes));
            const auto previous = map.constFind(before.key);
            // With 1000 billed, a gap under 20 is near-equal.
            if (gap < 0.02 * double(billed) && previous != map.constEnd()) {
                int replaced = 0;
                while (hueDistance(*previous, candidate) < 90.0 && replaced < 12) {
                    // The shift carries over to later categories.
                    ++shift;
                    ++replaced;
                    candidate = colorFor(i + shift);
                }
            }
        }
        map.insert(categories.at(i).key, candidate);
    }
    return map;
}

double StorageCardRules::sectionValue(std::int64_t bytes, std::int64_t billed) {
    return billed > 0 ? double(bytes) / double(billed) * 100.0 : 0.0;
}

QString StorageCardRules::sectionTitle(double value) {
    return value >= 5.0 ? QString::number(std::llround(value)) + QLatin1Char('%') : QString();
}

} // namespace qh
