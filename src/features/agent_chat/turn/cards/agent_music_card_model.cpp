/*
 * Drives a song card: it turns the attachment into input for an AgentMusicCardState, plays the
 * shown take through the music library, and handles regenerating, publishing, sharing, editing and
 * saving. Three signals split the redraws: changed() for the card, playerChanged() for playback
 * and fieldsChanged() for the tray's texts. When the take changes, leaveShownTake() has to run
 * first, while url() still names the old one; the state moves next, and then the tray fields and
 * the length are brought up to date. Coroutines can outlast the card, so they keep a copy of the
 * alive flag or a QPointer.
 */
#include "features/agent_chat/turn/cards/agent_music_card_model.h"

#include <QDebug>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QUrl>
#include <cmath>
#include "base/config/env_config.h"
#include "features/music/music_library_controller.h"
#include "features/agent_chat/chat_clipboard.h"
#include "features/agent_chat/turn/media/media_bubble.h"
#include "features/agent_chat/turn/media/media_saver.h"
#include "features/agent_chat/turn/steps/thread_notice.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "platform/async/with_timeout.h"
#include "services/music/background_music_service.h"
#include "services/music/media_player_audio_engine.h"
#include "services/music/music_service.h"

namespace qh {

namespace {

// Take lengths learnt from the player, shared by every song card; emptied whole when full.
QHash<QString, qint64> &knownTakeDurations() {
    // Keyed by the take's address, with lengths in milliseconds.
    static QHash<QString, qint64> known;
    return known;
}
constexpr int kKnownTakeDurationsLimit = 200;
constexpr std::chrono::seconds kTakeProbeLimit{15};

// Holds the throw-away player until its load ends, also when the probe stopped waiting.
QCoro::Task<std::optional<AudioEngine::Micros>> takeProbeLoad(std::shared_ptr<MediaPlayerAudioEngine> engine, QUrl url) {
    // The engine came in by value, so this coroutine's frame owns a share of it until the load
    // returns.
    auto loading = engine->setSource(std::move(url));
    co_return co_await std::move(loading);
}

void songCardSnackbar(const QString &text) {
    platform::Message m;
    m.kind = QStringLiteral("snackbar");
    m.text = text;
    m.duration = std::chrono::seconds(4);
    platform::Navigator::instance().snackbar().show(std::move(m));
}

} // namespace

AgentMusicCardModel::AgentMusicCardModel(QObject *parent) : QObject(parent) { connectPlayer(); }

AgentMusicCardModel::~AgentMusicCardModel() { *_alive = false; }

void AgentMusicCardModel::setPlayer(BackgroundMusicService *player) {
    _player = player;
    connectPlayer();
}

// Old connections are cut first; otherwise the card would go on redrawing for a player it no
// longer shows, or twice for the same one.
void AgentMusicCardModel::connectPlayer() {
    for (const QMetaObject::Connection &c : _playerConnections) disconnect(c);
    _playerConnections.clear();
    BackgroundMusicService *p = &player();
    for (auto sig : {&BackgroundMusicService::currentTrackChanged, &BackgroundMusicService::isPlayingChanged,
                     &BackgroundMusicService::isLoadingChanged, &BackgroundMusicService::positionChanged,
                     &BackgroundMusicService::durationChanged})
        _playerConnections << connect(p, sig, this, &AgentMusicCardModel::playerChanged);
    // The new player may hold another track or position, and none of its own signals need fire to
    // say so.
    emit playerChanged();
}

void AgentMusicCardModel::setLibrary(MusicLibraryController *library) { _library = library; }

// With no player set, the card follows the application's shared one.
BackgroundMusicService &AgentMusicCardModel::player() const {
    return _player ? *_player : BackgroundMusicService::instance();
}

MusicLibraryController &AgentMusicCardModel::library() const {
    return _library ? *_library : MusicLibraryController::getOrCreate();
}

void AgentMusicCardModel::setAttachment(const QVariantMap &attachment) {
    _attachment = attachment;
    rebuild();
}

void AgentMusicCardModel::setGenerating(bool g) {
    if (_generating == g) return;
    _generating = g;
    rebuild();
}

void AgentMusicCardModel::setRegenerating(bool r) {
    if (_regenerating == r) return;
    _regenerating = r;
    // The chat's flag now carries the busy look.
    if (r) _regeneratingHere = false;
    rebuild();
}

namespace {
AgentMusicCardModel::TakeHooks musicTakeHooks() {
    auto hooks = platform::Registry::instance().tryFind<AgentMusicCardModel::TakeHooks>();
    return hooks ? *hooks : AgentMusicCardModel::TakeHooks{};
}
} // namespace

void AgentMusicCardModel::setTakeSource(QObject *source) {
    if (_takeSource == source) return;
    _takeSource = source;
    emit changed();
}

// A missing canTake hook means that every context can be used; a missing addMusicTake means that
// no take can be made.
bool AgentMusicCardModel::canRegenerate() const {
    if (!_takeSource || _generating) return false;
    const TakeHooks hooks = musicTakeHooks();
    if (!hooks.addMusicTake) return false;
    const QVariant ctx = _attachment.value(QStringLiteral("context"));
    std::optional<Json> context;
    if (ctx.isValid() && !ctx.isNull()) context = parseJson(QJsonDocument::fromVariant(ctx.toMap()).toJson(QJsonDocument::Compact));
    return !hooks.canTake || hooks.canTake(context);
}

void AgentMusicCardModel::setTitleField(const QString &t) {
    if (_titleField == t) return;
    _titleField = t;
    emit fieldsChanged();
}

void AgentMusicCardModel::setStyleField(const QString &t) {
    if (_styleField == t) return;
    _styleField = t;
    emit fieldsChanged();
}

void AgentMusicCardModel::setLyricsField(const QString &t) {
    if (_lyricsField == t) return;
    _lyricsField = t;
    emit fieldsChanged();
}

// Fills the tray's fields once per shown take, so that what the person typed survives a plain
// rebuild. The key joins index and take count: while it stays "1/3" the texts are kept, and a new
// take that makes it "3/4" fills them afresh.
void AgentMusicCardModel::seedFields() {
    const QString key = QString::number(_state.index()) + u'/' + QString::number(_state.takes().size());
    if (key == _seededKey) return;
    _seededKey = key;
    const AgentMusicCardInput &in = _state.input();
    // A blank or missing entry for this take falls back to the song's single value.
    _titleField = _state.at(_state.strings(QStringLiteral("titles"), in.titles)).value_or(in.title);
    _styleField = _state.at(_state.strings(QStringLiteral("styles"), in.styles)).value_or(in.style);
    _lyricsField = _state.at(_state.strings(QStringLiteral("prompts"), in.prompts)).value_or(in.prompt);
    emit fieldsChanged();
}

void AgentMusicCardModel::toggleTray() {
    if (_generating) return;
    _trayOpen = !_trayOpen;
    // Seeded before changed() is sent, so the tray opens with its texts in place.
    if (_trayOpen) seedFields();
    emit changed();
}

void AgentMusicCardModel::regenerate() { platform::fireAndForget(runRegenerate(), QStringLiteral("[music card] regenerate")); }

// Makes a new take from the tray's fields and shows it at once from the returned context, ahead of
// the stored attachment. The busy flag is raised and announced before the wait and lowered on
// success and failure alike.
QCoro::Task<> AgentMusicCardModel::runRegenerate() {
    if (!canRunRegenerate()) co_return;
    const TakeHooks hooks = musicTakeHooks();
    QPointer<AgentMusicCardModel> self(this);
    // The source can go away separately from the card, so each has its own guard.
    QPointer<QObject> source = _takeSource;
    const QVariant ctx = _attachment.value(QStringLiteral("context"));
    std::optional<Json> context;
    if (ctx.isValid() && !ctx.isNull()) context = parseJson(QJsonDocument::fromVariant(ctx.toMap()).toJson(QJsonDocument::Compact));
    const QString url = _attachment.value(QStringLiteral("url")).toString();
    _regeneratingHere = true;
    _regenerateError.clear();
    emit changed();
    Json made;
    // The error is only kept here and turned into words further down, after the check that the
    // card still exists; the handler itself may run when it doesn't.
    std::exception_ptr failure;
    try {
        // Thrown inside the try, so a lost chat ends as a message on the card like any other
        // failure.
        if (!source) throw std::runtime_error("the chat is gone");
        auto adding = hooks.addMusicTake(source.data(), context, url, _lyricsField.trimmed(), _styleField.trimmed(),
                                         _titleField.trimmed());
        made = co_await std::move(adding);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (!failure && made.is_object()) {
        // Must come before setLive(): it compares and pauses by url(), which names the new take
        // afterwards.
        leaveShownTake();
        _state.setLive(made);
        // An earlier pick would win over the live takeIndex and keep the old take on show.
        _state.clearChoice();
        if (_trayOpen) seedFields();
        learnShownDuration();
    } else if (failure) {
        _regenerateError = hooks.messageFor ? hooks.messageFor(failure)
                                            : QStringLiteral("Couldn't make a new take. Try again.");
    }
    _regeneratingHere = false;
    emit changed();
    emit playerChanged();
}

void AgentMusicCardModel::rebuild() {
    const Json a = parseJson(QJsonDocument::fromVariant(_attachment).toJson(QJsonDocument::Compact));
    // An attachment that doesn't parse to an object is read as an empty one.
    AgentMusicCardInput in = MediaBubble::musicInputOf(a.is_object() ? a : Json::object());
    in.generating = _generating;
    in.regenerating = _regenerating;
    _state.setInput(in);
    // Only an open tray is seeded; a closed one gets its texts when it is opened.
    if (_trayOpen) seedFields();
    emit changed();
    emit playerChanged();
}

QString AgentMusicCardModel::cover() const {
    if (const auto c = _state.at(_state.covers())) return *c;
    return _state.input().coverUrl;
}

QString AgentMusicCardModel::stageText() const {
    // The words follow the take count: with none yet this is the first track, otherwise another
    // take of it.
    if (!busy()) return {};
    return _state.takes().isEmpty() ? QStringLiteral("Composing your track\u2026") : QStringLiteral("Composing another take\u2026");
}

// ---- Playback ----

bool AgentMusicCardModel::thisTake() const {
    // The player is shared, so the card recognises its own take by address, against url or path
    // since a track may carry it in either. An empty address matches nothing; without that test a
    // take not yet made would match a track with an empty url or path.
    const std::optional<MusicTrack> &current = player().currentTrack();
    const QString shown = url();
    return current && !shown.isEmpty() && (current->url == shown || current->path == shown);
}

bool AgentMusicCardModel::playing() const { return thisTake() && player().isPlaying(); }
// _starting covers the time between the tap and the end of the play call, when the player may not
// have this track yet.
bool AgentMusicCardModel::loading() const { return _starting || (thisTake() && player().isLoading()); }

void AgentMusicCardModel::rememberDuration(const QString &address, qint64 ms) {
    if (address.isEmpty() || ms <= 0) return;
    QHash<QString, qint64> &known = knownTakeDurations();
    // The size is tested before the insert: the table grows to 201 entries, and the next call
    // empties it and keeps just the new one.
    if (known.size() > kKnownTakeDurationsLimit) known.clear();
    known.insert(address, ms);
}

std::optional<qint64> AgentMusicCardModel::knownDurationMs(const QString &address) {
    const auto it = knownTakeDurations().constFind(address);
    return it == knownTakeDurations().constEnd() ? std::nullopt : std::optional<qint64>(*it);
}

// Whole seconds: the length that came with the take wins when it is above 0, then one learnt from
// a player, cut down, so 125900 ms gives 125.
std::optional<qint64> AgentMusicCardModel::durationSec() const {
    const QList<qint64> durations = _state.durations();
    const int i = _state.index();
    if (i < durations.size() && durations[i] > 0) return durations[i];
    if (const auto ms = knownDurationMs(url())) return *ms / 1000;
    return std::nullopt;
}

std::optional<qint64> AgentMusicCardModel::totalMs() const {
    // While this take is loaded, the player's own length is the most exact. A negative one is
    // passed over for the known length.
    if (thisTake() && player().durationMs() >= 0) return player().durationMs();
    if (const auto s = durationSec()) return *s * 1000;
    return std::nullopt;
}

double AgentMusicCardModel::fraction() const {
    const qint64 total = totalMs().value_or(0);
    // Returning here for a total of 0 also keeps the division below from having a zero divisor.
    if (total < 1 || !thisTake()) return 0;
    return std::clamp(double(player().positionMs()) / double(total), 0.0, 1.0);
}

// Minutes aren't folded into hours: 65 gives "1:05" and 3725 gives "62:05". Negative input reads
// as "0:00".
QString AgentMusicCardModel::clockText(qint64 seconds) {
    if (seconds < 0) return QStringLiteral("0:00");
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString AgentMusicCardModel::positionText() const { return clockText(thisTake() ? player().positionMs() / 1000 : 0); }
QString AgentMusicCardModel::totalText() const { return clockText(totalMs().value_or(0) / 1000); }
bool AgentMusicCardModel::canSeek() const { return thisTake() && totalMs().value_or(0) > 0; }

void AgentMusicCardModel::seekTo(double f) {
    if (!canSeek()) return;
    const double clamped = std::clamp(f, 0.0, 1.0);
    // canSeek() has just shown that totalMs() holds a value above 0, so it can be read directly. A
    // fraction of 0.25 in a 200000 ms take seeks to 50000 ms.
    player().seek(std::chrono::milliseconds(std::llround(double(*totalMs()) * clamped)));
}

// Describes the shown take as a library track for the player. With two takes or more the name gets
// a number counted from 1, so index 1 of "Rain" becomes "Rain (take 2)".
MusicTrack AgentMusicCardModel::shownTrack() const {
    MusicTrack t;
    QString name = _state.input().title.trimmed();
    if (name.isEmpty()) name = QStringLiteral("Generated track");
    if (_state.takes().size() >= 2) name += QStringLiteral(" (take %1)").arg(_state.index() + 1);
    t.name = name;
    t.title = name;
    // Both are set to the address that thisTake() looks for, which is how the card finds itself
    // again in the player.
    t.url = t.path = url();
    const QString c = cover();
    if (!c.isEmpty()) t.artworkUrl = c;
    if (!_state.input().style.isEmpty()) t.style = _state.input().style;
    // An unknown or zero length is left unset instead of being passed on as 0.
    if (const auto s = durationSec(); s && *s >= 1) t.durationMs = *s * 1000;
    t.executionId = _state.shownExecId();
    t.type = QStringLiteral("music");
    t.musicId = _state.shownMusicId();
    t.status = QStringLiteral("completed");
    t.rawArtist = MusicTrack::StandInArtist;
    // The library's entry names the avatar the song is filed under: the player shows it as the
    // artist, as it does for the same song played from the library.
    if (const MusicTrack *entry = MusicService::instance().cachedTrack(t.musicId)) {
        t.avatarId = entry->avatarId;
        t.rawAvatarName = entry->rawAvatarName;
        if (entry->rawArtist) t.rawArtist = entry->rawArtist;
    }
    return t;
}

void AgentMusicCardModel::toggle() {
    // loading() includes _starting, so a second tap during the start doesn't ask for the track
    // again.
    if (url().isEmpty() || loading()) return;
    if (thisTake()) {
        platform::fireAndForget(player().togglePlayPause(), QStringLiteral("[AgentMusicCard] toggle"));
        return;
    }
    platform::fireAndForget(start(shownTrack()), QStringLiteral("[AgentMusicCard] start"));
}

// Takes the track by value, so the frame keeps its own copy while it waits, whatever the card
// shows by then.
QCoro::Task<> AgentMusicCardModel::start(MusicTrack track) {
    std::shared_ptr<bool> alive = _alive;
    _starting = true;
    emit playerChanged();
    try {
        auto playing = library().play(track, false, true);
        co_await std::move(playing);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[AgentMusicCard] play failed:" << e.what();
        // The card may have gone during the wait, and its failure is then not worth a message; the
        // log line is written either way.
        if (*alive) songCardSnackbar(QStringLiteral("Could not play this track."));
    }
    if (!*alive) co_return;
    _starting = false;
    emit playerChanged();
}

// Saves the length the player found and pauses the take, if it is this card's. Call it before the
// state moves on, as afterwards url() no longer matches the player's track.
void AgentMusicCardModel::leaveShownTake() {
    if (!thisTake()) return;
    if (player().durationMs() > 0) rememberDuration(url(), player().durationMs());
    if (player().isPlaying()) platform::fireAndForget(player().setPlaying(false), QStringLiteral("[AgentMusicCard] pause on take change"));
}

void AgentMusicCardModel::show(int delta) {
    const int next = _state.index() + delta;
    // Steps stop at the ends and don't wrap: at index 2 of 3, a delta of 1 gives 3 and nothing
    // happens.
    if (next < 0 || next >= _state.takes().size()) return;
    leaveShownTake();
    _state.choose(next);
    if (_trayOpen) seedFields();
    emit changed();
    emit playerChanged();
    learnShownDuration();
}

// Loads the address in a player of its own, so what is being heard isn't disturbed. Anything but a
// web address, a standard exception or a load without a length gives no value, which callers treat
// as still unknown.
QCoro::Task<std::optional<qint64>> AgentMusicCardModel::probeDurationMs(QString address) {
    if (!address.startsWith(QLatin1String("http"))) co_return std::nullopt;
    auto engine = std::make_shared<MediaPlayerAudioEngine>();
    try {
        // The time limit ends only the waiting; the engine is shared with the load, which can
        // finish after this function has returned.
        auto loading = platform::withTimeout(takeProbeLoad(engine, QUrl(address)), kTakeProbeLimit);
        const std::optional<AudioEngine::Micros> length = co_await std::move(loading);
        // Microseconds are cut to whole milliseconds: 1999999 becomes 1999.
        if (length) co_return std::chrono::duration_cast<std::chrono::milliseconds>(*length).count();
    } catch (const std::exception &) {
    }
    co_return std::nullopt;
}

void AgentMusicCardModel::learnShownDuration() {
    const QString address = url();
    // Does nothing when a length is already known, from the input or an earlier probe, so paging
    // back and forth doesn't load a measured take again.
    if (address.isEmpty() || durationSec() || !probe) return;
    std::shared_ptr<bool> alive = _alive;
    QPointer<AgentMusicCardModel> self(this);
    // Captures nothing, because the lambda object is gone before the wait ends; its parameters
    // live on in the coroutine's frame.
    auto learning = [](QPointer<AgentMusicCardModel> self, std::shared_ptr<bool> alive, QString address,
                       QCoro::Task<std::optional<qint64>> probing) -> QCoro::Task<> {
        const std::optional<qint64> ms = co_await std::move(probing);
        // Stored even when the card is gone, since the table serves every song card.
        if (ms) rememberDuration(address, *ms);
        // Another take may be shown by now: the length is kept, the card redraws only for its own.
        if (*alive && self && self->url() == address) emit self->playerChanged();
    };
    platform::fireAndForget(learning(self, alive, address, probe(address)), QStringLiteral("[AgentMusicCard] probe"));
}

// ---- Publishing and sharing ----

void AgentMusicCardModel::setPublished(bool publish) {
    platform::fireAndForget(runPublish(publish), QStringLiteral("[AgentMusicCard] publish"));
}

// Ties the state's publishing steps to the music service, the library and the thread. The state
// decides the order and what is recorded; these hooks only carry out each step.
QCoro::Task<> AgentMusicCardModel::runPublish(bool publish) {
    std::shared_ptr<bool> alive = _alive;
    QPointer<AgentMusicCardModel> self(this);
    AgentMusicCardState::Hooks hooks;
    hooks.resolveTrack = [](QString execId, QString musicId, int index) -> QCoro::Task<std::optional<AgentMusicTrack>> {
        auto resolving = MusicService::resolveAgentTrack(execId, musicId, index);
        const std::optional<MusicTrack> track = co_await std::move(resolving);
        if (!track) co_return std::nullopt;
        // An empty library id is passed on as it is; the track beside it is what the next hook
        // needs.
        co_return AgentMusicTrack{track->musicId.value_or(QString()), track};
    };
    hooks.setTrackPublished = [self](AgentMusicTrack found, bool on) -> QCoro::Task<bool> {
        // Without the card there is no library to ask, and without a track nothing to publish.
        // Answering false makes the state record no change.
        if (!self || !found.track) co_return false;
        MusicLibraryController &lib = self->library();
        auto changing = on ? lib.publishMusic(*found.track) : lib.unpublishMusic(*found.track);
        co_return co_await std::move(changing);
    };
    hooks.onPublishedChanged = [self](QStringList ids) -> QCoro::Task<> {
        // The card doesn't store the ids itself: it signals them to whoever keeps the thread.
        if (self) emit self->publishedIdsRecorded(ids);
        co_return;
    };
    hooks.notice = [](QString text) { songCardSnackbar(text); };
    emit changed();
    auto running = _state.setPublished(publish, hooks, [alive] { return *alive; });
    co_await std::move(running);
    if (*alive) emit changed();
}

void AgentMusicCardModel::share() { platform::fireAndForget(runShare(), QStringLiteral("[AgentMusicCard] share")); }

// Prefers the library's id for the shared link and falls back to the one the card knows. With
// neither, the song can't be linked yet and the person is told to try again.
QCoro::Task<> AgentMusicCardModel::runShare() {
    std::shared_ptr<bool> alive = _alive;
    auto resolving = MusicService::resolveAgentTrack(_state.shownExecId(), _state.shownMusicId(),
                                                     _state.trackIndexInGeneration());
    const std::optional<MusicTrack> track = co_await std::move(resolving);
    if (!*alive) co_return;
    QString id = track && track->musicId ? *track->musicId : _state.shownMusicId().value_or(QString());
    id = id.trimmed();
    if (id.isEmpty()) {
        songCardSnackbar(AgentMusicCardState::stillSaving());
        co_return;
    }
    const QString t = _state.input().title.trimmed();
    // The id is encoded whole, so one such as "a/b" becomes "a%2Fb" and stays a single part of the
    // path.
    const QString link = QStringLiteral("https://") + QUrl(EnvConfig::websiteOrigin()).host() + QStringLiteral("/music/") +
                         QString::fromLatin1(QUrl::toPercentEncoding(id));
    // No share sheet on this desktop: the text goes to the clipboard.
    if (ChatClipboard::copy((t.isEmpty() ? QStringLiteral("a track") : t) + QStringLiteral(" \u2014 made on Quarnhold\n") + link)) {
        platform::Message m;
        m.kind = QStringLiteral("info");
        m.text = QStringLiteral("Copied to clipboard");
        platform::Navigator::instance().snackbar().show(std::move(m));
    }
}

// The editor opens by run id, so a take without one can't be edited, and neither can any where the
// website doesn't serve editors.
bool AgentMusicCardModel::canEdit() const {
    const std::optional<QString> id = _state.shownExecId();
    return id && !id->trimmed().isEmpty() && EnvConfig::websiteServesEditors();
}

QUrl AgentMusicCardModel::musicEditorUrl(const QString &executionId) {
    QUrl url(EnvConfig::websiteOrigin());
    url.setPath(QStringLiteral("/ai"));
    // The id is the model's or the server's word: encoded whole, so it stays one value.
    url.setQuery(QStringLiteral("fromSceneList=") + QString::fromLatin1(QUrl::toPercentEncoding(executionId)));
    return url;
}

QString AgentMusicCardModel::editorOnTheWeb() {
    return QStringLiteral("The music editor is on the web \u2014 open this chat at ") + QUrl(EnvConfig::websiteOrigin()).host() +
           QStringLiteral(" to keep working on this track.");
}

void AgentMusicCardModel::edit() {
    if (!canEdit()) return;
    const QString id = _state.shownExecId().value_or(QString()).trimmed();
    // openUrl() returns false when the desktop couldn't open the address; the person then reads
    // where to find the editor.
    if (!QDesktopServices::openUrl(musicEditorUrl(id))) songCardSnackbar(editorOnTheWeb());
}

void AgentMusicCardModel::download() {
    const QString u = url();
    // An empty address, as when there is no take yet, fails this test too and gets the same
    // notice.
    if (!u.startsWith(QLatin1String("http"))) {
        ThreadNotice::show(QStringLiteral("This song is still being made. Try again in a moment."), {}, true);
        return;
    }
    const QString t = _state.input().title.trimmed();
    MediaSaver::save(this, QStringLiteral("audio"), t.isEmpty() ? QStringLiteral("Generated track") : t, u);
}

} // namespace qh
