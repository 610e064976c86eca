/*
 * Turns cloud documents into character cards, one by id or a page at a time, and keeps the likes
 * of both characters and scenarios. The fetches build their cards through characterFrom and catch
 * failures themselves, so a caller sees only an empty result. A like is a marker document in the
 * item's "liked_by" subcollection, named by the uid, plus a "likes" counter on the item; one
 * transaction changes both, so they stay in step. The like methods that take a collection name
 * hold the shared logic, and the scenario service runs through them too.
 */
#include "features/characters/store/character_service.h"

#include <QDebug>
#include <stdexcept>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/async/error_text.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/cloud/db/transaction.h"

namespace qh {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using platform::cloud::DocumentSnapshot;

namespace {

void characterLog(const QString &line) { qDebug().noquote() << line; }

// "id" first, then the document's fields (a stored "id" wins).
CharacterCard characterFrom(const DocumentSnapshot &doc) {
    Json map = Json::object();
    map["id"] = doc.id().toStdString();
    const Json fields = platform::cloud::toJson(doc.data());
    for (auto it = fields.begin(); it != fields.end(); ++it) map[it.key()] = it.value();
    return CharacterCard::fromJson(map);
}

} // namespace

CharacterService::CharacterService(platform::cloud::CloudDb *db) : _db(db) {}

// A handle given to the constructor wins; otherwise AppCloud is asked on each call, so a database
// opened after this object was made is still found. The fetches call this inside their try, which
// turns the throw into a log line and an empty answer.
platform::cloud::CloudDb &CharacterService::db() const {
    if (_db) return *_db;
    if (auto *d = AppCloud::db()) return *d;
    throw std::runtime_error("the cloud database is not open");
}

// An id becomes one segment of a document path, so "a/b" is refused because the slash would
// address a different level. "." and ".." are refused since Firestore does not accept them as
// document ids.
bool CharacterService::isItemId(const QString &id) {
    return !id.isEmpty() && !id.contains(u'/') && id != QLatin1String(".") && id != QLatin1String("..");
}

QCoro::Task<std::optional<CharacterCard>> CharacterService::fetchCharacterById(QString id) {
    try {
        // Thrown into the surrounding try on purpose of flow: a malformed id takes the same log
        // line and empty answer as a failed read, and no request is sent.
        if (!isItemId(id)) throw std::invalid_argument("not a character id");
        const DocumentSnapshot doc = co_await db().collection(QStringLiteral("characters")).doc(id).get();
        if (!doc.exists()) {
            characterLog(QStringLiteral("Character not found with ID: ") + id);
            co_return std::nullopt;
        }
        co_return characterFrom(doc);
    } catch (...) {
        characterLog(QStringLiteral("Error fetching character by ID %1: %2").arg(id, platform::errorText(std::current_exception())));
        co_return std::nullopt;
    }
}

QCoro::Task<CharacterService::Page> CharacterService::fetchCharactersWithPagination(int pageSize,
                                                                                   std::optional<DocumentSnapshot> startAfter) {
    Page page;
    try {
        // There is no explicit order here, so pages follow the database's own document order. The
        // cursor below only makes sense with a document that came from this same query.
        auto query = db().collection(QStringLiteral("characters")).where(QStringLiteral("isPublic"), QStringLiteral("=="), CloudValue(true)).limit(pageSize);
        if (startAfter) query = query.startAfter(*startAfter);
        const auto found = co_await query.get();
        if (found.docs().empty()) {
            characterLog(QStringLiteral("No characters found in Firestore"));
            co_return page;
        }
        for (const DocumentSnapshot &doc : found.docs()) {
            // The inner try confines a bad document to itself: it is logged and skipped while the
            // loop goes on.
            try {
                page.characters << characterFrom(doc);
            } catch (const std::exception &e) {
                characterLog(QStringLiteral("Error processing character document %1: %2").arg(doc.id(), QString::fromUtf8(e.what())));
            }
        }
        // The cursor is the last document received, not the last card built, so an unreadable
        // document at the end of a page is still passed over and not fetched again.
        page.lastDoc = found.docs().back();
        // Counts documents, not cards. With pageSize 20, 20 documents of which 2 fail give 18
        // cards and hasMore true. If exactly 20 exist in all, one further call returns the empty
        // page with hasMore false.
        page.hasMore = int(found.docs().size()) >= pageSize;
    } catch (...) {
        characterLog(QStringLiteral("Error fetching characters with pagination: ") + platform::errorText(std::current_exception()));
        // Drops whatever was filled in before the failure, so the caller gets no cards, no cursor
        // and hasMore false.
        page = Page{};
    }
    co_return page;
}

QCoro::Task<std::optional<bool>> CharacterService::toggleLikeCharacter(QString id) {
    return toggleStoryLike(db(), QStringLiteral("characters"), std::move(id));
}

QCoro::Task<bool> CharacterService::hasUserLikedCharacter(QString id) {
    return hasUserLiked(db(), QStringLiteral("characters"), std::move(id));
}

// The strings are taken by value because the coroutine still needs them after it suspends. The
// database is only referenced, so it must outlive the returned task.
QCoro::Task<std::optional<bool>> CharacterService::toggleStoryLike(platform::cloud::CloudDb &db, QString collection, QString id) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return std::nullopt;
    try {
        if (!isItemId(id)) throw std::invalid_argument("not an item id");
        const auto item = db.collection(collection).doc(id);
        const auto like = item.collection(QStringLiteral("liked_by")).doc(uid);
        // Firestore may run a transaction's handler again when the documents change underneath it,
        // so the handler decides from what it has just read and builds its counter afresh on each
        // run. Both reads come before the first write, as Firestore transactions require.
        auto handler = [item, like](platform::cloud::Transaction &tx) -> QCoro::Task<std::optional<bool>> {
            const DocumentSnapshot itemSnap = co_await tx.get(item);
            if (!itemSnap.exists()) co_return std::nullopt;
            const DocumentSnapshot likeSnap = co_await tx.get(like);
            CloudMap counter;
            if (!likeSnap.exists()) {
                tx.set(like, CloudMap{{QStringLiteral("timestamp"), CloudValue::serverTimestamp()}});
                // A server-side increment adds to the stored count, so no total computed here is
                // written back.
                counter.insert(QStringLiteral("likes"), CloudValue::increment(std::int64_t(1)));
                tx.update(item, counter);
                co_return true;
            }
            tx.remove(like);
            // A count already at nothing stays there: the server never takes one below it.
            if (itemSnap.data().value(QStringLiteral("likes")).toInt() > 0) {
                // Unliking at 3 leaves 2. At 0 the marker is still removed, but the item itself is
                // not written.
                counter.insert(QStringLiteral("likes"), CloudValue::increment(std::int64_t(-1)));
                tx.update(item, counter);
            }
            co_return false;
        };
        auto running = db.runTransaction(std::move(handler));
        const std::optional<bool> liked = co_await std::move(running);
        co_return liked;
    } catch (...) {
        characterLog(QStringLiteral("Error toggling like for %1/%2: %3").arg(collection, id, platform::errorText(std::current_exception())));
        co_return std::nullopt;
    }
}

// Looks only for the marker document; the "likes" counter plays no part. False covers not liked,
// signed out and a failed read alike, so a caller cannot tell these apart from the result.
QCoro::Task<bool> CharacterService::hasUserLiked(platform::cloud::CloudDb &db, QString collection, QString id) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) co_return false;
    try {
        if (!isItemId(id)) throw std::invalid_argument("not an item id");
        const DocumentSnapshot like = co_await db.collection(collection).doc(id).collection(QStringLiteral("liked_by")).doc(uid).get();
        co_return like.exists();
    } catch (...) {
        // Only chooses the word for the log; a collection other than "scenarios" is logged as
        // "character".
        const QString kind = collection == QLatin1String("scenarios") ? QStringLiteral("scenario") : QStringLiteral("character");
        characterLog(QStringLiteral("Error checking if user liked %1: %2").arg(kind, platform::errorText(std::current_exception())));
        co_return false;
    }
}

} // namespace qh
