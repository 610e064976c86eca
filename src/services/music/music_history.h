#pragma once
#include <QList>
#include <QObject>
#include <map>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/async/serial_chain.h"
#include "platform/time/timestamp.h"
#include "services/music/music_track.h"

namespace qh::platform::cloud { class DocumentSnapshot; }

namespace qh {

// One song of the listening history (users/<uid>/music_history/<id>).
struct MusicHistoryEntry {
    QString id, title, artist, artworkUrl, musicUrl;
    std::optional<qint64> durationMs;
    platform::Timestamp playedAt;

    static MusicHistoryEntry fromTrack(const QString &id, const MusicTrack &track, platform::Timestamp playedAt);
    // Throws MusicTrack::FormatError when "duration_ms" is not a number.
    static MusicHistoryEntry fromDoc(const platform::cloud::DocumentSnapshot &doc);
    MusicTrack toTrack() const;
};

// The person's listening history: each counted play replaces the song's history document and
// puts it first in "recently_played", and the loaded history pages, newest first. Plays of one
// person are recorded one after another, so close plays never drop one from the front.
// Still to come: noteFront.
class MusicHistory : public QObject {
    Q_OBJECT
public:
    static MusicHistory &instance();

    // musicId, else globalMusicId: trimmed, not empty, one path segment.
    static std::optional<QString> idFor(const MusicTrack &track);

    // Completes once the batch is committed; throws its failure (callers ignore it).
    QCoro::Task<> record(MusicTrack track);
    QCoro::Task<> loadFirst(bool force = false);
    QCoro::Task<> loadMore();

    const QList<MusicHistoryEntry> &entries() const { return _entries; }
    bool loading() const { return _loading; }
    bool hasMore() const { return _hasMore; }
    static constexpr int PageSize = 20;

signals:
    void entriesChanged();

private:
    MusicHistory() = default;
    void putFirst(const MusicHistoryEntry &entry);
    void reset(const QString &uid);
    QCoro::Task<> page(QString uid, bool replace);

    QList<MusicHistoryEntry> _entries;
    bool _loading = false;
    bool _hasMore = true;
    std::optional<QString> _userId;
    std::shared_ptr<platform::cloud::DocumentSnapshot> _cursor;
    std::map<QString, std::shared_ptr<platform::SerialChain>> _chains;  // one per person
};

} // namespace qh
