/*
 * Holds the playing item's dictionary and state, and works out the elapsed time when asked instead
 * of ticking.
 */
#include "native/now_playing_center.h"

#include "platform/time/clock.h"

namespace qh {

void NowPlayingCenter::setNowPlayingInfo(std::optional<QVariantMap> info) {
    _info = std::move(info);
    _infoSetAt = platform::now();
    emit nowPlayingInfoChanged();
}

void NowPlayingCenter::setPlaybackState(PlaybackState state) {
    _state = state;
    emit playbackStateChanged();
}

double NowPlayingCenter::currentElapsed() const {
    if (!_info) return 0;
    const double elapsed = _info->value(ElapsedPlaybackTime).toDouble();
    const double rate = _info->value(PlaybackRate).toDouble();
    if (rate <= 0) return elapsed;
    // With 30 s stored at rate 1.0 and 2,500,000 µs gone by, this gives 32.5.
    return elapsed + rate * double((platform::now().micros() - _infoSetAt.micros())) / 1e6;
}

} // namespace qh
