/*
 * Holds the music library's track lists and player view state, and carries out playing, publishing
 * and unpublishing. play counts the play in the lists, settles the queue and then starts the
 * background player, while playInContext sets the queue itself first. publishMusic and
 * unpublishMusic talk to the person through the _prompts callbacks, call the publishing service
 * and write the changed song back with replaceByMusicId. These coroutines may outlive the
 * controller, so play and both publishing methods hold a QPointer and test it after waiting.
 */
#include "features/music/music_library_controller.h"
#include "features/publishing/publish_platform_dialog.h"

#include <QDebug>
#include <QPointer>
#include <QUrl>
#include "base/api/home_controller_port.h"
#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "core/signed_in_user.h"
#include "features/agent_chat/chat_clipboard.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/text/text_forms.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/json_fields.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/music/background_music_service.h"
#include "services/publishing/music_publishing_service.h"
#include "services/recommendations/music_scene_service.h"

namespace qh {

namespace {

// Snackbar backgrounds: red for failures, orange for a song that is not published, blue for a
// finished unpublish. Qt reads eight hex digits with alpha first, so E6 is about 90 percent
// opaque.
const QString kLibraryRed = QStringLiteral("#E6F44336");
const QString kLibraryOrange = QStringLiteral("#E6FF9800");
const QString kLibraryBlue = QStringLiteral("#E62196F3");

// Makes an absent and a blank text look the same, so callers need only one isEmpty test.
QString libraryTrimmed(const std::optional<QString> &t) { return t ? t->trimmed() : QString(); }

QString songTitleOf(const MusicTrack &t) { return t.title.value_or(t.name); }
QString songArtistOf(const MusicTrack &t) { return t.artist().value_or(QStringLiteral("Unknown Artist")); }

// The product's public page of a published song.
QString musicLinkOf(const QString &globalId) {
    // Only the host is taken from the configured origin. The id is percent-encoded so that it
    // stays one path segment: "a/b" becomes "a%2Fb".
    return QStringLiteral("https://") + QUrl(EnvConfig::websiteOrigin()).host() + QStringLiteral("/music/") +
           QString::fromLatin1(QUrl::toPercentEncoding(globalId));
}

} // namespace

MusicLibraryController::MusicLibraryController(QObject *parent)
    : MusicLibraryController(nullptr, defaultPrompts(), parent) {}

MusicLibraryController::MusicLibraryController(BackgroundMusicService *player, Prompts prompts, QObject *parent)
    : QObject(parent), _player(player), _prompts(std::move(prompts)) {
    // A kept text is checked against its song at each search, so a changed list needs no new
    // texts; only songs gone for good are let go.
    connect(this, &MusicLibraryController::tracksChanged, this, [this] {
        // The margin of 64 keeps small changes from emptying the texts: with 100 songs they stay
        // until there are more than 164. Only _tracks is counted, although setAvatarTracks emits
        // the same signal.
        if (qsizetype(_searchTexts.size()) > _tracks.size() + 64) {
            _searchTexts.clear();
            _searchedList.clear();
            _searchedTexts.clear();
            _lastSearch.reset();
        }
    });
}

MusicLibraryController::~MusicLibraryController() = default;

MusicLibraryController &MusicLibraryController::getOrCreate() {
    auto &registry = platform::Registry::instance();
    if (auto found = registry.tryFind<MusicLibraryController>()) return *found;
    // Registered before onInit runs, so a look-up made during initialisation finds this instance
    // and does not build a second one.
    MusicLibraryController &made = *registry.put(std::make_shared<MusicLibraryController>(), {.permanent = true});
    made.onInit();
    return made;
}

BackgroundMusicService &MusicLibraryController::player() const {
    // The shared player is fetched at each use and not in the constructor, so a player handed in
    // takes its place everywhere.
    return _player ? *_player : BackgroundMusicService::instance();
}

void MusicLibraryController::setCurrentTrackId(const QString &id) {
    // An unchanged value returns without a signal, here and in the two setters below, so bindings
    // are not run again for nothing.
    if (_currentTrackId == id) return;
    _currentTrackId = id;
    emit changed();
}

void MusicLibraryController::setPlayerShown(bool shown) {
    if (_playerShown == shown) return;
    _playerShown = shown;
    emit changed();
}

void MusicLibraryController::setPlayerExpanded(bool expanded) {
    if (_playerExpanded == expanded) return;
    _playerExpanded = expanded;
    emit changed();
}

void MusicLibraryController::setTracks(QList<MusicTrack> tracks) {
    _tracks = std::move(tracks);
    emit tracksChanged();
}

void MusicLibraryController::setAvatarTracks(QList<MusicTrack> tracks) {
    _avatarTracks = std::move(tracks);
    emit tracksChanged();
}

void MusicLibraryController::setCurrentAvatar(std::optional<QString> id, std::optional<QString> name) {
    // No signal goes out. publishMusic reads both values later, the id to find the avatar's
    // connected accounts and the name for its dialog.
    _currentAvatarId = std::move(id);
    _currentAvatarName = std::move(name);
}

bool MusicLibraryController::isSameTrack(const MusicTrack &entry, const MusicTrack &reference) {
    const QString id = libraryTrimmed(entry.musicId);
    // An entry with an id is judged by that id alone, even if the paths agree. Only an entry
    // without one is compared by path, so the order of the arguments matters: an entry without an
    // id can match a reference that has one, but not the other way round.
    if (!id.isEmpty()) return libraryTrimmed(reference.musicId) == id;
    return entry.path == reference.path;
}

QString MusicLibraryController::unpublishQuestion(const QString &songTitle) {
    return QStringLiteral("Remove \"") + songTitle + QStringLiteral("\" from public?");
}

QString MusicLibraryController::songDateOf(const MusicTrack &track) {
    // A song without a creation time gets today's date. The day is taken in local time, so a song
    // made at 23:30 UTC gives the next day in a zone one hour ahead. Both publishing and
    // unpublishing pass this text to the service, so a change of format affects both.
    const platform::Timestamp at = track.createdAt.value_or(platform::now());
    return at.toDateTime().toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

MusicTrack MusicLibraryController::optimisticallyRecordPlay(const MusicTrack &track) {
    MusicTrack copy = track;
    // A song without a count starts from 0, so its first play gives 1.
    copy.playCount = track.playCount.value_or(0) + 1;
    copy.lastPlayed = platform::now();
    auto replaceIn = [&](QList<MusicTrack> &list) {
        // Iterates by reference to change the list in place, and stops at the first match in each
        // list.
        for (MusicTrack &entry : list)
            if (isSameTrack(entry, copy)) {
                entry = copy;
                return true;
            }
        return false;
    };
    // The single bar is needed: it runs both calls, where a double bar would skip the avatar list
    // once the first list had a match.
    const bool inLists = replaceIn(_tracks) | replaceIn(_avatarTracks);
    if (inLists) emit tracksChanged();
    // Works on a copy of the queue and sets it back only when the song was in it, so an unrelated
    // play leaves the queue alone.
    QList<MusicTrack> queue = player().playlist();
    if (replaceIn(queue)) player().setPlaylist(queue);
    return copy;
}

QCoro::Task<> MusicLibraryController::play(MusicTrack track, bool autoExpandFirstTime, bool skipPlaylistUpdate) {
    // A play asked for during start-up goes after the player's restore, which would
    // otherwise put the saved song back over it.
    QPointer self(this);
    auto starting = player().onInit();
    co_await std::move(starting);
    if (!self || !track.isReady()) co_return;
    // Decided before the flag is set on the next line. The first play to get this far uses up the
    // automatic opening even if it did not ask for it, so a later one no longer opens the player.
    const bool expand = autoExpandFirstTime && !_hasAutoExpanded && !_playerExpanded;
    _hasAutoExpanded = true;
    // This counted copy, not the argument, goes to the queue and the player, so they carry the new
    // play count.
    const MusicTrack played = optimisticallyRecordPlay(track);
    if (expand) expandPlayer();
    BackgroundMusicService &p = player();
    // The shown list replaces the queue whenever it has songs. The avatar's songs step in only
    // when nothing is shown and the queue is empty; otherwise the existing queue stays.
    if (!skipPlaylistUpdate) {
        // The list the person is looking at, taken after the play was counted.
        if (const QList<MusicTrack> shown = getFilteredTracks(); !shown.isEmpty()) p.setPlaylist(shown);
        else if (p.playlist().isEmpty() && !_avatarTracks.isEmpty()) p.setPlaylist(_avatarTracks);
        // The song may be missing from the queue, for example when a filter hides it, and is then
        // added at the end. The search has finished with this reference before the append changes
        // the list.
        const QList<MusicTrack> &queue = p.playlist();
        if (std::none_of(queue.cbegin(), queue.cend(), [&](const MusicTrack &e) { return isSameTrack(e, played); }))
            p.appendToPlaylist(played);
    }
    // Asked for, not waited for: the player reports its own state.
    platform::fireAndForget(p.playTrack(played), QStringLiteral("[music] play"));
    co_return;
}

QCoro::Task<> MusicLibraryController::playInContext(MusicTrack track, QList<MusicTrack> list) {
    // An empty list gives no context, so play chooses the queue by its own rules.
    if (list.isEmpty()) {
        co_await play(std::move(track));
        co_return;
    }
    // Set before play, so that the counting inside play also reaches this queue. The last argument
    // then keeps play from replacing it with the shown list.
    player().setPlaylist(list);
    co_await play(std::move(track), true, true);
}

void MusicLibraryController::replaceByMusicId(const MusicTrack &updated) {
    // Rewrites the first match in the avatar's songs and, if that song is loaded, the player's
    // copy. Ids are compared as they stand and two absent ids are equal, so the song passed in
    // must have one; both callers check this first.
    for (MusicTrack &entry : _avatarTracks)
        if (entry.musicId == updated.musicId) {
            entry = updated;
            emit tracksChanged();
            break;
        }
    const std::optional<MusicTrack> &current = player().currentTrack();
    if (current && current->musicId == updated.musicId) player().refreshCurrentTrack(updated);
}

// Gives true once the service has published the song, even if the controller has gone by then.
// Cancelling gives false without a message, and a standard exception becomes a snackbar and false.
QCoro::Task<bool> MusicLibraryController::publishMusic(MusicTrack track) {
    QPointer self(this);
    bool progressShown = false;
    QString failure;
    try {
        // Both conditions are tested before a dialog opens, and thrown as errors so that the
        // handler below reports them like a failed publish.
        const QString uid = SignedInUser::uid();
        if (uid.isEmpty()) throw MusicPublishingService::Error(QStringLiteral("User not authenticated"));
        if (libraryTrimmed(track.musicId).isEmpty()) throw MusicPublishingService::Error(QStringLiteral("Track has no music ID"));

        PublishAsk ask;
        ask.avatarName = _currentAvatarName.value_or(QStringLiteral("Avatar"));
        // Offered as the default text, and used again for sharing if the person clears the
        // description.
        ask.description = songTitleOf(track) + QStringLiteral(" by ") + songArtistOf(track);
        ask.title = songTitleOf(track);
        ask.thumbnailUrl = track.artworkUrl.value_or(QString());
        // What is read here only fills in the dialog, so it has its own handler: a failure is
        // logged and the dialog opens with whatever was gathered until then.
        try {
            if (platform::cloud::CloudDb *db = AppCloud::db()) {
                auto reading = db->collection(QStringLiteral("avatar_automation_subscriptions")).doc(uid).get();
                const platform::cloud::DocumentSnapshot subs = co_await std::move(reading);
                if (!self) co_return false;
                const Json data = subs.data().toJson();
                if (const Json *avatars = json::array(json::member(data, "automationAvatars")))
                    for (const Json &a : *avatars) {
                        // Without a current avatar no entry matches, and the dialog lists no
                        // connected accounts.
                        if (!a.is_object() || !_currentAvatarId || json::scalarText(a, "avatarId") != *_currentAvatarId) continue;
                        if (const Json *list = json::array(json::member(a, "socialAccountsConnected")))
                            for (const Json &p : *list) ask.connectedPlatforms << platform::text::defaultText(p);
                        if (const Json *details = json::object(json::member(a, "socialAccountDetails")))
                            ask.socialAccountDetails = *details;
                        // The first entry for the avatar is enough; later ones are not read.
                        break;
                    }
            }
            if (auto home = platform::Registry::instance().tryFind<HomeControllerPort>()) {
                auto reading = home->getCurrentAvatar(false);
                const std::optional<Json> avatar = co_await std::move(reading);
                if (!self) co_return false;
                if (avatar) ask.avatarImageUrl = json::optString(json::firstPresent(*avatar, {"imageUrl", "image_url"}));
            }
        } catch (const std::exception &e) {
            qDebug().noquote() << "[music] publish: reading the platforms failed:" << e.what();
        }

        auto asking = _prompts.askPublish(ask);
        // No value means the person cancelled. The progress dialog is not up yet, so there is
        // nothing to close.
        const std::optional<PublishChoice> choice = co_await std::move(asking);
        if (!self || !choice) co_return false;
        // A title of spaces only counts as none and falls back to the song's own.
        const QString title = choice->title.trimmed().isEmpty() ? songTitleOf(track) : choice->title.trimmed();

        _prompts.showProgress();
        // Records whether our progress dialog is up. The default closeProgress closes the topmost
        // dialog, so calling it without ours showing could close another one.
        progressShown = true;
        MusicPublishingService::Song song;
        song.artist = songArtistOf(track);
        song.artworkUrl = track.artworkUrl;
        song.bucketHint = songDateOf(track);
        song.durationMs = track.durationMs;
        song.hasLyrics = track.hasLyrics;
        song.lyricsLrc = track.lyricsLrc.value_or(QString());
        song.lyricsPlain = track.lyricsPlain.value_or(QString());
        song.mood = track.mood.value_or(QStringLiteral("Ambient"));
        // Can be read without a test because a missing or blank id was refused above.
        song.musicId = *track.musicId;
        song.url = track.url;
        song.style = track.style.value_or(QStringLiteral("Music"));
        song.title = title;
        song.userId = uid;
        auto publishing = MusicPublishingService::publishMusic(song);
        const QString globalId = co_await std::move(publishing);
        // The song is already public here, so the answer is true although there is no controller
        // left to update.
        if (!self) co_return true;
        _prompts.closeProgress();
        progressShown = false;

        MusicTrack::Changes c;
        c.isPublished = true;
        c.globalMusicId = globalId;
        c.publishedAt = platform::now();
        // No first-page reload: the live library brings the new state, and a reload would cut
        // the library to its first page.
        replaceByMusicId(track.copyWith(c));

        _prompts.toast(QStringLiteral("Music Published"),
                       QStringLiteral("Publishing ") + track.name + QStringLiteral(" to ") + choice->platformNames.join(QStringLiteral(", ")));
        // The share text is made when at least one chosen platform differs from the id compared
        // here. With that id alone, or no platform at all, it is skipped.
        const bool outside = std::any_of(choice->platforms.cbegin(), choice->platforms.cend(),
                                         [](const QString &id) { return id != QLatin1String("quarnhold"); });
        if (outside) {
            // Trimming serves only the test for blank; a description that has content is shared
            // exactly as typed.
            const QString text = choice->description.trimmed().isEmpty() ? ask.description : choice->description;
            _prompts.share(text + QStringLiteral("\n\nListen: ") + musicLinkOf(globalId));
        }
        co_return true;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // Tested first because _prompts belongs to the controller and would be gone with it.
    if (!self) co_return false;
    if (progressShown) _prompts.closeProgress();
    _prompts.snackbar(QStringLiteral("Error"), QStringLiteral("Failed to publish music: ") + failure, kLibraryRed, 4);
    co_return false;
}

// Runs in a fixed order: ownership, then the catalogue id, then the question, and only after a yes
// the service call. The person is therefore not asked about a song that could not be taken down.
QCoro::Task<bool> MusicLibraryController::unpublishMusic(MusicTrack track) {
    QPointer self(this);
    // Songs of other people (recently played) are not the person's to take down.
    if (!isOwnTrack(track)) {
        _prompts.snackbar(QStringLiteral("Error"), QStringLiteral("Failed to unpublish music: This track is not in your library"), kLibraryRed, 4);
        co_return false;
    }
    std::optional<QString> globalId = track.globalMusicId;
    // A blank id is treated as absent, so that the look-up below still gets its chance.
    if (libraryTrimmed(globalId).isEmpty()) globalId.reset();
    // The song's own id is tried as a document name in the catalogue. A failed read is swallowed
    // and counts like a missing document, which ends in the "not published" message below.
    if (!globalId && track.musicId && !track.musicId->isEmpty()) {
        try {
            if (platform::cloud::CloudDb *db = AppCloud::db()) {
                auto reading = db->collection(QStringLiteral("music")).doc(*track.musicId).get();
                const platform::cloud::DocumentSnapshot doc = co_await std::move(reading);
                if (!self) co_return false;
                // Published before the library copy recorded its catalogue id.
                if (doc.exists()) globalId = track.musicId;
            }
        } catch (const std::exception &) {
        }
    }
    if (!globalId) {
        _prompts.snackbar(QStringLiteral("Error"), QStringLiteral("This track is not published"), kLibraryOrange, 3);
        co_return false;
    }
    auto confirming = _prompts.confirmUnpublish(songTitleOf(track));
    const bool confirmed = co_await std::move(confirming);
    if (!self || !confirmed) co_return false;

    bool progressShown = false;
    QString failure;
    try {
        // The user is read after the question was answered, so a sign-out while the dialog was
        // open is noticed.
        const QString uid = SignedInUser::uid();
        if (uid.isEmpty()) throw MusicPublishingService::Error(QStringLiteral("User not authenticated"));
        if (libraryTrimmed(track.musicId).isEmpty()) throw MusicPublishingService::Error(QStringLiteral("Track has no music ID"));
        _prompts.showProgress();
        progressShown = true;
        auto unpublishing = MusicPublishingService::unpublishMusic(songDateOf(track), *globalId, *track.musicId, uid);
        co_await std::move(unpublishing);
        // The service has finished, so this is a success even without a controller to show it.
        if (!self) co_return true;
        _prompts.closeProgress();
        progressShown = false;
        // copyWith cannot clear: the unpublished song loses its catalogue id and date here.
        MusicTrack updated = track;
        updated.isPublished = false;
        updated.globalMusicId.reset();
        updated.publishedAt.reset();
        // Must come after the resets above, since this copy replaces the one in the list and in
        // the player.
        replaceByMusicId(updated);
        _prompts.snackbar(QStringLiteral("Music Unpublished"), track.name + QStringLiteral(" is now private"), kLibraryBlue, 3);
        co_return true;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return false;
    if (progressShown) _prompts.closeProgress();
    _prompts.snackbar(QStringLiteral("Error"), QStringLiteral("Failed to unpublish music: ") + failure, kLibraryRed, 4);
    co_return false;
}

// Builds the callbacks that show real dialogs and messages. The controller reaches them only
// through the Prompts it was given, so another constructor call can supply different ones.
MusicLibraryController::Prompts MusicLibraryController::defaultPrompts() {
    Prompts p;
    p.askPublish = [](PublishAsk ask) -> QCoro::Task<std::optional<PublishChoice>> {
        PublishPlatformDialog::Config config;
        config.avatarName = ask.avatarName;
        config.connectedPlatforms = ask.connectedPlatforms;
        config.description = ask.description;
        config.title = ask.title;
        config.socialAccountDetails = ask.socialAccountDetails;
        config.thumbnailUrl = ask.thumbnailUrl;
        config.avatarImageUrl = ask.avatarImageUrl;
        config.contentType = PostContentType::music;
        auto showing = PublishPlatformDialog::show(std::move(config));
        const std::optional<PublishPlatformResult> result = co_await std::move(showing);
        // A dialog closed without a result is passed on as no choice, which publishMusic takes as
        // a cancel.
        if (!result) co_return std::nullopt;
        PublishChoice choice;
        choice.platforms = result->platforms;
        for (const QString &id : result->platforms) {
            // An id that is not a known platform is shown as it stands, so the list of names keeps
            // the same length and order as the ids.
            const auto platform = SocialPlatform::getById(id);
            choice.platformNames << (platform ? platform->name : id);
        }
        choice.title = result->title;
        choice.description = result->description;
        co_return choice;
    };
    p.confirmUnpublish = [](QString songTitle) -> QCoro::Task<bool> {
        auto showing = platform::Navigator::instance().showDialog(
            QUrl(QStringLiteral("qrc:/Quarnhold/features/music/UnpublishMusicDialog.qml")),
            {{QStringLiteral("question"), unpublishQuestion(songTitle)}});
        const QVariant answer = co_await std::move(showing);
        // Only a real boolean true confirms. A dialog closed without an answer gives an invalid
        // value, and the type test also refuses a text such as "true", which toBool would accept.
        co_return answer.typeId() == QMetaType::Bool && answer.toBool();
    };
    p.showProgress = [] {
        platform::Modal options;
        // The person cannot close the loader, so it is still there when closeProgress looks for
        // the topmost dialog.
        options.dismissible = false;
        // Not awaited, because the work has to go on while the loader is showing.
        platform::fireAndForget(platform::Navigator::instance().showDialog(
                                    QUrl(QStringLiteral("qrc:/Quarnhold/widgets/dialogs/LoaderDialog.qml")), {}, options),
                                QStringLiteral("[music] progress"));
    };
    p.closeProgress = [] { platform::Navigator::instance().modals().closeTop(); };
    p.snackbar = [](QString title, QString message, QString colour, int seconds) {
        platform::Message m;
        m.kind = QStringLiteral("snackbar");
        m.title = title;
        m.text = message;
        m.duration = std::chrono::seconds(seconds);
        m.style = {{QStringLiteral("backgroundColor"), colour}};
        platform::Navigator::instance().snackbar().show(std::move(m));
    };
    p.toast = [](QString title, QString message) {
        platform::Message m;
        m.kind = QStringLiteral("success");
        m.title = title;
        m.text = message;
        platform::Navigator::instance().snackbar().show(std::move(m));
    };
    p.share = [](QString text) {
        // No share sheet on this desktop: the text goes to the clipboard.
        if (!ChatClipboard::copy(text)) return false;
        // Reached only after the copy succeeded; a failed one returns false and shows no message.
        platform::Message m;
        m.kind = QStringLiteral("info");
        m.text = QStringLiteral("Copied to clipboard");
        platform::Navigator::instance().snackbar().show(std::move(m));
        return true;
    };
    addVideoPrompts(p);
    addCoverPrompts(p);
    return p;
}

} // namespace qh
