#pragma once
#include <QColor>
#include <QString>
#include <QList>
#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

namespace qh {

// The colour and dimension key of a chakra name written by the server. Names are matched by
// fragment ("Third Eye (Ajna)", "root chakra"), each function in its own fixed order.
QColor chakraColorFor(const std::optional<QString> &name);
std::optional<QString> chakraDimKey(const std::optional<QString> &name);
// 0 (crown) to 6 (root); 7 for a name of no dimension.
int chakraRank(const std::optional<QString> &name);
// The items from crown down to root, names of no dimension last; equal ranks keep their order.
template <typename T, typename NameOf>
QList<T> sortedByChakra(const QList<T> &items, NameOf nameOf) {
    std::vector<int> rank(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i) rank[size_t(i)] = chakraRank(std::optional<QString>(nameOf(items[i])));
    std::vector<int> order(size_t(items.size()));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return rank[size_t(a)] != rank[size_t(b)] ? rank[size_t(a)] < rank[size_t(b)] : a < b; });
    QList<T> out;
    out.reserve(items.size());
    for (int i : order) out << items[i];
    return out;
}
// A score as the energy views show it: two decimals, a sign when above zero, "0.00" at zero.
QString signedScore(double score);

} // namespace qh
