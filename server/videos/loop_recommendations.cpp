#include "server/videos/loop_recommendations.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/field_path.h"

namespace qh::server {

namespace cloud = platform::cloud;
using cloud::CloudMap;
using cloud::CloudValue;
using cloud::FieldPath;
using cloud::detail::DocPtr;

const QString kLoopAvatars = QStringLiteral("avatars");
const FieldPath kLoopCreated = FieldPath::fromSegments({QStringLiteral("createdAt")});
const FieldPath kAvatarPrivate = FieldPath::fromSegments({QStringLiteral("profileSettings"), QStringLiteral("privateProfile")});
// Whole numbers up to here are doubles exactly (the index keys numbers as doubles) and stay
// within range as microseconds.
constexpr std::int64_t kExactWhole = std::int64_t(1) << 53;
constexpr std::int64_t kUnbounded = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kAllRead = std::numeric_limits<std::int64_t>::min();

// The avatars whose loops one person is not offered: private avatars of someone else. They come
// from the index of the privacy flag, each read once; an avatar id that is a path of its own
// names no avatar of that collection and is read as a path, once.
class LoopRecommendations::Hidden {
public:
    Hidden(DocumentStore &store, const QString &uid) : _store(store), _uid(uid) {
        store.ensureOrderIndex(kLoopAvatars, kAvatarPrivate);
        const QByteArray flagged = DocumentStore::orderKey(CloudValue(true));
        constexpr int kChunk = 64;
        std::optional<DocumentStore::IndexRow> after;
        for (bool more = true; more;) {
            const auto rows = store.orderIndexRows(kLoopAvatars, kAvatarPrivate, false, after ? std::nullopt : std::optional(flagged), after, kChunk);
            more = int(rows.size()) == kChunk;
            for (const auto &row : rows) {
                if (row.key != flagged) {
                    more = false;
                    break;
                }
                after = row;
                if (const DocPtr avatar = store.get(row.path); avatar && hides(avatar->data))
                    _hidden.insert(cloud::detail::lastSegment(row.path), true);
            }
        }
    }

    bool hides(const QString &avatarId) const {
        if (avatarId.isEmpty()) return false;
        if (!avatarId.contains(u'/')) return _hidden.contains(avatarId);
        auto known = _hidden.constFind(avatarId);
        if (known == _hidden.constEnd()) {
            const DocPtr avatar = _store.get(kLoopAvatars + u'/' + avatarId);
            known = _hidden.insert(avatarId, avatar && hides(avatar->data));
        }
        return *known;
    }

private:
    bool hides(const CloudMap &avatar) const {
        const CloudValue *settings = avatar.find(QStringLiteral("profileSettings"));
        if (!settings || !settings->isMap()) return false;
        const CloudValue *flag = settings->toMap().find(QStringLiteral("privateProfile"));
        if (!flag || flag->type() != CloudValue::Type::Bool || !flag->toBool()) return false;
        const CloudValue *owner = avatar.find(QStringLiteral("userId"));
        return !(owner && owner->type() == CloudValue::Type::String && owner->toString() == _uid);
    }

