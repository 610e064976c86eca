/*
 * Adds up an avatar's documents, plays and likes over three collections. calculate() answers from
 * a per-avatar cache while the entry is fresh; otherwise it asks aggregate() for counts and sums
 * made by the database, and turns to scan(), which reads the documents themselves, when that gives
 * none. Both ways walk the same source list, so a result's position tells which collection it
 * belongs to. A finished result enters the cache before the caller is asked whether it still wants
 * it.
 */
#include "features/profile/engagement_totals.h"

#include <QDebug>
#include <cmath>
#include <typeinfo>
#include "base/cloud/app_cloud.h"
#include "platform/async/when_all.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/registry/process_instance.h"
#include "platform/time/clock.h"

namespace qh {

namespace cloud = platform::cloud;

namespace {

// An absent, NaN or infinite sum counts as 0, since casting NaN or infinity to an integer is
// undefined. The fraction is cut towards zero: 2.7 gives 2 and -2.7 gives -2.
qint64 truncated(const std::optional<double> &sum) {
    if (!sum || !std::isfinite(*sum)) return 0;
    return static_cast<qint64>(std::trunc(*sum));
}

cloud::Query ofAvatar(cloud::CloudDb &db, const QString &collection, const QString &avatarId) {
    return db.collection(collection).where(cloud::FieldPath(QStringLiteral("avatarId")), QStringLiteral("=="), cloud::CloudValue(avatarId));
}

} // namespace

const QList<EngagementSource> &EngagementAggregates::sources() {
    static const QList<EngagementSource> list{
        {QStringLiteral("music"), QStringLiteral("viewCount"), QStringLiteral("likeCount")},
        {QStringLiteral("videos"), QStringLiteral("viewCount"), QStringLiteral("likeCount")},
        {QStringLiteral("journals"), QString(), QStringLiteral("likesCount")},
    };
    return list;
}

// Both functions are taken by value, so they live in this coroutine's frame until the requests are
// done. That matters for coroutine lambdas, which read their captures from the function object and
// not from a frame of their own.
QCoro::Task<EngagementTotals> EngagementAggregates::total(Count count, Sums sums) {
    std::vector<QCoro::Task<std::optional<qint64>>> counting;
    std::vector<QCoro::Task<QHash<QString, std::optional<double>>>> summing;
    for (const EngagementSource &s : sources()) counting.push_back(count(s.collection));
    for (const EngagementSource &s : sources()) {
        QStringList fields;
        // Journals name no plays field, so only their likes are asked for; an empty field name
        // must not reach the query.
        if (!s.playsField.isEmpty()) fields << s.playsField;
        fields << s.likesField;
        summing.push_back(sums(s.collection, fields));
    }
    // QCoro tasks start when they are created, so the counts and sums are already under way
    // together before the first co_await.
    auto counts = platform::whenAll(std::move(counting));
    auto sumsDone = platform::whenAll(std::move(summing));
    const std::vector<std::optional<qint64>> c = co_await std::move(counts);
    const std::vector<QHash<QString, std::optional<double>>> s = co_await std::move(sumsDone);
    EngagementTotals out;
    // Results are paired with sources by index, so both loops above must push in the order of
    // sources(). Counts of 3, none and 2 give a contentCount of 5.
    for (size_t i = 0; i < sources().size(); ++i) {
        const EngagementSource &source = sources().at(static_cast<qsizetype>(i));
        out.contentCount += c[i].value_or(0);
        if (!source.playsField.isEmpty()) out.plays += truncated(s[i].value(source.playsField));
        out.likes += truncated(s[i].value(source.likesField));
    }
    co_return out;
}

ProfileEngagement &ProfileEngagement::instance() { return platform::processInstance<ProfileEngagement>(); }

qint64 ProfileEngagement::asInt(const cloud::CloudValue &value) {
    switch (value.type()) {
    case cloud::CloudValue::Type::Integer: return value.toInt();
    case cloud::CloudValue::Type::Double: return std::isfinite(value.toDouble()) ? static_cast<qint64>(std::trunc(value.toDouble())) : 0;
    // Whole numbers are tried first, because going through double would lose digits above 2^53. "
    // 12 " gives 12, "3.9" gives 3 and "abc" gives 0.
    case cloud::CloudValue::Type::String: {
        bool ok = false;
        const QString text = value.toString().trimmed();
        const qint64 whole = text.toLongLong(&ok);
        if (ok) return whole;
        const double real = text.toDouble(&ok);
        return ok && std::isfinite(real) ? static_cast<qint64>(std::trunc(real)) : 0;
    }
    default: return 0;
    }
}

QCoro::Task<std::optional<EngagementTotals>> ProfileEngagement::aggregate(QString avatarId) {
    cloud::CloudDb *db = AppCloud::db();
    // None sends calculate() on to scan(), which throws for the same reason, so without a database
    // the caller ends up with none.
    if (!db) co_return std::nullopt;
    auto count = [db, avatarId](QString collection) -> QCoro::Task<std::optional<qint64>> {
        const cloud::Query query = ofAvatar(*db, collection, avatarId);
        // A failed query throws here and ends the whole aggregation, rather than passing as a
        // count of 0.
        const std::int64_t n = co_await query.count();
        co_return std::optional<qint64>(n);
    };
    auto sums = [db, avatarId](QString collection, QStringList fields) -> QCoro::Task<QHash<QString, std::optional<double>>> {
        std::vector<cloud::AggregateField> asked;
        for (const QString &f : fields) asked.push_back(cloud::AggregateField::sum(cloud::FieldPath(f)));
        const cloud::Query query = ofAvatar(*db, collection, avatarId);
        const std::vector<cloud::CloudValue> answer = co_await query.aggregate(std::move(asked));
        QHash<QString, std::optional<double>> out;
        // Answers match the fields by position. One that is missing or not a number is kept as
        // none, which total() adds as 0.
        for (qsizetype i = 0; i < fields.size(); ++i)
            out.insert(fields.at(i), size_t(i) < answer.size() && answer[size_t(i)].isNumber()
                                         ? std::optional<double>(answer[size_t(i)].toDouble()) : std::nullopt);
        co_return out;
    };
    // One failing request discards the results of the others too, so scan() starts from zero and
    // nothing is counted twice.
    try {
        auto totalling = EngagementAggregates::total(count, sums);
        const EngagementTotals totals = co_await std::move(totalling);
        co_return std::optional<EngagementTotals>(totals);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("⚠️ [PROFILE] Aggregate stats unavailable, scanning instead: ") + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

QCoro::Task<EngagementTotals> ProfileEngagement::scan(QString avatarId) {
    cloud::CloudDb *db = AppCloud::db();
    // Throwing keeps calculate() from caching zeros as if they were a real result.
    if (!db) throw std::runtime_error("no cloud database");
    std::vector<QCoro::Task<cloud::QuerySnapshot>> reading;
    for (const EngagementSource &s : EngagementAggregates::sources()) reading.push_back(ofAvatar(*db, s.collection, avatarId).get());
    auto all = platform::whenAll(std::move(reading));
    const std::vector<cloud::QuerySnapshot> snaps = co_await std::move(all);
    EngagementTotals out;
    for (size_t i = 0; i < snaps.size(); ++i) {
        const EngagementSource &source = EngagementAggregates::sources().at(static_cast<qsizetype>(i));
        for (const cloud::DocumentSnapshot &doc : snaps[i].docs()) {
            // Each document's value is truncated before it is added. Plays of 1.6 and 1.6 in one
            // collection give 2 here, while the aggregation truncates their sum of 3.2 to 3.
            ++out.contentCount;
            if (!source.playsField.isEmpty()) out.plays += asInt(doc.data().value(source.playsField));
            out.likes += asInt(doc.data().value(source.likesField));
        }
    }
    co_return out;
}

QCoro::Task<std::optional<EngagementTotals>> ProfileEngagement::calculate(QString avatarId, std::function<bool()> stillCurrent,
                                                                         std::function<void(const EngagementTotals &)> apply) {
    if (avatarId.isEmpty() || avatarId == QLatin1String("User")) {
        qDebug().noquote() << QStringLiteral("⚠️ [PROFILE] Invalid avatar ID for stats calculation");
        co_return std::nullopt;
    }
    // A caller that passes no stillCurrent counts as current for the whole run.
    const auto current = [&] { return !stillCurrent || stillCurrent(); };
    const std::int64_t life = std::chrono::duration_cast<platform::Micros>(CacheLife).count();
    if (const auto it = _cache.constFind(avatarId); it != _cache.constEnd() && platform::now().micros() - it->at.micros() < life) {
        // Copied out before apply runs, because the iterator would not survive a callback that
        // clears or fills the cache.
        const EngagementTotals cached = it->totals;
        if (current() && apply) apply(cached);
        co_return std::optional<EngagementTotals>(cached);
    }
    qDebug().noquote() << QStringLiteral("🔵 [PROFILE] Calculating real-time stats for avatarId: ") + avatarId;
    try {
        auto aggregating = aggregate(avatarId);
        std::optional<EngagementTotals> totals = co_await std::move(aggregating);
        if (!totals) {
            auto scanning = scan(avatarId);
            totals = co_await std::move(scanning);
        }
        // The process-wide cache outlives every profile screen.
        _cache.insert(avatarId, Cached{*totals, platform::now()});
        if (current()) {
            if (apply) apply(*totals);
            qDebug().noquote() << QStringLiteral("✅ [PROFILE] Real-time stats calculated:");
            qDebug().noquote() << QStringLiteral("   Total Content: ") + QString::number(totals->contentCount);
            qDebug().noquote() << QStringLiteral("   Total Plays: ") + QString::number(totals->plays) + QStringLiteral(", Total Likes: ") +
                                      QString::number(totals->likes);
        }
        co_return totals;
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ [PROFILE] Error calculating real-time stats: ") + QString::fromUtf8(e.what());
        qDebug().noquote() << QStringLiteral("❌ [PROFILE] Stack trace: ") + QString::fromLatin1(typeid(e).name());
    }
    // A failure leaves no new cache entry, so the next call tries both ways again.
    co_return std::nullopt;
}

} // namespace qh
