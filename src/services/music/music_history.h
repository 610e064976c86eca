#pragma once
#include <QList>
#include <QObject>
#include <map>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/async/serial_chain.h"
#include "platform/async/shared_task.h"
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
// The loaded list is the signed-in person's; a second page load while one runs waits for it.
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
    // Puts the history entry of `id` at the top of the loaded list (the recently played
    // playlist changed on another computer), once it is read; one read per id at a time.
    void noteFront(const QString &id);

    const QList<MusicHistoryEntry> &entries() const { return _entries; }
    bool loading() const { return _loading; }
    bool hasMore() const { return _hasMore; }
    // Whose history the loaded list is; none before the first load (or signed out).
    const std::optional<QString> &userId() const { return _userId; }
    static constexpr int PageSize = 20;

signals:
    void entriesChanged();
    void loadingChanged();

private:
    MusicHistory() = default;
    void putFirst(const MusicHistoryEntry &entry);
    void setLoading(bool loading);
    void reset(const QString &uid);
    QCoro::Task<> page(QString uid, bool replace);
    QCoro::Task<> runPage(QString uid, bool replace);
    QCoro::Task<> fetchFront(QString uid, QString id);

    QList<MusicHistoryEntry> _entries;
    bool _loading = false;
    bool _hasMore = true;
    std::optional<QString> _userId;
    std::shared_ptr<platform::cloud::DocumentSnapshot> _cursor;
    // The page load in flight for the current person; a reset starts a new one.
    std::shared_ptr<platform::SharedTask<>> _running = std::make_shared<platform::SharedTask<>>();
    std::optional<QString> _pendingFront;
    std::map<QString, std::shared_ptr<platform::SerialChain>> _chains;  // one per person
};

} // namespace qh
