/*
 * Loads the shelves of the explore page and hands them to the view as rows of title, subtitle and
 * image address. A load asks four sources side by side and stores their lists together in _result,
 * which the row getters and the play and open methods index alike. Avatar changes, refreshes and
 * changed own stories can start a load while another is running, so _generation decides which one
 * may store its answer. The library's songs take no part in a load: they are read from the music
 * library at each call. componentComplete sets up the signals and starts the first load.
 */
#include "shell/pages/explore/desktop_explore_view_state.h"

#include <QDebug>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <vector>
#include "base/cloud/app_cloud.h"
#include "shell/shell_controller.h"
#include "features/home/current_avatar_id.h"
#include "features/home/home_controller.h"
#include "features/music/music_library_controller.h"
#include "features/music/recommended_playback.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/when_all.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/json_fields.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "services/recommendations/character_recommendation_service.h"
#include "services/music/music_recommendation_service.h"
#include "services/recommendations/scenario_recommendation_service.h"

namespace qh {

namespace cloud = platform::cloud;

namespace {

void exploreLog(const QString &text) { qDebug().noquote() << QStringLiteral("[explore] ") + text; }

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

// False for a missing and for an empty text, so a caller may dereference the value whenever this
// is true.
bool present(const std::optional<QString> &text) { return text && !text->isEmpty(); }

QVariantMap card(const QString &title, const QString &subtitle, const QString &imageUrl) {
    return {{QStringLiteral("title"), title}, {QStringLiteral("subtitle"), subtitle}, {QStringLiteral("imageUrl"), imageUrl}};
}

// Empty when there is no auth service or nobody is signed in; the story shelves and their
// listeners take that as nothing to read.
QString signedInUid() {
    cloud::CloudAuth *auth = AppCloud::auth();
    if (!auth || !auth->currentUser()) return {};
    return auth->currentUser()->uid;
}

// One document read that never fails: a failed read is logged and counts as missing.
QCoro::Task<std::optional<Json>> readDoc(QString collection, QString id) {
    cloud::CloudDb *db = AppCloud::db();
    try {
        // Thrown inside the try, so a missing database takes the same way as a failed read:
        // logged, then no record.
        if (!db) throw std::runtime_error("no database");
        auto reading = db->collection(collection).doc(id).get();
        const cloud::DocumentSnapshot snap = co_await std::move(reading);
        // A document that does not exist is an ordinary answer and is not logged.
        if (!snap.exists()) co_return std::nullopt;
        Json data = cloud::toJson(snap.data());
        // The id below is set by key, which needs an object, so data of another shape gives way to
        // an empty one.
        if (!data.is_object()) data = Json::object();
        // The parsers receive only this object, so the document's id travels inside it, in place
        // of a stored field of the same name.
        data["id"] = id.toStdString();
        co_return data;
    } catch (const std::exception &e) {
        exploreLog(collection + QStringLiteral("/") + id + QStringLiteral(" failed: ") + errorText(e));
    }
    co_return std::nullopt;
}

// A list of one source, its failure logged and turned into an empty list.
template <class T>
QCoro::Task<QList<T>> orEmpty(QCoro::Task<QList<T>> task, QString what) {
    // The await stands inside the try, so what the source throws while it runs is caught here and
    // one failing source cannot end the whole load.
    try {
        QList<T> out = co_await std::move(task);
        co_return out;
    } catch (const std::exception &e) {
        exploreLog(what + QStringLiteral(" failed: ") + errorText(e));
    }
    co_return QList<T>();
}

// Lets a failure through, as the other three sources do with their service requests; load wraps
// each of them in orEmpty.
QCoro::Task<QList<RecommendedMusic>> trendingFor(std::optional<QString> avatarId) {
    auto asking = MusicRecommendationService::instance().getRecommendations(avatarId, false, DesktopExploreViewState::Limit);
    const MusicRecommendationsResponse answer = co_await std::move(asking);
    QList<RecommendedMusic> out = answer.music;
    co_return out;
}

QCoro::Task<QList<RecommendedAvatar>> avatarsFor(std::optional<QString> avatarId) {
    // The client is a local of the coroutine, so it lives until the awaited answer has arrived.
    AvatarRecommendationService client;
    auto asking = client.getRecommendations(avatarId, DesktopExploreViewState::Limit);
    const AvatarRecommendationsResponse answer = co_await std::move(asking);
    QList<RecommendedAvatar> out = answer.avatars;
    co_return out;
}

// The person's own stories, newest first: the server recommends other people's only, and a
// person alone on this computer would otherwise find nothing of what they made. A failed read
// adds none.
QCoro::Task<QStringList> ownStoryIds(QString uid, QString collection) {
    cloud::CloudDb *db = AppCloud::db();
    QStringList ids;
    // Without a person or a database there is no collection to ask; this is not logged as a
    // failure.
    if (uid.isEmpty() || !db) co_return ids;
    try {
        auto reading = db->collection(QStringLiteral("users"))
                           .doc(uid)
                           .collection(collection)
                           .orderBy(cloud::FieldPath(QStringLiteral("created_at")), cloud::Direction::Descending)
                           .limit(DesktopExploreViewState::Limit)
                           .get();
        const cloud::QuerySnapshot page = co_await std::move(reading);
        // Only the ids are kept; hydrate later reads the records from the top-level collection of
        // the same name.
        for (const cloud::DocumentSnapshot &doc : page.docs()) ids << doc.id();
    } catch (const std::exception &e) {
        exploreLog(QStringLiteral("own ") + collection + QStringLiteral(" failed: ") + errorText(e));
    }
    co_return ids;
}

// The recommended ids, then the person's own that are not among them, up to the shelf's size.
QStringList withOwn(QStringList ids, const QStringList &own) {
    // With a limit of 3, recommended a, b and own b, c, d give a, b, c: b is already there and d
    // finds the shelf full. A recommended list that has reached the limit takes none of the own.
    for (const QString &id : own) {
        if (ids.size() >= DesktopExploreViewState::Limit) break;
        if (!ids.contains(id)) ids << id;
    }
    return ids;
}

// Settles the ids first, recommended before own, and only then reads the records, so each card is
// built from the stored document and not from the service's short item. Nobody signed in means an
// empty shelf without a request.
QCoro::Task<QList<CharacterCard>> charactersFor(QString uid, std::optional<QString> avatarId) {
    if (uid.isEmpty()) co_return QList<CharacterCard>();
    CharacterRecommendationService client;
    auto asking = client.getRecommendations(uid, avatarId, DesktopExploreViewState::Limit);
    const CharacterRecommendationsResponse answer = co_await std::move(asking);
    QStringList ids;
    for (const CharacterItem &item : answer.recommendations) ids << item.characterId;
    auto owning = ownStoryIds(uid, QStringLiteral("characters"));
    // Merged before hydrate, so a story that is both recommended and the person's own is read and
    // shown once.
    ids = withOwn(ids, co_await std::move(owning));
    std::function<CharacterCard(const Json &)> parse = [](const Json &map) { return CharacterCard::fromJson(map); };
    auto reading = DesktopExploreViewState::hydrate<CharacterCard>(QStringLiteral("characters"), ids, parse);
    QList<CharacterCard> out = co_await std::move(reading);
    co_return out;
}

// Follows the same steps as charactersFor, with the scenario service and the scenarios collection.
QCoro::Task<QList<ScenarioCard>> scenesFor(QString uid, std::optional<QString> avatarId) {
    if (uid.isEmpty()) co_return QList<ScenarioCard>();
    ScenarioRecommendationService client;
    auto asking = client.getRecommendations(uid, avatarId, DesktopExploreViewState::Limit);
    const ScenarioRecommendationsResponse answer = co_await std::move(asking);
    QStringList ids;
    for (const ScenarioItem &item : answer.scenarios) ids << item.scenarioId;
    auto owning = ownStoryIds(uid, QStringLiteral("scenarios"));
    ids = withOwn(ids, co_await std::move(owning));
    std::function<ScenarioCard(const Json &)> parse = [](const Json &map) {
        // fromMap takes the id as a separate argument; it is the one readDoc wrote into the
        // object.
        return ScenarioCard::fromMap(map, json::text(map, "id"));
    };
    auto reading = DesktopExploreViewState::hydrate<ScenarioCard>(QStringLiteral("scenarios"), ids, parse);
    QList<ScenarioCard> out = co_await std::move(reading);
    co_return out;
}

// The route of a story, its id one encoded segment.
QString storyRoute(const char *prefix, const QString &id) {
    // Encoding keeps a slash in the id from splitting the route: with the prefix /character/, the
    // id a/b gives /character/a%2Fb.
    return QString::fromLatin1(prefix) + QString::fromUtf8(QUrl::toPercentEncoding(id));
}

} // namespace

// Reads the records of all ids side by side and returns them in the order of the ids. A record
// that is missing, unreadable or rejected by the parser is left out, so the result can be shorter
// than ids and a position in it need not match one in ids.
template <class Record>
QCoro::Task<QList<Record>> DesktopExploreViewState::hydrate(QString collection, QStringList ids,
                                                            std::function<Record(const Json &)> parse) {
    std::vector<QCoro::Task<std::optional<Json>>> reads;
    reads.reserve(ids.size());
    for (const QString &id : ids) reads.push_back(readDoc(collection, id));
    auto waiting = platform::whenAll(std::move(reads));
    const std::vector<std::optional<Json>> docs = co_await std::move(waiting);
    QList<Record> out;
    // Relies on docs holding one answer per id in the same order, with an empty slot for each
    // record that could not be read.
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (!docs[static_cast<size_t>(i)]) continue;
        // One try per record, so a malformed document costs its own card and not the shelf.
        try {
            out << parse(*docs[static_cast<size_t>(i)]);
        } catch (const std::exception &e) {
            exploreLog(QStringLiteral("parse ") + collection + QStringLiteral("/") + ids.at(i) + QStringLiteral(" failed: ") + errorText(e));
        }
    }
    co_return out;
}

