/*
 * Decides which address the player page may play and reports problems through the snackbar. The
 * setters validate addresses, and start() opens the gate that lets playableUrl hand the address
 * out.
 */
#include "features/agent_chat/turn/media/full_screen_video_player.h"

#include <algorithm>
#include "features/agent_chat/turn/media/chat_video_player.h"
#include "features/agent_chat/turn/media/media_urls.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"

namespace qh {

// Negative positions count as zero and part seconds are cut off: 65900 ms shows as 01:05.
QString FullScreenVideoPlayer::timeText(qint64 ms) { return ChatVideoPlayer::clockWithinHour(std::max<qint64>(0, ms) / 1000); }

void FullScreenVideoPlayer::setVideoUrl(const QString &url) {
    _videoUrl = url;
    _playable = MediaUrls::isValidNetworkUrl(url) ? url.trimmed() : QString();
    emit changed();
}

void FullScreenVideoPlayer::setThumbnailUrl(const QString &url) {
    _thumbnailUrl = url;
    emit changed();
}

QString FullScreenVideoPlayer::coverUrl() const {
    return MediaUrls::isValidNetworkUrl(_thumbnailUrl) ? _thumbnailUrl.trimmed() : QString();
}

void FullScreenVideoPlayer::start() {
    if (_started) return;
    // Set before the address check, so a second call neither repeats the warning nor starts
    // anything.
    _started = true;
    if (_playable.isEmpty()) {
        platform::Navigator::instance().snackbar().show(
            {.kind = QStringLiteral("warning"), .text = QStringLiteral("Video URL is not available yet")});
        return;
    }
    // playableUrl depends on _started, so bindings must be told to read it again.
    emit changed();
}

void FullScreenVideoPlayer::reportFailure(const QString &error) {
    // The controller reports its state more than once; the person hears about it once.
    if (_failureShown) return;
    // Never reset, so a later failure on the same object stays silent even after a new address is
    // set.
    _failureShown = true;
    platform::Navigator::instance().snackbar().show({.kind = QStringLiteral("error"), .text = failureText(error)});
}

void FullScreenVideoPlayer::close() {
    auto &nav = platform::Navigator::instance();
    if (nav.depth() > 1) nav.back();
}

void FullScreenVideoPlayer::toggleControls() {
    _showControls = !_showControls;
    emit changed();
}

} // namespace qh
