#pragma once
#include <QHash>
#include <QString>
#include <vector>
#include "platform/models/keyed_list_model.h"

namespace qh {

// Puts `next` into a list of song rows. A search orders the songs afresh at each keystroke:
// told row by row, a new order of thousands of rows costs the model and every view a pass over
// the list per move, so past `maxMoves` moves the list is emptied and filled in one insert.
// False, with nothing changed, when `next` holds a key twice.
template <platform::KeyedRow Row>
bool replaceSongRows(platform::KeyedListModel<Row> &model, std::vector<Row> next, int maxMoves) {
    QHash<QString, int> at;
    at.reserve(qsizetype(next.size()));
    for (int i = 0; i < int(next.size()); ++i) at.insert(next[size_t(i)].key(), i);
    if (at.size() != qsizetype(next.size())) return false;
    std::vector<int> order;
    for (const Row &r : model.rows())
        if (const auto it = at.constFind(r.key()); it != at.cend()) order.push_back(*it);
    if (int(order.size() - platform::keyed_list_detail::longestIncreasingRun(order).size()) > maxMoves) model.clear();
    return model.replaceAll(std::move(next));
}

} // namespace qh
