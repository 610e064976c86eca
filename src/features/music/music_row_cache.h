#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include <utility>
#include <vector>
#include "services/music/music_track.h"

namespace qh {

// Rows made for one list of songs, by position in it. A page shows positions of the list a search
// picked from; while that is the same list (the same shared songs: a changed song makes a new
// list) and nothing else the rows read has changed, a keystroke reuses each song's row instead of
// making its texts again.
template <class Row>
class MusicRowCache {
public:
    // Forgets every row unless `source` is the list they were made for and `revision` (what else
    // they read) is the same.
    void follow(const QList<MusicTrack> &source, quint64 revision) {
        if (source.constData() == _source.constData() && source.size() == _source.size() && revision == _revision) return;
        // Holding the list keeps its songs where they are, so its address names it.
        _source = source;
        _revision = revision;
        // Grown as positions are asked: a page makes rows for its first songs only.
        _rows.clear();
        _keysUnique.reset();
    }
    std::optional<Row> &at(qsizetype position) {
        if (size_t(position) >= _rows.size()) _rows.resize(size_t(position) + 1);
        return _rows[size_t(position)];
    }
    // Whether no two songs of the list share a row key; worked out once a list.
    template <class KeyOf>
    bool keysUnique(KeyOf keyOf) {
        if (!_keysUnique) {
            QSet<QString> seen;
            seen.reserve(_source.size());
            // Read through a const view: a write access would detach the list from the one it names.
            for (const MusicTrack &t : std::as_const(_source)) seen.insert(keyOf(t));
            _keysUnique = seen.size() == _source.size();
        }
        return *_keysUnique;
    }

private:
    QList<MusicTrack> _source;
    quint64 _revision = 0;
    std::vector<std::optional<Row>> _rows;
    std::optional<bool> _keysUnique;
};

} // namespace qh
