#pragma once
#include <QSet>
#include <QString>
#include <vector>
#include "platform/models/keyed_list_model.h"

namespace qh {

// Puts `next` into a list of song rows, a key shown once (its first row). A search orders the
// songs afresh at each keystroke, so past `maxMoves` moves the list is refilled in one insert.
// `keysUnique`: the caller knows no key repeats, so none is looked for.
template <platform::KeyedRow Row>
void replaceSongRows(platform::KeyedListModel<Row> &model, std::vector<Row> next, int maxMoves, bool keysUnique = false) {
    if (keysUnique) {
        model.replaceAll(std::move(next), maxMoves);
        return;
    }
    QSet<QString> seen;
    seen.reserve(qsizetype(next.size()));
    size_t kept = 0;
    for (size_t i = 0; i < next.size(); ++i) {
        if (seen.contains(next[i].key())) continue;
        seen.insert(next[i].key());
        if (kept != i) next[kept] = std::move(next[i]);
        ++kept;
    }
    next.resize(kept);
    model.replaceAll(std::move(next), maxMoves);
}

} // namespace qh