// The template's body is in this source file, so the record types are instantiated here by name;
// using hydrate with another type from a different source file needs a further line like these.
template QCoro::Task<QList<CharacterCard>> DesktopExploreViewState::hydrate<CharacterCard>(QString, QStringList,
                                                                                          std::function<CharacterCard(const Json &)>);
template QCoro::Task<QList<ScenarioCard>> DesktopExploreViewState::hydrate<ScenarioCard>(QString, QStringList,
                                                                                        std::function<ScenarioCard(const Json &)>);

DesktopExploreViewState::DesktopExploreViewState(QObject *parent) : QObject(parent) {
    // empty is worked out from the loaded result and from the library's songs, so a change of
    // either may alter it.
    connect(this, &DesktopExploreViewState::changed, this, &DesktopExploreViewState::emptyChanged);
    connect(this, &DesktopExploreViewState::yourMusicChanged, this, &DesktopExploreViewState::emptyChanged);
}

// False as long as there is no result, so a load still under way does not pass for an empty page.
// With a result, all four loaded shelves and the ready songs must be empty; a source that failed
// counts as empty too.
bool DesktopExploreViewState::empty() const {
    return _result && _result->trending.isEmpty() && _result->avatars.isEmpty() && _result->characters.isEmpty()
           && _result->scenes.isEmpty() && currentReadySongs().isEmpty();
}

