#pragma once
#include <qcorotask.h>
#include "platform/json.h"
#include "services/music/music_track.h"

namespace qh {

// Asks the product server to make a music video from a clip of one of the person's songs.
// Holds no state; never fails: the answer is {"success", "execution_id"} or {"success", "error"}.
class MusicSceneService {
public:
    MusicSceneService() = delete;

    static QCoro::Task<Json> generateMusicVideoAsync(QString creativeBrief, MusicTrack song, qint64 trimStartMs, qint64 trimEndMs);

    // The song's lyrics for the request: timed lines from its LRC text, else its plain text,
    // else null. A time's fraction is read by its digits: ".5" is 500 ms, ".34" 340, ".345" 345.
    static Json parseLyricsData(const MusicTrack &song);
    // The ten newest usable entries as the request sends them.
    static Json recentJournalEntries(const QList<Json> &stored);

    static constexpr std::chrono::seconds RequestTimeout{30};
    static constexpr int JournalEntries = 10;
};

} // namespace qh
