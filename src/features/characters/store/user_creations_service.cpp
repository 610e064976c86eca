/*
 * Gathers what the signed-in person made with the current avatar, and deletes or edits those
 * items. A listing reads the person's own collection, keeps the cards whose creator id ends in the
 * avatar's suffix, tops a short first page up from the shared collection, then sorts and cuts the
 * result. Deletion works on the shared document first and the person's own entry second. Edits do
 * not write to the database here; they go through StoryService, and its exceptions pass on to the
 * caller, unlike those of the listings and deletions, which are logged and swallowed.
 */
#include "features/characters/store/user_creations_service.h"

#include <QDateTime>
#include <QDebug>
#include <QSet>
#include <algorithm>
#include <stdexcept>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "features/home/home_controller.h"
#include "features/characters/store/character_service.h"
#include "platform/async/error_text.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"

namespace qh {

using platform::cloud::CloudValue;
using platform::cloud::DocumentSnapshot;

namespace {

void creationsLog(const QString &line) { qDebug().noquote() << line; }

Json fieldsOf(const DocumentSnapshot &doc) { return platform::cloud::toJson(doc.data()); }

// The record built from a per-user or shared document: defaults first, then every field of the
// document over them.
Json filledRecord(const Json &d, const QString &id, const QString &creatorId) {
    Json map = Json::object();
    map["id"] = id.toStdString();
    const Json *name = json::member(d, "name");
    map["name"] = name && !name->is_null() ? *name : Json("Unnamed Character");
    map["picture"] = json::valueOf(d, "picture");
    const Json *ai = json::member(d, "ai_message");
    map["tagline"] = ai && !ai->is_null() ? *ai : json::valueOf(d, "tagline");
    map["creatorId"] = creatorId.toStdString();
    map["creation_timestamp"] = json::valueOf(d, "creation_timestamp");
    for (auto it = d.begin(); it != d.end(); ++it) map[it.key()] = it.value();
    return map;
}

// Without a suffix every card passes. The underscore is part of the match: for suffix "7", "u1_7"
// passes, while "u1_17", a bare "u1" and a missing creator id do not.
bool matchesSuffix(const std::optional<QString> &creatorId, const std::optional<QString> &suffix) {
    if (!suffix) return true;
    return creatorId && creatorId->endsWith(QLatin1Char('_') + *suffix);
}

// Compares moments, not text, so times written with different UTC offsets sort properly;
// "1970-01-01T00:00:01Z" gives 1000. Text without an offset is read as local time. Missing or
// unreadable text gives 0, which puts the card behind those with later times.
qint64 sortTime(const std::optional<QString> &text) {
    const QDateTime at = text ? QDateTime::fromString(text->trimmed(), Qt::ISODateWithMs) : QDateTime();
    return at.isValid() ? at.toMSecsSinceEpoch() : 0;
}

// The avatar read is awaited to the end and its result dropped; the combined id is asked for only
// afterwards. The shared pointer in the coroutine keeps the controller alive while it is
// suspended.
QCoro::Task<QString> combinedUserId() {
    const std::shared_ptr<HomeController> home = platform::Registry::instance().find<HomeController>();
    auto reading = home->getCurrentAvatar();
    co_await std::move(reading);
    QString combined = home->getCombinedUserId();
    co_return combined;
}

// The combined id is searched first. The bare uid is added only when it differs, so the same query
// is not run twice.
QStringList creatorIds(const QString &combined, const QString &uid) {
    QStringList ids{combined};
    if (uid != combined) ids << uid;
    return ids;
}

} // namespace

UserCreationsService::UserCreationsService(platform::cloud::CloudDb *db) : _db(db) {}

// Called again after suspensions in the listings and in deleteItem, so the service object must
// outlive the tasks it returns.
platform::cloud::CloudDb &UserCreationsService::db() const {
    if (_db) return *_db;
    if (auto *d = AppCloud::db()) return *d;
    throw std::runtime_error("the cloud database is not open");
}

// The underscore keeps one uid from matching a longer one: for uid "ab", "ab" and "ab_3" match,
// but "abc" and "abc_3" do not. The empty check matters because an empty uid would otherwise equal
// an empty creator id. deleteItem relies on this to decide whether the shared document may go.
bool UserCreationsService::isCreatedBy(const QString &creatorId, const QString &uid) {
    return !uid.isEmpty() && (creatorId == uid || creatorId.startsWith(uid + QLatin1Char('_')));
}

// Splits at the last underscore, so "a_b_7" gives "7" even though the part before it holds an
// underscore too. "u1" gives none, which turns the avatar filter off in matchesSuffix.
std::optional<QString> UserCreationsService::avatarSuffix(const QString &combinedId) {
    const qsizetype at = combinedId.lastIndexOf(QLatin1Char('_'));
    if (at < 0) return std::nullopt;
    return combinedId.mid(at + 1);
}

QCoro::Task<QList<CharacterCard>> UserCreationsService::fetchUserCharacters(int limit, std::optional<DocumentSnapshot> startAfter) {
    const QString uid = SignedInUser::uid();
    QList<CharacterCard> cards;
    if (uid.isEmpty()) co_return cards;
    try {
        auto combining = combinedUserId();
        const QString combined = co_await std::move(combining);
        const std::optional<QString> suffix = avatarSuffix(combined);
        creationsLog(QStringLiteral("[UserCreationsService] fetchUserCharacters => userId=%1, combinedUserId=%2, limit=%3")
                         .arg(uid, combined).arg(limit));
        // Reads twice the limit because the avatar filter runs afterwards and may drop cards: for
        // limit 10, up to 20 documents are read. Firestore leaves documents without
        // "creation_timestamp" out of a query ordered by it.
        auto query = db().collection(QStringLiteral("users/%1/characters").arg(uid))
                         .orderBy(QStringLiteral("creation_timestamp"), platform::cloud::Direction::Descending)
                         .limit(limit * 2);
        if (startAfter) query = query.startAfter(*startAfter);
        const auto own = co_await query.get();
        creationsLog(QStringLiteral("[UserCreationsService] user characters subcollection returned %1 docs").arg(own.docs().size()));

        for (const DocumentSnapshot &doc : own.docs()) {
            const Json d = fieldsOf(doc);
            // An entry with both "name" and "id" is taken as a pointer to a shared character; one
            // that lacks either is taken as a full copy and needs no second read.
            const bool pointer = d.contains("name") && d.contains("id");
            if (!pointer) {
                cards << CharacterCard::fromJson(filledRecord(d, doc.id(), combined));
                continue;
            }
            // A pointer whose "id" is null falls back to the name of its own document.
            const QString sharedId = json::valueOf(d, "id").is_null() ? doc.id() : json::text(d, "id");
            // A failed or refused lookup concerns this one entry: it is logged, and the card is
            // built from the pointer's own fields below. A shared document that no longer exists
            // ends in the same place without a log line.
            try {
                if (!CharacterService::isItemId(sharedId)) throw std::invalid_argument("not a character id");
                const DocumentSnapshot shared = co_await db().collection(QStringLiteral("characters")).doc(sharedId).get();
                if (shared.exists()) {
                    Json map = Json::object();
                    map["id"] = shared.id().toStdString();
                    // The pointer's time is only a fallback. The loop below copies the shared
                    // fields over it, so a "creation_timestamp" in the shared document wins.
                    map["creation_timestamp"] = json::valueOf(d, "creation_timestamp");
                    const Json fields = fieldsOf(shared);
                    for (auto it = fields.begin(); it != fields.end(); ++it) map[it.key()] = it.value();
                    cards << CharacterCard::fromJson(map);
                    continue;
                }
            } catch (...) {
                creationsLog(QStringLiteral("Error fetching full character data: ") + platform::errorText(std::current_exception()));
            }
            cards << CharacterCard::fromJson(filledRecord(d, sharedId, combined));
        }
        // Must run before the size check below, so that only cards of the current avatar count
        // towards the limit.
        cards.removeIf([&](const CharacterCard &c) { return !matchesSuffix(c.creatorId, suffix); });

        // For limit 10, 20 own documents of which 7 match the avatar leave 7 cards, so the shared
        // collection is searched. With a cursor the search is skipped, and a later page may simply
        // be short.
        if (cards.size() < limit && !startAfter) {
            for (const QString &creator : creatorIds(combined, uid)) {
                const auto found = co_await db().collection(QStringLiteral("characters"))
                                       .where(QStringLiteral("creator_id"), QStringLiteral("=="), CloudValue(creator))
                                       .limit(limit * 2)
                                       .get();
                creationsLog(QStringLiteral("[UserCreationsService] main characters collection (creator_id=%1) returned %2 docs")
                                 .arg(creator).arg(found.docs().size()));
                for (const DocumentSnapshot &doc : found.docs()) {
                    const QString id = doc.id();
                    // Compared with all cards gathered so far, including those from the previous
                    // creator id. The card already in the list stays, so the person's own entry is
                    // preferred to the shared one.
                    if (std::any_of(cards.begin(), cards.end(), [&](const CharacterCard &c) { return c.id == id; })) continue;
                    // The default creator is the id that was searched for, not always the combined
                    // one, and the filter on the next line then applies to the finished card.
                    CharacterCard card = CharacterCard::fromJson(filledRecord(fieldsOf(doc), id, creator));
                    if (matchesSuffix(card.creatorId, suffix)) cards << card;
                }
            }
        }
        // The shared search has no order of its own, so the merged list is sorted here. The sort
        // is stable: cards with equal times, including those without a readable time, keep their
        // order, own entries before shared ones.
        std::stable_sort(cards.begin(), cards.end(), [](const CharacterCard &a, const CharacterCard &b) {
            return sortTime(a.creationTimestamp) > sortTime(b.creationTimestamp);
        });
        // Cut only after sorting, so the newest cards of both sources are the ones kept.
        if (cards.size() > limit) cards.resize(limit);
        creationsLog(QStringLiteral("[UserCreationsService] returning %1 characters").arg(cards.size()));
        co_return cards;
    } catch (...) {
        creationsLog(QStringLiteral("[UserCreationsService] fetchUserCharacters error: ") + platform::errorText(std::current_exception()));
        // Cards collected before the failure are not returned; an empty list can therefore mean an
        // error as well as no creations.
        co_return QList<CharacterCard>();
    }
}

// Follows the same steps as fetchUserCharacters: own entries, avatar filter, shared search, sort,
// cut. The two differ in how an own entry is recognised and resolved, so a change to the common
// steps belongs in both.
QCoro::Task<QList<ScenarioCard>> UserCreationsService::fetchUserScenarios(int limit, std::optional<DocumentSnapshot> startAfter) {
    const QString uid = SignedInUser::uid();
    QList<ScenarioCard> cards;
    if (uid.isEmpty()) co_return cards;
    try {
        auto combining = combinedUserId();
        const QString combined = co_await std::move(combining);
        const std::optional<QString> suffix = avatarSuffix(combined);
        creationsLog(QStringLiteral("[UserCreationsService] fetchUserScenarios => userId=%1, combinedUserId=%2, limit=%3")
                         .arg(uid, combined).arg(limit));
        auto query = db().collection(QStringLiteral("users/%1/scenarios").arg(uid))
                         .orderBy(QStringLiteral("creation_timestamp"), platform::cloud::Direction::Descending)
                         .limit(limit * 2);
        if (startAfter) query = query.startAfter(*startAfter);
        const auto own = co_await query.get();
        creationsLog(QStringLiteral("[UserCreationsService] user subcollection returned %1 docs").arg(own.docs().size()));

        for (const DocumentSnapshot &doc : own.docs()) {
            const Json d = fieldsOf(doc);
            // The test runs the other way round from characters: "title" and "description"
            // together mark a full copy, and an entry without both is looked up in the shared
            // collection.
            if (d.contains("title") && d.contains("description")) {
                cards << ScenarioCard::fromMap(d, doc.id());
                continue;
            }
            // The shared scenario has the same id as the own entry. If it no longer exists the
            // entry is left out, and a read that throws goes to the outer catch and empties the
            // whole result.
            const DocumentSnapshot shared = co_await db().collection(QStringLiteral("scenarios")).doc(doc.id()).get();
            if (shared.exists()) cards << ScenarioCard::fromMap(fieldsOf(shared), shared.id());
        }
        cards.removeIf([&](const ScenarioCard &c) { return !matchesSuffix(c.creatorId, suffix); });

        // Counted after the avatar filter, as for characters, and only when no cursor was given.
        if (cards.size() < limit && !startAfter) {
            for (const QString &creator : creatorIds(combined, uid)) {
                const auto found = co_await db().collection(QStringLiteral("scenarios"))
                                       .where(QStringLiteral("creator_id"), QStringLiteral("=="), CloudValue(creator))
                                       .limit(limit * 2)
                                       .get();
                creationsLog(QStringLiteral("[UserCreationsService] main collection (creator_id=%1) returned %2 docs")
                                 .arg(creator).arg(found.docs().size()));
                for (const DocumentSnapshot &doc : found.docs()) {
                    const QString id = doc.id();
                    // Keeps a scenario found in the own collection, or under the first creator id,
                    // from appearing twice.
                    if (std::any_of(cards.begin(), cards.end(), [&](const ScenarioCard &c) { return c.id == id; })) continue;
                    ScenarioCard card = ScenarioCard::fromMap(fieldsOf(doc), id);
                    if (matchesSuffix(card.creatorId, suffix)) cards << card;
                }
            }
        }
        // Newest first across both sources. This has to come before the cut, which would otherwise
        // drop cards by where they came from.
        std::stable_sort(cards.begin(), cards.end(), [](const ScenarioCard &a, const ScenarioCard &b) {
            return sortTime(a.creationTimestamp) > sortTime(b.creationTimestamp);
        });
        if (cards.size() > limit) cards.resize(limit);
        creationsLog(QStringLiteral("[UserCreationsService] returning %1 scenarios").arg(cards.size()));
        co_return cards;
    } catch (...) {
        creationsLog(QStringLiteral("[UserCreationsService] fetchUserScenarios error: ") + platform::errorText(std::current_exception()));
        co_return QList<ScenarioCard>();
    }
}

QCoro::Task<bool> UserCreationsService::deleteCharacter(QString id) {
    return deleteItem(QStringLiteral("characters"), std::move(id), QStringLiteral("Error deleting character: "));
}

QCoro::Task<bool> UserCreationsService::deleteScenario(QString id) {
    return deleteItem(QStringLiteral("scenarios"), std::move(id), QStringLiteral("Error deleting scenario: "));
}

// The shared document goes first and the own entry last. If the first step throws, the own entry
// is still there, so the item stays in the person's list and the deletion can be tried again.
QCoro::Task<bool> UserCreationsService::deleteItem(QString collection, QString id, QString logPrefix) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty() || id.isEmpty()) co_return false;
    try {
        if (!CharacterService::isItemId(id)) throw std::invalid_argument("not an item id");
        const auto shared = db().collection(collection).doc(id);
        const DocumentSnapshot current = co_await shared.get();
        // When the shared document is already gone, only the own entry is left to remove, and the
        // call still succeeds.
        if (current.exists()) {
            const Json d = fieldsOf(current);
            // Looks at "creator_id" before "creatorId", so documents with either spelling can be
            // matched to their creator.
            const QString creator = json::firstText(d, {"creator_id", "creatorId"});
            // Another person's item is only taken off this person's list, never deleted.
            if (isCreatedBy(creator, uid)) {
                auto removing = shared.remove();
                co_await std::move(removing);
            } else {
                creationsLog(QStringLiteral("[UserCreationsService] %1/%2 was not created by this person; only the own copy goes")
                                 .arg(collection, id));
            }
        }
        // Reached whoever created the item. Firestore treats deleting a missing document as a
        // success, so an item without an own entry also ends in true.
        auto removingOwn = db().collection(QStringLiteral("users/%1/%2").arg(uid, collection)).doc(id).remove();
        co_await std::move(removingOwn);
        co_return true;
    } catch (...) {
        creationsLog(logPrefix + platform::errorText(std::current_exception()));
        co_return false;
    }
}

