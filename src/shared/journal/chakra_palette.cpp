/*
 * Maps free-form chakra names to a colour, a key and a rank by looking for known fragments in one
 * shared table, and formats signed scores. The table's order from crown to root decides ranks and
 * which fragment wins.
 */
#include "shared/journal/chakra_palette.h"

#include <array>

namespace qh {

namespace {

struct Dimension {
    const char *fragment;
    QRgb colour;
    const char *key;
};

// Crown down to root: the rank order and the key order.
constexpr std::array<Dimension, 7> kDimensions{{
    {"crown", 0xFF8E4EC6, "crown"},
    {"third eye", 0xFF5B5BD6, "mind"},
    {"throat", 0xFF0091FF, "throat"},
    {"heart", 0xFF30A46C, "heart"},
    {"solar", 0xFFF5D90A, "solar"},
    {"sacral", 0xFFF76B15, "sacral"},
    {"root", 0xFFE5484D, "root"},
}};
constexpr QRgb kFallback = 0xFF6B7684;

// A missing name becomes empty text, which matches no fragment.
QString folded(const std::optional<QString> &name) { return name ? name->toLower().trimmed() : QString(); }

} // namespace

QColor chakraColorFor(const std::optional<QString> &name) {
    if (!name) return QColor::fromRgba(kFallback);
    const QString n = folded(name);
    // Root first: a name holding two fragments takes the lower one's colour.
    for (auto it = kDimensions.rbegin(); it != kDimensions.rend(); ++it)
        if (n.contains(QLatin1String(it->fragment))) return QColor::fromRgba(it->colour);
    return QColor::fromRgba(kFallback);
}

// Searches from the crown down, opposite to chakraColorFor: "heart and throat" gets the key
// "throat" but the heart colour.
std::optional<QString> chakraDimKey(const std::optional<QString> &name) {
    if (!name) return std::nullopt;
    const QString n = folded(name);
    for (const Dimension &d : kDimensions)
        if (n.contains(QLatin1String(d.fragment))) return QString::fromLatin1(d.key);
    return std::nullopt;
}

int chakraRank(const std::optional<QString> &name) {
    const QString n = folded(name);
    for (int i = 0; i < int(kDimensions.size()); ++i)
        if (n.contains(QLatin1String(kDimensions[size_t(i)].fragment))) return i;
    // One past root's rank of 6, so unknown and missing names sort last.
    return 7;
}

QString signedScore(double score) {
    // Rounding before the sign test avoids "-0.00": -0.004 becomes "0.00", while 0.256 becomes
    // "+0.26".
    const double rounded = QString::number(score, 'f', 2).toDouble();
    if (rounded == 0) return QStringLiteral("0.00");
    const QString text = QString::number(rounded, 'f', 2);
    return rounded > 0 ? QStringLiteral("+") + text : text;
}

} // namespace qh
