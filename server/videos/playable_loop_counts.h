#pragma once
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/cloud/db/document_store.h"

namespace qh::server {

// How many playable loops (not deleted, with a video) each avatar has in "videos", kept so that
// the recommendations' total costs what changed since the last ask and not every loop. It follows
// the collection by its mark (newest write, last deletion): unchanged, the kept counts stand;
// changed, only the loops written since are read, each against what was kept of it, and what was
// kept of the loops deleted since is taken back out. Each loop's reading and the counts live
// beside the loops in the store's file, so a new start reads the mark and one value.
class PlayableLoopCounts {
public:
    using DocumentStore = platform::cloud::detail::DocumentStore;
    using Counts = std::map<QString, std::int64_t>;  // by avatar id; "" for loops without one

    static const QString &collection();
    // A loop the recommendations may offer anyone: neither deleted nor without a video.
    static bool playable(const platform::cloud::CloudMap &loop);
    // The loop's "avatarId" when it is text, else "".
    static QString avatarOf(const platform::cloud::CloudMap &loop);

    // The counts as the collection stands now.
    const Counts &of(DocumentStore &store);
    // Loops the last call read from the store (what it cost).
    int lastLoopsRead() const { return _lastLoopsRead; }

private:
    struct Kept {
        bool playable = false;
        QString avatar;
    };
    using Writes = std::vector<std::pair<QString, std::optional<QByteArray>>>;

    static Kept keptOf(const platform::cloud::CloudMap &loop);
    static QByteArray encodeLoop(const Kept &kept);
    static std::optional<Kept> decodeLoop(const QByteArray &bytes);
    QByteArray encodeCounts() const;
    bool decodeCounts(const QByteArray &bytes);

    std::vector<std::pair<QString, Kept>> readingsSince(DocumentStore &store, std::int64_t version);
    void readKept(DocumentStore &store);
    void rebuild(DocumentStore &store, Writes &writes);
    // False when what was kept cannot say it (a reading lost or unreadable): then rebuild.
    bool catchUp(DocumentStore &store, const DocumentStore::CollectionMark &mark, Writes &writes);
    void add(const Kept &kept, std::int64_t n);

    DocumentStore *_store = nullptr;
    bool _read = false;
    std::optional<DocumentStore::CollectionMark> _mark;  // what the counts are of
    Counts _counts;
    int _lastLoopsRead = 0;
};

} // namespace qh::server
