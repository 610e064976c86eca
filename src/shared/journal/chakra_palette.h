#pragma once
#include <QColor>
#include <QString>
#include <optional>

namespace qh {

// The colour and dimension key of a chakra name written by the server. Names are matched by
// fragment ("Third Eye (Ajna)", "root chakra"), each function in its own fixed order.
QColor chakraColorFor(const std::optional<QString> &name);
std::optional<QString> chakraDimKey(const std::optional<QString> &name);
// 0 (crown) to 6 (root); 7 for a name of no dimension.
int chakraRank(const std::optional<QString> &name);
// A score as the energy views show it: two decimals, a sign when above zero, "0.00" at zero.
QString signedScore(double score);

} // namespace qh
