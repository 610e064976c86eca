#pragma once
#include <QHashFunctions>
#include <QString>
#include <optional>
#include <qcorotask.h>

namespace qh {

// Progress shown on the watch: done of total.
struct WatchRing {
    int done = 0;
    int total = 0;
    bool operator==(const WatchRing &) const = default;
    QString toString() const { return QStringLiteral("WatchRing(%1 of %2)").arg(done).arg(total); }
};

inline size_t qHash(const WatchRing &ring, size_t seed = 0) { return qHashMulti(seed, ring.done, ring.total); }

// The link to a paired watch. No watch pairs with this computer: start does nothing.
class WatchLinkService {
public:
    static WatchLinkService &instance();
    QCoro::Task<> start() { co_return; }
    const WatchRing &ring() const { return _ring; }

private:
    WatchRing _ring;
};

// Music controls on the watch; nothing to bridge to here.
class WatchMusicBridge {
public:
    static WatchMusicBridge &instance();
    QCoro::Task<> start() { co_return; }
};

class WatchFaceService {
public:
    static constexpr const char *Channel = "quarnhold/watch_face";
    static inline const QString CouldNotAdd = QStringLiteral("Could not add the watch face");
    // None when added; otherwise the text to show.
    static QCoro::Task<std::optional<QString>> addFace();
};

} // namespace qh
