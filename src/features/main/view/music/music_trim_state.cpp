// The trim window's arithmetic: presets, handles and the band.
#include "features/main/view/music/music_trim_state.h"

#include <algorithm>

namespace qh {

namespace {
double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
// std::clamp needs lo <= hi; a song shorter than the minimum turns the bounds round.
double bound(double v, double lo, double hi) { return lo > hi ? lo : std::clamp(v, lo, hi); }
}

// Resets the window for a new song. For 240000 ms the minimum is 10000 / 240000, about 0.042, and
// the end lands on 30000 / 240000 = 0.125. A length of zero or less keeps the window at 0 to 1
// with no minimum.
void MusicTrimState::load(qint64 durationMs) {
    _durationMs = std::max<qint64>(0, durationMs);
    _start = 0.0;
    _end = 1.0;
    _minRatio = _durationMs > 0 ? double(kMinTrimMs) / double(_durationMs) : 0.0;
    if (_durationMs > 0) {
        const double first = 30000.0 / double(_durationMs);
        _end = first >= 1.0 ? 1.0 : first;
        // An 8 s song has a minimum ratio of 1.25; the clamp keeps the end at 1.
        if (_end - _start < _minRatio) _end = clamp01(_start + _minRatio);
    }
    emit changed();
}

// Keeps the start where it is and moves the end, unless the preset covers the whole song. With no
// length loaded it returns first, since the ratio would divide by zero.
void MusicTrimState::setPreset(int seconds) {
    if (_durationMs == 0) return;
    const double wanted = seconds < 0 ? 1.0 : double(seconds) * 1000.0 / double(_durationMs);
    if (wanted >= 1.0) {
        _start = 0.0;
        _end = 1.0;
    } else {
        const double length = std::max(wanted, _minRatio);
        // Too little song is left after the start, so the window slides back. In a 100 s song with
        // the start at 0.8, the 30 s preset gives 0.7 to 1.0.
        if (_start + length > 1.0) {
            _start = clamp01(1.0 - length);
            _end = 1.0;
        } else {
            _end = _start + length;
        }
    }
    emit changed();
}

// The whole-song preset can be compared exactly because load() and setPreset() store plain 0.0 and
// 1.0. Other presets allow just under half a second either way, as fractions cut to milliseconds
// rarely hit the length exactly: 30 s matches from 29501 to 30499 ms.
bool MusicTrimState::presetHighlighted(int seconds) const {
    if (seconds < 0) return _start == 0.0 && _end == 1.0;
    return std::abs(double(selectedMs()) - double(seconds) * 1000.0) < 500.0;
}

// Pushes the end along when the window would fall below the minimum. In a 100 s song with the
// window at 0.2 to 0.3, a start of 0.25 moves the end to 0.35.
void MusicTrimState::updateStart(double fraction) {
    _start = bound(fraction, 0.0, 1.0 - _minRatio);
    if (_end - _start < _minRatio) _end = clamp01(_start + _minRatio);
    emit changed();
}

void MusicTrimState::updateEnd(double fraction) {
    _end = bound(fraction, _minRatio, 1.0);
    if (_end - _start < _minRatio) _start = clamp01(_end - _minRatio);
    emit changed();
}

// Stops the handle at the minimum length, so a drag doesn't push the other handle as a direct
// updateStart() can. A song of 10 s or less leaves no room to drag.
void MusicTrimState::dragStart(double dx, double width) {
    if (width <= 0 || _minRatio >= 1.0) return;
    updateStart(bound(_start + dx / width, 0.0, _end - _minRatio));
}

void MusicTrimState::dragEnd(double dx, double width) {
    if (width <= 0 || _minRatio >= 1.0) return;
    updateEnd(bound(_end + dx / width, _start + _minRatio, 1.0));
}

// Moves both ends and keeps the length, also at the song's edges: 0.7 to 0.9 dragged by 50 over a
// width of 250 would reach 1.1, so it stops at 0.8 to 1.0.
void MusicTrimState::dragWindow(double dx, double width) {
    if (width <= 0) return;
    const double length = _end - _start;
    double start = _start + dx / width;
    double end = _end + dx / width;
    if (start < 0.0) {
        start = 0.0;
        end = length;
    } else if (end > 1.0) {
        end = 1.0;
        start = 1.0 - length;
    }
    _start = clamp01(start);
    _end = clamp01(end);
    emit changed();
}

qint64 MusicTrimState::backTarget(qint64 positionMs) const { return std::max<qint64>(0, positionMs - 10000); }

// Limited by the song's end, not the window's; a position past the window is then sent back by
// loopSeek().
qint64 MusicTrimState::forwardTarget(qint64 positionMs) const { return std::min(_durationMs, positionMs + 10000); }

qint64 MusicTrimState::loopSeek(qint64 positionMs) const { return positionMs >= endMs() ? startMs() : -1; }

// Drops part seconds and shows hours only when there are some: 65999 ms is "1:05" and 3725000 ms
// is "1:02:05". Negative input reads as "0:00".
QString MusicTrimState::formatDuration(qint64 ms) {
    const qint64 total = std::max<qint64>(0, ms) / 1000;
    const qint64 h = total / 3600, m = (total / 60) % 60, s = total % 60;
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (h > 0) return QStringLiteral("%1:%2:%3").arg(h).arg(two(m), two(s));
    return QStringLiteral("%1:%2").arg(m).arg(two(s));
}

// The brief is cut before it is trimmed, so spaces at its front count towards the limit.
QVariantMap MusicTrimState::result(const QString &brief) const {
    return {{QStringLiteral("start_ms"), startMs()},
            {QStringLiteral("end_ms"), endMs()},
            {QStringLiteral("duration_ms"), selectedMs()},
            {QStringLiteral("creative_brief"), brief.left(kBriefLimit).trimmed()}};
}

} // namespace qh
