/*
 * Reads and flips the signed-in person's like of a track in the cloud database, and reports plays
 * to the HTTP API. A like is the mere existence of a document named by the person's uid under the
 * track, while the total is a separate counter on the track document, so the two have to move in
 * one transaction. Each entry point treats failure in its own way: the read logs and answers with
 * defaults, the toggle logs and rethrows, and the play report logs and answers false.
 */
#include "services/music/music_engagement_service.h"

#include <QDebug>
#include <stdexcept>
#include <QTextStream>
#include <QUrl>
#include "base/cloud/app_cloud.h"
#include "base/http/api_client.h"
#include "platform/json_fields.h"
#include "core/signed_in_user.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/transaction.h"

namespace qh {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using platform::cloud::DocumentSnapshot;

namespace {

// Stored counters are whole numbers; anything else counts as none.
qint64 countOf(const CloudMap &data, const QString &key) {
    const CloudValue *v = data.find(key);
    // A counter stored as a floating-point 3.0 reads as 0 here, as does a missing one. toggleLike
    // is stricter and refuses such a value, because it would write a new count over it.
    return v && v->type() == CloudValue::Type::Integer ? v->toInt() : 0;
}

// A slash would split the id into further path segments, so "a/likes/b" would address another
// document than a track.
bool isTrackId(const QString &id) { return !id.isEmpty() && !id.contains(u'/'); }

} // namespace

MusicEngagementService::MusicEngagementService(platform::cloud::CloudDb *db) : _db(db) {}

// Resolved on each call, so a service built without a database works as soon as the app's own one
// is open. The throw lands in the try blocks of the callers, which call this inside them.
platform::cloud::CloudDb &MusicEngagementService::db() const {
    if (_db) return *_db;
    if (auto *d = AppCloud::db()) return *d;
    throw std::runtime_error("the cloud database is not open");
}

// The track and the like are two separate reads outside a transaction, so the count and isLiked
// may come from slightly different moments.
QCoro::Task<MusicEngagementService::Engagement> MusicEngagementService::getMusicEngagement(QString trackId) {
    Engagement out;
    try {
        const QString uid = SignedInUser::uid();
        if (uid.isEmpty() || !isTrackId(trackId)) co_return out;
        const auto track = db().collection(QStringLiteral("music")).doc(trackId);
        const DocumentSnapshot doc = co_await track.get();
        if (!doc.exists()) co_return out;
        const DocumentSnapshot like = co_await track.collection(QStringLiteral("likes")).doc(uid).get();
        out.likeCount = countOf(doc.data(), QStringLiteral("likeCount"));
        out.commentCount = countOf(doc.data(), QStringLiteral("commentCount"));
        out.isLiked = like.exists();
    } catch (const std::exception &e) {
        qDebug().noquote() << "Error getting music engagement: " + QString::fromUtf8(e.what());
        // Callers get either the full answer or plain defaults, never a half-filled one.
        out = {};
    }
    co_return out;
}

QCoro::Task<bool> MusicEngagementService::toggleLike(QString trackId) {
    try {
        const QString uid = SignedInUser::uid();
        if (uid.isEmpty()) throw std::runtime_error("User not authenticated");
        if (!isTrackId(trackId)) throw std::runtime_error("Music track not found");
        const auto track = db().collection(QStringLiteral("music")).doc(trackId);
        const auto mine = track.collection(QStringLiteral("likes")).doc(uid);
        // Captures are copies because the handler is moved into runTransaction and must not lean
        // on this frame's locals. Both documents are read through tx before the first write, so
        // the new count rests on what the transaction itself saw.
        auto handler = [track, mine, uid](platform::cloud::Transaction &tx) -> QCoro::Task<bool> {
            const DocumentSnapshot like = co_await tx.get(mine);
            const DocumentSnapshot doc = co_await tx.get(track);
            if (!doc.exists()) throw std::runtime_error("Music track not found");
            // A counter that is not a whole number is not ours to overwrite.
            const CloudValue *stored = doc.data().find(QStringLiteral("likeCount"));
            if (stored && stored->type() != CloudValue::Type::Null && stored->type() != CloudValue::Type::Integer)
                throw std::runtime_error("likeCount is not an integer");
            // A missing or null counter starts at 0, so the first like writes 1.
            const qint64 count = stored && stored->type() == CloudValue::Type::Integer ? stored->toInt() : 0;
            CloudMap counter;
            // The like document alone picks the direction: with a count of 4 and no like, it is
            // created, 5 is written and the result is true; the next call removes it, writes 4 and
            // returns false.
            if (!like.exists()) {
                CloudMap fields;
                fields.insert(QStringLiteral("userId"), uid);
                fields.insert(QStringLiteral("likedAt"), CloudValue::serverTimestamp());
                tx.set(mine, std::move(fields));
                counter.insert(QStringLiteral("likeCount"), count + 1);
                tx.update(track, counter);
                co_return true;
            }
            tx.remove(mine);
            // If the counter is already 0 while a like exists, 0 - 1 is raised back to 0.
            counter.insert(QStringLiteral("likeCount"), std::max<qint64>(0, count - 1));
            tx.update(track, counter);
            co_return false;
        };
        auto running = db().runTransaction(std::move(handler));
        const bool liked = co_await std::move(running);
        co_return liked;
    } catch (const std::exception &e) {
        qDebug().noquote() << "Error toggling like: " + QString::fromUtf8(e.what());
        // Rethrown because false already means "no longer liked"; a caller must be able to tell
        // that from a failure.
        throw;
    }
}

std::optional<QString> MusicEngagementService::publicPlayIdOf(const MusicTrack &track) {
    const QString id = track.globalMusicId.value_or(QString()).trimmed();
    if (!track.isPublished || id.isEmpty()) return std::nullopt;
    return id;
}

QCoro::Task<bool> MusicEngagementService::trackView(QString globalId) {
    try {
        if (SignedInUser::uid().isEmpty()) co_return false;
        // The id is one path segment, whatever it holds.
        const QString path = QStringLiteral("/api/v1/content/music/") + QString::fromLatin1(QUrl::toPercentEncoding(globalId)) +
                             QStringLiteral("/view");
        auto sending = ApiClient::post(path, Json{{"userId", SignedInUser::uid().toStdString()}}, {},
                                       std::chrono::milliseconds(ViewTimeout));
        const ApiClient::Response response = co_await std::move(sending);
        // Any other status, 204 included, reads as not counted, and so does a 200 whose body does
        // not say so.
        if (response.status != 200) co_return false;
        co_return json::isTrue(parseJson(response.body), "counted");
    } catch (const std::exception &e) {
        QTextStream(stdout) << "❌ Error tracking view: " << e.what() << Qt::endl;
    }
    co_return false;
}

} // namespace qh
