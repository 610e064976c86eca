/*
 * Builds a queue from the playable recommendations, finds the tapped one by its id and hands both
 * to the library controller.
 */
#include "features/music/recommended_playback.h"

#include <optional>
#include "features/music/music_library_controller.h"

namespace qh {

QCoro::Task<> playRecommendedMusic(RecommendedMusic selected, QList<RecommendedMusic> items,
                                   MusicLibraryController *library) {
    MusicLibraryController &controller = library ? *library : MusicLibraryController::getOrCreate();
    QList<MusicTrack> queue;
    std::optional<MusicTrack> start;
    for (const RecommendedMusic &item : items) {
        if (item.musicUrl.isEmpty()) continue;
        queue.append(recommendedToTrack(item));
        // With duplicate ids, the last match becomes the start.
        if (item.musicId == selected.musicId) start = queue.last();
    }
    if (!start) start = queue.isEmpty() ? recommendedToTrack(selected) : queue.first();
    // With nothing playable in the list, the tapped song is queued alone, even without an address.
    if (queue.isEmpty()) queue.append(*start);
    MusicTrack first = *start;
    co_await controller.playInContext(std::move(first), std::move(queue));
}

} // namespace qh
