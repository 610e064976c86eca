#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/time/timestamp.h"

namespace qh::platform::cloud { class CloudValue; }

namespace qh {

// One collection that adds to an avatar's totals.
struct EngagementSource {
    QString collection;
    QString playsField;  // empty when the collection has no plays
    QString likesField;
};

// An avatar's content count, plays and likes over its songs, videos and journal posts.
struct EngagementTotals {
    qint64 contentCount = 0;
    qint64 plays = 0;
    qint64 likes = 0;
    bool operator==(const EngagementTotals &) const = default;
};

// The totals from aggregation queries: a count and the sums per source, asked through the
// caller's two functions, so that the rule of adding them up holds whatever answers them.
class EngagementAggregates {
public:
    using Count = std::function<QCoro::Task<std::optional<qint64>>(QString collection)>;
    using Sums = std::function<QCoro::Task<QHash<QString, std::optional<double>>>(QString collection, QStringList fields)>;

    // "music" and "videos" (plays "viewCount", likes "likeCount"), then "journals" (likes
    // "likesCount", no plays).
    static const QList<EngagementSource> &sources();
    // Every request at once; a missing count or sum is 0, and each sum is truncated before it is
    // added (2.7 and 2.7 make 4).
    static QCoro::Task<EngagementTotals> total(Count count, Sums sums);
};

// The profile header's totals, computed by aggregation (by reading every document when that
// fails) and kept for 30 minutes per avatar for the whole process.
class ProfileEngagement {
public:
    static constexpr auto CacheLife = std::chrono::minutes(30);

    // The process-wide cache.
    static ProfileEngagement &instance();

    // The totals of the avatar, from the cache while fresh; none for an empty id or "User", or
    // when both aggregation and the scan fail. The cache is filled even when the caller has
    // moved on; `stillCurrent` decides only whether `apply` is called.
    QCoro::Task<std::optional<EngagementTotals>> calculate(QString avatarId, std::function<bool()> stillCurrent = {},
                                                           std::function<void(const EngagementTotals &)> apply = {});

    // Aggregation queries over the avatar's documents; none on any failure.
    static QCoro::Task<std::optional<EngagementTotals>> aggregate(QString avatarId);
    // Every document of the avatar read and added up here; failures reach the caller.
    static QCoro::Task<EngagementTotals> scan(QString avatarId);
    // Integers as they are, other numbers truncated, numeric texts parsed, anything else 0.
    static qint64 asInt(const platform::cloud::CloudValue &value);

    void forget() { _cache.clear(); }

private:
    struct Cached {
        EngagementTotals totals;
        platform::Timestamp at;
    };
    QHash<QString, Cached> _cache;
};

} // namespace qh