    DocumentStore &_store;
    QString _uid;
    mutable QHash<QString, bool> _hidden;  // of the flagged ones, only those hidden
};

std::int64_t LoopRecommendations::micros(const CloudMap &m, const char *key) {
    const CloudValue *v = m.find(QString::fromLatin1(key));
    if (v && v->type() == CloudValue::Type::Timestamp) return v->toTimestamp().micros();
    if (v && v->type() == CloudValue::Type::Integer) return v->toInt() * 1000;
    return 0;
}

bool LoopRecommendations::placedBefore(const Placed &a, const Placed &b) {
    return a.at != b.at ? a.at > b.at : CloudValue::comparePaths(a.path, b.path) < 0;
}

size_t LoopRecommendations::startOf(const Ask &ask) {
    // The caller leaves out what it already shows; the offset pages only a call without
    // exclusions, so the two never skip the same loops twice.
    return ask.excluded.isEmpty() ? size_t(ask.offset) : 0;
}

LoopRecommendations::Page LoopRecommendations::page(cloud::detail::DbCore &db, const Ask &ask) {
    _lastLoopsRead = 0;
    DocumentStore &store = db.adminStore();
    const PlayableLoopCounts::Counts &counts = _counts.of(store);
    _lastLoopsRead += _counts.lastLoopsRead();
    const Hidden hidden(store, ask.uid);
    std::int64_t total = 0;
    for (const auto &[avatar, n] : counts)
        if (!hidden.hides(avatar)) total += n;
    if (startOf(ask) >= size_t(total)) return {{}, total};
    if (std::optional<Page> walked = walk(store, hidden, total, ask)) return std::move(*walked);
    return everyLoop(store, hidden, ask);
}

// Timestamps and numbers each have their run of the index, newest first; the walk reads the run
// whose unread rows may be newest, until the page's loops are all newer than anything unread.
std::optional<LoopRecommendations::Page> LoopRecommendations::walk(DocumentStore &store, const Hidden &hidden, std::int64_t total,
                                                                     const Ask &ask) {
    const QString &loops = PlayableLoopCounts::collection();
    store.ensureOrderIndex(loops, kLoopCreated);
    const size_t need = startOf(ask) + size_t(ask.limit);
    struct Run {
        QByteArray top;  // the highest key of its type, where it starts
        std::optional<DocumentStore::IndexRow> after;
        std::int64_t upTo = kUnbounded;  // no unread row of it is dated later
        bool done = false;
    };
    Run runs[] = {{DocumentStore::orderKey(CloudValue(platform::Timestamp::fromMicros(kUnbounded)))},
                  {DocumentStore::orderKey(CloudValue(std::numeric_limits<double>::infinity()))}};
    auto newestUnread = [&]() -> Run * {
        Run *next = nullptr;
        for (Run &run : runs)
            if (!run.done && (!next || run.upTo > next->upTo)) next = &run;
        return next;
    };
    std::vector<Placed> offered;     // not excluded
    std::int64_t offeredAfter0 = 0;  // excluded or not, dated after 0
    int chunk = int(std::min<size_t>(std::max<size_t>(32, need * 2), 1024));
    for (Run *run = newestUnread(); run && run->upTo > 0; run = newestUnread()) {
        const std::int64_t bound = run->upTo;
        if (size_t(std::count_if(offered.begin(), offered.end(), [&](const Placed &p) { return p.at > bound; })) >= need) break;
        const auto rows = store.orderIndexRows(loops, kLoopCreated, true, run->after ? std::nullopt : std::optional(run->top), run->after, chunk);
        run->done = int(rows.size()) < chunk;
        for (const auto &row : rows) {
            if (row.key.isEmpty() || row.key[0] != run->top[0]) {
                run->done = true;
                break;
            }
            run->after = row;
            const DocPtr doc = store.get(row.path);
            ++_lastLoopsRead;
            const CloudValue *created = doc ? doc->data.find(kLoopCreated) : nullptr;
            if (!created) continue;
            if (created->type() == CloudValue::Type::Timestamp) {
                run->upTo = created->toTimestamp().micros();
            } else if (created->isNumber()) {
                // A whole number too large for a double or for microseconds: every loop is read.
                if (created->type() == CloudValue::Type::Integer && (created->toInt() > kExactWhole || created->toInt() < -kExactWhole))
                    return std::nullopt;
                const double d = created->toDouble();
                run->upTo = std::isnan(d) || d <= -double(kExactWhole) ? kAllRead
                            : d >= double(kExactWhole)                  ? kUnbounded
                                                                        : std::int64_t(std::floor(d)) * 1000;
            }
            if (!PlayableLoopCounts::playable(doc->data) || hidden.hides(PlayableLoopCounts::avatarOf(doc->data))) continue;
            const std::int64_t at = micros(doc->data, "createdAt");
            if (at > 0) ++offeredAfter0;
            if (!ask.excluded.contains(cloud::detail::lastSegment(row.path))) offered.push_back({at, row.path, doc});
        }
        chunk = std::min(chunk * 2, 1024);
    }
    // Once the walk reached the loops dated 0 it has read every loop dated later; those dated 0
    // or earlier, or not by the index's types, follow them all and are not in it alone.
    const Run *rest = newestUnread();
    const std::int64_t bound = std::max<std::int64_t>(rest ? rest->upTo : kAllRead, 0);
    const size_t settled = size_t(std::count_if(offered.begin(), offered.end(), [&](const Placed &p) { return p.at > bound; }));
    if (settled < need && offeredAfter0 != total) return std::nullopt;
    std::sort(offered.begin(), offered.end(), placedBefore);
    Page page{{}, total};
    for (size_t i = startOf(ask); i < offered.size() && page.loops.size() < size_t(ask.limit); ++i) page.loops.push_back(offered[i].doc);
    return page;
}

// Only what places a loop is kept while every loop is read; the page's own are read again after,
// so that a long history is never held whole in memory.
LoopRecommendations::Page LoopRecommendations::everyLoop(DocumentStore &store, const Hidden &hidden, const Ask &ask) {
    const QString &loops = PlayableLoopCounts::collection();
    struct Loop {
        Placed placed;
        QString avatar;
    };
    std::vector<Loop> every;
    store.eachChangedSince(loops, 0, [&](const DocPtr &doc) {
        ++_lastLoopsRead;
        if (!PlayableLoopCounts::playable(doc->data)) return;
        every.push_back({{micros(doc->data, "createdAt"), doc->path, nullptr}, PlayableLoopCounts::avatarOf(doc->data)});
    });
    std::erase_if(every, [&](const Loop &loop) { return hidden.hides(loop.avatar); });
    std::sort(every.begin(), every.end(), [](const Loop &a, const Loop &b) { return placedBefore(a.placed, b.placed); });
    Page page{{}, std::int64_t(every.size())};
    size_t skip = startOf(ask);
    for (const Loop &loop : every) {
        if (page.loops.size() == size_t(ask.limit)) break;
        if (ask.excluded.contains(cloud::detail::lastSegment(loop.placed.path))) continue;
        if (skip > 0) {
            --skip;
            continue;
        }
        if (const DocPtr doc = store.get(loop.placed.path)) page.loops.push_back(doc);
    }
    return page;
}

} // namespace qh::server
