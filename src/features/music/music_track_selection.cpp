/*
 * Turns a selection back into a plain list: the held list itself when whole, otherwise the songs
 * at the kept positions in order.
 */
#include "features/music/music_track_selection.h"


namespace qh {

MusicTrackSelection::MusicTrackSelection(QList<MusicTrack> all) : _source(std::move(all)), _whole(true) {}

QList<MusicTrack> MusicTrackSelection::toList() const {
    if (_whole) return _source;
    QList<MusicTrack> out;
    out.reserve(size());
    for (qsizetype i : _at) out << _source[i];
    return out;
}

} // namespace qh
