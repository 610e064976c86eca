/*
 * Empties the picture store before raising the generation and emitting cleared(), so views fetch
 * again only after the old copies were dropped.
 */
#include "common/image_cache.h"

#include <QQmlEngine>
#include "platform/net/picture_cache.h"
#include "platform/registry/process_instance.h"

namespace qh {

ImageCache &ImageCache::instance() { return platform::processInstance<ImageCache>(); }

ImageCache *ImageCache::create(QQmlEngine *, QJSEngine *) {
    ImageCache *cache = &instance();
    // The process-wide instance must not be deleted by a QML engine.
    QQmlEngine::setObjectOwnership(cache, QQmlEngine::CppOwnership);
    return cache;
}

void ImageCache::clear() {
    platform::net::PictureCache::clear();
    ++_generation;
    emit cleared();
}

} // namespace qh
