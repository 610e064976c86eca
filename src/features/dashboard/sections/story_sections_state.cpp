/*
 * Fills the dashboard's character and scene sections through one templated logic object, which
 * each state creates with a kind holding its collection, log lines and recommendation call.
 * Control runs from start() to the cached cards, then to load(), which resolves the avatar, asks
 * for recommended ids, reads their documents and publishes the cards. An exception on that road
 * leads to loadTrending(), which shows public cards instead. The coroutines share the logic object
 * by shared_ptr and check its `shown` flag after their waits, because the QML state may be gone by
 * then. publish() changes the data but does not signal, so notify() has to follow it.
 */
#include "features/dashboard/sections/story_sections_state.h"

#include <QDebug>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <vector>
#include "base/cloud/app_cloud.h"
#include "features/home/current_avatar_id.h"
#include "features/home/home_controller.h"
#include "core/chat/newest_first.h"
#include "features/characters/character_scenario_detail_drawer_state.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/when_all.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/json_fields.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "services/cache/snap_cache.h"
#include "services/recommendations/character_recommendation_service.h"
#include "services/recommendations/scenario_recommendation_service.h"

namespace qh {

namespace cloud = platform::cloud;

namespace {

void sectionLog(const QString &text) { qDebug().noquote() << text; }
QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

// Empty when there is no auth service or no current user; load() treats both as signed out.
QString signedInUid() {
    cloud::CloudAuth *auth = AppCloud::auth();
    if (!auth || !auth->currentUser()) return {};
    return auth->currentUser()->uid;
}

// The card forms of each kind.
CharacterCard cardFromCache(const Json &map, const CharacterCard *) { return CharacterCard::fromJson(map); }
// The unnamed pointer argument is never read: it only lets templated callers pick the overload by
// card type. fromMap() takes the id apart from the map, so it is read back from the "id" key that
// cacheFormOf() wrote.
ScenarioCard cardFromCache(const Json &map, const ScenarioCard *) { return ScenarioCard::fromMap(map, json::text(map, "id")); }
Json cacheFormOf(const CharacterCard &card) { return card.toCacheJson(); }
// The id is added by hand because cardFromCache() looks for it under "id" when the entry is read
// again.
Json cacheFormOf(const ScenarioCard &card) {
    Json map = card.toMap();
    map["id"] = card.id.toStdString();
    return map;
}
// Takes the data by value so the id can be written into it. The document's own id replaces an "id"
// field that the data may already hold.
CharacterCard cardFromDoc(Json data, const QString &id, const CharacterCard *) {
    data["id"] = id.toStdString();
    return CharacterCard::fromJson(data);
}
ScenarioCard cardFromDoc(const Json &data, const QString &id, const ScenarioCard *) { return ScenarioCard::fromMap(data, id); }

// One document read; a failed read is logged and counts as missing.
QCoro::Task<std::optional<Json>> readOne(QString collection, QString id, QString failLine) {
    // The error is caught for each document, so one failed read costs one card and does not make
    // the whole batch in readAll() throw.
    try {
        cloud::CloudDb *db = AppCloud::db();
        if (!db) throw std::runtime_error("no database");
        auto reading = db->collection(collection).doc(id).get();
        const cloud::DocumentSnapshot snap = co_await std::move(reading);
        if (!snap.exists()) co_return std::nullopt;
        Json data = cloud::toJson(snap.data());
        // A document that exists without usable fields still counts as found: it becomes an empty
        // object, to which an id can be added.
        if (!data.is_object()) data = Json::object();
        co_return data;
    } catch (const std::exception &e) {
        sectionLog(failLine + id + QStringLiteral(": ") + errorText(e));
    }
    co_return std::nullopt;
}

// The documents of `ids` that exist, in their order, read side by side.
QCoro::Task<std::vector<std::pair<QString, Json>>> readAll(QString collection, QStringList ids, QString failLine) {
    // The reads are all created before the first wait, so they overlap instead of running one
    // after another.
    std::vector<QCoro::Task<std::optional<Json>>> reads;
    for (const QString &id : ids) reads.push_back(readOne(collection, id, failLine));
    auto waiting = platform::whenAll(std::move(reads));
    const std::vector<std::optional<Json>> docs = co_await std::move(waiting);
    std::vector<std::pair<QString, Json>> out;
    // Pairs results with ids by position, so whenAll() has to give one slot per read in the order
    // they were pushed. With ids a, b, c and b missing, the result is a, c.
    for (qsizetype i = 0; i < ids.size(); ++i)
        if (docs[size_t(i)]) out.emplace_back(ids.at(i), *docs[size_t(i)]);
    co_return out;
}

// Unlike readOne(), a missing database or a failed query throws here, and loadTrending() handles
// it.
template <class Card>
QCoro::Task<QList<Card>> newestPublic(QString collection) {
    cloud::CloudDb *db = AppCloud::db();
    if (!db) throw std::runtime_error("no database");
    // The query sets a limit but no order, so the sort below ranks the at most 50 documents that
    // came back, not the whole collection.
    auto querying = db->collection(collection).where(cloud::FieldPath(QStringLiteral("isPublic")), QStringLiteral("=="), cloud::CloudValue(true)).limit(50).get();
    const cloud::QuerySnapshot page = co_await std::move(querying);
    QList<Card> cards;
    for (const cloud::DocumentSnapshot &doc : page.docs()) {
        Json data = cloud::toJson(doc.data());
        if (!data.is_object()) data = Json::object();
        cards << cardFromDoc(data, doc.id(), static_cast<const Card *>(nullptr));
    }
    // mid() gives what there is when the list is short: 30 sorted cards are cut to 10, while 7
    // stay 7.
    std::function<std::optional<QString>(const Card &)> timeOf = [](const Card &c) { return c.creationTimestamp; };
    QList<Card> out = newestFirst(cards, timeOf).mid(0, StorySectionLogic<Card>::Shown);
    co_return out;
}

// The id is percent-encoded so that it stays one path segment: with the prefix "/character/", the
// id "a/b" gives "/character/a%2Fb".
template <class Card>
void openDrawer(const Card &card, const char *prefix) {
    const QString route = QString::fromLatin1(prefix) + QString::fromUtf8(QUrl::toPercentEncoding(card.id));
    CharacterScenarioDetailDrawerState::Actions actions;
    // The action captures the finished route by value and so needs neither the card nor the
    // section when it runs later. back() comes before push(); the other way round, the step back
    // would apply to the route just pushed.
    actions.onPlay = [route] {
        platform::Navigator::instance().back();
        platform::fireAndForget(platform::Navigator::instance().push(route), QStringLiteral("[dashboard] story"));
    };
    CharacterScenarioDetailDrawerState::open(std::make_shared<Card>(card), std::move(actions));
}

} // namespace

// Built on first use and then kept, so the read in seedFromCache() and the write in publish() use
// the same entry even if the current avatar changes in between. With no controller or no avatar id
// the suffix is "null", as in "dash:characters:null".
template <class Card>
QString StorySectionLogic<Card>::key() {
    if (!cacheKey) {
        auto home = platform::Registry::instance().tryFind<HomeController>();
        const std::optional<QString> id = home ? home->currentAvatarIdSync() : std::nullopt;
        cacheKey = kind.keyPrefix + id.value_or(QStringLiteral("null"));
    }
    return *cacheKey;
}

// Cards are built in a local list first, so an entry that fails halfway leaves `cards` untouched
// and `loading` still true.
template <class Card>
void StorySectionLogic<Card>::seedFromCache() {
    const std::optional<QList<Json>> cached = SnapCache::readList(key());
    if (!cached || cached->isEmpty()) return;
    QList<Card> seeded;
    try {
        for (const Json &map : *cached) seeded << cardFromCache(map, static_cast<const Card *>(nullptr));
    } catch (const std::exception &) {
        return;  // one unreadable card: the whole entry is ignored
    }
    // Stored cards end the loading state at once, although the server's answer is still to come.
    cards = std::move(seeded);
    loading = false;
}

// With 10 cards shown, an empty list leaves the 10 in place; with none shown, the section becomes
// empty and stops loading. The cache is written only for a non-empty list, so an empty answer
// doesn't wipe the stored one either.
template <class Card>
void StorySectionLogic<Card>::publish(QList<Card> list) {
    if (!shown) return;
    if (!(list.isEmpty() && !cards.isEmpty())) cards = list;
    loading = false;
    if (list.isEmpty()) return;
    QList<Json> items;
    for (const Card &c : list) items << cacheFormOf(c);
    SnapCache::writeList(key(), items);
}

template <class Card>
void StorySectionLogic<Card>::start(std::shared_ptr<StorySectionLogic> logic) {
    // Seeding comes before load() so that stored cards can't overwrite a fresh answer. The
    // notify() runs even if nothing was seeded.
    logic->seedFromCache();
    logic->notify();
    platform::fireAndForget(load(logic), logic->kind.tag);
}

// Takes the shared pointer by value: the coroutine frame then owns a reference for as long as a
// request is pending. `shown` is tested after each wait because the state's destructor may have
// run meanwhile.
template <class Card>
QCoro::Task<> StorySectionLogic<Card>::load(std::shared_ptr<StorySectionLogic> logic) {
    const QString uid = signedInUid();
    // Signed out, nothing is requested; cards seeded from the cache stay visible.
    if (uid.isEmpty()) {
        logic->loading = false;
        logic->notify();
        co_return;
    }
    // C++ forbids co_await inside a catch handler, so the handler only sets this flag and the
    // fallback is awaited after it.
    bool fallBack = false;
    try {
        auto resolving = currentAvatarIdOrNone(logic->kind.avatarFailLine);
        const std::optional<QString> avatarId = co_await std::move(resolving);
        if (!logic->shown) co_return;
        // Only an exception leads to the fallback. An empty id list, or ids whose documents are
        // all missing, goes to publish() as an empty list. Of 10 ids with 2 missing documents, 8
        // cards are shown.
        auto asking = logic->kind.recommend(uid, avatarId, Shown);
        const QStringList ids = co_await std::move(asking);
        if (!logic->shown) co_return;
        auto reading = readAll(logic->kind.collection, ids, logic->kind.fetchFailLine);
        const auto docs = co_await std::move(reading);
        if (!logic->shown) co_return;
        QList<Card> list;
        for (const auto &[id, data] : docs) list << cardFromDoc(data, id, static_cast<const Card *>(nullptr));
        logic->publish(list);
        logic->notify();
    } catch (const std::exception &e) {
        sectionLog(logic->kind.recommendFailLine + errorText(e));
        fallBack = true;
    }
    if (fallBack && logic->shown) {
        auto trending = loadTrending(logic);
        co_await std::move(trending);
    }
}

// The last source to try: if it fails too, loading ends and the cards stay as they were.
template <class Card>
QCoro::Task<> StorySectionLogic<Card>::loadTrending(std::shared_ptr<StorySectionLogic> logic) {
    try {
        auto querying = newestPublic<Card>(logic->kind.collection);
        QList<Card> list = co_await std::move(querying);
        if (!logic->shown) co_return;
        logic->publish(std::move(list));
        logic->notify();
    } catch (const std::exception &e) {
        sectionLog(logic->kind.trendingFailLine + errorText(e));
        if (logic->shown) {
            logic->loading = false;
            logic->notify();
        }
    }
}

// The member templates are defined in this source file, so other sources can link only to the
// types instantiated here. A further card type needs its own line, along with its cardFromCache(),
// cacheFormOf() and cardFromDoc() overloads.
template class StorySectionLogic<CharacterCard>;
template class StorySectionLogic<ScenarioCard>;

namespace {

// The client is a local of the coroutine and so lives until the answer has arrived. Errors are not
// caught here: they reach load() and start its fallback.
QCoro::Task<QStringList> recommendedCharacters(QString uid, std::optional<QString> avatarId, int limit) {
    CharacterRecommendationService client;
    auto asking = client.getRecommendations(uid, avatarId, limit);
    const CharacterRecommendationsResponse answer = co_await std::move(asking);
    QStringList ids;
    for (const CharacterItem &item : answer.recommendations) ids << item.characterId;
    co_return ids;
}

QCoro::Task<QStringList> recommendedScenes(QString uid, std::optional<QString> avatarId, int limit) {
    ScenarioRecommendationService client;
    auto asking = client.getRecommendations(uid, avatarId, limit);
    const ScenarioRecommendationsResponse answer = co_await std::move(asking);
    QStringList ids;
    for (const ScenarioItem &item : answer.scenarios) ids << item.scenarioId;
    co_return ids;
}

// The callback holds a bare pointer to the state. It relies on the state's destructor clearing
// `shown`, which notify() tests before calling it.
template <class Card>
std::shared_ptr<StorySectionLogic<Card>> logicFor(StorySectionState *state, StorySectionKind kind) {
    auto logic = std::make_shared<StorySectionLogic<Card>>();
    logic->kind = std::move(kind);
    logic->changed = [state] { emit state->changed(); };
    return logic;
}

} // namespace

// ---- characters

CharactersSectionState::CharactersSectionState(QObject *parent)
    : StorySectionState(parent),
      _logic(logicFor<CharacterCard>(this, {.keyPrefix = KeyPrefix,
                                            .collection = QStringLiteral("characters"),
                                            .avatarFailLine = QStringLiteral("[Characters] Could not get avatar from HomeController: "),
                                            .fetchFailLine = QStringLiteral("Error fetching character "),
                                            .recommendFailLine = QStringLiteral("Error loading character recommendations: "),
                                            .trendingFailLine = QStringLiteral("Error loading trending characters: "),
                                            .tag = QStringLiteral("[Characters]"),
                                            .recommend = recommendedCharacters})) {}

// Rows are built afresh on each call. The category stands in when the tagline is absent or empty.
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

// An index outside the current list is ignored. The drawer gets its own copy of the card, so a
// later publish() can't change what it shows.
void CharactersSectionState::openCard(int index) {
    if (index < 0 || index >= _logic->cards.size()) return;
    openDrawer(_logic->cards.at(index), "/character/");
}

// ---- scenes

ScenariosSectionState::ScenariosSectionState(QObject *parent)
    : StorySectionState(parent),
      _logic(logicFor<ScenarioCard>(this, {.keyPrefix = KeyPrefix,
                                            .collection = QStringLiteral("scenarios"),
                                            .avatarFailLine = QStringLiteral("[ScenariosSection] Could not get avatar from HomeController: "),
                                            .fetchFailLine = QStringLiteral("Error fetching scenario "),
                                            .recommendFailLine = QStringLiteral("Error loading scenario recommendations: "),
                                            .trendingFailLine = QStringLiteral("Error loading trending scenarios: "),
                                            .tag = QStringLiteral("[ScenariosSection]"),
                                            .recommend = recommendedScenes})) {}

// "Untitled" replaces only an absent title; a title that is present but empty stays empty.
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

void ScenariosSectionState::openCard(int index) {
    if (index < 0 || index >= _logic->cards.size()) return;
    openDrawer(_logic->cards.at(index), "/scenario/");
}

} // namespace qh
