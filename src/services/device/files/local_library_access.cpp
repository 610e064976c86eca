/*
 * Adapts the local media library to the generic library interface: each call goes to the
 * LocalMediaLibrary singleton, is awaited, and its answer is rebuilt in the types that
 * LibraryAccess callers expect. The two calls treat failure differently. A search lets exceptions
 * reach the awaiting caller, while a preview turns the service's own exceptions into an empty
 * optional. No state is kept between calls.
 */
#include "services/device/files/local_library_access.h"
#include <QDebug>
#include "services/local/local_media_library.h"
#include "services/local/local_service.h"

namespace qh {

namespace {

// Copies field by field, so a field added to LocalAsset stays invisible to callers until it gets a
// line here.
LibraryAsset libraryAssetOf(const LocalAsset &local) {
    LibraryAsset asset;
    asset.id = local.id;
    asset.kind = local.kind;
    asset.name = local.name;  // the reader already fell back to the slug, then the id
    asset.bytes = local.bytes;
    asset.tags = local.tags;
    asset.durationSec = local.durationSec;
    asset.width = local.width;
    asset.height = local.height;
    asset.capturedAt = local.capturedAt;
    asset.orientation = local.orientation;
    asset.vectorScore = local.vectorScore;
    asset.keywordScore = double(local.keywordScore);
    return asset;
}

} // namespace

QCoro::Task<LibrarySearchResult> LocalLibraryAccess::search(LibrarySearchQuery query) {
    auto searching = LocalMediaLibrary::instance().search(query.query, query.kind, query.tags, query.orientation,
                                                          query.durationBand, query.sort, query.limit, query.offset);
    const LocalSearchResult found = co_await std::move(searching);
    LibrarySearchResult result;
    // Taken from the service's answer, not counted from the items copied below.
    result.total = found.total;
    result.vectorActive = found.vectorActive;
    result.fused = found.fused;
    result.note = found.note;
    for (const LocalAsset &asset : found.items) result.items << libraryAssetOf(asset);
    co_return result;
}

QCoro::Task<std::optional<LibraryPreview>> LocalLibraryAccess::preview(QString id) {
    std::optional<PreviewInfo> info;
    // The call itself sits inside the try along with the await, so a throw from either ends as
    // nullopt; exception types not caught below still propagate.
    try {
        auto resolving = LocalMediaLibrary::instance().preview(id);
        info = co_await std::move(resolving);
    } catch (const LocalServiceException &e) {
        // An unknown id and a service that went away both read as "no such asset here".
        qDebug().noquote() << "[LocalLibraryAccess] no preview:" << e.toString();
        co_return std::nullopt;
    } catch (const LocalMediaTypeError &) {
        co_return std::nullopt;
    }
    if (!info) co_return std::nullopt;
    co_return LibraryPreview{info->id, info->kind, info->name, info->path, info->thumbUrl};
}

} // namespace qh
