/*
 * Takes one spoken journal from audio file to stored entry, trying the server's transcript first
 * and the on-device recogniser second. journalFromAudio() drives the whole path: it stores a
 * hidden recording with a single segment, asks for a transcription, waits in awaitTranscript() and
 * passes the text to handOver(). settleJournalCapture() then either marks the id done and clears
 * the temporary records, or makes the recording visible. The done list in the preferences stops a
 * redelivered session from making a second entry. Progress of a session lives in coroutine locals,
 * not in members.
 */
#include "services/recordings/watch_journal.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>
#include <memory>

#include "platform/async/result_slot.h"
#include "platform/channels/messenger.h"
#include "platform/channels/method_channel.h"
#include "platform/json_fields.h"
#include "platform/prefs/key_value_store.h"
#include "platform/time/clock.h"
#include "services/recordings/recording_transcription_client.h"
#include "services/storage/local_media_store.h"

namespace qh {

namespace {

void journalLog(const QString &line) { qDebug().noquote() << QStringLiteral("WearableIngest: ") + line; }

QString failureOf(const std::exception &e) { return QString::fromUtf8(e.what()); }

// How the segment listener's wait ended, before the transcript is read.
struct TranscriptEnding {
    // The defaults stand for a timeout or a stream error. A failed segment may still bring a
    // transcript id, which is kept so that the transcript can be deleted once an entry is made.
    bool done = false;
    std::optional<QString> transcriptId;
};

} // namespace

WatchJournal::WatchJournal(platform::channels::Messenger &messenger, platform::prefs::KeyValueStore &prefs,
                           EntryMaker makeEntry)
    : _messenger(&messenger), _prefs(prefs), _makeEntry(std::move(makeEntry)) {}

QCoro::Task<bool> WatchJournal::handOver(QString text, QString via) {
    if (!_makeEntry) co_return false;
    // A copy in the coroutine's frame keeps the callable alive until its task has ended.
    EntryMaker make = _makeEntry;
    const bool stored = co_await make(text);
    if (!stored) {
        journalLog(QStringLiteral("journal entry via ") + via + QStringLiteral(" was not stored"));
        co_return false;
    }
    journalLog(QStringLiteral("journal via ") + via + QStringLiteral(" (") + QString::number(text.size()) + QStringLiteral(" chars)"));
    co_return true;
}

QCoro::Task<bool> WatchJournal::journalFromAudio(QString id, QString path, qint64 durationMs) {
    // True tells the ingest that nothing is left to keep.
    if (!QFileInfo(path).isFile()) co_return true;
    if (journalAlreadyDone(id)) {
        // The entry exists from an earlier delivery, so this audio is a spare copy.
        QFile::remove(path);
        journalLog(QStringLiteral("journal ") + id + QStringLiteral(" already done; dropped redelivery"));
        co_return true;
    }
    // Zero and negative lengths become 3600000 ms, one hour. The value serves as the recording's
    // length, the segment's end and the length sent with the request.
    const qint64 duration = durationMs < 1 ? UnknownDurationMs : durationMs;

    bool made = false;
    std::optional<QString> transcriptId;
    std::optional<RecordingSession> temporary;
    bool failed = false;
    try {
        // The upload takes only files the media store knows to be its own, once it is warm.
        const QString folder = co_await LocalMediaStore::dir(QStringLiteral("recordings"));
        Q_UNUSED(folder);
        RecordingSession r;
        r.id = id;
        r.title = QStringLiteral("Journal");
        r.createdAt = platform::now();
        r.durationMs = duration;
        r.source = RecordingSource::appleWatch;
        r.storedLocalPath = path;
        r.sizeBytes = QFileInfo(path).size();
        r.captureStatus = CaptureStatus::complete;
        r.transcriptStatus = TranscriptStatus::none;
        r.hidden = true;
        co_await _repo.upsert(r);
        // Set only once the upsert has succeeded: from here on a record exists that settling must
        // delete or show. If the upsert throws, this stays empty and the ingest keeps the audio.
        temporary = r;
        const QString url = co_await _repo.uploadAudio(id, path, QStringLiteral("audio/mp4"));
        // The later clean-up gets this object, so it is renewed with the URL as soon as the upload
        // has one.
        temporary = r.copyWith(url);
        Json fields = Json::object();
        fields["audioUrl"] = url.toStdString();
        co_await _repo.patch(id, fields);
        RecordingSegment segment;
        segment.id = SegmentId;
        segment.recordingId = id;
        segment.index = 0;
        segment.startMs = 0;
        segment.endMs = duration;
        segment.language = QStringLiteral("auto");
        segment.audioUrl = url;
        segment.transcriptStatus = TranscriptStatus::none;
        co_await _repo.upsertSegment(segment);

        const std::optional<QString> audioUrl = url;
        const TranscribeResponse asked = co_await RecordingTranscriptionClient::requestSegmentTranscription(
            id, SegmentId, audioUrl, duration, QStringLiteral("auto"), 0);
        const TranscribeOutcome outcome = asked.outcome;
        // A job already done or already running leads to a transcript just as a new one does, so
        // all three go on to the wait.
        if (outcome != TranscribeOutcome::accepted && outcome != TranscribeOutcome::alreadyDone &&
            outcome != TranscribeOutcome::alreadyProcessing) {
            journalLog(QStringLiteral("journal transcribe not queued (") + logName(outcome) +
                QStringLiteral("); falling back to on-device STT"));
            made = co_await journalViaOnDevice(path);
        } else {
            const TranscriptPair pair = co_await awaitTranscript(id);
            transcriptId = pair.transcriptId;
            // No text, an empty text and one of blanks only all end up empty here and take the
            // on-device path.
            const QString text = pair.text.value_or(QString()).trimmed();
            if (!text.isEmpty()) {
                // If the maker answers false here, the recogniser is not tried: its text would go
                // to the same maker.
                made = co_await handOver(text, QStringLiteral("Sarvam"));
            } else {
                journalLog(QStringLiteral("journal Sarvam transcript empty/failed; on-device fallback"));
                made = co_await journalViaOnDevice(path);
            }
        }
    } catch (const std::exception &e) {
        journalLog(QStringLiteral("journal(Sarvam) failed for ") + id + QStringLiteral(": ") + failureOf(e));
        // C++ does not allow co_await inside a catch handler, so the fallback is only noted here
        // and runs after it.
        failed = true;
    }
    // journalViaOnDevice keeps its own failures.
    if (failed && !made) made = co_await journalViaOnDevice(path);
    // Three endings: an entry was stored, so the answer is true; no entry, but the recording was
    // created, also true; no entry and the upsert itself failed, false.
    const bool kept = temporary.has_value();
    co_await settleJournalCapture(id, path, temporary, transcriptId, made);
    // Without an entry and without a recording in the library, the ingest keeps the audio.
    co_return made || kept;
}

QCoro::Task<WatchJournal::TranscriptPair> WatchJournal::awaitTranscript(QString id) {
    // The segment stream, its error callback and the timer can each end the wait. They share
    // ownership of the slot, so one that fires late still finds it alive.
    auto slot = std::make_shared<platform::ResultSlot<TranscriptEnding>>();
    platform::Subscription sub = _repo.streamSegments(
        id,
        [slot](const QList<RecordingSegment> &segments) {
            for (const RecordingSegment &s : segments) {
                if (s.id != SegmentId) continue;
                // Done without a transcript id is not yet an ending; the wait goes on until the id
                // arrives or 180 seconds are up. This is also why the id can be dereferenced below
                // when done is set.
                if (s.transcriptStatus == TranscriptStatus::done && s.transcriptId && !s.transcriptId->isEmpty())
                    slot->setValue(TranscriptEnding{true, s.transcriptId});
                else if (s.transcriptStatus == TranscriptStatus::failed)
                    slot->setValue(TranscriptEnding{false, s.transcriptId});
                return;
            }
        },
        [slot](const std::exception_ptr &) { slot->setValue(TranscriptEnding{}); });
    platform::TimerHandle limit = platform::Clock::current().singleShot(TranscriptWait, [slot] { slot->setValue(TranscriptEnding{}); });
    const TranscriptEnding ending = co_await slot->take();
    // The limit covers only the wait for the segment; reading the transcript afterwards is not
    // timed.
    limit.cancel();
    sub.cancel();

    TranscriptPair pair;
    pair.transcriptId = ending.transcriptId;
    if (!ending.done) co_return pair;
    const std::optional<Json> transcript = co_await _repo.getTranscript(id, SegmentId, *ending.transcriptId);
    if (transcript) {
        const std::optional<QString> edited = json::optString(*transcript, "editedTranscript");
        const std::optional<QString> raw = json::optString(*transcript, "transcript");
        // Presence decides, not length: an edited text that is there wins over the raw one even
        // when it is empty.
        pair.text = edited ? *edited : raw ? *raw : QString();
    } else {
        // Empty text means the segment was done but its transcript was not found; no text at all
        // means the wait ended without one.
        pair.text = QString();
    }
    co_return pair;
}

QCoro::Task<bool> WatchJournal::journalViaOnDevice(QString path) {
    try {
        // The QPointer turns null when the messenger is destroyed. The throw lands in the handler
        // below and becomes a plain false.
        if (!_messenger) throw std::runtime_error("no messenger");
        const platform::channels::MethodChannel channel(TranscribeChannel, *_messenger);
        const QVariantMap arguments{{QStringLiteral("path"), path}};
        const QVariant answer = co_await channel.invokeMethod(QStringLiteral("transcribeFile"), QVariant(arguments));
        // A null answer counts as no speech recognised, the same as blank text.
        const QString text = (answer.isNull() ? QString() : answer.toString()).trimmed();
        if (text.isEmpty()) co_return false;
        const bool made = co_await handOver(text, QStringLiteral("on-device STT"));
        co_return made;
    } catch (const std::exception &e) {
        journalLog(QStringLiteral("on-device journal STT failed: ") + failureOf(e));
        co_return false;
    }
}

QCoro::Task<> WatchJournal::settleJournalCapture(QString id, QString path, std::optional<RecordingSession> temporary,
                                                 std::optional<QString> transcriptId, bool made) {
    if (made) {
        // Marked before the clean-up, whose awaits may take long or fail: a redelivery in the
        // meantime already finds the id.
        markJournalDone(id);
        try {
            // The transcript goes before the segment whose id is needed to address it. If this
            // throws, the segment stays too, but the recording below has its own try block and is
            // still removed.
            if (transcriptId) co_await _repo.deleteTranscript(id, SegmentId, *transcriptId);
            co_await _repo.deleteSegment(id, SegmentId);
        } catch (const std::exception &e) {
            journalLog(QStringLiteral("journal ") + id + QStringLiteral(" segment not removed: ") + failureOf(e));
        }
        if (temporary) {
            try {
                co_await _repo.deleteRecording(*temporary);
            } catch (const std::exception &e) {
                journalLog(QStringLiteral("journal ") + id + QStringLiteral(" recording not removed: ") + failureOf(e));
            }
        }
        // The audio goes last, and only if it still exists by now.
        if (QFileInfo::exists(path)) QFile::remove(path);
        co_return;
    }
    if (temporary) {
        try {
            Json fields = Json::object();
            // The recording was stored hidden; without an entry, showing it under the kept title
            // is how the person can still find the audio.
            fields["hidden"] = false;
            fields["title"] = KeptTitle.toStdString();
            co_await _repo.patch(id, fields);
        } catch (const std::exception &e) {
            journalLog(QStringLiteral("journal ") + id + QStringLiteral(" could not be shown: ") + failureOf(e));
        }
    }
    journalLog(QStringLiteral("journal ") + id + QStringLiteral(" kept as a recording — no entry was made"));
}

void WatchJournal::markJournalDone(const QString &id) {
    QStringList done = _prefs.getStringList(DoneKey).value_or(QStringList());
    // An id already listed keeps its place, so marking it again does not make it newer.
    if (done.contains(id)) return;
    done << id;
    // New ids go at the end, so the oldest fall out first: with 201 entries mid(1) drops one and
    // keeps the last 200.
    if (done.size() > DoneLimit) done = done.mid(done.size() - DoneLimit);
    _prefs.setStringList(DoneKey, done);
}

bool WatchJournal::journalAlreadyDone(const QString &id) const {
    const std::optional<QStringList> done = _prefs.getStringList(DoneKey);
    return done && done->contains(id);
}

} // namespace qh
