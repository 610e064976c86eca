/*
 * Drives the meditation screen from choosing a session to crediting its listening time. New,
 * cached and regenerated sessions run as coroutines that meet in loadSession, which makes the
 * session current in the service and hands the engine a stream address or a local file. Engine
 * signals then move the position, the current word and the end of play, and the end dialog closes
 * the session. Flags such as _showPlayer, _awaitingStream and _swappingSource are shared across
 * these steps, so a coroutine has to check after a wait that the controller and the session are
 * still the ones it began with.
 */
#include "features/meditation/meditation_screen_controller.h"
#include "platform/prefs/prefs.h"

#include <QDebug>
#include <algorithm>
#include <utility>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include "base/api/home_controller_port.h"
#include "base/cloud/app_cloud.h"
#include "core/analysis.h"
#include "features/meditation/meditation_rules.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/sleep_for.h"
#include "platform/async/with_timeout.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/field_path.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/meditation/meditation_audio_source.h"
#include "services/meditation/meditation_service.h"
#include "services/music/media_player_audio_engine.h"
#include "kit/player/desktop_media_session.h"
#include "services/storage/storage_prefs.h"

namespace qh {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {
const QString kTag = QStringLiteral("[MEDITATION]");

class FlowError : public std::runtime_error {
public:
    // The "Exception: " prefix becomes part of what(), so it also appears in the snackbars that
    // are built with errorText.
    explicit FlowError(const QString &reason) : std::runtime_error(("Exception: " + reason).toStdString()) {}
};

QString errorText(const std::exception &e) { return QString::fromStdString(e.what()); }
} // namespace

QVariant MeditationHistoryRow::value(int position) const {
    switch (position) {
    case 0: return docId;
    case 1: return title;
    default: return dateText;
    }
}

QVariant MeditationWordRow::value(int position) const {
    switch (position) {
    case 0: return index;
    case 1: return word;
    default: return pause;
    }
}

MeditationScreenController::MeditationScreenController(QObject *parent)
    : MeditationScreenController(std::make_unique<MediaPlayerAudioEngine>(), parent) {}

MeditationScreenController::MeditationScreenController(std::unique_ptr<AudioEngine> engine, QObject *parent)
    : QObject(parent), _engine(std::move(engine)) {
    // The service can already hold a history and a session at this point. The signals cover later
    // changes only, so both are copied once by hand after connecting.
    _service = MeditationService::ensureRegistered();
    connect(_service.get(), &MeditationService::currentSessionChanged, this, &MeditationScreenController::syncSession);
    connect(_service.get(), &MeditationService::historyChanged, this, &MeditationScreenController::syncHistory);
    setupAudioListeners();
    syncHistory();
    syncSession();
}

MeditationScreenController::~MeditationScreenController() {
    DesktopMediaSession::instance().clearOther(this);
    // The page goes: its download stops and its sound ends; nothing is credited.
    if (_audioSource) platform::fireAndForget(_audioSource->dispose(), kTag);
    if (_engine) {
        // Disconnecting comes before stop, so that signals sent while stopping do not reach the
        // handlers of an object being destroyed.
        _engine->disconnect(this);
        _engine->stop();
    }
}

void MeditationScreenController::start() {
    if (_started) return;
    _started = true;
    loadHistory();
}

// An empty result means that there is no auth object or no signed-in user; the flows test for it
// before they touch user data.
QString MeditationScreenController::uid() const {
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    if (!auth || !auth->currentUser()) return {};
    return auth->currentUser()->uid;
}

// Runs a flow detached while counting it in _running. Exceptions end here as a log line, so the
// count goes down after a failure too, and the weak pointer skips that step when the controller is
// gone.
void MeditationScreenController::track(QCoro::Task<> task) {
    ++_running;
    QPointer self(this);
    // The lambda captures nothing on purpose: its parameters are copied into the coroutine frame,
    // while captures would die with the closure at the first suspension.
    auto run = [](QPointer<MeditationScreenController> s, QCoro::Task<> t) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception &e) {
            qDebug().noquote() << kTag << "flow failed:" << e.what();
        }
        if (s) --s->_running;
    };
    platform::fireAndForget(run(self, std::move(task)), kTag);
}

void MeditationScreenController::set(bool &field, bool value) {
    if (field == value) return;
    field = value;
    emit changed();
}