void DesktopExploreViewState::openJournal() { DesktopShellController::ensureRegistered().go(ZqDest::journal); }

DesktopExploreViewState::~DesktopExploreViewState() = default;

// The current avatar is noted before the load starts, so that onAvatarRevision can later tell a
// real change from a repeated signal.
void DesktopExploreViewState::componentComplete() {
    if (auto home = platform::Registry::instance().tryFind<HomeController>()) {
        _avatarId = home->currentAvatarIdSync();
        connect(home.get(), &HomeController::avatarVersionChanged, this, &DesktopExploreViewState::onAvatarRevision);
    }
    MusicLibraryController &library = MusicLibraryController::getOrCreate();
    // Songs are not part of _result, so a library change starts no load; the view only has to read
    // yourMusic again.
    connect(&library, &MusicLibraryController::tracksChanged, this, &DesktopExploreViewState::yourMusicChanged);
    followOwnStories();
    startLoad(false);
}

void DesktopExploreViewState::followOwnStories() {
    cloud::CloudDb *db = AppCloud::db();
    const QString uid = signedInUid();
    // Signed out or without a database there is nothing to listen to.
    if (!db || uid.isEmpty()) return;
    const QString collections[2] = {QStringLiteral("characters"), QStringLiteral("scenarios")};
    // The index is 0 for characters and 1 for scenarios, and picks the slot in both _ownStories
    // and _ownIds.
    for (int which = 0; which < 2; ++which) {
        // The callback holds a guarded pointer, so an answer that comes after this object is gone
        // is dropped.
        QPointer self(this);
        // The same shape as the load's own read, so the shelves change exactly when it would.
        _ownStories[which] = db->collection(QStringLiteral("users"))
                                 .doc(uid)
                                 .collection(collections[which])
                                 .orderBy(cloud::FieldPath(QStringLiteral("created_at")), cloud::Direction::Descending)
                                 .limit(Limit)
                                 .onSnapshot(
                                     [self, which](const cloud::QuerySnapshot &page) {
                                         QStringList ids;
                                         for (const cloud::DocumentSnapshot &doc : page.docs()) ids << doc.id();
                                         if (self) self->onOwnStories(which, std::move(ids));
                                     },
                                     [](const cloud::CloudException &e) { exploreLog(QStringLiteral("own stories listen failed: ") + errorText(e)); });
    }
}

