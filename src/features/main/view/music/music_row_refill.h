#pragma once
#include <QHash>
#include <QString>
#include <vector>
#include "platform/models/keyed_list_model.h"

namespace qh {

// Puts `next` into a list of song rows, a key shown once (its first row). A search orders the
// songs afresh at each keystroke: told row by row, a new order of thousands of rows costs the
// model and every view a pass over the list per move, so past `maxMoves` moves the list is
// emptied and filled in one insert.
template <platform::KeyedRow Row>
void replaceSongRows(platform::KeyedListModel<Row> &model, std::vector<Row> next, int maxMoves) {
    QHash<QString, int> at;
    at.reserve(qsizetype(next.size()));
    size_t kept = 0;
    for (size_t i = 0; i < next.size(); ++i) {
        if (at.contains(next[i].key())) continue;
        at.insert(next[i].key(), int(kept));
        if (kept != i) next[kept] = std::move(next[i]);
        ++kept;
    }
    next.resize(kept);
    std::vector<int> order;
    for (const Row &r : model.rows())
        if (const auto it = at.constFind(r.key()); it != at.cend()) order.push_back(*it);
    if (int(order.size() - platform::keyed_list_detail::longestIncreasingRun(order).size()) > maxMoves) model.clear();
    model.replaceAll(std::move(next));
}

} // namespace qh