// Emits even when nothing differs. Callers rely on this to publish fields they assigned just
// before, such as _showPlayer and _awaitingStream.
void MeditationScreenController::setStage(bool loading, const QString &stage) {
    _isLoading = loading;
    _loadingStage = stage;
    emit changed();
}

void MeditationScreenController::showError(const QString &text, const QString &title) {
    platform::Message m;
    m.kind = QStringLiteral("error");
    m.title = title;
    m.text = text;
    platform::Navigator::instance().snackbar().show(std::move(m));
}

void MeditationScreenController::loadHistory() {
    const QString id = uid();
    if (id.isEmpty()) return;
    // The rows are not filled here; they are rebuilt by syncHistory when the service signals a
    // changed history.
    platform::fireAndForget(_service->fetchHistory(id), kTag);
}

void MeditationScreenController::syncHistory() {
    const QDateTime now = platform::Clock::current().now().toDateTime().toLocalTime();
    std::vector<MeditationHistoryRow> rows;
    QSet<QString> seen;
    for (const MeditationHistoryItem &item : _service->history()) {
        // For a repeated docId the first item wins and later ones are dropped, so a row can be
        // identified by its docId.
        if (seen.contains(item.docId)) continue;
        seen.insert(item.docId);
        rows.push_back({item.docId, item.title, MeditationRules::formatDate(item.createdAt, now)});
    }
    _history.replaceAll(std::move(rows));
}

// Rebuilds the whole word list from the current session, and leaves it empty when there is none.
// Each row's index is the word's place in wordTimestamps.
void MeditationScreenController::syncSession() {
    std::vector<MeditationWordRow> rows;
    if (const auto &s = _service->currentSession())
        for (int i = 0; i < s->wordTimestamps.size(); ++i)
            rows.push_back({i, s->wordTimestamps[i].word, MeditationRules::isPauseMarker(s->wordTimestamps[i].word)});
    _words.replaceAll(std::move(rows));
    emit sessionChanged();
}

bool MeditationScreenController::hasSession() const { return bool(_service->currentSession()); }

bool MeditationScreenController::hasTimestamps() const {
    return _service->currentSession() && !_service->currentSession()->wordTimestamps.isEmpty();
}

QString MeditationScreenController::placeholderText() const {
    if (_awaitingStream) return QStringLiteral("Downloading audio...");
    return _isPlaying ? QStringLiteral("Listen & Breathe...") : QStringLiteral("Preparing your meditation...");
}

QString MeditationScreenController::elapsedText() const { return MeditationRules::formatDuration(_position.count()); }

QString MeditationScreenController::sessionTitle() const {
    const auto &s = _service->currentSession();
    return s ? s->title : QString();
}

std::chrono::milliseconds MeditationScreenController::knownLength() const {
    if (_duration.count() > 0) return _duration;
    const auto &s = _service->currentSession();
    return s && s->durationSeconds > 0 ? milliseconds(qint64(std::llround(s->durationSeconds * 1000))) : milliseconds(0);
}

QString MeditationScreenController::lengthText() const {
    const milliseconds length = knownLength();
    return length.count() > 0 ? MeditationRules::formatDuration(length.count()) : QString();
}

double MeditationScreenController::progress() const {
    const milliseconds length = knownLength();
    // The test for a known length also prevents a division by zero. At 150 s of 600 s the result
    // is 0.25, and a position beyond the length is held at 1.
    return length.count() > 0 ? std::clamp(double(_position.count()) / double(length.count()), 0.0, 1.0) : 0.0;
}

// ---- new meditation

void MeditationScreenController::startNewSession() {
    if (uid().isEmpty()) {
        showError(QStringLiteral("Please login to generate meditation"));
        return;
    }
    // Nothing is generated yet: the dialog's answer has to come back through generate.
    emit durationDialogRequested();
}

void MeditationScreenController::generate(int minutes, const QString &focus) {
    // The choice is stored before the flow starts, so it is remembered even when the generation
    // fails.
    platform::prefs::Prefs::instance().setInt(LastMinutesKey, minutes);
    emit changed();
    track(runGeneration(minutes, focus));
}

