/*
 * Chooses the VideoBackend for a source: the factory installed for the process if there is one,
 * else the media player.
 */
#include "platform/media/video_backend.h"
#include "platform/registry/process_instance.h"

#include <QUrl>
#include "platform/media/media_player_video_backend.h"

namespace qh {

namespace {
struct VideoBackendFactory {
    VideoBackend::Factory make;
};

VideoBackend::Factory &factory() { return platform::processInstance<VideoBackendFactory>().make; }
} // namespace

std::unique_ptr<VideoBackend> VideoBackend::create(bool network, const QString &source) {
    if (factory()) return factory()(network, source);
    // fromLocalFile keeps characters such as '#' as part of the file name instead of reading them
    // as URL syntax.
    return std::make_unique<MediaPlayerVideoBackend>(network ? QUrl(source) : QUrl::fromLocalFile(source));
}

void VideoBackend::setFactoryForTesting(Factory f) { factory() = std::move(f); }

} // namespace qh