void DesktopExploreViewState::onOwnStories(int which, QStringList ids) {
    // Read before the slot is filled, because the assignment below makes it set for good.
    const bool first = !_ownIds[which];
    // Only the ids and their order count: a, b followed by c, a, b goes on to a reload, while a, b
    // followed by a, b again ends here.
    if (!first && *_ownIds[which] == ids) return;
    _ownIds[which] = std::move(ids);
    // The first answer is what the opening load reads itself.
    if (!first) startLoad(true);
}

void DesktopExploreViewState::onAvatarRevision() {
    auto home = platform::Registry::instance().tryFind<HomeController>();
    const std::optional<QString> id = home ? home->currentAvatarIdSync() : std::nullopt;
    // The signal tells of a new revision, which can leave the same avatar current; its shelves
    // then stay as they are.
    if (id == _avatarId) return;
    _avatarId = id;
    // Another avatar: its shelves start from the spinner, never from the previous avatar's.
    startLoad(false);
}

// The shelves shown now stay until the new ones have arrived.
void DesktopExploreViewState::refresh() { startLoad(true); }

// Starts a load that supersedes a running one. With keepShown the old result stays in view until
// the new one replaces it; without it the result is dropped at once and the row getters give empty
// lists in the meantime.
void DesktopExploreViewState::startLoad(bool keepShown) {
    // Raised before run is called, so the new run carries the latest number and the older ones no
    // longer match.
    ++_generation;
    if (!keepShown && _result) {
        _result.reset();
        emit changed();
    }
    platform::fireAndForget(run(_generation), QStringLiteral("[explore]"));
}

// Stores a load's answer only if no later load has begun. If load 4 is still waiting when load 5
// starts, load 4 finds _generation at 5 and leaves _result alone, whichever of the two ends first.
QCoro::Task<> DesktopExploreViewState::run(std::uint64_t generation) {
    // This object can be destroyed while the load is awaited, so self is tested before the member
    // _generation is read.
    QPointer self(this);
    auto loading = load();
    ExploreData data = co_await std::move(loading);
    // A superseded load runs to its end; only the latest is shown.
    if (!self || generation != _generation) co_return;
    _result = std::move(data);
    emit changed();
}