int MeditationScreenController::lastMinutes() const {
    // A stored value outside the dial's range is pulled back into it, so 30 reads as 15; with
    // nothing stored the result is 10.
    return int(std::clamp<std::int64_t>(platform::prefs::Prefs::instance().getInt(LastMinutesKey, 10), 4, 15));
}

// Collects the avatar and the journal entries and leaves selection and shaping to MeditationRules.
// It returns a null Json if the controller is destroyed during a wait, so the caller must check
// its own weak pointer before using the result.
QCoro::Task<Json> MeditationScreenController::journalData(QString id) {
    QPointer self(this);
    std::optional<Json> avatar;
    bool fromUserDocument = false;
    try {
        auto port = platform::Registry::instance().tryFind<HomeControllerPort>();
        if (!port) throw std::runtime_error("no home controller");
        avatar = co_await port->getCurrentAvatar();
        if (avatar) qDebug().noquote() << "✅ Got avatar data: " << json::string(*avatar, "name");
    } catch (const std::exception &e) {
        qDebug().noquote() << "⚠️ Could not get avatar from HomeController: " << e.what();
        // The user document is consulted only when the home controller is absent or throws. A
        // controller that answers with no avatar leaves it empty, without a second lookup.
        fromUserDocument = true;
    }
    platform::cloud::CloudDb *db = AppCloud::db();
    if (fromUserDocument && db) {
        // This read is outside the try blocks, so a failure ends the generation through the
        // caller's catch, whereas a failed journal read merely leaves the list short or empty.
        const platform::cloud::DocumentSnapshot user = co_await db->doc(QStringLiteral("users/") + id).get();
        if (!self) co_return Json();
        if (const auto *current = user.exists() ? user.data().find(QStringLiteral("currentAvatar")) : nullptr; current && current->isMap())
            avatar = current->toJson();
    }
    if (!self) co_return Json();
    QList<Json> entries;
    try {
        std::optional<QString> avatarId;
        // An avatar without an id is passed on as no id at all, not as an empty string.
        if (avatar && !json::string(*avatar, "id").isEmpty()) avatarId = json::string(*avatar, "id");
        const QList<Json> raw = co_await StoragePrefs::readJournalByAvatar(avatarId);
        for (const Json &r : raw) {
            // The inner try limits a malformed entry to itself: it is skipped and the rest are
            // still read.
            try {
                const Analysis a = Analysis::fromJson(r);
                Json e = {{"entry", a.entry.value_or(QString()).toStdString()}};
                if (a.title) e["title"] = a.title->toStdString();
                if (a.date) e["date"] = a.date->toIso().toStdString();
                entries << e;
            } catch (const std::exception &) {
            }
        }
        qDebug().noquote() << "✅ Got " << entries.size() << " journal entries from StoragePrefs";
    } catch (const std::exception &e) {
        qDebug().noquote() << "⚠️ Error getting journal entries: " << e.what();
    }
    co_return MeditationRules::journalData(avatar, entries, platform::Clock::current().now().toDateTime().toLocalTime());
}

