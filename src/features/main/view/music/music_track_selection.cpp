/*
 * Keeps a list of songs and a separate list of indexes into it; at first the indexes name every
 * song in order, and toList() copies out the songs they name.
 */
#include "features/main/view/music/music_track_selection.h"

#include <numeric>

namespace qh {

MusicTrackSelection::MusicTrackSelection(QList<MusicTrack> all) : _source(std::move(all)), _at(size_t(_source.size())) {
    std::iota(_at.begin(), _at.end(), qsizetype(0));
}

QList<MusicTrack> MusicTrackSelection::toList() const {
    QList<MusicTrack> out;
    out.reserve(size());
    for (qsizetype i : _at) out << _source[i];
    return out;
}

} // namespace qh