// Only sets the kind and forwards. updateStory takes the picture before the confirmation flag, the
// reverse of the order here.
QCoro::Task<bool> UserCreationsService::updateCharacter(QString id, Json fields, bool confirmPeople,
                                                        std::optional<QString> pictureFile) {
    return updateStory(StoryKind::Character, std::move(id), std::move(fields), std::move(pictureFile), confirmPeople);
}

QCoro::Task<bool> UserCreationsService::updateScenario(QString id, Json fields, bool confirmPeople,
                                                       std::optional<QString> pictureFile) {
    return updateStory(StoryKind::Scenario, std::move(id), std::move(fields), std::move(pictureFile), confirmPeople);
}

// There is no try here, so an exception from the upload or the update reaches the caller. It is
// static and uses no database handle of this service.
QCoro::Task<bool> UserCreationsService::updateStory(StoryKind kind, QString id, Json fields, std::optional<QString> pictureFile,
                                                    bool confirmPeople) {
    if (id.isEmpty()) co_return false;
    // Anything but a JSON object counts as no changes, which also makes the erase calls below
    // valid, since they need an object.
    Json changed = fields.is_object() ? std::move(fields) : Json::object();
    // The greeting and the picture field are the story service's own to set.
    changed.erase("greeting");
    changed.erase("picture");
    std::optional<QString> pictureUrl;
    // The upload has to finish first because the update carries the resulting address. If it
    // throws, no field change has been sent either.
    if (pictureFile) {
        auto uploading = StoryService::uploadPicture(*pictureFile);
        pictureUrl = co_await std::move(uploading);
    }
    // Tested after the two fields are erased: an edit holding only "greeting" and no picture file
    // leaves nothing, so no request is made and the result is true. A new picture alone is enough
    // to send an update with no other fields.
    if (!changed.empty() || pictureUrl) {
        auto updating = StoryService::updateEntity(kind, id, confirmPeople, std::move(changed), pictureUrl);
        co_await std::move(updating);
    }
    co_return true;
}

} // namespace qh