// Goes from journal to generated reply to streaming source to loadSession. The player is shown
// from the start, with the stage text reporting progress, and the early exits and the catch hide
// it again.
QCoro::Task<> MeditationScreenController::runGeneration(int minutes, QString focus) {
    const QString id = uid();
    if (id.isEmpty()) {
        showError(QStringLiteral("Please login to generate meditation"));
        co_return;
    }
    QPointer self(this);
    _showPlayer = true;
    setStage(true, QStringLiteral("Analyzing your journal entries..."));
    try {
        const Json journal = co_await journalData(id);
        if (!self) co_return;
        const Json *entries = json::member(journal, "entries");
        // A failed journal read also arrives here as an empty list, as do entries that were all
        // dropped as unusable.
        if (!entries || !entries->is_array() || entries->empty()) {
            _showPlayer = false;
            setStage(false, {});
            platform::Message m;
            m.kind = QStringLiteral("error");
            m.title = QStringLiteral("No Journal Entries");
            m.text = QStringLiteral("Make a few journal entries to get started on your meditation journey");
            m.duration = 4s;
            platform::Navigator::instance().snackbar().show(std::move(m));
            co_return;
        }
        setStage(true, QStringLiteral("Creating personalized %1-minute meditation...").arg(minutes));
        const QString trimmed = MeditationRules::focusOf(focus);
        std::optional<QString> prompt;
        // A blank focus is sent as no prompt, not as an empty one.
        if (!trimmed.isEmpty()) prompt = trimmed;
        std::optional<MeditationGenerationResult> generation = co_await _service->generateMeditationStream(prompt, minutes, journal, id);
        if (!self) co_return;
        if (!generation) throw FlowError(QStringLiteral("no meditation"));
        setStage(true, QStringLiteral("Downloading meditation audio..."));
        const QString docId = generation->session.docId;
        // An id unfit for a file name is played from memory and never cached.
        QString cacheFile = _service->audioCachePath(docId);
        if (cacheFile.isEmpty()) cacheFile = QDir(QDir::tempPath()).filePath(QStringLiteral("quarnhold-meditation-%1.mp3").arg(QUuid::createUuid().toString(QUuid::Id128)));
        QDir().mkpath(QFileInfo(cacheFile).absolutePath());
        MeditationService *service = _service.get();
        // The source takes over the reply and writes to cacheFile. Its callbacks can run after the
        // page has closed, so two of them hold the controller weakly and carry their ids by value.
        // The first holds a plain service pointer, so the service must outlive the source.
        auto source = std::make_unique<MeditationAudioSource>(
            std::move(generation->response->reply), cacheFile, [service] { return service->generationComplete(); },
            [self, docId]() -> QCoro::Task<> {
                if (self) co_await self->onDownloadComplete(docId);
            },
            [self, id, docId] {
                if (self) platform::fireAndForget(self->_service->fetchTimestampsAfterStreaming(id, docId, true), kTag);
            });
        _service->setCurrentSession(generation->session);
        // Blocks play, pause and skips until loadSession has finished with the stream; setStage
        // below publishes it.
        _awaitingStream = true;
        setStage(false, {});
        // The previous download is told to stop before its source is replaced, as the controller
        // owns one source at a time.
        if (_audioSource) platform::fireAndForget(_audioSource->dispose(), kTag);
        _audioSource = std::move(source);
        co_await loadSession(generation->session, true);
        if (!self) co_return;
        set(_awaitingStream, false);
    } catch (const std::exception &e) {
        if (!self) co_return;
        qDebug().noquote() << kTag << "generation failed:" << e.what();
        _showPlayer = false;
        setStage(false, {});
        showError(QStringLiteral("Please make a few journal entries to start a new meditation session"), QString());
    }
}

// Tells the service that the audio is complete, refreshes the history and asks for the final
// timestamps, then tries to move playback from the stream to the file. The first three happen even
// if the player is closed or shows another session; the swap does not.
QCoro::Task<> MeditationScreenController::onDownloadComplete(QString docId) {
    qDebug().noquote() << "🎵 Audio download complete — flagging poll loop, ensuring final timestamps are fetched...";
    QPointer self(this);
    _service->markAudioDownloadComplete(docId);
    // The new session is in the history now: "Your Journey" shows it without a pull.
    loadHistory();
    platform::fireAndForget(_service->fetchTimestampsAfterStreaming(uid(), docId, true), kTag);
    if (!_audioSource || !_showPlayer || !_service->currentSession() || _service->currentSession()->docId != docId) co_return;
    const QString file = _audioSource->cacheFile();
    // The whole body is there; the part file becomes the cache file right after this returns.
    const QString part = file + QStringLiteral(".part");
    // During this handler the body may still be under its .part name, so that name is checked
    // first. The swap itself opens the final name.
    const QFileInfo info(QFile::exists(part) ? part : file);
    if (!info.exists() || info.size() == 0) {
        qDebug().noquote() << "⚠️ Cache file missing/empty at download-complete — cannot swap, player stays on the stream.";
        co_return;
    }
    // The swap waits until the file is in place, after this handler.
    QTimer::singleShot(0, this, [this, file] {
        if (!_audioSource || !_showPlayer) return;
        // Until this is cleared, completion reports are ignored, so replacing the source is not
        // mistaken for the end of the meditation.
        _swappingSource = true;
        const milliseconds p = _position;
        // Follows the listener's own pause and not _isPlaying, so a stream that is merely not
        // sounding at this moment starts again after the swap.
        const bool resume = !_pausedByUser;
        qDebug().noquote() << QStringLiteral("🔄 Swapping to file-based playback at %1s (cache=%2 bytes, resume=%3)")
                                  .arg(p.count() / 1000)
                                  .arg(QFileInfo(file).size())
                                  .arg(resume ? "true" : "false");
        QPointer self(this);
        // As in track, the state is passed as parameters and not captured, because the coroutine
        // outlives this closure.
        auto swap = [](QPointer<MeditationScreenController> s, QString f, milliseconds at, bool play) -> QCoro::Task<> {
            try {
                const std::optional<platform::Micros> length = co_await s->_engine->setSource(QUrl::fromLocalFile(f));
                if (!s) co_return;
                // The seek comes before play, so the file continues at the saved place and does
                // not start from its beginning.
                s->_engine->seek(at);
                if (play) s->_engine->play();
                qDebug().noquote() << "✅ Swap complete — duration now "
                                          + (length ? QStringLiteral("%1s").arg(double(length->count()) / 1e6, 0, 'f', 1) : QStringLiteral("unknown"));
            } catch (const std::exception &e) {
                qDebug().noquote() << "⚠️ Swap to the cached file failed, staying on the stream:" << e.what();
            }
            if (!s) co_return;
            // Completion reports that arrive shortly after the change still count as part of the
            // swap. A failed swap also passes through here, so the flag is cleared on both paths.
            co_await platform::sleepFor(250ms);
            if (s) s->_swappingSource = false;
        };
        platform::fireAndForget(swap(self, file, p, resume), kTag);
    });
}

