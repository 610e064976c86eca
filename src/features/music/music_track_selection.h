#pragma once
#include <QList>
#include <vector>
#include "services/music/music_track.h"

namespace qh {

// Songs picked from a list, as positions in it: a search orders thousands of songs without
// copying one. The list is held (shared), so later changes to the lists it came from leave it
// as it was.
class MusicTrackSelection {
public:
    MusicTrackSelection() = default;
    // The whole list, in its order.
    explicit MusicTrackSelection(QList<MusicTrack> all);
    MusicTrackSelection(QList<MusicTrack> source, std::vector<qsizetype> at) : _source(std::move(source)), _at(std::move(at)) {}

    qsizetype size() const { return _whole ? _source.size() : qsizetype(_at.size()); }
    bool isEmpty() const { return size() == 0; }
    const MusicTrack &operator[](qsizetype i) const { return _source[sourceIndex(i)]; }
    // The list picked from, and where in it the i-th song sits.
    const QList<MusicTrack> &source() const { return _source; }
    qsizetype sourceIndex(qsizetype i) const { return _whole ? i : _at[size_t(i)]; }
    QList<MusicTrack> toList() const;

private:
    QList<MusicTrack> _source;
    // The whole list needs no positions: a page of a large library then costs its page.
    bool _whole = false;
    std::vector<qsizetype> _at;
};

} // namespace qh
