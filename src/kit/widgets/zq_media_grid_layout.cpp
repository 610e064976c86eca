/*
 * Answers each read by building a fresh delegate from the current properties, so nothing cached
 * can go stale.
 */
#include "kit/widgets/zq_media_grid_layout.h"

#include "kit/widgets/zq_media_grid_delegate.h"

namespace qh {

int ZqMediaGridLayout::columns() const {
    // All four arguments are doubles, so a swapped order would still compile.
    return zqMediaGridDelegate(_aspectRatio, _crossAxisSpacing, _maxTileWidth, _mainAxisSpacing).columnsFor(_width);
}

double ZqMediaGridLayout::tileWidth() const {
    return zqMediaGridDelegate(_aspectRatio, _crossAxisSpacing, _maxTileWidth, _mainAxisSpacing).tileWidthFor(_width);
}

// A ratio of zero or less gives height 0 instead of a division by it.
double ZqMediaGridLayout::tileHeight() const { return _aspectRatio > 0 ? tileWidth() / _aspectRatio : 0; }

} // namespace qh