// ---- past meditations

void MeditationScreenController::openHistoryItem(const QString &docId) { track(runHistoryTap(docId)); }

// Plays a past session from its cached audio. Without a cached file it only asks for confirmation,
// and the audio is made again through regenerate.
QCoro::Task<> MeditationScreenController::runHistoryTap(QString docId) {
    const QString id = uid();
    if (id.isEmpty()) {
        showError(QStringLiteral("Please login to access meditations"));
        co_return;
    }
    QPointer self(this);
    const std::optional<QString> path = _service->getCachedAudioPath(docId);
    if (!path) {
        QString title;
        for (const auto &item : _service->history())
            if (item.docId == docId) title = item.title;
        emit regenerateConfirmRequested(docId, title);
        co_return;
    }
    _showPlayer = true;
    setStage(true, QStringLiteral("Loading session..."));
    try {
        std::optional<MeditationSession> details = co_await _service->getSessionDetails(id, docId);
        if (!self) co_return;
        if (!details) throw FlowError(QStringLiteral("Could not load session details"));
        // loadSession plays whatever audioPath the session carries, so the cached path has to be
        // put in first.
        MeditationSession session = details->copyWith(std::optional<QString>(*path));
        if (session.wordTimestamps.isEmpty()) {
            setStage(true, QStringLiteral("Loading transcript..."));
            // The transcript is looked for in three places, in order: the session details, the
            // cached timestamps, and a fetch from the service.
            const QList<WordTimestamp> cached = _service->getCachedTimestamps(docId);
            if (!cached.isEmpty()) {
                session = session.copyWith(std::nullopt, std::nullopt, cached);
            } else {
                // The session is made current before the fetch because the result is read back
                // from the current session below.
                _service->setCurrentSession(session);
                co_await _service->fetchTimestampsAfterStreaming(id, docId);
                if (!self) co_return;
                const auto &current = _service->currentSession();
                // Another session can have become current during the wait; its words must not be
                // attached to this one, hence the docId comparison.
                if (current && current->docId == docId && !current->wordTimestamps.isEmpty())
                    session = current->copyWith(std::optional<QString>(*path));
            }
        }
        co_await loadSession(session, false);
    } catch (const std::exception &e) {
        if (!self) co_return;
        showError(QStringLiteral("Failed to load session: ") + errorText(e));
        _showPlayer = false;
        setStage(false, {});
    }
}

void MeditationScreenController::regenerate(const QString &docId) { track(runReplay(docId)); }

