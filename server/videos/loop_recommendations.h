#pragma once
#include <QSet>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/cloud/db/stored_doc.h"
#include "server/videos/playable_loop_counts.h"

namespace qh::platform::cloud::detail {
class DbCore;
}

namespace qh::server {

// The reels' recommendations: every playable loop but those of another person's private avatar,
// newest "createdAt" first (a database timestamp, or a whole number of milliseconds; anything
// else counts as 0), equal times in the store's order of paths. A page walks the store's index of
// "createdAt" newest first, timestamps and numbers side by side, until nothing unread can reach
// it, and the total comes from PlayableLoopCounts; a page that reaches the loops dated 0 or
// earlier is answered from every loop.
class LoopRecommendations {
public:
    struct Ask {
        QString uid;
        int limit = 10;
        int offset = 0;
        QSet<QString> excluded;  // loop ids the caller shows already
    };
    struct Page {
        std::vector<platform::cloud::detail::DocPtr> loops;
        std::int64_t total = 0;  // every loop offered, exclusions and offset aside
    };
    Page page(platform::cloud::detail::DbCore &db, const Ask &ask);

    // Loops the last page read from the store, counts kept up to date included (what it cost).
    int lastLoopsRead() const { return _lastLoopsRead; }

    // A stored time as these routes read it, in microseconds: a database timestamp, or a whole
    // number of milliseconds; anything else is 0.
    static std::int64_t micros(const platform::cloud::CloudMap &m, const char *key);

private:
    using DocumentStore = platform::cloud::detail::DocumentStore;
    struct Placed {
        std::int64_t at;
        QString path;
        platform::cloud::detail::DocPtr doc;
    };
    class Hidden;

    static bool placedBefore(const Placed &a, const Placed &b);
    static size_t startOf(const Ask &ask);
    // nullopt: the index cannot settle the page, and every loop is read.
    std::optional<Page> walk(DocumentStore &store, const Hidden &hidden, std::int64_t total, const Ask &ask);
    Page everyLoop(DocumentStore &store, const Hidden &hidden, const Ask &ask);

    PlayableLoopCounts _counts;
    int _lastLoopsRead = 0;
};

} // namespace qh::server