QCoro::Task<ExploreData> DesktopExploreViewState::load() {
    const QString uid = signedInUid();
    auto resolving = currentAvatarIdOrNone(QStringLiteral("[explore] avatar resolve failed: "));
    // Awaited on its own before the sources start, since each of the four requests is made for
    // this avatar.
    const std::optional<QString> avatarId = co_await std::move(resolving);
    // The four sources side by side; each failure is its own empty shelf.
    auto trending = orEmpty(trendingFor(avatarId), QStringLiteral("trending"));
    auto avatars = orEmpty(avatarsFor(avatarId), QStringLiteral("avatars"));
    auto characters = orEmpty(charactersFor(uid, avatarId), QStringLiteral("characters"));
    auto scenes = orEmpty(scenesFor(uid, avatarId), QStringLiteral("scenarios"));
    ExploreData out;
    // The tasks began running when they were called, so awaiting them one after another takes
    // about as long as the slowest, not the sum of the four.
    out.trending = co_await std::move(trending);
    out.avatars = co_await std::move(avatars);
    out.characters = co_await std::move(characters);
    out.scenes = co_await std::move(scenes);
    co_return out;
}

QList<MusicTrack> DesktopExploreViewState::readySongs(const QList<MusicTrack> &songs) {
    QList<MusicTrack> out;
    for (const MusicTrack &song : songs)
        if (song.isReady()) out << song;
    return out;
}

// The rows and the playback both take their songs from here, so an index from yourMusic fits
// playYourMusic as long as the library has not changed in between.
QList<MusicTrack> DesktopExploreViewState::currentReadySongs() const {
    return readySongs(MusicLibraryController::getOrCreate().avatarTracks());
}

// An empty title counts as none and gives way to the track's name.
QString DesktopExploreViewState::songTitle(const MusicTrack &song) { return present(song.title) ? *song.title : song.name; }

// Parts without text are left out before joining, so a song with only the mood Calm gives Calm
// with no separator.
QString DesktopExploreViewState::songSubtitle(const MusicTrack &song) {
    QStringList parts;
    if (present(song.mood)) parts << *song.mood;
    if (present(song.style)) parts << *song.style;
    return parts.join(QStringLiteral(" · "));
}

QString DesktopExploreViewState::trendingSubtitle(const RecommendedMusic &music) {
    QStringList parts;
    // Keeps the first two that have text, in the order artist, mood, style: Ann, Calm, Piano gives
    // Ann and Calm, while without an artist it gives Calm and Piano.
    for (const QString &part : {music.artist.value_or(QString()), music.mood, music.style})
        if (!part.isEmpty() && parts.size() < 2) parts << part;
    return parts.join(QStringLiteral(" · "));
}

QString DesktopExploreViewState::avatarSubtitle(const RecommendedAvatar &avatar) {
    // A score of 87 reads 87% match; without a score the subtitle is empty.
    return avatar.matchScore ? QString::number(*avatar.matchScore) + QStringLiteral("% match") : QString();
}

// Tagline, then description, then backstory; a character with none of them gets an empty subtitle.
QString DesktopExploreViewState::characterSubtitle(const CharacterCard &card) {
    if (present(card.tagline)) return *card.tagline;
    if (card.description) return *card.description;
    return card.backstory.value_or(QString());
}

QString DesktopExploreViewState::sceneTitle(const ScenarioCard &card) { return card.title.value_or(QStringLiteral("Scene")); }

// The description goes before the summary, and a scene with neither gets an empty subtitle.
QString DesktopExploreViewState::sceneSubtitle(const ScenarioCard &card) {
    if (card.description) return *card.description;
    return card.summary.value_or(QString());
}

QVariantList DesktopExploreViewState::yourMusic() const {
    QVariantList out;
    for (const MusicTrack &song : currentReadySongs())
        out << card(songTitle(song), songSubtitle(song), song.artworkUrl.value_or(QString()));
    return out;
}

QVariantList DesktopExploreViewState::trending() const {
    QVariantList out;
    // Without a result the list is empty, just as for a shelf that found nothing; the other loaded
    // shelves answer the same way.
    if (!_result) return out;
    for (const RecommendedMusic &m : _result->trending) out << card(m.musicTitle, trendingSubtitle(m), m.artworkUrl.value_or(QString()));
    return out;
}