// Has the service make the audio again and then plays it as a local file, so the returned session
// needs an audioPath that exists.
QCoro::Task<> MeditationScreenController::runReplay(QString docId) {
    const QString id = uid();
    if (id.isEmpty()) {
        showError(QStringLiteral("Please login to replay meditations"));
        co_return;
    }
    QPointer self(this);
    _showPlayer = true;
    setStage(true, QStringLiteral("Regenerating meditation audio..."));
    try {
        std::optional<MeditationSession> session = co_await _service->replayMeditation(docId, id);
        if (!self) co_return;
        if (!session) throw FlowError(QStringLiteral("Could not regenerate meditation audio"));
        co_await loadSession(*session, false);
    } catch (const std::exception &e) {
        if (!self) co_return;
        showError(QStringLiteral("Failed to replay meditation: ") + errorText(e));
        _showPlayer = false;
        setStage(false, {});
    }
}

// The common last step of the three flows. With withSource it waits for _audioSource and plays its
// address; otherwise it plays the file at audioPath. The session is taken by value, so it stays
// valid across the waits.
QCoro::Task<> MeditationScreenController::loadSession(MeditationSession session, bool withSource) {
    QPointer self(this);
    _service->setCurrentSession(session);
    _currentWordIndex = -1;
    emit currentWordChanged();
    // These flags belong to one playback. A leftover _endHandled would keep the end dialog from
    // opening for the new session.
    _endHandled = false;
    _pausedByUser = false;
    _completed = false;
    _showPlayer = true;
    emit changed();
    // Asked again after a wait, since the listener may have closed the player or opened another
    // session meanwhile. It tests the weak pointer first, before reading members.
    auto stillOurs = [&] {
        return self && _showPlayer && _service->currentSession() && _service->currentSession()->docId == session.docId;
    };
    try {
        if (!withSource) {
            if (!session.audioPath || !QFile::exists(*session.audioPath)) {
                qDebug().noquote() << "⚠️ [MEDITATION] No audio source provided";
                setStage(false, {});
                showError(QStringLiteral("Audio file not available"));
                co_return;
            }
            if (stillOurs()) {
                co_await _engine->setSource(QUrl::fromLocalFile(*session.audioPath));
                if (!self) co_return;
                if (stillOurs()) _engine->play();
            }
            setStage(false, {});
            co_return;
        }
        // Remembered so that the check after the wait can tell whether a newer generation has
        // replaced the source.
        MeditationAudioSource *source = _audioSource.get();
        try {
            // Waits for the source to become ready, not for the whole download, and gives up after
            // 60 seconds with a message fit for display.
            co_await platform::withTimeout(source->ready(), 60s);
        } catch (const platform::TimeoutError &) {
            throw FlowError(QStringLiteral("Timed out waiting for audio to start"));
        }
        if (!self) co_return;
        if (stillOurs() && _audioSource.get() == source) {
            co_await _engine->setSource(source->url());
            if (!self) co_return;
            if (stillOurs()) _engine->play();
        }
        // Cleared here and in the catch, so the playback controls are released whether the load
        // succeeded or failed.
        _awaitingStream = false;
        setStage(false, {});
    } catch (const std::exception &e) {
        if (!self) co_return;
        _awaitingStream = false;
        setStage(false, {});
        showError(QStringLiteral("Failed to load audio: ") + errorText(e));
    }
}

// ---- the player

void MeditationScreenController::setupAudioListeners() {
    connect(_engine.get(), &AudioEngine::playingChanged, this, [this](bool playing) {
        set(_isPlaying, playing);
        // The system's Now Playing and media keys follow the meditation while it has sound.
        if (playing) showInNowPlaying();
    });
    connect(_engine.get(), &AudioEngine::stateChanged, this, [this](AudioEngine::State state) {
        // Rewritten on each state change, so it holds only while the engine remains in its
        // completed state.
        _completed = state == AudioEngine::State::Completed;
        if (_completed) onCompleted();
    });
    connect(_engine.get(), &AudioEngine::positionChanged, this, [this](std::chrono::microseconds p) {
        _position = std::chrono::duration_cast<milliseconds>(p);
        emit positionChanged();
        updateCurrentWord();
    });
    connect(_engine.get(), &AudioEngine::durationChanged, this, [this](std::optional<std::chrono::microseconds> d) {
        // _engineDuration follows the engine exactly, including a return to unknown, and decides
        // whether an end is real. _duration keeps the last known length for display, skips and
        // credit.
        _engineDuration = d ? std::optional(std::chrono::duration_cast<milliseconds>(*d)) : std::nullopt;
        if (d) _duration = *_engineDuration;
        emit positionChanged();
    });
}

