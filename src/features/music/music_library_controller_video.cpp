// A music video from a song: the choice between the video studio's queue and a video at once,
// the clip from the trim dialog, the song's lyrics, and the job on the server.
#include "features/music/music_library_controller.h"

#include <QDebug>
#include <QJSValue>
#include <QPointer>
#include "features/music/music_trim_state.h"
#include "features/agent_chat/search_agent_drawer.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/music/lyrics_extractor.h"
#include "services/recommendations/music_scene_service.h"

namespace qh {

namespace {
const QString kVideoTag = QStringLiteral("[music_video]");
const QString kVideoRed = QStringLiteral("#E6F44336");
const QString kVideoGreen = QStringLiteral("#11271C");
const QString kVideoDarkRed = QStringLiteral("#2A1214");

// Unwraps a script value into a plain variant and passes anything else through unchanged, so
// callers can test the type without caring where the answer came from.
QVariant unwrapScriptValue(const QVariant &v) {
    return v.metaType() == QMetaType::fromType<QJSValue>() ? v.value<QJSValue>().toVariant() : v;
}

QString videoArtistOf(const MusicTrack &t) {
    const QString a = t.artist().value_or(QString());
    return a.isEmpty() ? QStringLiteral("Unknown Artist") : a;
}
}

// Packs the song for the studio page. Missing texts go in as empty strings, so every key is
// present whatever the song lacks.
QVariantMap MusicLibraryController::videoStudioArguments(const MusicTrack &t) {
    const QString title = t.title.value_or(QString());
    QString albumArt = t.artworkUrl.value_or(QString());
    // The image address wins; without one the embedded picture goes under the same key as bare
    // base64 text, with no data prefix. The reader of "albumArt" has to tell the two apart.
    if (albumArt.isEmpty() && !t.artworkBytes.isEmpty()) albumArt = QString::fromLatin1(t.artworkBytes.toBase64());
    // A missing, zero or negative length becomes 60000, one minute. Both "duration" and
    // "durationMs" carry this value in milliseconds.
    const qint64 duration = t.durationMs.value_or(0) > 0 ? *t.durationMs : 60000;
    const QVariantMap track{
        {QStringLiteral("id"), t.musicId.value_or(QString())},
        {QStringLiteral("title"), title.isEmpty() ? t.name : title},
        {QStringLiteral("name"), t.name},
        {QStringLiteral("artist"), videoArtistOf(t)},
        {QStringLiteral("lyrics"), t.lyricsPlain.value_or(QString())},
        {QStringLiteral("lyricsLrc"), t.lyricsLrc.value_or(QString())},
        {QStringLiteral("mood"), t.mood.value_or(QString())},
        {QStringLiteral("style"), t.style.value_or(QString())},
        {QStringLiteral("albumArt"), albumArt},
        {QStringLiteral("audioUrl"), t.url},
        {QStringLiteral("duration"), duration},
        {QStringLiteral("durationMs"), duration},
    };
    return {{QStringLiteral("musicTrack"), track}, {QStringLiteral("autoGenerateScenes"), true}};
}

// Acts only on "queue" and "now". Any other answer, such as the empty string that comes from a
// dialog closed without a choice, ends here with nothing started.
QCoro::Task<> MusicLibraryController::showMusicVideoOptionsDialog(MusicTrack track) {
    QPointer self(this);
    if (!_prompts.askVideoChoice) co_return;
    auto asking = _prompts.askVideoChoice(track.name);
    const QString choice = co_await std::move(asking);
    if (!self) co_return;
    if (choice == QLatin1String("queue")) {
        co_await addMusicTrackToQueue(track);
    } else if (choice == QLatin1String("now")) {
        co_await createMusicVideo(track);
    }
}

QCoro::Task<> MusicLibraryController::addMusicTrackToQueue(MusicTrack track) {
    try {
        // Thrown so that a missing opener ends in the same error message as an opener that fails.
        if (!_prompts.openRoute) throw std::runtime_error("no navigator");
        _prompts.openRoute(QStringLiteral("/video-studio"), videoStudioArguments(track));
        _prompts.snackbar(QStringLiteral("Video Studio"), QStringLiteral("Create scenes, then add to automation queue"), kVideoGreen, 3);
    } catch (const std::exception &e) {
        _prompts.snackbar(QStringLiteral("Error"), QStringLiteral("Failed to open video studio: ") + QString::fromUtf8(e.what()), kVideoDarkRed, 4);
    }
    co_return;
}

// Works on a copy and replaces each lyric text only when the extracted one has content, so an
// empty result never wipes what the song had. It marks the song as having lyrics without a check
// of its own; createMusicVideo tests that before calling.
MusicTrack MusicLibraryController::withExtractedLyrics(const MusicTrack &t, const LyricsData &lyrics) {
    MusicTrack out = t;
    const QString lrc = lyrics.lrcText();
    const QString plain = lyrics.plainText();
    if (!lrc.isEmpty()) out.lyricsLrc = lrc;
    if (!plain.isEmpty()) out.lyricsPlain = plain;
    out.hasLyrics = true;
    out.hasWordLyrics = false;
    // The artist and avatar name are written out as the original song resolves them, so the copy
    // carries the same names.
    out.rawArtist = t.artist();
    out.rawAvatarName = t.avatarName();
    return out;
}

QString MusicLibraryController::videoRequestUserText(const MusicTrack &t) {
    return QStringLiteral("Generate a music video for \"") + t.name + QStringLiteral("\" by ") + videoArtistOf(t) + QStringLiteral(".");
}

QString MusicLibraryController::videoRequestAssistantText(const MusicTrack &t) {
    return QStringLiteral("🎬 Music video request received for \"") + t.name +
           QStringLiteral("\". Processing has started — scenes are being generated and video rendering will begin "
                          "automatically. You'll see it here when ready!");
}

// Asks for the clip, adds lyrics if they can be read, starts the job, then opens the chat and
// follows the job. True means that the server accepted the request, not that the video exists. A
// cancelled trim returns false without a message, while a refused or failed start shows one.
QCoro::Task<bool> MusicLibraryController::createMusicVideo(MusicTrack track) {
    QPointer self(this);
    if (!_prompts.askTrim) co_return false;
    QString failure;
    try {
        auto asking = _prompts.askTrim(track);
        const std::optional<QVariantMap> clip = co_await std::move(asking);
        if (!self || !clip) co_return false;
        // A key missing from the map reads as 0 here, and a missing brief as an empty string.
        const qint64 startMs = clip->value(QStringLiteral("start_ms")).toLongLong();
        const qint64 endMs = clip->value(QStringLiteral("end_ms")).toLongLong();
        const QString brief = clip->value(QStringLiteral("creative_brief")).toString();
        MusicTrack song = track;
        // Lyrics are optional: without them the job still starts.
        if (_prompts.lyricsOf && !track.url.isEmpty()) {
            // Has its own handler so that a failed lyrics read doesn't reach the outer one, which
            // would abandon the video.
            try {
                auto reading = _prompts.lyricsOf(track.url);
                const LyricsDataPtr lyrics = co_await std::move(reading);
                if (!self) co_return false;
                if (lyrics && lyrics->hasLyrics()) song = withExtractedLyrics(track, *lyrics);
            } catch (const std::exception &e) {
                qDebug().noquote() << kVideoTag << "lyrics not read:" << e.what();
            }
        }
        // An empty brief becomes the service's cinematic default.
        auto starting = MusicSceneService::generateMusicVideoAsync(brief, song, startMs, endMs);
        const Json answer = co_await std::move(starting);
        if (!self) co_return false;
        if (!json::isTrue(answer, "success")) {
            // The service's own error text is shown when there is one; the fixed text covers a
            // missing or empty error.
            const Json *error = json::present(answer, "error");
            const QString text = error ? json::scalarText(error) : QString();
            _prompts.snackbar(QStringLiteral("Error"), text.isEmpty() ? QStringLiteral("Failed to start music video") : text, kVideoRed, 4);
            co_return false;
        }
        const Json *id = json::present(answer, "execution_id");
        // May be empty when the answer carries no id. The request still counts as accepted, and
        // the empty string is handed on to the chat and the follower.
        const QString executionId = id ? json::scalarText(id) : QString();
        _prompts.snackbar(QStringLiteral("Processing"), QStringLiteral("Music video request received. Processing has started!"), kVideoGreen, 3);
        if (_prompts.openVideoChat) _prompts.openVideoChat(videoRequestUserText(song), videoRequestAssistantText(song), executionId);
        // Not awaited: the chat seeds its thread first.
        if (_prompts.followVideoJob) {
            const auto follow = _prompts.followVideoJob;
            // By the time the timer fires this coroutine has finished, so everything the callback
            // needs is captured by value. The guarded pointer stops the follow-up if the
            // controller went away within the half second.
            platform::Clock::current().singleShot(std::chrono::milliseconds(500), [self, follow, executionId] {
                if (self) follow(executionId);
            });
        }
        co_return true;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return false;
    _prompts.snackbar(QStringLiteral("Error"), QStringLiteral("Failed to create music video: ") + failure, kVideoRed, 4);
    co_return false;
}

// Supplies the real dialogs, navigation, lyrics reader and chat behind the hooks that the methods
// above call. None of these functions captures the controller, so they don't depend on its
// lifetime.
void MusicLibraryController::addVideoPrompts(Prompts &p) {
    p.askTrim = [](MusicTrack track) -> QCoro::Task<std::optional<QVariantMap>> {
        // The dialog's player and cover go with this object once the dialog has closed.
        auto *trim = new MusicTrimState();
        // The song is opened before the dialog is shown, so the dialog finds its state already set
        // up.
        trim->open(track);
        platform::Modal options;
        options.dismissible = false;
        auto showing = platform::Navigator::instance().showDialog(
            QUrl(QStringLiteral("qrc:/Quarnhold/features/music/MusicTrimDialog.qml")),
            {{QStringLiteral("trim"), QVariant::fromValue<QObject *>(trim)}}, options);
        QVariant answer = co_await std::move(showing);
        // The state object has no parent, so it must be released here. Deferred deletion lets
        // events still being handled for it finish first.
        trim->deleteLater();
        // From QML the map arrives as a script value.
        answer = unwrapScriptValue(answer);
        // Anything but a map, including the empty answer of a dialog closed without a clip,
        // becomes nullopt, which createMusicVideo takes as cancelled.
        if (answer.typeId() != QMetaType::QVariantMap) co_return std::nullopt;
        co_return answer.toMap();
    };
    p.askVideoChoice = [](QString songName) -> QCoro::Task<QString> {
        auto showing = platform::Navigator::instance().showDialog(
            QUrl(QStringLiteral("qrc:/Quarnhold/features/music/MusicVideoOptionsDialog.qml")),
            {{QStringLiteral("songName"), songName}});
        const QVariant answer = co_await std::move(showing);
        co_return unwrapScriptValue(answer).toString();
    };
    p.openRoute = [](QString route, QVariant arguments) {
        // The push is not awaited, so addMusicTrackToQueue goes straight on to its hint without
        // waiting for the page to close.
        platform::fireAndForget(platform::Navigator::instance().push(std::move(route), std::move(arguments)), kVideoTag);
    };
    p.lyricsOf = [](QString url) { return LyricsExtractor::extractLyrics(std::move(url)); };
    // The execution id is accepted but left unnamed, since the sheet only takes the two messages;
    // the job is tied to the chat later through followVideoJob.
    p.openVideoChat = [](QString user, QString assistant, QString) {
        // The sheet seeds the shared chat with the request.
        SearchAgentDrawer::Options options;
        options.initialUserMessage = user;
        options.initialAssistantMessage = assistant;
        SearchAgentDrawer::show(options);
    };
    p.followVideoJob = [](QString executionId) {
        const auto hooks = platform::Registry::instance().tryFind<SearchAgentDrawer::Hooks>();
        // The chat's hooks may not be registered, or may lack this function. The job has been
        // accepted by then, so that is only logged and nothing is undone.
        if (hooks && hooks->followJob) hooks->followJob(executionId, QStringLiteral("Video_Generation_Tool"));
        else qDebug().noquote() << kVideoTag << "no chat to follow the job";
    };
}

} // namespace qh