QVariantList DesktopExploreViewState::avatars() const {
    QVariantList out;
    if (!_result) return out;
    for (const RecommendedAvatar &a : _result->avatars) {
        // The two entries added below are extras that the other shelves' rows do not carry.
        QVariantMap row = card(a.name, avatarSubtitle(a), a.imageUrl);
        row.insert(QStringLiteral("userId"), a.userId);
        // An unknown verification stays an invalid variant, which QML sees as undefined and not as
        // false.
        row.insert(QStringLiteral("verified"), a.verified ? QVariant(*a.verified) : QVariant());
        out << row;
    }
    return out;
}

QVariantList DesktopExploreViewState::characters() const {
    QVariantList out;
    if (!_result) return out;
    // Rows keep the order of the result and carry no id, so openCharacter finds its record by the
    // row's index.
    for (const CharacterCard &c : _result->characters) out << card(c.name, characterSubtitle(c), c.imageUrl());
    return out;
}

QVariantList DesktopExploreViewState::scenes() const {
    QVariantList out;
    if (!_result) return out;
    for (const ScenarioCard &s : _result->scenes) out << card(sceneTitle(s), sceneSubtitle(s), s.picture.value_or(QString()));
    return out;
}

void DesktopExploreViewState::playYourMusic(int index) {
    // Read again rather than taken from the rows on screen, so the index is checked against the
    // songs ready now. The whole list goes along as the context of the chosen song.
    const QList<MusicTrack> songs = currentReadySongs();
    if (index < 0 || index >= songs.size()) return;
    platform::fireAndForget(MusicLibraryController::getOrCreate().playInContext(songs.at(index), songs), QStringLiteral("[explore] play"));
}

void DesktopExploreViewState::playTrending(int index) {
    // The result may have been dropped since the row was drawn, as on a change of avatar; a late
    // tap then does nothing.
    if (!_result || index < 0 || index >= _result->trending.size()) return;
    platform::fireAndForget(playRecommendedMusic(_result->trending.at(index), _result->trending), QStringLiteral("[explore] play"));
}

void DesktopExploreViewState::openAvatar(int index) {
    if (!_result || index < 0 || index >= _result->avatars.size()) return;
    const RecommendedAvatar &a = _result->avatars.at(index);
    QVariantMap arguments{{QStringLiteral("transition"), QStringLiteral("fade")}, {QStringLiteral("avatarId"), a.id}};
    // The avatar's id is sent either way; the user id goes along only when the recommendation has
    // one.
    if (!a.userId.isEmpty()) arguments.insert(QStringLiteral("userId"), a.userId);
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/profile"), arguments), QStringLiteral("[explore] profile"));
}

void DesktopExploreViewState::openCharacter(int index) {
    if (!_result || index < 0 || index >= _result->characters.size()) return;
    // The id comes from the stored record and passes through storyRoute, so its characters cannot
    // alter the route.
    platform::fireAndForget(platform::Navigator::instance().push(storyRoute("/character/", _result->characters.at(index).id)),
                            QStringLiteral("[explore] story"));
}

void DesktopExploreViewState::openScene(int index) {
    if (!_result || index < 0 || index >= _result->scenes.size()) return;
    platform::fireAndForget(platform::Navigator::instance().push(storyRoute("/scenario/", _result->scenes.at(index).id)),
                            QStringLiteral("[explore] story"));
}

void DesktopExploreViewState::openLibrary(int tab) {
    // Only 1 selects the second tab; another number, such as 5 or -1, is sent as 0.
    const QVariantMap arguments{{QStringLiteral("initialTab"), tab == 1 ? 1 : 0}, {QStringLiteral("transition"), QStringLiteral("fade")}};
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/characters-scenarios"), arguments),
                            QStringLiteral("[explore] library"));
}

void DesktopExploreViewState::createStory() {
    // Goes to the same route as openLibrary, but sends openCreate instead of a tab.
    const QVariantMap arguments{{QStringLiteral("openCreate"), true}, {QStringLiteral("transition"), QStringLiteral("fade")}};
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/characters-scenarios"), arguments),
                            QStringLiteral("[explore] create"));
}

} // namespace qh