// Registers the meditation with the system's media controls. The callbacks read the live state
// through a weak pointer, so position and duration need no new registration as they change.
void MeditationScreenController::showInNowPlaying() {
    const QString title = sessionTitle().trimmed();
    DesktopMediaSession::OtherSound sound;
    sound.title = title.isEmpty() ? QStringLiteral("Meditation") : title;
    sound.artist = QStringLiteral("Quarnhold");
    QPointer self(this);
    sound.playing = [self] { return self && self->_isPlaying; };
    sound.position = [self] { return self ? platform::Micros(self->_position) : platform::Micros(0); };
    sound.duration = [self]() -> std::optional<platform::Micros> {
        if (!self || self->_duration.count() <= 0) return std::nullopt;
        return platform::Micros(self->_duration);
    };
    sound.command = [self](const QString &command, platform::Micros at) {
        if (!self) return;
        // playPause flips the state, so play is passed on only while silent, and pause or stop
        // only while playing. Otherwise a repeated play command would pause the sound.
        if (command == u"toggle" || (command == u"play" && !self->_isPlaying) || ((command == u"pause" || command == u"stop") && self->_isPlaying))
            self->playPause();
        else if (command == u"next") self->forward10();
        else if (command == u"previous") self->back10();
        else if (command == u"seek" && !self->_awaitingStream) self->_engine->seek(at);
    };
    DesktopMediaSession::instance().showOther(this, std::move(sound));
}

// Acts only on an end that the rules class as real; the other three kinds are logged and playback
// state is left alone.
void MeditationScreenController::onCompleted() {
    const auto kind = MeditationRules::classifyCompletion(_swappingSource, bool(_audioSource), _audioSource && _audioSource->isDownloadComplete(),
                                                          _engineDuration, _position);
    if (kind == MeditationRules::Completion::DuringSwap) {
        qDebug().noquote() << kTag << "completion during the source swap, ignored";
        return;
    }
    if (kind == MeditationRules::Completion::DownloadIncomplete) {
        qDebug().noquote() << kTag << "the stream reported its end at" << _position.count() << "ms with" << _audioSource->bytesReceived()
                           << "bytes received; the download goes on, ignored";
        return;
    }
    if (kind == MeditationRules::Completion::Spurious) {
        qDebug().noquote() << kTag << "spurious completion at" << _position.count() << "ms, ignored";
        return;
    }
    _engine->pause();
    if (_duration.count() > 0) _engine->seek(_duration);
    if (_showPlayer && !_endDialogOpen && !_endHandled) {
        // Set before the dialog is queued, so a further completion report does not queue it again.
        _endHandled = true;
        // A real end may be reported up to 5 s early, so the full length is credited: at 597 s of
        // 600 s it is 600 s.
        const milliseconds credited = _duration.count() > 0 ? _duration : _position;
        // Opens the dialog after the engine's signal has been handled, and checks again because
        // the player may have closed or the dialog opened by then.
        QTimer::singleShot(0, this, [this, credited] {
            if (_showPlayer && !_endDialogOpen) openEndDialog(credited);
        });
    }
}

void MeditationScreenController::updateCurrentWord() {
    const auto &s = _service->currentSession();
    if (s && !s->wordTimestamps.isEmpty()) {
        const std::optional<int> i = s->getCurrentWordIndex(_position);
        // When no word matches the position, the last one stays current instead of being cleared.
        if (!i || *i == _currentWordIndex) return;
        _currentWordIndex = *i;
        emit currentWordChanged();
    } else if (_currentWordIndex != -1) {
        _currentWordIndex = -1;
        emit currentWordChanged();
    }
}

// Records whether silence was the listener's wish, which later decides if a source swap resumes.
// After a completed playback, play starts over from zero.
void MeditationScreenController::playPause() {
    if (_awaitingStream) return;
    if (_isPlaying) {
        _pausedByUser = true;
        _engine->pause();
        return;
    }
    _pausedByUser = false;
    if (_completed) _engine->seek(0ms);
    _engine->play();
}

