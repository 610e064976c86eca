/*
 * Keeps the recordings list, its segments, uploads and playback in step with the repository. The
 * live first page and the fetched older pages are merged by _publish, which also opens or drops
 * one segment stream per row and starts overdue uploads. Calls made by id look up the recording or
 * segment, pass copies into coroutines and leave these running detached; results come back as
 * signals or toasts. A coroutine that touches members after a wait checks a QPointer first, since
 * the controller may be gone by then.
 */
#include "features/recordings/recordings_controller.h"

#include <QDebug>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>

#include "features/recordings/recording_days.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "platform/time/clock.h"
#include "services/health/health_service.h"
#include "services/music/media_player_audio_engine.h"
#include "services/recordings/recording_transcription_client.h"
#include "services/recordings/wearable_ingest_service.h"
#include "services/storage/local_media_store.h"

namespace qh {

namespace {

// Rethrowing is the way to look inside an exception_ptr. A null pointer and anything not derived
// from std::exception both end as "unknown error".
QString errorText(std::exception_ptr e) {
    try {
        if (e) std::rethrow_exception(e);
    } catch (const std::exception &x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

bool nonEmpty(const std::optional<QString> &s) { return s && !s->isEmpty(); }

// A phone recording yields an empty name. There is no default label, so the compiler can warn when
// a source is added without a case here.
QString sourceIcon(RecordingSource s) {
    switch (s) {
    case RecordingSource::appleWatch:
    case RecordingSource::wearOs: return QStringLiteral("watch");
    case RecordingSource::web: return QStringLiteral("language");
    case RecordingSource::phone: break;
    }
    return {};
}

} // namespace

// ---- rows

QList<QByteArray> RecordingRow::roleNames() {
    // The order is a contract with value(): its position argument is the index into this list, so
    // 3 is sourceIcon. A new role needs the same place in both.
    return {"recordingId", "title", "metaText", "sourceIcon", "playable", "hasAudio", "dayKey", "dayLabel", "transcriptStatus",
            "biometrics"};
}

QVariant RecordingRow::value(int position) const {
    // The time of day, the day key and the day label all come from this local time: a recording
    // made at 23:30 UTC belongs to the next day for a user two hours ahead.
    const QDateTime local = recording.createdAt.toDateTime().toLocalTime();
    switch (position) {
    case 0: return recording.id;
    case 1: return recording.title;
    case 2:
        return QLocale(QLocale::English, QLocale::UnitedStates).toString(local.time(), QStringLiteral("h:mm AP")) +
               QStringLiteral(" · ") + RecordingsController::formatDuration(recording.durationMs);
    case 3: return sourceIcon(recording.source);
    case 4: return recording.isPlayable();
    case 5: return nonEmpty(recording.audioUrl);
    case 6: return RecordingDays::dayKey(local);
    // The label is worked out against the clock at each call, with both dates in local time,
    // because "Today" stops being true at midnight.
    case 7: return RecordingDays::dayLabel(local, platform::now().toDateTime().toLocalTime().date());
    case 8: return wireName(recording.transcriptStatus);
    case 9: {
        if (!recording.biometrics) return {};
        const BiometricSummary &b = *recording.biometrics;
        // A missing figure becomes an invalid QVariant, not 0, so the view can tell "not measured"
        // from a number.
        const auto orNull = [](const std::optional<double> &v) { return v ? QVariant(*v) : QVariant(); };
        QVariantList timeline;
        // Streaming one QVariantList into another appends its elements, so the result is flat: two
        // points become [t1, hr1, t2, hr2]. HrSparkline::points accepts this form as well as the
        // nested one.
        for (const auto &[t, hr] : b.hrTimeline) timeline << QVariantList{t, hr};
        return QVariantMap{{"avgHeartRate", orNull(b.avgHeartRate)}, {"minHeartRate", orNull(b.minHeartRate)},
                           {"maxHeartRate", orNull(b.maxHeartRate)}, {"activeEnergyKcal", orNull(b.activeEnergyKcal)},
                           {"sampleCount", b.sampleCount}, {"hrTimeline", timeline}};
    }
    }
    return {};
}

// ---- life

RecordingsController::RecordingsController(EngineFactory engine, QObject *parent)
    : QObject(parent), _engineFactory(std::move(engine)), _recordings(this) {}

RecordingsController::~RecordingsController() { *_alive = false; }

std::shared_ptr<RecordingsController> RecordingsController::obtain() {
    return platform::Registry::instance().obtain<RecordingsController>();
}

void RecordingsController::release() { platform::Registry::instance().remove<RecordingsController>(); }

AudioEngine *RecordingsController::player() {
    // The engine is made at first use, so a controller that plays nothing never creates one. A
    // factory given to the constructor takes the place of the default engine.
    if (!_player) {
        _player = _engineFactory ? _engineFactory(this) : new MediaPlayerAudioEngine(this);
        connect(_player, &AudioEngine::stateChanged, this, [this](AudioEngine::State state) {
            if (state != AudioEngine::State::Completed) return;
            // Clearing the id lets the next call for this recording start it again; with the id
            // still set, togglePlayback would take that call for a stop.
            _playingId.reset();
            emit playingChanged();
            _player->seek(std::chrono::microseconds(0));
            _player->pause();
        });
        connect(_player, &AudioEngine::positionChanged, this, [this](std::chrono::microseconds p) {
            // The engine reports microseconds while segments count in milliseconds: 1,500,900 µs
            // becomes 1500. splitSegmentAtPlayhead cuts at this value.
            _positionMs = p.count() / 1000;
            emit positionChanged();
        });
    }
    return _player;
}

void RecordingsController::onInit() {
    platform::fireAndForget(LocalMediaStore::warmUp(), QStringLiteral("RecordingsController: warm-up"));
    _bindRecordings();
    // No watch talks to this computer, but audio an earlier run left on disk is taken up.
    platform::fireAndForget(WearableIngestService::instance().start(), QStringLiteral("RecordingsController: ingest"));
    platform::fireAndForget(HealthService::instance().refresh(), QStringLiteral("RecordingsController: health"));
}

void RecordingsController::onClose() {
    // The subscriptions are let go first, so that no stream callback publishes rows while the rest
    // is being taken down.
    _firstPageSubscription = {};
    _segmentSubscriptions.clear();
    if (_player) {
        // Disconnected before stop(), because a state change raised by stopping would otherwise
        // reach the handlers during the teardown. deleteLater lets an engine that is in the middle
        // of one of its own signals finish first.
        disconnect(_player, nullptr, this, nullptr);
        _player->stop();
        _player->deleteLater();
        _player = nullptr;
    }
    if (_isRecording) platform::fireAndForget(stopRecording(), QStringLiteral("RecordingsController: stop"));
    _recorder.dispose();
}

// ---- pages

void RecordingsController::_bindRecordings() {
    // The old subscription is dropped before the new one is made, so two listeners never feed
    // _firstPage at the same time.
    _firstPageSubscription = {};
    _firstPageSubscription = _repository.streamFirstPage(
        [this](const RecordingPage &page) {
            _firstPage = page.items;
            _firstPageCursor = page.cursor;
            // Once older pages are loaded, _olderCursor and _hasMore describe the end of those
            // pages, and a live update of the first page must not pull them back. _firstPageCursor
            // is stored in either case, for refreshAll.
            if (_older.isEmpty()) {
                _olderCursor = page.cursor;
                _hasMore = page.hasMore;
                emit pagingChanged();
            }
            _publish();
            if (_loading) {
                _loading = false;
                emit loadingChanged();
            }
        },
        [this](std::exception_ptr e) {
            qDebug().noquote() << "RecordingsController: stream error: " + errorText(e);
            _loadingMore = false;
            emit pagingChanged();
            // An error ends the first loading state too, or the view would go on waiting; rows
            // already published stay as they are.
            if (_loading) {
                _loading = false;
                emit loadingChanged();
            }
        });
}

// The first page is walked before the older ones, so a recording found in both keeps its live
// copy: [a, b] and [b, c] give a, b, c. The rows must be replaced before the two reconcile steps,
// since both read _recordings.
void RecordingsController::_publish() {
    std::vector<RecordingRow> rows;
    QSet<QString> seen;
    for (const QList<RecordingSession> *list : {&_firstPage, &_older})
        for (const RecordingSession &r : *list)
            if (!seen.contains(r.id)) {
                seen.insert(r.id);
                rows.push_back(RecordingRow{r});
            }
    _recordings.replaceAll(std::move(rows));
    _reconcileSegmentBindings();
    _reconcilePendingUploads();
}

// Brings the open segment streams in line with the rows: streams of recordings that have left the
// list are closed, then bindSegments opens the ones still lacking.
void RecordingsController::_reconcileSegmentBindings() {
    for (auto it = _segmentSubscriptions.begin(); it != _segmentSubscriptions.end();) {
        if (_recordings.contains(it->first)) {
            ++it;
            continue;
        }
        // Copied before erase, which destroys the key that it->first refers to. erase returns the
        // next valid iterator, so this branch must not advance it as well.
        const QString id = it->first;
        it = _segmentSubscriptions.erase(it);
        _segmentsByRecording.remove(id);
        emit segmentsChanged(id);
    }
    for (const RecordingRow &row : _recordings.rows()) bindSegments(row.recording);
}

void RecordingsController::bindSegments(const RecordingSession &recording) {
    // This runs for every row at each publish; a recording that already has its stream returns
    // here and keeps the segments it has received.
    if (_segmentSubscriptions.count(recording.id)) return;
    const QString id = recording.id;
    // The empty entry marks the recording as bound, so segmentsOf returns a list and not null
    // while the stream has yet to answer. Inserting it after opening the stream could wipe out an
    // answer that came at once.
    _segmentsByRecording.insert(id, {});
    emit segmentsChanged(id);
    // Shared by all calls of the listener below: the default segment is asked for once per
    // binding, even if the stream reports an empty list again before the new segment shows up.
    auto asked = std::make_shared<bool>(false);
    _segmentSubscriptions.emplace(
        id, _repository.streamSegments(
                id,
                [this, id, recording, asked](const QList<RecordingSegment> &segments) {
                    _segmentsByRecording.insert(id, segments);
                    emit segmentsChanged(id);
                    if (segments.isEmpty() && nonEmpty(recording.audioUrl) && !*asked) {
                        *asked = true;
                        // The lambda captures nothing on purpose: captures live in the lambda
                        // object, which is gone when this block ends, while parameters are kept in
                        // the coroutine's frame. For the same reason the coroutine makes its own
                        // repository and does not use the controller's.
                        auto ensure = [](RecordingSession r) -> QCoro::Task<> {
                            RecordingsRepository repository;
                            try {
                                co_await repository.ensureDefaultSegment(std::move(r));
                            } catch (const std::exception &e) {
                                qDebug().noquote() << "bindSegments: ensureDefaultSegment failed: " + QString::fromUtf8(e.what());
                            }
                        };
                        platform::fireAndForget(ensure(recording), QStringLiteral("bindSegments"));
                    }
                },
                [](std::exception_ptr e) { qDebug().noquote() << "bindSegments: stream error: " + errorText(e); }));
}

void RecordingsController::_reconcilePendingUploads() {
    const platform::Timestamp now = platform::now();
    for (const RecordingRow &row : _recordings.rows()) {
        const RecordingSession &r = row.recording;
        if (nonEmpty(r.audioUrl)) continue;
        const std::optional<QString> local = r.localPath();
        if (!nonEmpty(local)) continue;
        // The age is cut to whole seconds, and a creation time ahead of the clock gives a negative
        // age, which waits too. No timer is set here: a recording that is too young now is looked
        // at again at the next publish.
        if ((now.micros() - r.createdAt.micros()) / 1000000 < UploadAfterSeconds) continue;
        if (_uploadingIds.contains(r.id) || _uploadAttempted.contains(r.id)) continue;
        // Only a regular file inside the recordings folder, links resolved: a stored path never
        // picks another file. Before the folder is known nothing passes; the next publish looks again.
        const QString file = LocalMediaStore::containedFile(*local, QStringLiteral("recordings"));
        if (file.isEmpty()) continue;
        // Set before the upload starts and, unlike the mark in _uploadingIds, not removed when it
        // ends. Otherwise a failing upload would be started again by each publish.
        _uploadAttempted.insert(r.id);
        platform::fireAndForget(_uploadInBackground(r, file), QStringLiteral("RecordingsController: upload"));
    }
}

QCoro::Task<> RecordingsController::_uploadInBackground(RecordingSession recording, QString localPath) {
    QPointer self(this);
    _uploadingIds.insert(recording.id);
    emit uploadingChanged();
    // The repository holds no state: a local one outlives this controller if it goes meanwhile.
    RecordingsRepository repository;
    try {
        // The order matters: the upload yields the URL, the patch stores it on the recording, and
        // the default segment is then made from a copy that carries it. A failure at one step
        // skips the later ones and is logged.
        auto uploading = repository.uploadAudio(recording.id, localPath);
        const QString url = co_await std::move(uploading);
        Json fields = Json::object();
        fields["audioUrl"] = url.toStdString();
        co_await repository.patch(recording.id, fields);
        co_await repository.ensureDefaultSegment(recording.copyWith(url));
    } catch (const std::exception &e) {
        qDebug().noquote() << "RecordingsController: upload failed for " + recording.id + ": " + QString::fromUtf8(e.what());
    }
    // Success and failure both arrive here, so the busy mark is cleared either way. If the
    // controller has gone, its marks went with it.
    if (!self) co_return;
    _uploadingIds.remove(recording.id);
    emit uploadingChanged();
}

QCoro::Task<> RecordingsController::loadMore() {
    // A view may ask again and again while it scrolls; the flag keeps the same page from being
    // fetched and appended twice.
    if (_loadingMore || !_hasMore) co_return;
    // Without a cursor there is no place to continue from, so _hasMore is set to false and later
    // calls already stop at the check above.
    if (!_olderCursor) {
        _hasMore = false;
        emit pagingChanged();
        co_return;
    }
    QPointer self(this);
    _loadingMore = true;
    emit pagingChanged();
    try {
        auto fetching = _repository.fetchOlder(*_olderCursor);
        const RecordingPage page = co_await std::move(fetching);
        // The fetch may outlast the controller, so no member may be touched before this check.
        if (!self) co_return;
        _older += page.items;
        // A page without a cursor leaves the former one in place; _hasMore then decides alone
        // whether another call goes on.
        if (page.cursor) _olderCursor = page.cursor;
        _hasMore = page.hasMore;
        _publish();
    } catch (const std::exception &e) {
        qDebug().noquote() << "RecordingsController: loadMore failed: " + QString::fromUtf8(e.what());
    }
    // After a failed fetch _olderCursor and _hasMore are unchanged, so the next call asks for the
    // same page again.
    if (!self) co_return;
    _loadingMore = false;
    emit pagingChanged();
}

void RecordingsController::refreshAll() {
    // Falls back to the live first page without a new request. The page's own hasMore was not
    // kept, so a full page stands for "there may be more": PageSize rows set the flag, one row
    // fewer clears it.
    _older.clear();
    _olderCursor = _firstPageCursor;
    _hasMore = _firstPage.size() >= RecordingsRepository::PageSize;
    emit pagingChanged();
    _publish();
}

// ---- capture (none on this computer)

QCoro::Task<std::optional<QString>> RecordingsController::toggleRecording() {
    if (_isRecording) {
        co_await stopRecording();
        co_return std::nullopt;
    }
    co_return co_await startRecording();
}

// Returns the text to show, or nullopt when there is nothing to say; record() passes a text on as
// a message.
QCoro::Task<std::optional<QString>> RecordingsController::startRecording() {
    if (_isRecording) co_return std::nullopt;
    co_return DesktopRefusal;
}

QCoro::Task<> RecordingsController::stopRecording() {
    if (!_isRecording) co_return;
    // Cleared and signalled before the wait, so a second call made meanwhile returns at once and
    // the recorder is not told to stop twice.
    _isRecording = false;
    emit recordingChanged();
    co_await _recorder.stop();
}

// ---- texts and status

QString RecordingsController::formatDuration(qint64 ms) {
    // A negative length counts as 0 and part seconds are dropped: 59,999 ms gives "00:59" and
    // 3,725,000 ms gives "1:02:05". The hour is shown only when it is above 0.
    const qint64 total = std::max<qint64>(0, ms) / 1000;
    const qint64 h = total / 3600;
    const QString mmss = QStringLiteral("%1:%2").arg((total / 60) % 60, 2, 10, QLatin1Char('0')).arg(total % 60, 2, 10, QLatin1Char('0'));
    return h > 0 ? QString::number(h) + u':' + mmss : mmss;
}

// Failed outranks processing, and done needs every segment to be done: [processing, failed] gives
// failed, [done, processing] gives processing, [done, none] gives none. Without segments the
// recording's own status stands in.
TranscriptStatus RecordingsController::rollupStatus(const RecordingSession &recording) const {
    const QList<RecordingSegment> *segments = segmentsOf(recording.id);
    if (!segments || segments->isEmpty()) return recording.transcriptStatus;
    bool processing = false;
    bool allDone = true;
    for (const RecordingSegment &s : *segments) {
        if (s.transcriptStatus == TranscriptStatus::failed) return TranscriptStatus::failed;
        processing = processing || s.transcriptStatus == TranscriptStatus::processing;
        allDone = allDone && s.transcriptStatus == TranscriptStatus::done;
    }
    if (processing) return TranscriptStatus::processing;
    return allDone ? TranscriptStatus::done : TranscriptStatus::none;
}

// The pointer leads into _segmentsByRecording and is good only until that container changes, so
// copy whatever must outlive a signal or a wait. Null means the recording is not bound, which
// differs from an empty list.
const QList<RecordingSegment> *RecordingsController::segmentsOf(const QString &recordingId) const {
    const auto it = _segmentsByRecording.constFind(recordingId);
    return it == _segmentsByRecording.constEnd() ? nullptr : &*it;
}

// ---- segment actions

QCoro::Task<QString> RecordingsController::transcribeSegment(RecordingSession recording, RecordingSegment segment, bool force,
                                                             std::optional<QString> language) {
    if (!nonEmpty(recording.audioUrl)) co_return QStringLiteral("Still uploading — try again in a moment.");
    // A segment with status none or failed passes without force; a running or finished one needs
    // it.
    if (!force && (segment.transcriptStatus == TranscriptStatus::processing || segment.transcriptStatus == TranscriptStatus::done))
        co_return QStringLiteral("This segment is already transcribed or in progress.");
    // The choice is stored before the request goes out, and only if it differs from the segment's
    // language. If storing it throws, no transcription is requested and the error reaches the user
    // through _say.
    if (language && *language != segment.language) {
        Json fields = Json::object();
        fields["language"] = language->toStdString();
        co_await _repository.patchSegment(segment.recordingId, segment.id, fields);
    }
    const QString sent = language.value_or(segment.language);
    auto asking = RecordingTranscriptionClient::requestSegmentTranscription(segment.recordingId, segment.id, segment.audioUrl,
                                                                            segment.endMs, sent, segment.startMs, force);
    const TranscribeResponse answer = co_await std::move(asking);
    switch (answer.outcome) {
    case TranscribeOutcome::accepted:
        co_return force ? QStringLiteral("Re-transcribing — this can take a few minutes.")
                        : QStringLiteral("Transcription started — this can take a few minutes.");
    case TranscribeOutcome::alreadyDone: co_return QStringLiteral("This segment is already transcribed.");
    default: break;
    }
    // Any outcome other than the two above counts as a refusal; the answer's own message is
    // preferred to the general text.
    const QString message = answer.message.value_or(QStringLiteral("Could not start transcription."));
    co_return message;
}

QCoro::Task<QString> RecordingsController::splitSegmentAtPlayhead(RecordingSession recording, RecordingSegment segment) {
    // There is one playhead, and it belongs to the recording named by _playingId, so for any other
    // recording the position means nothing.
    if (_playingId != recording.id) co_return QStringLiteral("Play this recording and pause where you want to split.");
    // Read once, so that the value checked is also the value cut at, even if the engine reports a
    // new position meanwhile.
    const qint64 at = _positionMs;
    // Both ends are excluded, as a cut there would leave an empty part: a segment from 0 to 60000
    // can be cut from 1 to 59999.
    if (!(segment.startMs < at && at < segment.endMs)) co_return QStringLiteral("Move the playhead inside this segment to split it.");
    try {
        co_await _repository.splitSegment(segment, at);
    } catch (...) {
        co_return QStringLiteral("Could not split segment.");
    }
    co_return QStringLiteral("Segment split.");
}

// Patches the stored language only; it does not start a transcription.
QCoro::Task<> RecordingsController::setSegmentLanguage(RecordingSegment segment, QString code) {
    Json fields = Json::object();
    fields["language"] = code.toStdString();
    co_await _repository.patchSegment(segment.recordingId, segment.id, fields);
}

QCoro::Task<> RecordingsController::togglePlayback(RecordingSession recording) {
    // A second call for the same recording is a stop, even while its source is still loading,
    // because _playingId is set before that wait.
    if (_playingId == recording.id) {
        _stopPlayback();
        co_return;
    }
    QString source = recording.audioUrl.value_or(QString());
    // The uploaded audio comes first, and the file on disk serves while there is no URL. With
    // neither, the call does nothing.
    if (source.isEmpty()) source = recording.localPath().value_or(QString());
    if (source.isEmpty()) co_return;
    QPointer self(this);
    try {
        AudioEngine *engine = player();
        // One engine serves every recording, so whatever it was playing is stopped before the new
        // source is set.
        engine->stop();
        const QUrl url = source.startsWith(QLatin1String("http")) ? QUrl(source) : QUrl::fromLocalFile(source);
        _playingId = recording.id;
        emit playingChanged();
        auto loading = engine->setSource(url);
        co_await std::move(loading);
        // During the wait the user may have stopped this recording or started another. _playingId
        // then no longer matches, and play() would sound something nobody asked for.
        if (!self || _playingId != recording.id) co_return;
        engine->play();
    } catch (const std::exception &e) {
        if (!self) co_return;
        qDebug().noquote() << "RecordingsController: playback failed: " + QString::fromUtf8(e.what());
        // A failure may arrive after another recording was started, and it must not clear that
        // one's mark.
        if (_playingId == recording.id) {
            _playingId.reset();
            emit playingChanged();
        }
    }
}

void RecordingsController::_stopPlayback() {
    if (_player) _player->stop();
    if (_playingId) {
        _playingId.reset();
        emit playingChanged();
    }
}

QCoro::Task<> RecordingsController::deleteRecording(RecordingSession recording) {
    // Stopped before the row disappears, or the audio would go on with no row left to stop it
    // from.
    if (_playingId == recording.id) _stopPlayback();
    QPointer self(this);
    // Gone from the list at once; the deletes are queued for the server, never waited for. A
    // refusal later brings it back (the first page's listener shows it again by itself).
    const bool wasOlder = std::any_of(_older.begin(), _older.end(), [&](const RecordingSession &r) { return r.id == recording.id; });
    // Only the older pages are edited by hand, since the first page follows its stream. Nothing
    // refills _older, so wasOlder is what lets a refusal put the recording back.
    _older.erase(std::remove_if(_older.begin(), _older.end(), [&](const RecordingSession &r) { return r.id == recording.id; }),
                 _older.end());
    _publish();
    // The refusal may come long after this coroutine has ended, so the callback holds copies and a
    // guarded pointer, never references to locals.
    RecordingsRepository::Refused refused = [self, recording, wasOlder](const QString &why) {
        if (!self) return;
        if (wasOlder) self->_older.push_back(recording);
        self->_publish();
        self->notify(QStringLiteral("Delete"), QStringLiteral("The server refused to delete \"%1\": it is back. %2").arg(recording.title, why));
    };
    co_await _repository.deleteRecording(recording, std::move(refused));
}

QCoro::Task<> RecordingsController::rename(RecordingSession recording, QString title) {
    // A title made of blanks counts as no title and leaves the old name alone.
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty()) co_return;
    Json fields = Json::object();
    fields["title"] = trimmed.toStdString();
    // Shown at once (the listener reads this computer's copy); a refusal by the server puts the
    // old name back there, and says so.
    QPointer self(this);
    RecordingsRepository::Refused refused = [self, recording, trimmed](const QString &why) {
        if (!self) return;
        self->notify(QStringLiteral("Rename"), QStringLiteral("The server refused the name \"%1\": \"%2\" is back. %3").arg(trimmed, recording.title, why));
    };
    co_await _repository.patch(recording.id, fields, std::move(refused));
}

QCoro::Task<std::optional<Json>> RecordingsController::loadTranscript(RecordingSegment segment) {
    // A segment without a transcript id is a normal case here and gives nullopt, while saving an
    // edit to such a segment throws.
    if (!nonEmpty(segment.transcriptId)) co_return std::nullopt;
    co_return co_await _repository.getTranscript(segment.recordingId, segment.id, *segment.transcriptId);
}

QCoro::Task<> RecordingsController::saveEditedTranscript(RecordingSegment segment, QString text, std::optional<Json> turns) {
    // Without a transcript there is nothing to hold the edit: saying "Saved" would drop it.
    if (!nonEmpty(segment.transcriptId)) throw std::runtime_error("This transcript is still being prepared.");
    co_await _repository.saveEditedTranscript(segment.recordingId, segment.id, *segment.transcriptId, text, std::move(turns));
}

// ---- the views' side

const RecordingSession *RecordingsController::recordingById(const QString &id) const {
    // The result points into the rows that _publish replaces, so it must not be kept across a
    // publish. The callers that start a coroutine hand over a copy.
    const RecordingRow *row = _recordings.find(id);
    return row ? &row->recording : nullptr;
}

const RecordingSegment *RecordingsController::segmentById(const QString &recordingId, const QString &segmentId) const {
    const QList<RecordingSegment> *segments = segmentsOf(recordingId);
    if (!segments) return nullptr;
    for (const RecordingSegment &s : *segments)
        if (s.id == segmentId) return &s;
    return nullptr;
}

// Runs a task that ends in a text and shows that text under the title; for a thrown std::exception
// its message is shown instead. transcribeSegment depends on this, as it lets errors from its
// calls through.
void RecordingsController::_say(QCoro::Task<QString> task, QString title) {
    // Everything needed after the wait is passed as a parameter, because this lambda object is
    // gone once _say returns while the task may still be running.
    auto run = [](QPointer<RecordingsController> self, QCoro::Task<QString> t, QString title) -> QCoro::Task<> {
        QString message;
        try {
            message = co_await std::move(t);
        } catch (const std::exception &e) {
            message = QString::fromUtf8(e.what());
        }
        if (self && !message.isEmpty()) self->notify(title, message);  // empty: nothing happened (a cancelled pick)
    };
    platform::fireAndForget(run(QPointer(this), std::move(task), std::move(title)), QStringLiteral("RecordingsController"));
}

// Reports in two ways: the signal serves listeners of this object, and the snackbar shows the same
// text for four seconds.
void RecordingsController::notify(const QString &title, const QString &message) {
    emit toast(title, message);
    platform::Message m;
    m.kind = QStringLiteral("snackbar");
    m.title = title;
    m.text = message;
    m.duration = std::chrono::seconds(4);
    platform::Navigator::instance().snackbar().show(std::move(m));
}

void RecordingsController::requestMore() { platform::fireAndForget(loadMore(), QStringLiteral("RecordingsController: more")); }

void RecordingsController::record() {
    auto run = [](QPointer<RecordingsController> self) -> QCoro::Task<> {
        // A QCoro task starts running inside the call that creates it, so self is still valid
        // here; only the code after the wait needs the check.
        auto toggling = self->toggleRecording();
        const std::optional<QString> message = co_await std::move(toggling);
        if (self && message) self->notify(QStringLiteral("Recording"), *message);
    };
    platform::fireAndForget(run(QPointer(this)), QStringLiteral("RecordingsController: record"));
}

void RecordingsController::play(const QString &recordingId) {
    if (const RecordingSession *r = recordingById(recordingId))
        platform::fireAndForget(togglePlayback(*r), QStringLiteral("RecordingsController: play"));
}

void RecordingsController::renameRecording(const QString &recordingId, const QString &title) {
    if (const RecordingSession *r = recordingById(recordingId))
        platform::fireAndForget(rename(*r, title), QStringLiteral("RecordingsController: rename"));
}

void RecordingsController::remove(const QString &recordingId) {
    if (const RecordingSession *r = recordingById(recordingId))
        platform::fireAndForget(deleteRecording(*r), QStringLiteral("RecordingsController: delete"));
}

void RecordingsController::transcribe(const QString &recordingId, const QString &segmentId, bool force, const QString &language) {
    const RecordingSession *r = recordingById(recordingId);
    const RecordingSegment *s = segmentById(recordingId, segmentId);
    // Either may have left the list since the view was drawn, for example through a deletion; the
    // call then does nothing.
    if (!r || !s) return;
    std::optional<QString> code;
    // An empty code means that no language was chosen. Passed on as a value, it would differ from
    // the segment's language and be stored over it.
    if (!language.isEmpty()) code = language;
    _say(transcribeSegment(*r, *s, force, code), force ? QStringLiteral("Re-transcribe") : QStringLiteral("Transcription"));
}

void RecordingsController::split(const QString &recordingId, const QString &segmentId) {
    const RecordingSession *r = recordingById(recordingId);
    const RecordingSegment *s = segmentById(recordingId, segmentId);
    if (r && s) _say(splitSegmentAtPlayhead(*r, *s), QStringLiteral("Split"));
}

void RecordingsController::changeLanguage(const QString &recordingId, const QString &segmentId, const QString &code) {
    if (const RecordingSegment *s = segmentById(recordingId, segmentId))
        platform::fireAndForget(setSegmentLanguage(*s, code), QStringLiteral("RecordingsController: language"));
}

QString RecordingsController::transcriptLanguageLabel(const RecordingSegment &s) {
    // The offline recogniser hears US English only, whatever language was asked for.
    if (s.transcriptStatus == TranscriptStatus::done && s.transcriptEngine == QLatin1String("pocketsphinx"))
        return QStringLiteral("English (offline)");
    return QString::fromUtf8(recordingLanguageForCode(s.language).label);
}

QString RecordingsController::transcriptEngineNote(const RecordingSegment &s) {
    // The note appears in the same case in which transcriptLanguageLabel answers "English
    // (offline)"; keep the two conditions alike.
    if (s.transcriptStatus != TranscriptStatus::done || s.transcriptEngine != QLatin1String("pocketsphinx")) return {};
    return QStringLiteral("Transcribed offline on this computer: it hears English only and often mishears. A transcription "
                          "model (transcribe_model in model.json) gives a better transcript.");
}

QVariantList RecordingsController::segmentRows(const QString &recordingId) const {
    QVariantList out;
    const RecordingSession *r = recordingById(recordingId);
    const QList<RecordingSegment> *segments = segmentsOf(recordingId);
    // A recording missing from the list and one whose segments are not bound both give an empty
    // list.
    if (!r || !segments) return out;
    const bool hasAudio = nonEmpty(r->audioUrl);
    for (const RecordingSegment &s : *segments) {
        const TranscriptStatus st = s.transcriptStatus;
        const RecordingLanguage &lang = recordingLanguageForCode(s.language);
        // Index 0 is shown as "Segment 1", and a span from 0 to 90000 reads "00:00 → 01:30". Both
        // transcribe flags need uploaded audio, as transcribeSegment refuses without it;
        // canReTranscribe ignores the status because force does so there.
        out.append(QVariantMap{
            {QStringLiteral("segmentId"), s.id},
            {QStringLiteral("label"), QStringLiteral("Segment ") + QString::number(s.index + 1)},
            {QStringLiteral("span"), formatDuration(s.startMs) + QStringLiteral(" → ") + formatDuration(s.endMs)},
            {QStringLiteral("status"), wireName(st)},
            {QStringLiteral("done"), st == TranscriptStatus::done},
            {QStringLiteral("languageCode"), QString::fromLatin1(lang.code)},
            {QStringLiteral("languageLabel"), transcriptLanguageLabel(s)},
            {QStringLiteral("engineNote"), transcriptEngineNote(s)},
            {QStringLiteral("languageEnabled"), st != TranscriptStatus::processing && st != TranscriptStatus::done},
            {QStringLiteral("canTranscribe"), hasAudio && st != TranscriptStatus::processing},
            {QStringLiteral("canReTranscribe"), hasAudio},
            {QStringLiteral("preview"), s.transcriptPreview.value_or(QString())},
        });
    }
    return out;
}

QString RecordingsController::rollupOf(const QString &recordingId) const {
    const RecordingSession *r = recordingById(recordingId);
    // An unknown id reports the name of the status none, so the view gets a valid status even for
    // a row that has just gone.
    return r ? wireName(rollupStatus(*r)) : wireName(TranscriptStatus::none);
}

QString RecordingsController::segmentsPlaceholder(const QString &recordingId) const {
    const RecordingSession *r = recordingById(recordingId);
    if (!r) return {};
    // With audio in place the default segment can be made, see bindSegments; without it that step
    // has to wait for the upload.
    return nonEmpty(r->audioUrl) ? QStringLiteral("Preparing segments…") : QStringLiteral("Audio still uploading…");
}

} // namespace qh
