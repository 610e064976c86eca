/*
 * Fills the dashboard's character and scene sections, with each state object running its own load
 * coroutines and a shared logic object holding the cards, flags and cache key. componentComplete()
 * shows the cached cards and then starts load(), which resolves the avatar, asks for recommended
 * ids, reads their documents and publishes the cards. An exception on that road leads to
 * loadTrending(), which shows public cards instead. The coroutines are members of the state, so
 * after a wait they have to check that it still exists before they touch it. publish() only
 * changes the data; the caller emits changed() afterwards.
 */
#include "features/dashboard/widgets/story_sections_state.h"

#include <QDebug>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <vector>
#include "base/cloud/app_cloud.h"
#include "features/main/controller/home_controller.h"
#include "features/main/model/newest_first.h"
#include "features/main/view/characters_scenarios/character_scenario_detail_drawer_state.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/when_all.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/json_fields.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "services/cache/snap_cache.h"
#include "services/character_recommendation_service.h"
#include "services/scenario_recommendation_service.h"

namespace qh {

namespace cloud = platform::cloud;

namespace {

void sectionLog(const QString &text) { qDebug().noquote() << text; }
QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

// No auth service and no current user both give an empty string, which the load() methods take as
// signed out.
QString signedInUid() {
    cloud::CloudAuth *auth = AppCloud::auth();
    if (!auth || !auth->currentUser()) return {};
    return auth->currentUser()->uid;
}

// The card forms of each kind.
CharacterCard cardFromCache(const Json &map, const CharacterCard *) { return CharacterCard::fromJson(map); }
// Overloads are chosen by the type of the unnamed pointer, which callers pass as a null of the
// wanted card type; its value is never used.
ScenarioCard cardFromCache(const Json &map, const ScenarioCard *) { return ScenarioCard::fromMap(map, json::text(map, "id")); }
Json cacheFormOf(const CharacterCard &card) { return card.toCacheJson(); }
// Stores the id next to the card's own fields, since fromMap() expects it as a separate argument
// and cardFromCache() fetches it from this key.
Json cacheFormOf(const ScenarioCard &card) {
    Json map = card.toMap();
    map["id"] = card.id.toStdString();
    return map;
}
// Works on its own copy of the data, in which the document's id overrides an "id" field already
// present.
CharacterCard cardFromDoc(Json data, const QString &id, const CharacterCard *) {
    data["id"] = id.toStdString();
    return CharacterCard::fromJson(data);
}
ScenarioCard cardFromDoc(const Json &data, const QString &id, const ScenarioCard *) { return ScenarioCard::fromMap(data, id); }

// One document read; a failed read is logged and counts as missing.
QCoro::Task<std::optional<Json>> readOne(QString collection, QString id, QString failLine) {
    // Catching here keeps failures apart: a document that can't be read becomes an empty slot, and
    // the other reads go on.
    try {
        cloud::CloudDb *db = AppCloud::db();
        if (!db) throw std::runtime_error("no database");
        auto reading = db->collection(collection).doc(id).get();
        const cloud::DocumentSnapshot snap = co_await std::move(reading);
        if (!snap.exists()) co_return std::nullopt;
        Json data = cloud::toJson(snap.data());
        // Data that isn't an object is replaced by an empty one, so an existing document still
        // yields a value and isn't mistaken for a missing one.
        if (!data.is_object()) data = Json::object();
        co_return data;
    } catch (const std::exception &e) {
        sectionLog(failLine + id + QStringLiteral(": ") + errorText(e));
    }
    co_return std::nullopt;
}

// The documents of `ids` that exist, in their order, read side by side.
QCoro::Task<std::vector<std::pair<QString, Json>>> readAll(QString collection, QStringList ids, QString failLine) {
    // Starts a read for each id before waiting for any, so the total wait is not the sum of the
    // single ones.
    std::vector<QCoro::Task<std::optional<Json>>> reads;
    for (const QString &id : ids) reads.push_back(readOne(collection, id, failLine));
    auto waiting = platform::whenAll(std::move(reads));
    const std::vector<std::optional<Json>> docs = co_await std::move(waiting);
    std::vector<std::pair<QString, Json>> out;
    // Slot i belongs to id i, so whenAll() must keep the order of the reads. For ids a, b, c where
    // only b fails, a and c remain, in that order.
    for (qsizetype i = 0; i < ids.size(); ++i)
        if (docs[size_t(i)]) out.emplace_back(ids.at(i), *docs[size_t(i)]);
    co_return out;
}

// Gives no id when there is no controller, no avatar or an empty id. An error from the controller
// is logged and not passed on, so load() still asks for recommendations, just without an avatar,
// and doesn't turn to the fallback.
QCoro::Task<std::optional<QString>> resolveAvatarId(QString failLine) {
    std::optional<QString> id;
    if (auto home = platform::Registry::instance().tryFind<HomeController>()) {
        try {
            auto resolving = home->getCurrentAvatar(false);
            const std::optional<Json> avatar = co_await std::move(resolving);
            if (avatar) {
                const QString text = json::scalarText(*avatar, "id");
                if (!text.isEmpty()) id = text;
            }
        } catch (const std::exception &e) {
            sectionLog(failLine + errorText(e));
        }
    }
    co_return id;
}

// Throws without a database or when the query fails; the loadTrending() callers catch it and end
// the loading state.
template <class Card>
QCoro::Task<QList<Card>> newestPublic(QString collection) {
    cloud::CloudDb *db = AppCloud::db();
    if (!db) throw std::runtime_error("no database");
    // No order is requested, so the documents are sorted only after the limit has been applied:
    // the result is the newest of at most 50 returned, not of the whole collection.
    auto querying = db->collection(collection).where(cloud::FieldPath(QStringLiteral("isPublic")), QStringLiteral("=="), cloud::CloudValue(true)).limit(50).get();
    const cloud::QuerySnapshot page = co_await std::move(querying);
    QList<Card> cards;
    for (const cloud::DocumentSnapshot &doc : page.docs()) {
        Json data = cloud::toJson(doc.data());
        if (!data.is_object()) data = Json::object();
        cards << cardFromDoc(data, doc.id(), static_cast<const Card *>(nullptr));
    }
    std::function<std::optional<QString>(const Card &)> timeOf = [](const Card &c) { return c.creationTimestamp; };
    // A short list passes unchanged: 4 cards give 4, 25 give the first 10 after sorting.
    QList<Card> out = newestFirst(cards, timeOf).mid(0, 10);
    co_return out;
}

// Encoding the id keeps characters such as "/" or "?" from being read as part of the route: "x?y"
// under "/scenario/" becomes "/scenario/x%3Fy".
template <class Card>
void openDrawer(const Card &card, const char *prefix) {
    const QString route = QString::fromLatin1(prefix) + QString::fromUtf8(QUrl::toPercentEncoding(card.id));
    CharacterScenarioDetailDrawerState::Actions actions;
    // Runs after this function has returned, so the route is captured by value. Going back before
    // the push keeps the new route from being the one that is left.
    actions.onPlay = [route] {
        platform::Navigator::instance().back();
        platform::fireAndForget(platform::Navigator::instance().push(route), QStringLiteral("[dashboard] story"));
    };
    CharacterScenarioDetailDrawerState::open(std::make_shared<Card>(card), std::move(actions));
}

} // namespace

// The first call fixes the key, and later calls return it whatever prefix they pass. A logic
// object therefore stays with one cache entry, even when the avatar changes during a load. Without
// an avatar id the key ends in "null".
template <class Card>
QString StorySectionLogic<Card>::keyFor(const QString &prefix) {
    if (!cacheKey) {
        auto home = platform::Registry::instance().tryFind<HomeController>();
        const std::optional<QString> id = home ? home->currentAvatarIdSync() : std::nullopt;
        cacheKey = prefix + id.value_or(QStringLiteral("null"));
    }
    return *cacheKey;
}

// An absent or empty entry changes nothing, so `loading` stays true until load() finishes.
template <class Card>
void StorySectionLogic<Card>::seedFromCache(const QString &prefix) {
    const std::optional<QList<Json>> cached = SnapCache::readList(keyFor(prefix));
    if (!cached || cached->isEmpty()) return;
    QList<Card> seeded;
    try {
        for (const Json &map : *cached) seeded << cardFromCache(map, static_cast<const Card *>(nullptr));
    } catch (const std::exception &) {
        return;  // one unreadable card: the whole entry is ignored
    }
    // Reached only when every stored card could be built, so a partial list is never shown.
    cards = std::move(seeded);
    loading = false;
}

// An empty list clears the loading flag but neither replaces shown cards nor touches the cache. If
// 6 cards are shown and the answer is empty, the 6 stay; if it holds 3, those 3 replace them and
// are stored.
template <class Card>
void StorySectionLogic<Card>::publish(QList<Card> list, const QString &prefix) {
    if (!shown) return;
    if (!(list.isEmpty() && !cards.isEmpty())) cards = list;
    loading = false;
    if (list.isEmpty()) return;
    QList<Json> items;
    for (const Card &c : list) items << cacheFormOf(c);
    SnapCache::writeList(keyFor(prefix), items);
}

// Because the template's members are defined in this source file, the card types used elsewhere
// must be instantiated here for the program to link.
template class StorySectionLogic<CharacterCard>;
template class StorySectionLogic<ScenarioCard>;

// ---- characters

CharactersSectionState::CharactersSectionState(QObject *parent)
    : QObject(parent), _logic(std::make_shared<StorySectionLogic<CharacterCard>>()) {}

// Tells a pending load to drop its answer; the logic object itself lives on as long as a coroutine
// holds it.
CharactersSectionState::~CharactersSectionState() { _logic->shown = false; }

// The cache is read before load() starts, so an older stored list can't replace a newer answer.
// The signal is sent even if the cache gave nothing.
void CharactersSectionState::componentComplete() {
    _logic->seedFromCache(KeyPrefix);
    emit changed();
    platform::fireAndForget(load(), QStringLiteral("[Characters]"));
}

// Two guards cover the time spent waiting: the QPointer turns null once the object is destroyed,
// and the copied shared pointer keeps `shown` readable without going through the object. Both are
// tested after each wait, before a member is used or a signal sent.
QCoro::Task<> CharactersSectionState::load() {
    QPointer self(this);
    auto logic = _logic;
    const QString uid = signedInUid();
    // Without a user no request is made: loading ends and the cached cards, if there were some,
    // remain.
    if (uid.isEmpty()) {
        logic->loading = false;
        emit changed();
        co_return;
    }
    // A catch handler can't contain co_await, so the failure is noted here and the fallback runs
    // after the try block.
    bool fallBack = false;
    try {
        auto resolving = resolveAvatarId(QStringLiteral("[Characters] Could not get avatar from HomeController: "));
        const std::optional<QString> avatarId = co_await std::move(resolving);
        if (!self || !logic->shown) co_return;
        CharacterRecommendationService client;
        auto asking = client.getRecommendations(uid, avatarId, Shown);
        const CharacterRecommendationsResponse answer = co_await std::move(asking);
        if (!self || !logic->shown) co_return;
        QStringList ids;
        for (const CharacterItem &item : answer.recommendations) ids << item.characterId;
        // Missing documents shorten the list but don't throw: 10 ids with 3 missing give 7 cards.
        // Even an empty result goes to publish() and not to the fallback.
        auto reading = readAll(QStringLiteral("characters"), ids, QStringLiteral("Error fetching character "));
        const auto docs = co_await std::move(reading);
        if (!self || !logic->shown) co_return;
        QList<CharacterCard> list;
        for (const auto &[id, data] : docs) list << cardFromDoc(data, id, static_cast<const CharacterCard *>(nullptr));
        logic->publish(list, KeyPrefix);
        emit changed();
    } catch (const std::exception &e) {
        sectionLog(QStringLiteral("Error loading character recommendations: ") + errorText(e));
        fallBack = true;
    }
    if (fallBack && self && logic->shown) {
        auto trending = loadTrending();
        co_await std::move(trending);
    }
}

// Sets up its own guards, because the object may also be destroyed during this query. A failure
// here ends loading and keeps the cards already shown.
QCoro::Task<> CharactersSectionState::loadTrending() {
    QPointer self(this);
    auto logic = _logic;
    try {
        auto querying = newestPublic<CharacterCard>(QStringLiteral("characters"));
        QList<CharacterCard> list = co_await std::move(querying);
        if (!self || !logic->shown) co_return;
        logic->publish(std::move(list), KeyPrefix);
        emit changed();
    } catch (const std::exception &e) {
        sectionLog(QStringLiteral("Error loading trending characters: ") + errorText(e));
        if (self && logic->shown) {
            logic->loading = false;
            emit changed();
        }
    }
}

// Builds new rows from the current cards on each call, so rows handed out earlier don't follow
// later changes. An absent or empty tagline is replaced by the category.
QVariantList CharactersSectionState::cardRows() const {
    QVariantList out;
    for (const CharacterCard &c : _logic->cards) {
        const QString tagline = c.tagline.value_or(QString());
        out << QVariantMap{{QStringLiteral("id"), c.id},
                           {QStringLiteral("title"), c.name},
                           {QStringLiteral("tagline"), tagline.isEmpty() ? c.category : tagline},
                           {QStringLiteral("description"), c.description.value_or(QString())},
                           {QStringLiteral("imageUrl"), c.imageUrl()},
                           {QStringLiteral("likes"), c.likes},
                           {QStringLiteral("interactions"), c.interactionCount}};
    }
    return out;
}

// Ignores an index that no longer fits, as can happen when a shorter list has replaced the one the
// index came from.
void CharactersSectionState::openCard(int index) {
    if (index < 0 || index >= _logic->cards.size()) return;
    openDrawer(_logic->cards.at(index), "/character/");
}

// ---- scenes

ScenariosSectionState::ScenariosSectionState(QObject *parent)
    : QObject(parent), _logic(std::make_shared<StorySectionLogic<ScenarioCard>>()) {}

// Must happen before a waiting load resumes, since publish() and the load steps read this flag.
ScenariosSectionState::~ScenariosSectionState() { _logic->shown = false; }

// Seeding first lets the section show stored scenes while the requests are still running.
void ScenariosSectionState::componentComplete() {
    _logic->seedFromCache(KeyPrefix);
    emit changed();
    platform::fireAndForget(load(), QStringLiteral("[ScenariosSection]"));
}

// Follows the same steps as the character load, with the scene service and collection. `self` and
// `shown` are checked after each wait, since the object may have been destroyed while the
// coroutine was suspended.
QCoro::Task<> ScenariosSectionState::load() {
    QPointer self(this);
    auto logic = _logic;
    const QString uid = signedInUid();
    if (uid.isEmpty()) {
        logic->loading = false;
        emit changed();
        co_return;
    }
    bool fallBack = false;
    try {
        auto resolving = resolveAvatarId(QStringLiteral("[ScenariosSection] Could not get avatar from HomeController: "));
        const std::optional<QString> avatarId = co_await std::move(resolving);
        if (!self || !logic->shown) co_return;
        ScenarioRecommendationService client;
        auto asking = client.getRecommendations(uid, avatarId, Shown);
        const ScenarioRecommendationsResponse answer = co_await std::move(asking);
        if (!self || !logic->shown) co_return;
        // The order of the ids sets the order of the cards, as readAll() keeps it.
        QStringList ids;
        for (const ScenarioItem &item : answer.scenarios) ids << item.scenarioId;
        auto reading = readAll(QStringLiteral("scenarios"), ids, QStringLiteral("Error fetching scenario "));
        const auto docs = co_await std::move(reading);
        if (!self || !logic->shown) co_return;
        QList<ScenarioCard> list;
        for (const auto &[id, data] : docs) list << cardFromDoc(data, id, static_cast<const ScenarioCard *>(nullptr));
        logic->publish(list, KeyPrefix);
        emit changed();
    } catch (const std::exception &e) {
        sectionLog(QStringLiteral("Error loading scenario recommendations: ") + errorText(e));
        fallBack = true;
    }
    // The state may have gone away before the request failed, so it is checked again before
    // loadTrending(), a member call, is made.
    if (fallBack && self && logic->shown) {
        auto trending = loadTrending();
        co_await std::move(trending);
    }
}

// On success the public scenes are also written to the cache by publish(), under the same key as
// recommended ones, and so can be the first cards seen next time.
QCoro::Task<> ScenariosSectionState::loadTrending() {
    QPointer self(this);
    auto logic = _logic;
    try {
        auto querying = newestPublic<ScenarioCard>(QStringLiteral("scenarios"));
        QList<ScenarioCard> list = co_await std::move(querying);
        if (!self || !logic->shown) co_return;
        logic->publish(std::move(list), KeyPrefix);
        emit changed();
    } catch (const std::exception &e) {
        sectionLog(QStringLiteral("Error loading trending scenarios: ") + errorText(e));
        if (self && logic->shown) {
            logic->loading = false;
            emit changed();
        }
    }
}

// Absent optional texts become empty strings, except the title, which becomes "Untitled"; an empty
// title that is present is kept.
QVariantList ScenariosSectionState::cardRows() const {
    QVariantList out;
    for (const ScenarioCard &s : _logic->cards)
        out << QVariantMap{{QStringLiteral("id"), s.id},
                           {QStringLiteral("title"), s.title.value_or(QStringLiteral("Untitled"))},
                           {QStringLiteral("description"), s.description.value_or(QString())},
                           {QStringLiteral("summary"), s.summary.value_or(QString())},
                           {QStringLiteral("imageUrl"), s.picture.value_or(QString())},
                           {QStringLiteral("likes"), s.likes},
                           {QStringLiteral("interactions"), s.interactionCount}};
    return out;
}

// The card is copied for the drawer, so replacing the list while the drawer is open doesn't affect
// it.
void ScenariosSectionState::openCard(int index) {
    if (index < 0 || index >= _logic->cards.size()) return;
    openDrawer(_logic->cards.at(index), "/scenario/");
}

} // namespace qh