void MeditationScreenController::back10() {
    if (_awaitingStream) return;
    const milliseconds target = std::max(_position - 10s, milliseconds(0));
    // Read before the seek, because the engine's state change can clear _completed. A step back
    // from the end then starts the sound again, which onCompleted had paused.
    const bool wasCompleted = _completed;
    // The position moves before the engine confirms it, so the display follows at once and a quick
    // second press counts from the new place. From 7 s the target is 0.
    _position = target;
    emit positionChanged();
    updateCurrentWord();
    _engine->seek(target);
    if (wasCompleted) _engine->play();
}

void MeditationScreenController::forward10() {
    if (_awaitingStream) return;
    // Before the player knows the length, a skip goes forward as asked.
    const milliseconds target = _duration.count() > 0 && _position + 10s >= _duration ? _duration : _position + 10s;
    _position = target;
    emit positionChanged();
    updateCurrentWord();
    _engine->seek(target);
}

void MeditationScreenController::backPressed() {
    if (!_endDialogOpen) openEndDialog(std::nullopt);
}

void MeditationScreenController::openEndDialog(std::optional<milliseconds> credited) {
    if (_endDialogOpen) return;
    // The credit is fixed when the dialog opens: the given length after a real end, or the current
    // position when the listener goes back.
    _credited = credited.value_or(_position);
    // The voice does not go on guiding behind the question.
    _resumeAfterEndDialog = _isPlaying;
    if (_isPlaying) _engine->pause();
    set(_endDialogOpen, true);
    emit endDialogRequested();
}

// Either continues the session or ends it. Ending credits the time, stops the sound, hides the
// player and clears the current session; _audioSource is left as it is, so a running download is
// not stopped here.
void MeditationScreenController::endDialogClosed(bool endSession) {
    if (!_endDialogOpen) return;
    set(_endDialogOpen, false);
    const bool resume = std::exchange(_resumeAfterEndDialog, false);
    if (!endSession) {
        // Allows the question to be asked again if playback goes on and reaches its end.
        _endHandled = false;
        if (resume) _engine->play();
        return;
    }
    platform::fireAndForget(creditHours(_credited), kTag);
    _engine->stop();
    DesktopMediaSession::instance().clearOther(this);
    _showPlayer = false;
    _awaitingStream = false;
    setStage(false, {});
    _service->setCurrentSession(std::nullopt);
    loadHistory();
}

// Adds the listened time to the avatar's hours, so 600 s adds about 0.167. It does nothing when
// the user, avatar id or database is absent, and a failure is only logged.
QCoro::Task<> MeditationScreenController::creditHours(milliseconds listened) {
    const QString id = uid();
    if (id.isEmpty()) co_return;
    const double hours = MeditationRules::creditedHours(listened);
    if (hours <= 0) co_return;
    try {
        auto port = platform::Registry::instance().tryFind<HomeControllerPort>();
        std::optional<Json> avatar;
        if (port) avatar = co_await port->getCurrentAvatar();
        const QString avatarId = avatar ? json::string(*avatar, "id") : QString();
        if (avatarId.isEmpty()) co_return;
        platform::cloud::CloudDb *db = AppCloud::db();
        if (!db) co_return;
        // One server-side increment on the avatar's own document, which every later switch of
        // avatar copies; and one on the current map, so the figure shows now.
        platform::cloud::CloudMap onAvatar;
        onAvatar.insert(QStringLiteral("meditation_hours"), platform::cloud::CloudValue::increment(hours));
        // Merging leaves the avatar document's other fields in place; a plain set would replace
        // the whole document.
        const platform::cloud::SetOptions merge{.merge = true};
        // The writes are separate and run in order: if this one fails the second is not attempted,
        // and if the second fails this one stands.
        co_await db->doc(QStringLiteral("avatars/") + avatarId).set(std::move(onAvatar), merge);
        platform::cloud::FieldUpdates onUser;
        // The dotted path changes one field inside the currentAvatar map and keeps its other keys.
        onUser.push_back({platform::cloud::FieldPath(QStringLiteral("currentAvatar.meditation_hours")),
                       platform::cloud::CloudValue::increment(hours)});
        co_await db->doc(QStringLiteral("users/") + id).updatePaths(std::move(onUser));
        qDebug().noquote() << "✅ Updated meditation hours: +" << hours << "hours";
    } catch (const std::exception &e) {
        qDebug().noquote() << "❌ Error updating meditation hours: " << e.what();
    }
}

} // namespace qh
